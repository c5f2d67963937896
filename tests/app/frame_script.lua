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
releases = {}
function keyup(code, modifiers, mode)
  releases[#releases + 1] = code .. "/" .. modifiers .. "/" .. mode
  return code == 65
end
function lastRelease() return releases[#releases] or "" end
function keyCount() return #keys end
function parameter() return rondel_parameter or "" end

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
-- The mixer's track calls are noted, then the engine's own function runs.
trackCalls = {}
for _, name in ipairs({ "outTracksClose", "outTrackOpenMidi", "outTrackOpenVi" }) do
  local real = luabass[name]
  luabass[name] = function(...)
    local parts = { name }
    for i = 1, select("#", ...) do parts[#parts + 1] = tostring(select(i, ...)) end
    trackCalls[#trackCalls + 1] = table.concat(parts, " ")
    if real then return real(...) end
  end
end
function trackCallText() return table.concat(trackCalls, "\n") end
actions[3] = { name = "Chord only", shortcut = "Ctrl+J", callChord = function() calls[#calls + 1] = "chord 2" end }
actions[4] = { name = "Nothing to call", shortcut = "Ctrl+U" }

package.loaded.luascore = luascore
package.loaded.luachord = luachord
