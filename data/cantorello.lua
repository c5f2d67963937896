-- cantorello.lua: the main performance script.
--
-- Routes the performer's keys (MIDI keyboard, pedals bound to actions, the
-- computer keyboard) to the score follower (luascore, score mode) or to the
-- chord voicing (luachord, improvisation mode), and declares the tables the
-- program reads: "actions", "values", "tracks" and "info".

luabass = luabass or require("luabass")
luascore = require("luascore")
luachord = require("luachord")

local SCORE, CHORD = 1, 2

-- The computer keyboard -----------------------------------------------------

-- The four rows of ten keys, as the program passes them after " -k "
-- (digits row first). A key code maps to its row (1-4) and column (1-10).
local DEFAULT_LAYOUT = "49|50|51|52|53|54|55|56|57|48|81|87|69|82|84|89|85|73|79|80|"
  .. "65|83|68|70|71|72|74|75|76|59|90|88|67|86|66|78|77|44|46|47|"

keyLayout = {}

local function readLayout(parameter)
  local text = type(parameter) == "string" and parameter:match("%-k%s+(%S+)") or nil
  local codes = {}
  for code in (text or ""):gmatch("(%-?%d+)|") do codes[#codes + 1] = tonumber(code) end
  if #codes ~= 40 then
    codes = {}
    for code in DEFAULT_LAYOUT:gmatch("(%d+)|") do codes[#codes + 1] = tonumber(code) end
  end
  keyLayout = {}
  for i, code in ipairs(codes) do
    keyLayout[code] = { row = (i - 1) // 10 + 1, column = (i - 1) % 10 + 1 }
  end
end
readLayout(rawget(_G, "rondel_parameter"))

local KEY = {
  space = 32, escape = 27, home = 313, left = 314, up = 315, right = 316, down = 317,
  pageUp = 366, pageDown = 367,
}
local MOD_ALT, MOD_CONTROL, MOD_SHIFT, MOD_META = 1, 2, 4, 8

-- Velocity of a computer key in score mode: the higher the row, the louder.
local ROW_VELOCITY = { 112, 96, 80, 64 }
local SPACE_VELOCITY = 80
local CHORD_KEY_VELOCITY = 90

-- Hosts that hand key releases to keyup let a computer key hold its notes.
-- Without releases, each press ends the notes of the previous one, and a
-- repeat of the same key within this time is the keyboard's auto-repeat.
local keyupSeen = false
local lastKeyDown = { code = nil, time = -1e9 }
local REPEAT_MS = 120

local function computerKey(code) return "key" .. code end

local function releaseComputerKeys(mode)
  if keyupSeen then return end
  if lastKeyDown.code then
    local k = computerKey(lastKeyDown.code)
    if mode == CHORD then luachord.release(k) else luascore.release(k) end
  end
end

-- Chord mode: the bottom row moves on (first key) or plays bass notes, the
-- home row plays the chord in rising inversions, the upper letter row chord
-- tones and the digits the chord's tensions, from C5 up.
local function chordKeyNotes(chord, place)
  local bassTrack, chordTrack, melodyTrack = luachord.tracks()
  local function nth(set, from, n)
    local count = 0
    for p = from, 127 do
      if set[p % 12] then
        count = count + 1
        if count == n then return p end
      end
    end
  end
  local tones, tensions = {}, {}
  for _, pc in ipairs(chord.pitchClasses) do tones[pc] = true end
  for _, pc in ipairs(chord.tensions) do tensions[pc] = true end
  if next(tensions) == nil then tensions = tones end
  local c = place.column
  if place.row == 4 then
    local bass = 36 + chord.bass
    if c == 1 then return bassTrack, { bass } end
    return bassTrack, { nth(tones, bass, c - 1) }
  elseif place.row == 3 then
    local notes = {}
    for j = 0, math.min(#chord.pitchClasses, 4) - 1 do notes[#notes + 1] = nth(tones, 48, c + j) end
    return chordTrack, notes
  elseif place.row == 2 then
    return melodyTrack, { nth(tones, 72, c) }
  end
  return melodyTrack, { nth(tensions, 72, c) }
end

local function panic()
  luascore.allNotesOff()
  luachord.allNotesOff()
  luabass.outAllNoteOff("a")
  info.status = "2All notes off"
end

local function pressComputerKey(code, mode)
  local key = computerKey(code)
  local place = keyLayout[code]
  if mode == SCORE then
    local v = code == KEY.space and SPACE_VELOCITY or ROW_VELOCITY[place.row]
    luascore.press(key, v)
  else
    if code == KEY.space or (place.row == 4 and place.column == 1) then luachord.advance() end
    local chord = luachord.currentChord()
    if not chord then return end
    local track, notes
    if code == KEY.space then
      track, notes = luachord.tracks(), { 36 + chord.bass }
    else
      track, notes = chordKeyNotes(chord, place)
    end
    luachord.pressNotes(key, track, notes, CHORD_KEY_VELOCITY)
  end
end

local MOVE_KEYS -- the keys that move, once the actions are there (below)

function keydown(code, modifiers, mode)
  modifiers = modifiers or 0
  if modifiers & (MOD_ALT | MOD_CONTROL | MOD_META) ~= 0 then return false end
  if code == KEY.escape then
    panic()
    return true
  end
  if mode ~= SCORE and mode ~= CHORD then return false end
  local move = MOVE_KEYS[code]
  if move then
    -- Page-turn pedals send Page Down/Up or the arrows: pages in a score; a
    -- chord grid has none, so they step through the list's files, as
    -- Shift does in a score.
    if move.page and (mode == CHORD or modifiers & MOD_SHIFT ~= 0) then
      runAction(move.file)
    else
      runAction(move.page or move.action)
    end
    return true
  end
  if code ~= KEY.space and not keyLayout[code] then return false end
  local now = luabass.time()
  if keyupSeen then
    local key = computerKey(code)
    if luascore.isHeld(key) or luachord.isHeld(key) then return true end -- auto-repeat
  elseif code == lastKeyDown.code and now - lastKeyDown.time < REPEAT_MS then
    lastKeyDown.time = now
    return true
  else
    releaseComputerKeys(mode)
  end
  lastKeyDown.code, lastKeyDown.time = code, now
  pressComputerKey(code, mode)
  return true
end

function keyup(code, modifiers, mode)
  keyupSeen = true
  local key = computerKey(code)
  local a = luascore.release(key)
  local b = luachord.release(key)
  return a or b or keyLayout[code] ~= nil or code == KEY.space
end

-- MIDI input ------------------------------------------------------------------

-- Pedals and wheels of the performer's keyboard go through to the tracks
-- that play: sustain, soft, sostenuto, modulation, expression.
local THROUGH_CONTROLS = { [1] = true, [11] = true, [64] = true, [66] = true, [67] = true }

local function playingTracks(mode)
  if mode == CHORD then
    return { luachord.tracks() }
  end
  local list = {}
  for t = 1, luascore.trackCount() do list[#list + 1] = t end
  return list
end

function onMidiIn(device, mtype, channel, data1, data2, time)
  local mode = luabass.mode()
  local key = string.format("midi%d/%d/%d", device, channel, data1)
  if mtype == 9 and data2 > 0 then
    if mode == SCORE then
      luascore.press(key, data2)
    elseif mode == CHORD then
      luachord.press(key, data1, data2)
    end
  elseif mtype == 8 or mtype == 9 then
    luascore.release(key)
    luachord.release(key)
  elseif mtype == 11 and THROUGH_CONTROLS[data1] then
    for _, t in ipairs(playingTracks(mode)) do luabass.outControl(t, data1, data2) end
  end
end

-- Device validity: the engine's own ports and "through" ports would loop.
local function validPort(name)
  if type(name) ~= "string" or name == "" then return false end
  local lower = name:lower()
  for _, word in ipairs({ "through", "thru", "rondel", "cantorello" }) do
    if lower:find(word, 1, true) then return false end
  end
  return true
end

function midiInIsValid(name) return validPort(name) end
function midiOutIsValid(name) return validPort(name) end

function setPlayMode(mode)
  luascore.allNotesOff()
  luachord.allNotesOff()
end

function onClose()
  luascore.allNotesOff()
  luachord.allNotesOff()
end

-- Tables the program reads ------------------------------------------------------

-- "action" and "status" are taken (and cleared) by the program's poll loop:
-- "+" / "-" the next / previous file of the list, ">" / "<" the next /
-- previous page of the score, "@text" a jump, "!text" a message box.
info = {}

-- Whether the message of a MIDI shortcut presses: a note-on, a program
-- change, or a control at 64 or more that does not just go on up: a switch
-- pedal sends 127 then 0, some send 127 alone at each press, a menu
-- trigger sends the same value each time, and an expression pedal sweeping
-- up presses once. A call without a message (a key) always presses. `last`
-- keeps, for one action, the last value of each control.
local function pressed(msg, last)
  if type(msg) ~= "table" then return true end
  local device, t, channel = msg[1] or msg.device, msg[2] or msg.type, msg[3] or msg.channel
  local data1, v = msg[4] or msg.data1, msg[5] or msg.data2 or 0
  if t == 8 or (t == 9 and v == 0) then return false end
  if t == 11 then
    local key = string.format("%s/%s/%s", device, channel, data1)
    local before = last[key]
    last[key] = v
    return v >= 64 and (before == nil or before < 64 or before == v)
  end
  return true
end

-- An action that acts once per press of the key, pedal or button bound to
-- it (several actions may share one pedal).
local function onPress(f)
  local last = {}
  return function(parameter, msg)
    if pressed(msg, last) then return f(parameter, msg) end
  end
end

-- The function of the play mode: the score's, or the chord grid's.
local function byMode(score, chord)
  return function(...)
    if luabass.mode() == CHORD then return chord(...) end
    return score(...)
  end
end

-- A pedal bound to "Play (pedal)" in the MIDI shortcuts: a note-on or a
-- control at 64 or more presses, a note-off or a lower control releases. A
-- pedal plays at the space bar's velocity, a key at its own.
local function pedal(parameter, msg)
  local key = "pedal"
  local mode = luabass.mode()
  local down, velocity = true, SPACE_VELOCITY
  if type(msg) == "table" then
    local t, v = msg[2] or msg.type, msg[5] or msg.data2 or 0
    if t == 8 or (t == 9 and v == 0) or (t == 11 and v < 64) then down = false end
    if t == 9 then velocity = v end -- a key bound here plays with its own velocity
  end
  if mode == SCORE then
    if down then
      if type(msg) ~= "table" then luascore.release(key) end
      luascore.press(key, velocity)
    else
      luascore.release(key)
    end
  elseif mode == CHORD and down then
    luachord.advance()
  end
end

actions = {
  { name = "Restart", shortcut = "Home", help = "go back to the start of the score or grid",
    callFunction = onPress(byMode(function() luascore.firstPart() end,
                                  function() luachord.firstChord() end)) },
  { name = "Previous", shortcut = "Left", help = "previous measure (score) or chord (grid)",
    callFunction = onPress(byMode(function() luascore.previousMeasure() end,
                                  function() luachord.previousChord() end)) },
  { name = "Next", shortcut = "Right", help = "next measure (score) or chord (grid)",
    callFunction = onPress(byMode(function() luascore.nextMeasure() end,
                                  function() luachord.nextChord() end)) },
  { name = "Previous page", shortcut = "PgUp",
    help = "turn back to the previous page of the score, and play on from its start",
    callFunction = onPress(function() info.action = "<" end) },
  { name = "Next page", shortcut = "PgDn",
    help = "turn to the next page of the score, and play on from its start",
    callFunction = onPress(function() info.action = ">" end) },
  { name = "Previous file", shortcut = "Shift+PgUp", help = "open the previous file of the list",
    callFunction = onPress(function() info.action = "-" end) },
  { name = "Next file", shortcut = "Shift+PgDn", help = "open the next file of the list",
    callFunction = onPress(function() info.action = "+" end) },
  { name = "All notes off", shortcut = "Esc", help = "stop every sounding note (panic)",
    icone = "all_note_off", callFunction = onPress(function() panic() end) },
  -- no key of its own: Ctrl+G is the program's "Goto measure..."
  { name = "Goto",
    help = "go to a measure or a label (the MIDI shortcut's parameter, else asked)",
    callFunction = onPress(function(parameter)
      info.action = "@" .. (type(parameter) == "string" and parameter or "")
    end) },
  { name = "Play (pedal)", help = "bind a pedal here: it plays like a key",
    callFunction = pedal },
}

local function actionNumber(name)
  for n, a in ipairs(actions) do
    if a.name == name then return n end
  end
end

-- The keys that move: Home, the arrows and the page keys. Page keys (and
-- the up and down arrows) turn pages, or go through the files (`file`).
MOVE_KEYS = {
  [KEY.home] = { action = actionNumber("Restart") },
  [KEY.left] = { action = actionNumber("Previous") },
  [KEY.right] = { action = actionNumber("Next") },
  [KEY.pageDown] = { page = actionNumber("Next page"), file = actionNumber("Next file") },
  [KEY.down] = { page = actionNumber("Next page"), file = actionNumber("Next file") },
  [KEY.pageUp] = { page = actionNumber("Previous page"), file = actionNumber("Previous file") },
  [KEY.up] = { page = actionNumber("Previous page"), file = actionNumber("Previous file") },
}

-- Runs action n as the program does: its callFunction, else the function of
-- the play mode.
function runAction(n, ...)
  local a = actions[n]
  if a.callFunction then return a.callFunction(...) end
  if luabass.mode() == CHORD then return a.callChord(...) end
  return a.callScore(...)
end

values = {
  { name = "velocity curve", defaultValue = 64,
    help = "64: the key's velocity as played; lower: softer touch; higher: louder touch",
    callFunction = function(v) luascore.expression.curve = v end },
  { name = "dynamics", defaultValue = 64,
    help = "how much the score's dynamics change the key's velocity (0: not at all)",
    callFunction = function(v) luascore.expression.dynamics = v end },
  { name = "ornament spacing", defaultValue = 50,
    help = "milliseconds between the notes of an ornament",
    callFunction = function(v) luascore.expression.spacing = v end },
  { name = "humanise", defaultValue = 0,
    help = "random spread of velocity and timing (0: none)",
    callFunction = function(v) luascore.expression.humanise = v end },
}

-- The script's own tracks for improvisation; the mixer stores each track's
-- number under its name (tracks.bass, ...).
tracks = {
  { name = "bass", help = "improvisation: bass notes of the chord" },
  { name = "chord", help = "improvisation: the chord" },
  { name = "melody", help = "improvisation: chord tones and tensions" },
}
for _, t in ipairs(tracks) do
  t.callFunction = function(name, number) tracks[name] = number end
end
