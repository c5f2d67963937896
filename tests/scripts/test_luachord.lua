-- Chord symbols, the chord text, positions and the keyboard's voicing.
local here = arg[0]:match("^(.*)/") or "."
package.path = here .. "/?.lua;" .. here .. "/../../data/?.lua;" .. package.path
local mock = require("mock_luabass")
local check = require("check")
local texttochord = require("texttochord")
local chord = require("luachord")

local function ranges(text)
  chord.setScore(text)
  local out = {}
  while true do
    local first, last = chord.getRecognizedScore()
    if first < 0 then break end
    out[#out + 1] = { first, last }
  end
  return out
end

check.run("chord symbols to pitch classes", function()
  local cases = {
    { "C", { 0, 4, 7 } }, { "Am", { 0, 4, 9 } }, { "F#m7", { 1, 4, 6, 9 } },
    { "Bbmaj7", { 2, 5, 9, 10 } }, { "Bm7b5", { 2, 5, 9, 11 } }, { "Bdim7", { 2, 5, 8, 11 } },
    { "Caug", { 0, 4, 8 } }, { "Dsus4", { 2, 7, 9 } }, { "Dsus2", { 2, 4, 9 } },
    { "Eb6", { 0, 3, 7, 10 } }, { "Am6", { 0, 4, 6, 9 } }, { "G9", { 2, 5, 7, 9, 11 } },
    { "Cadd9", { 0, 2, 4, 7 } }, { "C/E", { 0, 4, 7 } }, { "C/Bb", { 0, 4, 7, 10 } },
    { "G13", { 2, 4, 5, 7, 9, 11 } }, { "F11", { 0, 3, 5, 7, 9, 10 } }, { "Edim", { 4, 7, 10 } },
  }
  for _, c in ipairs(cases) do
    local ch = texttochord.read(c[1])
    check.truthy(ch, c[1] .. " is read")
    if ch then check.eq(ch.pitchClasses, c[2], c[1] .. " pitch classes") end
  end
  for _, sign in ipairs({ "C\u{B0}7", "C\xB07", "Co7" }) do
    check.eq(texttochord.read(sign).pitchClasses, { 0, 3, 6, 9 }, "diminished seventh " .. sign)
  end
  check.eq(texttochord.read("C/E").bass, 4, "slash bass")
  check.eq(texttochord.read("Db").root, 1, "flat root")
  for _, bad in ipairs({ "H7", "c", "Cfoo", "C/", "C/H", "Cm7/Eb/G", "", "x2", "|", "Cmaj77" }) do
    check.eq(texttochord.read(bad), nil, "not a chord: '" .. bad .. "'")
  end
end)

check.run("recognition ranges of chord texts", function()
  local cases = {
    { "C G Am F", { { 1, 1 }, { 3, 3 }, { 5, 6 }, { 8, 8 } } },
    { "|C|G7|", { { 2, 2 }, { 4, 5 } } },
    { "A: Cmaj7 | Dm7 G7 x2", { { 4, 8 }, { 12, 14 }, { 16, 17 } } },
    { "C # G comment\nF", { { 1, 1 }, { 15, 15 } } },
    { "C (intro G) D", { { 1, 1 }, { 13, 13 } } },
    { "-- A la claire fontaine\nG -- a C comment\nF", { { 25, 25 }, { 42, 42 } } },
    { "C H7 Cfoo\tE/G#", { { 1, 1 }, { 11, 14 } } },
    { "C\u{B0}7 G \u{F8}x D\u{F8}", { { 1, 3 }, { 5, 5 }, { 10, 11 } } }, -- characters, not bytes
    { "", {} },
    { "no chords here", {} },
  }
  for _, c in ipairs(cases) do
    check.eq(ranges(c[1]), c[2], "ranges of " .. string.format("%q", c[1]))
  end
  chord.setScore("C G")
  chord.getRecognizedScore() chord.getRecognizedScore()
  check.eq({ chord.getRecognizedScore() }, { -1, -1 }, "end of list")
  check.eq({ chord.getRecognizedScore() }, { 1, 1 }, "the list starts again")
end)

check.run("the bundled example grid", function()
  local f = assert(io.open(here .. "/../../data/example/claire_fontaine_chords.txt"))
  local text = f:read("a")
  f:close()
  local symbols = {}
  for _, r in ipairs(ranges(text)) do symbols[#symbols + 1] = text:sub(r[1], r[2]) end
  check.eq(table.concat(symbols, " "), "C C G7 C C C G7 C C F C G7 C Am Dm7 G7 C",
           "the chords, none from the comment lines")
end)

check.run("positions: caret, chord number, repeats", function()
  chord.setScore("A: C G | Am F x2 B: Dm")
  --             123456789012345678901234
  check.eq({ chord.getPosition() }, { 4, 4, 0 }, "first chord at start")
  chord.setPosition(0)
  check.eq({ chord.getPosition() }, { 4, 4, 0 }, "caret before any chord: the first")
  chord.setPosition(7)
  check.eq({ chord.getPosition() }, { 6, 6, 1 }, "caret after G: G")
  chord.setPosition(5)
  check.eq({ chord.getPosition() }, { 6, 6, 1 }, "caret on G's first character (0-based 5)")
  chord.setNrEvent(3)
  check.eq({ chord.getPosition() }, { 10, 11, 2 }, "chord number 3")
  chord.setNrEvent(99)
  check.eq(select(3, chord.getPosition()), 4, "a number past the end: the last chord")
  chord.firstChord()
  local played = {}
  for _ = 1, 10 do
    played[#played + 1] = select(3, chord.getPosition())
    chord.nextChord()
  end
  check.eq(played, { 0, 1, 2, 3, 0, 1, 2, 3, 4, 0 }, "played order with the repeat, then round")
  local sec, count, what = chord.getTextPosition()
  check.eq({ sec, count, what }, { "A", "chord 2 of 9", "G = G B D" }, "texts about the position")
  chord.setScore("A: C G | Am F x2 B: Dm E7")
  check.eq(select(3, chord.getPosition()), 1, "an edit keeps the current chord")
  chord.setScore("")
  check.eq({ chord.getPosition() }, { -1, -1, -1 }, "no chord")
  chord.setScore("F")
  check.eq(select(3, chord.getPosition()), 0, "a new text after an empty one starts at its first chord")
end)

check.run("the next chord: across repeats and round at the end", function()
  chord.setScore("A: C G | Am F x2 B: Dm")
  --             123456789012345678901234
  local seen = {}
  for _ = 1, 9 do
    local _, _, index = chord.getPosition()
    local first, last, nextIndex, symbol = chord.getNextPosition()
    seen[#seen + 1] = string.format("%d>%d:%d-%d:%s", index, nextIndex, first, last, symbol)
    chord.nextChord()
  end
  check.eq(seen, {
    "0>1:6-6:G", "1>2:10-11:Am", "2>3:13-13:F",
    "3>0:4-4:C",    -- the repeat goes back to the label
    "0>1:6-6:G", "1>2:10-11:Am", "2>3:13-13:F",
    "3>4:21-22:Dm", -- the second time the repeat goes on
    "4>0:4-4:C",    -- the last chord: the order goes round
  }, "current > next: range and symbol")
  -- "%" plays the bar again: the same chord, then what follows it.
  chord.setScore("C7 | % | F")
  check.eq({ chord.getNextPosition() }, { 1, 2, 0, "C7" }, "the bar again: the same chord next")
  chord.nextChord()
  check.eq({ chord.getNextPosition() }, { 10, 10, 1, "F" }, "after the bar again: F")
  chord.setScore("Dm")
  check.eq({ chord.getNextPosition() }, { 1, 2, 0, "Dm" }, "one chord: itself")
  chord.setScore("no chords")
  check.eq({ chord.getNextPosition() }, { -1, -1, -1, "" }, "no chord: none")
end)

check.run("voicing a C major chord", function()
  mock.reset()
  local c = texttochord.read("C")
  local cases = { -- key, track, pitches
    { 36, 1, { 36 } }, { 40, 1, { 36 } }, { 37, 1, { 31 } }, { 47, 1, { 36 } },
    { 48, 2, { 48, 52, 55 } }, { 50, 2, { 52, 55, 60 } }, { 52, 2, { 52, 55, 60 } },
    { 53, 2, { 55, 60, 64 } }, { 49, 2, { 50 } }, { 51, 2, { 53 } },
    { 72, 3, { 72 } }, { 74, 3, { 76 } }, { 77, 3, { 79 } }, { 73, 3, { 74 } },
  }
  for _, k in ipairs(cases) do
    local track, pitches = chord.voicing(c, k[1])
    check.eq({ track, pitches }, { k[2], k[3] }, "key " .. k[1])
  end
  local track, pitches = chord.voicing(texttochord.read("C/E"), 45)
  check.eq({ track, pitches }, { 1, { 40 } }, "slash chord: its bass")
  local _, seventh = chord.voicing(texttochord.read("G13"), 48)
  check.eq(#seventh, 4, "large chords are voiced with four notes")
  tracks = { bass = 5 }
  check.eq(chord.voicing(c, 36), 5, "the mixer's number for the bass track")
  tracks = nil
end)

check.run("playing the grid: bass moves on, releases end notes", function()
  mock.reset()
  chord.setScore("C F G")
  chord.press("k1", 36, 100)
  check.eq(mock.soundingNotes(), { "1:36" }, "first bass press plays the first chord")
  chord.press("k2", 60, 100)
  check.eq(mock.soundingNotes(), { "1:36", "2:60", "2:64", "2:67" }, "chord on top")
  check.eq(chord.press("k2", 60, 100), false, "a held key does not play again")
  chord.release("k1")
  chord.release("k2")
  check.eq(mock.soundingNotes(), {}, "releases end the notes")
  chord.press("k1", 36, 100)
  check.eq(mock.soundingNotes(), { "1:29" }, "next bass press: next chord's bass (F at or below C2)")
  check.eq(select(3, chord.getPosition()), 1, "position moved")
  chord.press("k3", 39, 100) -- black bass key: the fifth, no move
  check.eq(select(3, chord.getPosition()), 1, "a black bass key does not move")
  chord.allNotesOff()
  check.eq(mock.soundingNotes(), {}, "all notes off")
  chord.nextChord()
  chord.press("k4", 60, 100) -- the chord zone does not count as the move's first bass
  chord.release("k4")
  chord.press("k1", 36, 100)
  check.eq(mock.soundingNotes(), { "1:31" }, "the first bass after a move plays the chord moved to")
  chord.release("k1")
  chord.setNrEvent(1)
  chord.press("k1", 36, 100)
  check.eq(mock.soundingNotes(), { "1:36" }, "after setNrEvent the bass plays that chord first")
  chord.release("k1")
  chord.setScore("no chords")
  check.eq(chord.press("k9", 60, 100), false, "no chord: nothing plays")
  check.eq(mock.soundingNotes(), {}, "and nothing sounds")
end)

check.run("a 100 kB text", function()
  local parts = {}
  for i = 1, 12500 do parts[i] = (i % 7 == 0) and "Hx9 |" or "Cm7 x9 |" end
  local text = table.concat(parts, " ")
  check.truthy(#text > 100000, "text size")
  local t0 = os.clock()
  local n = #ranges(text)
  check.eq(n, 12500 - 12500 // 7, "recognised chords")
  check.truthy(os.clock() - t0 < 5, "reads in reasonable time")
  mock.reset()
  check.eq(chord.press("k", 60, 90), true, "plays")
  chord.release("k")
  check.eq(mock.soundingNotes(), {}, "and stops")
end)

check.run("a bar repeated twice in every bar stays bounded", function()
  chord.setScore("C G | % |")
  local _, played = chord.getTextPosition()
  check.eq(played, "chord 1 of 4", "% plays the bar before once more")
  -- Each "% % |" doubles the bar: 40 of them would be 2^40 chords.
  chord.setScore("C | " .. string.rep("% % | ", 40))
  _, played = chord.getTextPosition()
  check.eq(played, "chord 1 of 100000", "the played order stops at its bound")
end)

check.run("recording writes MusicXML into the temporary folder", function()
  local dir = os.tmpname()
  os.remove(dir)
  os.execute("mkdir -p '" .. dir .. "/tmp'")
  local saved = package.path
  package.path = dir .. "/?.lua;" .. package.path
  mock.reset()
  chord.setScore("C G")
  chord.logRecord()
  check.truthy(chord.isRecording(), "recording")
  mock.clock = 0
  chord.press("a", 48, 90)
  mock.clock = 500
  chord.release("a")
  chord.press("b", 36, 90) -- the first bass on C: C2
  mock.clock = 1000
  chord.release("b")
  local path = chord.logRecord()
  package.path = saved
  check.truthy(path:find(dir .. "/tmp/", 1, true) == 1, "file in the temporary folder: " .. path)
  local f = io.open(path)
  check.truthy(f, "file written")
  if f then
    local xml = f:read("a")
    f:close()
    check.truthy(xml:find("<score-partwise", 1, true), "MusicXML partwise")
    local opened = select(2, xml:gsub("<measure ", ""))
    local closed = select(2, xml:gsub("</measure>", ""))
    check.eq(opened, closed, "measures closed")
    check.eq(select(2, xml:gsub("<note>", "")), select(2, xml:gsub("</note>", "")), "notes closed")
    check.truthy(xml:find("<step>E</step>", 1, true), "the chord's third is written")
    check.truthy(xml:find("<step>C</step><octave>2</octave>", 1, true), "the bass is written")
  end
  os.execute("rm -rf '" .. dir .. "'")
end)

check.finish()
