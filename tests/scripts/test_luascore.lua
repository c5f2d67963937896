-- The score follower: presses, releases, ornaments, positions and moves.
local here = arg[0]:match("^(.*)/") or "."
package.path = here .. "/?.lua;" .. here .. "/../../data/?.lua;" .. package.path
local mock = require("mock_luabass")
local check = require("check")
local fixture = require("score_fixture")
local score = require("luascore")

local Q = 480 -- a quarter

local function fresh(notes, trackNames)
  mock.reset()
  score.expression.curve, score.expression.dynamics = 64, 64
  score.expression.spacing, score.expression.humanise = 50, 0
  local ev = fixture.load(score, notes, trackNames)
  mock.take()
  return ev
end

local MELODY = { { 1, 60, 1, 0, 1, Q }, { 1, 62, 1, Q, 1, 2 * Q }, { 1, 64, 1, 2 * Q, 1, 3 * Q } }

check.run("a press plays the next group, its release ends it", function()
  fresh(MELODY)
  check.eq({ score.getPosition() }, { 1, 0 }, "position before playing")
  score.press("a", 100)
  local on = mock.take("on")
  check.eq(#on, 1, "notes started by the first press")
  check.eq({ on[1].track, on[1].pitch, on[1].velocity }, { 1, 60, 100 }, "track, pitch, velocity")
  check.eq({ score.getPosition() }, { 1, 1 }, "position while the note sounds")
  score.release("a")
  check.eq(mock.soundingNotes(), {}, "sounding after the release")
  check.eq({ score.getPosition() }, { 2, 0 }, "position after the release")
  for _, key in ipairs({ "b", "c" }) do
    score.press(key, 90)
    score.release(key)
  end
  check.eq(mock.takeOnPitches(), { 62, 64 }, "the next presses, in order")
  check.eq({ score.getPosition() }, { 5, 0 }, "past the end (4 events and the closing one)")
  check.eq(score.press("d", 90), false, "a press past the end")
  check.eq(#mock.take("on"), 0, "nothing plays past the end")
end)

check.run("held keys: legato, re-press, auto-repeat", function()
  fresh(MELODY)
  score.press("a", 80)
  score.press("b", 80) -- before "a" is released: the first note reached its end
  check.eq(mock.soundingNotes(), { "1:62" }, "legato press ends the note that reached its end")
  score.release("a")
  check.eq(mock.soundingNotes(), { "1:62" }, "releasing the first key leaves the second note")
  check.eq(score.press("b", 80), false, "a key still held does not play again")
  check.eq({ score.getPosition() }, { 2, 1 }, "and the position does not move")
  score.release("b")
  check.eq(mock.soundingNotes(), {}, "second key released")
end)

check.run("a long note under a melody ends with the last linked release", function()
  -- a whole note in the lower part under four quarters in the upper one
  fresh({ { 1, 48, 1, 0, 2, 0 }, { 2, 72, 1, 0, 1, Q }, { 2, 74, 1, Q, 1, 2 * Q },
          { 2, 76, 1, 2 * Q, 1, 3 * Q }, { 2, 77, 1, 3 * Q, 2, 0 } }, { "bass", "melody" })
  score.press("k", 90)
  check.eq(mock.soundingNotes(), { "1:48", "2:72" }, "first press: both parts")
  score.release("k")
  check.eq(mock.soundingNotes(), { "1:48" }, "the quarter ends, the whole note goes on")
  for i = 1, 3 do
    score.press("k", 90)
    if i < 3 then score.release("k") end
  end
  check.eq(mock.soundingNotes(), { "1:48", "2:77" }, "last quarter held")
  score.release("k")
  check.eq(mock.soundingNotes(), {}, "its release ends the whole note too")
end)

check.run("tenuto sounds until the next press", function()
  fresh({ { 1, 60, 1, 0, 1, Q, tenuto = true }, { 1, 62, 1, Q, 1, 2 * Q } })
  score.press("a", 90)
  score.release("a")
  check.eq(mock.soundingNotes(), { "1:60" }, "tenuto note after its release")
  check.eq({ score.getPosition() }, { 1, 1 }, "still shown as sounding")
  score.press("a", 90)
  check.eq(mock.soundingNotes(), { "1:62" }, "the next press ends it")
  score.release("a")
  score.press("a", 90) -- past the end
  check.eq(mock.soundingNotes(), {}, "nothing left")
end)

check.run("two keys held take their own groups", function()
  fresh({ { 1, 60, 1, 0, 1, 2 * Q }, { 2, 67, 1, Q, 1, 2 * Q }, { 1, 64, 1, 2 * Q, 1, 3 * Q } },
        { "a", "b" })
  score.press("x", 90) -- 60, held for a half note
  score.press("y", 90) -- 67 starts while 60 still sounds
  check.eq(mock.soundingNotes(), { "1:60", "2:67" }, "both held")
  score.release("x")
  check.eq(mock.soundingNotes(), { "1:60", "2:67" },
           "x's note ends together with y's: it waits for the last key of that end")
  score.release("y")
  check.eq(mock.soundingNotes(), {}, "y's release ends both")
end)

check.run("same pitch struck again sounds", function()
  fresh({ { 1, 60, 1, 0, 1, Q }, { 1, 60, 1, Q, 1, 2 * Q } })
  score.press("a", 90)
  score.press("b", 90)
  score.release("a")
  check.eq(mock.soundingNotes(), { "1:60" }, "the second stroke still sounds after the first key's release")
  local ons = mock.take("on")
  check.eq(#ons, 2, "two strokes")
end)

check.run("ornament notes follow the press, spaced in time", function()
  -- a three-note ornament before the main note, all at the same moment
  fresh({ { 1, 62, 1, 0, 1, 0, 0, 1, note = false }, { 1, 60, 1, 0, 1, 0, 2, 3, note = false },
          { 1, 62, 1, 0, 1, 0, 4, 5, note = false }, { 1, 60, 1, 0, 1, Q, 6, 0 },
          { 1, 64, 1, Q, 1, 2 * Q } })
  score.expression.spacing = 40
  score.press("a", 90)
  local ons = mock.take("on")
  local got = {}
  for i, e in ipairs(ons) do got[i] = { e.pitch, e.delay, e.duration } end
  check.eq(got, { { 62, 0, 40 }, { 60, 40, 40 }, { 62, 80, 40 }, { 60, 120, nil } },
           "pitch, delay, duration of each note")
  check.eq({ score.getPosition() }, { 4, 1 }, "the main note is the position")
  score.release("a")
  score.press("a", 90)
  check.eq(mock.takeOnPitches(), { 64 }, "one press for the ornament and its note")
end)

check.run("a quick tap still lets a delayed note sound", function()
  fresh({ { 1, 62, 1, 0, 1, 0, 0, 1, note = false }, { 1, 60, 1, 0, 1, Q, 2, 0 } })
  score.expression.spacing = 40
  mock.clock = 1000
  score.press("a", 90)
  mock.clock = 1010
  score.release("a")
  local off = mock.take("off")
  check.eq({ #off, off[1].delay }, { 1, 60 }, "the main note ends 30 ms after its late start")
  -- a release at the moment the note is due, or just after: it still sounds
  for _, at in ipairs({ { 1040, 30 }, { 1050, 20 }, { 1070, 0 }, { 1100, 0 } }) do
    score.gotoNrEvent(1)
    mock.clock = 1000
    score.press("t", 90)
    mock.take()
    mock.clock = at[1]
    score.release("t")
    check.eq(mock.take("off")[1].delay, at[2], "released at " .. (at[1] - 1000) .. " ms")
  end
  mock.clock = 1010
  score.press("b", 90) -- past the end
  score.gotoNrEvent(1)
  score.press("c", 90)
  mock.take()
  score.gotoNrEvent(1)
  check.eq(mock.take("off")[1].delay, 0, "a move ends it at once")
end)

check.run("a pedal on a rest takes effect with the next press", function()
  fresh({ { 1, 60, 1, 0, 1, Q }, { 1, 0, 1, Q, 1, 2 * Q, -128, 0, note = false, pedal = 90 },
          { 1, 62, 1, 2 * Q, 1, 3 * Q }, { 1, 0, 1, 3 * Q, 2, 0, -128, 0, note = false, pedal = 0 } })
  check.eq(score.pressCount(), 2, "two presses: the rest and the final pedal need none")
  score.press("a", 90)
  score.release("a")
  check.eq(#mock.take("control"), 0, "no pedal with the first note")
  score.press("a", 90)
  local log = mock.take()
  -- the control at the first note's end keeps it from being linked to its
  -- key: it ends with this press
  check.eq({ log[1][1], log[1].pitch, log[2][1], log[2].value, log[3][1], log[3].pitch },
           { "off", 60, "control", 90, "on", 62 }, "the first note ends, the pedal, then the note")
  score.release("a")
  score.press("a", 90) -- past the end: the pedal is lifted
  local c = mock.take("control")
  check.eq({ #c, c[1] and c[1].value }, { 1, 0 }, "pedal lifted at the end")
end)

check.run("a press with a control ends the notes that reached its note", function()
  fresh({ { 1, 60, 1, 0, 1, Q }, { 1, 0, 1, Q, 1, 2 * Q, -128, 0, note = false, dynamic = 80 },
          { 1, 62, 1, Q, 1, 2 * Q } })
  score.press("a", 90)
  score.press("b", 90) -- legato, the first key still down
  check.eq(mock.soundingNotes(), { "1:62" }, "the first note ended")
  check.eq({ score.getPosition() }, { 3, 1 }, "the position is the note, not the control")
end)

check.run("velocity: key, curve, score dynamics, ghost notes", function()
  local cases = { -- curve, dynamics, key velocity, event velocity, expected
    { 64, 64, 80, 64, 80 }, { 64, 64, 80, 96, 100 }, { 64, 0, 80, 96, 80 },
    { 64, 64, 120, 127, 127 }, { 96, 64, 32, 64, 64 }, { 64, 64, 100, 1, 1 },
  }
  for _, c in ipairs(cases) do
    score.expression.curve, score.expression.dynamics, score.expression.humanise = c[1], c[2], 0
    check.eq(score.velocity(c[3], c[4], 100), c[5], "velocity " .. check.show(c))
  end
  fresh({ { 1, 0, 1, 0, 1, 0, -128, 0, note = false, dynamic = 50 }, { 1, 60, 1, 0, 1, Q } })
  score.press("a", 100)
  check.eq(mock.take("on")[1].velocity, 50, "a dynamic control at 50 halves the velocity")
end)

check.run("a move restores the dynamics and the pedal in force at its target", function()
  fresh({ { 1, 60, 1, 0, 1, Q }, { 1, 62, 1, Q, 1, 2 * Q },
          { 1, 0, 2, 0, 2, 0, -128, 0, note = false, dynamic = 50, pedal = 100 },
          { 1, 64, 2, 0, 2, Q }, { 1, 65, 2, Q, 2, 2 * Q } })
  for _, key in ipairs({ "a", "b", "c", "d" }) do
    score.press(key, 100)
    score.release(key)
  end
  local velocities = {}
  for _, e in ipairs(mock.take("on")) do velocities[#velocities + 1] = e.velocity end
  check.eq(velocities, { 100, 100, 50, 50 }, "the dynamic mark halves the second measure")
  local function controls()
    local out = {}
    for _, e in ipairs(mock.take("control")) do out[#out + 1] = { e.control, e.value } end
    return out
  end
  score.firstPart()
  check.eq(controls(), { { 64, 0 } }, "the restart lifts the pedal")
  score.press("e", 100)
  check.eq(mock.take("on")[1].velocity, 100, "the start plays without the later dynamic")
  score.gotoNrEvent(5) -- the F in the second measure
  check.eq(controls(), { { 64, 100 } }, "the pedal held there goes down again")
  score.press("f", 100)
  local on = mock.take("on")
  check.eq({ on[1].pitch, on[1].velocity }, { 65, 50 }, "the dynamic in force there")
  score.gotoNrEvent(2)
  check.eq(controls(), { { 64, 0 } }, "back before the mark: the pedal comes up")
end)

check.run("delays, pedal and commands of the score", function()
  fresh({ { 1, 0, 1, 0, 1, 0, -128, 0, note = false, pedal = 100,
            lua = "luabass.outControl(track, 7, 99)" },
          { 1, 60, 1, 0, 1, Q, delay = 30 }, { 1, 62, 1, Q, 1, 2 * Q } })
  score.press("a", 90)
  local log = mock.take()
  local controls, delay = {}, nil
  for _, e in ipairs(log) do
    if e[1] == "control" then controls[#controls + 1] = { e.control, e.value } end
    if e[1] == "on" then delay = e.delay end
  end
  check.eq(controls, { { 64, 100 }, { 7, 99 } }, "pedal and the score command")
  check.eq(delay, 30, "note delay in ms")
  score.gotoNrEvent(1)
  local off = {}
  for _, e in ipairs(mock.take("control")) do off[#off + 1] = { e.control, e.value } end
  check.eq(off, { { 64, 0 } }, "a move lifts the pedal the score pressed")
  fresh({ { 1, 60, 1, 0, 1, Q, delay = 100000000 } })
  score.press("a", 90)
  check.eq(mock.take("on")[1].delay, 5000, "an absurd delay is cut to 5 s")
end)

check.run("score commands cannot reach the system or hang", function()
  for _, code in ipairs({ "os.exit(3)", "io.open('/tmp/x', 'w')", "while true do end",
                          "require('os')", "syntax error here",
                          "math.floor = nil string.format = nil table.sort = nil" }) do
    fresh({ { 1, 0, 1, 0, 1, 0, -128, 0, note = false, lua = code }, { 1, 60, 1, 0, 1, Q },
            { 1, 62, 1, Q, 1, 2 * Q } })
    check.eq(score.press("a", 90), true, "press with command " .. code)
    check.eq(mock.soundingNotes(), { "1:60" }, "the note still plays with command " .. code)
    score.release("a")
    check.eq(score.press("a", 90), true, "the next press after command " .. code)
    check.eq(math.floor and string.format and table.sort and true, true,
             "the script's libraries after " .. code)
  end
end)

check.run("goto, restart, measures and panic leave nothing sounding", function()
  local ev = fresh({ { 1, 60, 1, 0, 1, Q }, { 1, 64, 1, 0, 1, Q }, { 1, 62, 1, Q, 2, 0 },
                     { 1, 65, 2, 0, 2, Q }, { 1, 67, 2, Q, 3, 0 } })
  check.eq(#ev, 6, "five notes and the closing event")
  score.press("a", 90)
  score.gotoNrEvent(2) -- the chord's second note: its group
  check.eq(mock.soundingNotes(), {}, "goto ends the notes")
  check.eq({ score.getPosition() }, { 1, 0 }, "goto into a chord goes to its group")
  score.release("a")
  score.press("b", 90)
  check.eq(mock.takeOnPitches(), { 60, 64, 60, 64 }, "the group plays again after the goto")
  score.nextMeasure()
  check.eq(mock.soundingNotes(), {}, "next measure ends the notes")
  check.eq({ score.getPosition() }, { 4, 0 }, "next measure")
  score.press("c", 90)
  score.release("c")
  score.previousMeasure()
  check.eq({ score.getPosition() }, { 4, 0 }, "previous from inside a measure: its start")
  score.previousMeasure()
  check.eq({ score.getPosition() }, { 1, 0 }, "previous again: the measure before")
  score.gotoNrEvent(99)
  check.eq({ score.getPosition() }, { 7, 0 }, "goto beyond the list: the end")
  score.firstPart()
  score.press("d", 90)
  score.allNotesOff()
  check.eq(mock.soundingNotes(), {}, "panic")
  check.eq(score.release("d"), false, "a key released after the panic does nothing")
end)

check.run("bad input: unknown indices, closed tracks", function()
  mock.reset()
  score.initScore()
  -- a note whose starts and stops name events that do not exist
  score.addEvent(1, 1, 1, 60, 64, 0, -1, -1, -1, "", 999, 0, 1, 1, 480, 1, 0, 0, 1, 480, 0)
  score.addEventStarts(1) score.addEventStarts(0) score.addEventStarts(57)
  score.addEventStops(-3) score.addEventStops(1)
  score.addEvent(1, 1, 9, 62, 64, 0, -1, -1, -1, "", 0, 0, 1, 1, 480, 1, 480, 0, 1, 960, 0)
  score.addEventStarts(2) score.addEventStops(2)
  score.addEvent(1, 0, 1, 0, 64, 0, -1, -1, -1, "", 0, 0, 1, 2, 480, 2, 0, 0, 2, 0, 0)
  score.addEventStarts(3)
  score.addTrack("piano")
  score.finishScore()
  mock.open[9] = nil
  check.eq(score.press("a", 90), true, "first press")
  check.eq(mock.soundingNotes(), { "1:60" }, "the known event sounds")
  score.release("a")
  check.eq(score.press("b", 90), true, "a press on a closed track still advances")
  score.release("b")
  check.eq(mock.soundingNotes(), {}, "nothing sounds")
  check.eq({ score.getPosition() }, { 4, 0 }, "past the end")
  score.addEventStarts(5) -- after finishScore, before a new score: harmless
  score.initScore()
  check.eq(score.press("c", 90), false, "an empty score plays nothing")
  check.eq({ score.getPosition() }, { 1, 0 }, "empty score position")
end)

check.run("random scores and random playing: nothing is left sounding", function()
  math.randomseed(20261220)
  local problems = 0
  for round = 1, 300 do
    local notes = {}
    for _ = 1, math.random(1, 14) do
      local part = math.random(1, 3)
      local sm, st = math.random(1, 3), math.random(0, 3) * Q
      local len = math.random(1, 6) * Q
      local em, et = sm + (st + len) // (4 * Q), (st + len) % (4 * Q)
      local kind = math.random(1, 8)
      if kind == 1 then -- an ornament note just before a note
        notes[#notes + 1] = { part, 50 + math.random(0, 30), sm, st, sm, st, -2, -1, note = false }
      elseif kind == 2 then
        notes[#notes + 1] = { part, 0, sm, st, em, et, -128, 0, note = false,
                              pedal = math.random(0, 127) }
      end
      notes[#notes + 1] = { part, 40 + math.random(0, 40), sm, st, em, et,
                            tenuto = math.random(1, 5) == 1 }
    end
    local ev = fresh(notes, { "a", "b", "c" })
    local keys = {}
    for step = 1, 60 do
      local r, key = math.random(1, 10), "k" .. math.random(1, 4)
      if r <= 5 then
        score.press(key, math.random(1, 127))
        keys[key] = true
      elseif r <= 8 then
        score.release(key)
      elseif r == 9 then
        score.gotoNrEvent(math.random(-2, #ev + 2))
        if #mock.soundingNotes() > 0 then problems = problems + 1 end
      else
        if math.random(1, 2) == 1 then score.nextMeasure() else score.previousMeasure() end
      end
      local n = score.getPosition()
      if n < 1 or n > #ev + 1 then problems = problems + 1 end
      if #mock.soundingNotes() > score.soundingCount() then problems = problems + 1 end
    end
    for key in pairs(keys) do score.release(key) end
    for _ = 1, score.pressCount() + 1 do
      score.press("end", 64)
      score.release("end")
    end
    if #mock.soundingNotes() > 0 then
      problems = problems + 1
      io.stderr:write("round " .. round .. " left " .. check.show(mock.soundingNotes()) .. "\n")
    end
  end
  check.eq(problems, 0, "rounds where a note was left sounding or the position was wrong")
end)

check.finish()
