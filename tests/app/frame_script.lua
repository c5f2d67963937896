-- A small main script for the frame's tests: one action, the "info" table,
-- a key handler and stand-ins for the score and chord modules that record
-- what the frame asks of them.
actions = {
  { name = "Stop all", shortcut = "Ctrl+K", help = "stop every note", icone = "all_note_off",
    callFunction = function() calls[#calls + 1] = "action 0" end },
  { name = "No menu item", help = "an action without shortcut" },
}
info = {}
values = {}
calls = {}
keys = {}
position, playing = 0, 0

function keydown(code, modifiers, mode)
  keys[#keys + 1] = code .. "/" .. modifiers .. "/" .. mode
  return code == 65
end

function setInfo(field, text) info[field] = text end
function setScorePosition(p, on) position, playing = p, on end
function callCount(name)
  local n = 0
  for _, c in ipairs(calls) do if c == name then n = n + 1 end end
  return n
end
function lastKey() return keys[#keys] or "" end

local function recorder(module, name, f)
  return function(...)
    calls[#calls + 1] = module .. "." .. name
    if f then return f(...) end
  end
end

luascore = {
  initScore = recorder("luascore", "initScore"),
  firstPart = recorder("luascore", "firstPart"),
  getPosition = function() return position, playing end,
}
luachord = {
  setScore = recorder("luachord", "setScore"),
  getRecognizedScore = function() return -1, -1 end,
  getPosition = function() return -1, -1, -1 end,
  setPosition = recorder("luachord", "setPosition"),
  logRecord = recorder("luachord", "logRecord"),
}
package.loaded.luascore = luascore
package.loaded.luachord = luachord
