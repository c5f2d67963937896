-- The main script: computer keys, MIDI input, actions, values, devices.
local here = arg[0]:match("^(.*)/") or "."
package.path = here .. "/?.lua;" .. here .. "/../../data/?.lua;" .. package.path
local mock = require("mock_luabass")
local check = require("check")
local fixture = require("score_fixture")

-- a custom layout: the 40 keys are the codes 100 to 139
local codes = {}
for i = 0, 39 do codes[#codes + 1] = tostring(100 + i) .. "|" end
rondel_parameter = "user -k " .. table.concat(codes)
dofile(here .. "/../../data/cantorello.lua")

local Q = 480
local function loadMelody()
  mock.reset()
  mock.playMode = 1
  fixture.load(luascore, { { 1, 60, 1, 0, 1, Q }, { 1, 62, 1, Q, 1, 2 * Q },
                           { 1, 64, 1, 2 * Q, 1, 3 * Q }, { 1, 65, 1, 3 * Q, 2, 0 } })
  mock.take()
end

-- First, before any keyup: a host that hands no key releases to the script.
check.run("without key releases, a press ends the previous one", function()
  loadMelody()
  mock.clock = 0
  keydown(100, 0, 1)
  mock.clock = 30
  keydown(100, 0, 1) -- the keyboard's auto-repeat
  check.eq(mock.takeOnPitches(), { 60 }, "a quick repeat of the same key is auto-repeat")
  mock.clock = 400
  keydown(101, 0, 1)
  check.eq(mock.soundingNotes(), { "1:62" }, "the next key ends the previous press's notes")
  mock.clock = 900
  keydown(101, 0, 1)
  check.eq(mock.soundingNotes(), { "1:64" }, "the same key pressed again later plays on")
end)

check.run("the layout after -k decides which keys play", function()
  loadMelody()
  check.eq(keydown(49, 0, 1), false, "a default-layout key outside this layout is not taken")
  check.eq(keydown(100, 0, 1), true, "first key of the layout")
  local on = mock.take("on")
  check.eq({ on[1].pitch, on[1].velocity }, { 60, 112 }, "digits row plays loudest")
  keyup(100, 0, 1)
  keydown(135, 0, 1)
  check.eq(mock.take("on")[1].velocity, 64, "bottom row plays softest")
  keyup(135, 0, 1)
  check.eq(keydown(100, 2, 1), false, "with Control the key goes to the menus")
  check.eq(keydown(65, 0, 0), false, "no score: letters are not taken")
end)

check.run("computer keys: auto-repeat and releases", function()
  loadMelody()
  keydown(32, 0, 1)
  mock.clock = 600
  keydown(32, 0, 1) -- the keyboard repeating a held space bar
  keydown(32, 0, 1)
  check.eq(mock.takeOnPitches(), { 60 }, "auto-repeat does not advance")
  check.eq(mock.soundingNotes(), { "1:60" }, "held space bar holds the note")
  keyup(32, 0, 1)
  check.eq(mock.soundingNotes(), {}, "its release ends the note")
  keydown(32, 0, 1)
  check.eq(mock.takeOnPitches(), { 62 }, "pressed again: the next note")
  keyup(32, 0, 1)
end)

check.run("Escape and the panic action leave nothing sounding", function()
  loadMelody()
  onMidiIn(0, 9, 0, 60, 100, 0)
  check.eq(keydown(27, 0, 1), true, "Escape is taken")
  check.eq(mock.soundingNotes(), {}, "notes ended")
  local all = mock.take("alloff")
  check.eq(all[#all].mode, "a", "the engine's panic")
  check.eq(info.status, "2All notes off", "status text")
end)

check.run("MIDI input: velocity, note-off, velocity 0, controls", function()
  loadMelody()
  onMidiIn(1, 9, 0, 40, 70, 0)
  check.eq(mock.take("on")[1].velocity, 70, "the key's velocity")
  onMidiIn(1, 9, 0, 41, 90, 0)
  onMidiIn(1, 9, 0, 40, 0, 0) -- velocity 0: a release
  onMidiIn(1, 8, 0, 41, 64, 0)
  check.eq(mock.soundingNotes(), {}, "both released")
  onMidiIn(1, 9, 0, 41, 90, 0)
  onMidiIn(1, 9, 0, 41, 90, 0) -- again without a note-off
  check.eq(mock.takeOnPitches(), { 62, 64 }, "a held key pressed again does not advance")
  onMidiIn(1, 11, 0, 64, 127, 0)
  local c = mock.take("control")
  check.eq({ #c, c[1].track, c[1].control, c[1].value }, { 1, 1, 64, 127 },
           "sustain pedal goes to the score's track")
end)

local function action(name)
  for _, a in ipairs(actions) do
    if a.name == name then return a end
  end
end

-- What a call leaves for the program's poll loop (taken as the program takes it).
local function takeInfo(f, ...)
  info.action = nil
  f(...)
  local a = info.action
  info.action = nil
  return a
end

check.run("actions: moves, files, pages, goto, modes", function()
  loadMelody()
  local names = {}
  for i, a in ipairs(actions) do names[i] = a.name end
  check.eq(names, { "Restart", "Previous", "Next", "Previous page", "Next page", "Previous file",
                    "Next file", "All notes off", "Goto", "Play (pedal)" }, "action names")
  for _, a in ipairs(actions) do
    check.truthy(type(a.callFunction) == "function", a.name .. ": a MIDI shortcut can run it")
  end
  check.eq(takeInfo(action("Next file").callFunction), "+", "next file")
  check.eq(takeInfo(action("Previous file").callFunction), "-", "previous file")
  check.eq(takeInfo(action("Next page").callFunction), ">", "next page")
  check.eq(takeInfo(action("Previous page").callFunction), "<", "previous page")
  check.eq(takeInfo(action("Goto").callFunction, "12*2"), "@12*2", "goto with a text")
  check.eq(takeInfo(action("Goto").callFunction, 0), "@", "goto from the menu: the program asks")
  keydown(32, 0, 1)
  keyup(32, 0, 1)
  action("Restart").callFunction()
  check.eq({ luascore.getPosition() }, { 1, 0 }, "restart")
  keydown(316, 0, 1) -- right arrow: next measure
  check.eq({ luascore.getPosition() }, { 6, 0 }, "right arrow: past the only measure")
  mock.playMode = 2
  luachord.setScore("C F G")
  action("Next").callFunction()
  check.eq(select(3, luachord.getPosition()), 1, "Next in improvisation: the next chord")
  keydown(314, 0, 2)
  check.eq(select(3, luachord.getPosition()), 0, "left arrow: previous chord")
end)

check.run("page-turn keys: pages in a score, files in a chord grid", function()
  loadMelody()
  local cases = {
    { 367, 0, 1, ">", "Page Down" }, { 317, 0, 1, ">", "Down" }, { 366, 0, 1, "<", "Page Up" },
    { 315, 0, 1, "<", "Up" }, { 367, 4, 1, "+", "Shift+Page Down" }, { 366, 4, 1, "-", "Shift+Page Up" },
    { 367, 0, 2, "+", "Page Down, grid" }, { 315, 0, 2, "-", "Up, grid" },
  }
  for _, c in ipairs(cases) do
    local taken
    check.eq(takeInfo(function() taken = keydown(c[1], c[2], c[3]) end), c[4], c[5])
    check.eq(taken, true, c[5] .. " is taken")
  end
  check.eq(takeInfo(function() check.eq(keydown(367, 2, 1), false, "Ctrl+Page Down") end), nil,
           "with Control the page keys go to the menus")
  check.eq(keydown(367, 0, 0), false, "no score, no grid: not taken")
  check.eq(mock.take("on"), {}, "no page key plays")
  -- The playing keys play as before, between page turns.
  keydown(100, 0, 1)
  keydown(367, 0, 1)
  keyup(100, 0, 1)
  keydown(101, 0, 1)
  keyup(101, 0, 1)
  check.eq(mock.takeOnPitches(), { 60, 62 }, "the keys that play are not disturbed")
end)

check.run("a MIDI shortcut acts once per press", function()
  loadMelody()
  local page = action("Next page").callFunction
  local function turns(messages)
    local n = 0
    for _, m in ipairs(messages) do
      if takeInfo(page, "", m) == ">" then n = n + 1 end
    end
    return n
  end
  check.eq(turns({ { 0, 11, 0, 67, 127, 0 }, { 0, 11, 0, 67, 0, 0 } }), 1, "a switch pedal: down, up")
  check.eq(turns({ { 0, 11, 0, 67, 127, 0 }, { 0, 11, 0, 67, 0, 0 } }), 1, "and again")
  check.eq(turns({ { 0, 11, 0, 4, 40, 0 }, { 0, 11, 0, 4, 70, 0 }, { 0, 11, 0, 4, 90, 0 },
                   { 0, 11, 0, 4, 127, 0 }, { 0, 11, 0, 4, 20, 0 } }), 1,
           "an expression pedal swept up and down")
  check.eq(turns({ { 0, 11, 1, 67, 127, 0 }, { 1, 11, 0, 67, 127, 0 } }), 2,
           "each device and channel has its own pedal")
  check.eq(turns({ { 0, 11, 2, 67, 127, 0 }, { 0, 11, 2, 67, 127, 0 } }), 2,
           "a pedal that sends no release")
  check.eq(turns({ { -1, 11, 15, 67, 64, 0 }, { -1, 11, 15, 67, 64, 0 } }), 2,
           "menu triggers of a control shortcut")
  check.eq(turns({ { 0, 9, 0, 60, 90, 0 }, { 0, 8, 0, 60, 0, 0 }, { 0, 9, 0, 60, 0, 0 } }), 1,
           "a key: the note-on")
  check.eq(turns({ { 0, 12, 0, 5, 0, 0 }, { 0, 12, 0, 6, 0, 0 } }), 2, "program changes")
  check.eq(turns({ 0 }), 1, "from the menu or a key")
  -- Two actions on one pedal each see its press.
  local panicked = 0
  info.status = nil
  for _, v in ipairs({ 127, 0, 127 }) do
    local m = { 0, 11, 0, 67, v, 0 }
    takeInfo(page, "", m)
    action("All notes off").callFunction("", m)
    if info.status then panicked = panicked + 1 end
    info.status = nil
  end
  check.eq(panicked, 2, "the second action of a pedal")
end)

check.run("a pedal bound to Play presses and releases", function()
  loadMelody()
  local play = action("Play (pedal)").callFunction
  play("", { 0, 11, 0, 67, 127, 0 })
  check.eq(mock.soundingNotes(), { "1:60" }, "pedal down plays")
  play("", { 0, 11, 0, 67, 0, 0 })
  check.eq(mock.soundingNotes(), {}, "pedal up releases")
  play("", { 0, 9, 0, 60, 100, 0 })
  play("", { 0, 8, 0, 60, 0, 0 })
  check.eq(mock.takeOnPitches(), { 60, 62 }, "a note-on/off shortcut works alike")
end)

check.run("improvisation from the computer keyboard", function()
  mock.reset()
  mock.playMode = 2
  tracks.bass, tracks.chord, tracks.melody = 4, 5, 6
  luachord.setScore("C G")
  keydown(130, 0, 2) -- bottom row, first key: the chord's bass
  check.eq(mock.soundingNotes(), { "4:36" }, "bass of C on the bass track")
  keydown(120, 0, 2) -- home row, first key: the chord
  check.eq(mock.soundingNotes(), { "4:36", "5:48", "5:52", "5:55" }, "the chord on the chord track")
  keyup(130, 0, 2)
  keyup(120, 0, 2)
  keydown(130, 0, 2) -- next chord
  check.eq(mock.soundingNotes(), { "4:43" }, "G's bass")
  keyup(130, 0, 2)
  keydown(110, 0, 2)
  check.eq(mock.soundingNotes(), { "6:74" }, "upper row: chord tones from C5")
  keyup(110, 0, 2)
  check.eq(mock.soundingNotes(), {}, "released")
  tracks.bass, tracks.chord, tracks.melody = nil, nil, nil
end)

check.run("values set the expression", function()
  for i, field in ipairs({ "curve", "dynamics", "spacing", "humanise" }) do
    check.truthy(values[i].defaultValue >= 0 and values[i].defaultValue <= 127, field .. " default")
    values[i].callFunction(17)
    check.eq(luascore.expression[field], 17, values[i].name)
    values[i].callFunction(values[i].defaultValue)
  end
end)

check.run("MIDI ports the script accepts", function()
  local cases = {
    { "Midi Through:Midi Through Port-0 14:0", false }, { "USB MIDI Keyboard", true },
    { "rondel:out", false }, { "Cantorello in", false }, { "", false },
    { "Roland A-49 MIDI 1", true },
  }
  for _, c in ipairs(cases) do
    check.eq(midiInIsValid(c[1]), c[2], "input " .. c[1])
    check.eq(midiOutIsValid(c[1]), c[2], "output " .. c[1])
  end
end)

check.finish()
