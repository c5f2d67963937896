-- luachord: improvisation over a chord grid written as text.
--
-- The text is a sequence of chord symbols separated by blanks and bar lines
-- "|", with section labels ("A:"), repeat counts ("x2": play again from the
-- last label or repeat count), "%" (the bar before once more) and comments
-- ("#" or "--" to the end of the line, or "(" to ")"). The keyboard voices the
-- current chord: see docs/playing.md for the zones.

local luabass = luabass or require("luabass")
local texttochord = require("texttochord")
local luascore = require("luascore")

local M = {}

local MAX_PLAYED = 100000 -- played order is not expanded beyond this

local chords = {}      -- recognised: { first, last, chord, section }
local order = {}       -- played order: indexes into chords
local playPos = 1      -- current entry of order
local started = false  -- the current chord has been played once
local recognisedAt = 1 -- next answer of getRecognizedScore
local held = {}        -- key -> list of note ids
local recording = nil  -- { start, notes = { {time, pitch, velocity, off} } } while recording

M.zones = { bassTop = 47, melodyBottom = 72 } -- bass: up to B2; melody: from C5

local function trackNumber(name, default)
  local t = rawget(_G, "tracks")
  local n = type(t) == "table" and t[name]
  if math.type(n) == "integer" and n > 0 then return n end
  return default
end

function M.tracks()
  return trackNumber("bass", 1), trackNumber("chord", 2), trackNumber("melody", 3)
end

local function goToChord(ci)
  for k, v in ipairs(order) do
    if v == ci then
      playPos, started = k, false
      return true
    end
  end
  return false
end

-- Text ------------------------------------------------------------------------

local function isSeparator(c)
  return c == "|" or c == " " or c == "\t" or c == "\r" or c == "\n"
end

-- Reads a new chord text. An edit of the text keeps the current chord
-- number when the new text still has it.
function M.setScore(text)
  local keep = order[playPos]
  chords, order, playPos, started, recognisedAt = {}, {}, 1, false, 1
  if type(text) ~= "string" then return end
  local bars = {}         -- each bar: list of chord indexes
  local bar = {}
  local segmentStart = 1  -- first entry of order that a repeat count repeats
  local section = ""
  local n = #text
  -- Positions count characters: the program's text view counts them so, and
  -- a UTF-8 text ("C°7") has characters of several bytes.
  local charOf = nil
  if text:find("[\128-\255]") and utf8.len(text) then
    charOf = {}
    local count = 0
    for p = 1, n do
      local b = text:byte(p)
      if b < 0x80 or b >= 0xC0 then count = count + 1 end
      charOf[p] = count
    end
  end
  local at = 1
  local function closeBar()
    if #bar > 0 then
      bars[#bars + 1] = bar
      bar = {}
    end
  end
  local function push(c)
    if #order < MAX_PLAYED then order[#order + 1] = c end
  end
  while at <= n do
    local c = text:sub(at, at)
    if c == "|" then
      closeBar()
      at = at + 1
    elseif isSeparator(c) then
      at = at + 1
    elseif c == "#" or text:sub(at, at + 1) == "--" then
      local eol = text:find("\n", at, true)
      at = eol and eol + 1 or n + 1
    elseif c == "(" then
      local close = text:find(")", at, true)
      at = close and close + 1 or n + 1
    else
      local last = at
      while last < n and not isSeparator(text:sub(last + 1, last + 1)) do last = last + 1 end
      local token = text:sub(at, last)
      local count = token:match("^[x*](%d%d?)$")
      if #token > 1 and token:sub(-1) == ":" then
        closeBar()
        section = token:sub(1, -2)
        segmentStart = #order + 1
      elseif count then
        closeBar()
        local times = tonumber(count)
        local stop = #order
        for _ = 2, times do
          for k = segmentStart, stop do push(order[k]) end
        end
        segmentStart = #order + 1
      elseif token == "%" then
        -- Two "%" in a bar double it, so the bars are bounded as the
        -- played order is: "% % |" typed over and over must not take
        -- seconds and gigabytes.
        local previous = bars[#bars]
        if previous then
          for _, ci in ipairs(previous) do
            if #order >= MAX_PLAYED then break end
            push(ci)
            bar[#bar + 1] = ci
          end
        end
      else
        local chord = texttochord.read(token)
        if chord then
          local first, final = at, last
          if charOf then first, final = charOf[at], charOf[last] end
          chords[#chords + 1] = { first = first, last = final, chord = chord, section = section }
          push(#chords)
          bar[#bar + 1] = #chords
        end
      end
      at = last + 1
    end
  end
  if keep and chords[keep] then goToChord(keep) end
end

-- One recognised chord per call: first and last character (1-based,
-- included); -1, -1 after the last one, and the list starts again.
function M.getRecognizedScore()
  local c = chords[recognisedAt]
  if not c then
    recognisedAt = 1
    return -1, -1
  end
  recognisedAt = recognisedAt + 1
  return c.first, c.last
end

local function currentIndex()
  return order[playPos]
end

-- First and last character of the current chord and its index (0-based,
-- in text order); -1, -1, -1 without a chord.
function M.getPosition()
  local ci = currentIndex()
  if not ci then return -1, -1, -1 end
  local c = chords[ci]
  return c.first, c.last, ci - 1
end

-- The chord the next move brings (the played order goes round at its end),
-- so the performer can read ahead: its first and last character, its index
-- and its symbol; -1, -1, -1, "" without a chord.
function M.getNextPosition()
  if #order == 0 then return -1, -1, -1, "" end
  local ci = order[playPos % #order + 1]
  local c = chords[ci]
  return c.first, c.last, ci - 1, c.chord.symbol
end

function M.getTextPosition()
  local ci = currentIndex()
  if not ci then return "", "", "" end
  local c = chords[ci]
  return c.section ~= "" and c.section or "-", string.format("chord %d of %d", playPos, #order),
         c.chord.symbol .. " = " .. texttochord.describe(c.chord)
end

-- A caret position (0-based): the chord at or before it becomes current.
function M.setPosition(caret)
  caret = tonumber(caret) or 0
  local found = nil
  for i, c in ipairs(chords) do
    if c.first - 1 <= caret then found = i else break end
  end
  goToChord(found or 1)
end

-- Chord number n (1-based, text order) becomes current.
function M.setNrEvent(n)
  n = tonumber(n) or 1
  if n < 1 then n = 1 end
  if n > #chords then n = #chords end
  goToChord(n)
end

function M.nextChord()
  if #order == 0 then return end
  playPos = playPos % #order + 1
  started = false
end

function M.previousChord()
  if #order == 0 then return end
  playPos = playPos > 1 and playPos - 1 or 1
  started = false
end

function M.firstChord()
  playPos, started = 1, false
end

function M.currentChord()
  local ci = currentIndex()
  return ci and chords[ci].chord or nil
end

-- Voicing ----------------------------------------------------------------------

local BLACK = { [1] = true, [3] = true, [6] = true, [8] = true, [10] = true }

function M.isBlack(pitch)
  return BLACK[pitch % 12] == true
end

-- The n-th (1-based) pitch at or above `from` whose pitch class is in `set`.
local function nthFrom(set, from, n)
  local p = from
  local count = 0
  while p <= 127 do
    if set[p % 12] then
      count = count + 1
      if count == n then return p end
    end
    p = p + 1
  end
  return nil
end

local function asSet(list)
  local s = {}
  for _, pc in ipairs(list) do s[pc] = true end
  return s
end

-- The highest pitch of class pc at or below `pitch`.
local function atOrBelow(pc, pitch)
  return pitch - ((pitch - pc) % 12)
end

-- The notes (track, pitch list) that a key of `pitch` plays on `chord`:
-- in the bass zone the chord's bass (white keys) or fifth (black keys) at or
-- below the key; above it every key snaps upwards, white keys to chord tones
-- (the whole chord in the chord zone, from the key up), black keys to the
-- chord's tensions.
function M.voicing(chord, pitch)
  local bassTrack, chordTrack, melodyTrack = M.tracks()
  if pitch <= M.zones.bassTop then
    if M.isBlack(pitch) then
      local fifth = (chord.root + 7) % 12
      return bassTrack, { atOrBelow(fifth, pitch) }
    end
    return bassTrack, { atOrBelow(chord.bass, pitch) }
  end
  local tones = asSet(chord.pitchClasses)
  local tensions = #chord.tensions > 0 and asSet(chord.tensions) or tones
  local track = pitch < M.zones.melodyBottom and chordTrack or melodyTrack
  if M.isBlack(pitch) then return track, { nthFrom(tensions, pitch, 1) } end
  if track == melodyTrack then return track, { nthFrom(tones, pitch, 1) } end
  local notes = {}
  for j = 1, math.min(#chord.pitchClasses, 4) do
    local p = nthFrom(tones, pitch, j)
    if p then notes[#notes + 1] = p end
  end
  return track, notes
end

local function record(pitch, velocity, id)
  if not recording then return end
  recording.notes[#recording.notes + 1] = {
    time = luabass.time() - recording.start, pitch = pitch, velocity = velocity, id = id,
  }
end

local function recordOff(id)
  if not recording then return end
  for i = #recording.notes, 1, -1 do
    local n = recording.notes[i]
    if n.id == id and not n.off then
      n.off = luabass.time() - recording.start
      return
    end
  end
end

local function sound(key, track, pitches, kv)
  local list = held[key] or {}
  held[key] = list
  local v = luascore.velocity(kv, 64, 100)
  for _, p in ipairs(pitches) do
    if p and p >= 0 and p <= 127 then
      local id = luabass.outNoteOn(track, p, v)
      if id then
        list[#list + 1] = id
        record(p, v, id)
      end
    end
  end
end

-- A key of the performer's keyboard (MIDI pitch `pitch`) goes down. A white
-- key of the bass zone moves on to the next chord, except the first one
-- after a move, which plays the chord moved to. Returns false when there is
-- no chord or the key is held.
function M.press(key, pitch, kv)
  if held[key] then return false end
  if not M.currentChord() then return false end
  if pitch <= M.zones.bassTop and not M.isBlack(pitch) then M.advance() end
  local chord = M.currentChord()
  local track, pitches = M.voicing(chord, pitch)
  sound(key, track, pitches, kv)
  return true
end

-- Plays explicit pitches on a track for a key (the computer keyboard).
function M.pressNotes(key, track, pitches, kv)
  if held[key] or not M.currentChord() then return false end
  sound(key, track, pitches, kv)
  return true
end

-- Moves to the next chord, unless no bass was played on the current one
-- since it became current.
function M.advance()
  if started then M.nextChord() end
  started = true
end

function M.release(key)
  local list = held[key]
  if not list then return false end
  held[key] = nil
  for _, id in ipairs(list) do
    luabass.outNoteOffId(id)
    recordOff(id)
  end
  return true
end

function M.isHeld(key)
  return held[key] ~= nil
end

function M.allNotesOff()
  for key in pairs(held) do M.release(key) end
  held = {}
end

-- Recording ---------------------------------------------------------------------

-- The temporary folder: "tmp" below the first folder of the Lua search path
-- (the resources folder).
function M.temporaryFolder()
  local first = package.path:match("^([^;]*)%?%.lua")
  if first and first ~= "" then return first .. "tmp/" end
  return "./"
end

local STEPS = { [0] = "C", "C", "D", "D", "E", "F", "F", "G", "G", "A", "A", "B" }
local ALTERS = { [1] = 1, [3] = 1, [6] = 1, [8] = 1, [10] = 1 }
local TYPES = { [16] = "whole", [12] = "half", [8] = "half", [6] = "quarter", [4] = "quarter",
                [3] = "eighth", [2] = "eighth", [1] = "16th" }
local DOTTED = { [12] = true, [6] = true, [3] = true }

-- Writes recorded notes as a MusicXML part: 4/4 at 120 per minute, onsets on
-- sixteenths, the notes starting together as one chord lasting until the
-- next onset (cut at bar lines, with ties).
function M.musicxml(notes)
  local unit = 125 -- ms per sixteenth
  local onsets, byOnset = {}, {}
  for _, n in ipairs(notes) do
    local q = math.floor(n.time / unit + 0.5)
    if not byOnset[q] then
      byOnset[q] = {}
      onsets[#onsets + 1] = q
    end
    local list = byOnset[q]
    local dup = false
    for _, p in ipairs(list) do dup = dup or p == n.pitch end
    if not dup then list[#list + 1] = n.pitch end
  end
  table.sort(onsets)
  local out = {
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.0 Partwise//EN" '
      .. '"http://www.musicxml.org/dtds/partwise.dtd">',
    '<score-partwise version="3.0">',
    '<part-list><score-part id="P1"><part-name>Improvisation</part-name></score-part></part-list>',
    '<part id="P1">',
  }
  local function pieces(from, length)
    -- splits [from, from+length) at bar lines and into writable values
    local list = {}
    while length > 0 do
      local room = 16 - from % 16
      local take = math.min(room, length)
      local v = 16
      while v > take or not TYPES[v] do v = v - 1 end
      list[#list + 1] = { from = from, len = v }
      from, length = from + v, length - v
    end
    return list
  end
  local items = {} -- { from, len, pitches, tieStart, tieStop }
  local t = 0
  for k, q in ipairs(onsets) do
    if q > t then
      for _, p in ipairs(pieces(t, q - t)) do items[#items + 1] = { from = p.from, len = p.len } end
    end
    local nextQ = onsets[k + 1] or (q + 4)
    local ps = pieces(q, math.max(1, nextQ - q))
    for j, p in ipairs(ps) do
      items[#items + 1] = { from = p.from, len = p.len, pitches = byOnset[q],
                            tieStop = j > 1, tieStart = j < #ps }
    end
    t = q + math.max(1, nextQ - q)
  end
  if t % 16 ~= 0 or t == 0 then
    for _, p in ipairs(pieces(t, 16 - t % 16)) do items[#items + 1] = { from = p.from, len = p.len } end
  end
  local measure = -1
  for _, it in ipairs(items) do
    local m = it.from // 16
    if m ~= measure then
      if measure >= 0 then out[#out + 1] = '</measure>' end
      measure = m
      out[#out + 1] = string.format('<measure number="%d">', m + 1)
      if m == 0 then
        out[#out + 1] = '<attributes><divisions>4</divisions><key><fifths>0</fifths></key>'
          .. '<time><beats>4</beats><beat-type>4</beat-type></time>'
          .. '<clef><sign>G</sign><line>2</line></clef></attributes>'
          .. '<direction placement="above"><direction-type><metronome><beat-unit>quarter'
          .. '</beat-unit><per-minute>120</per-minute></metronome></direction-type>'
          .. '<sound tempo="120"/></direction>'
      end
    end
    local typ = TYPES[it.len] .. '</type>' .. (DOTTED[it.len] and '<dot/>' or '')
    if not it.pitches then
      out[#out + 1] = string.format('<note><rest/><duration>%d</duration><type>%s</note>', it.len, typ)
    else
      for i, p in ipairs(it.pitches) do
        local pc = p % 12
        local alter = ALTERS[pc] and '<alter>1</alter>' or ''
        local ties = (it.tieStop and '<tie type="stop"/>' or '') .. (it.tieStart and '<tie type="start"/>' or '')
        out[#out + 1] = string.format(
          '<note>%s<pitch><step>%s</step>%s<octave>%d</octave></pitch><duration>%d</duration>%s<type>%s</note>',
          i > 1 and '<chord/>' or '', STEPS[pc], alter, p // 12 - 1, it.len, ties, typ)
      end
    end
  end
  if measure >= 0 then out[#out + 1] = '</measure>' end
  out[#out + 1] = '</part>'
  out[#out + 1] = '</score-partwise>'
  return table.concat(out, "\n") .. "\n"
end

-- First call: starts recording what is played. Second call: writes it as
-- MusicXML into the temporary folder and returns the file's path.
function M.logRecord()
  if not recording then
    recording = { start = luabass.time(), notes = {} }
    luabass.log("luachord: recording the improvisation")
    return ""
  end
  local notes = recording.notes
  recording = nil
  local path = M.temporaryFolder() .. "improvisation_" .. os.date("%Y%m%d_%H%M%S") .. ".xml"
  local f = io.open(path, "w")
  if not f then
    luabass.log("luachord: cannot write " .. path)
    return ""
  end
  f:write(M.musicxml(notes))
  f:close()
  luabass.log("luachord: improvisation written to " .. path)
  return path
end

function M.isRecording()
  return recording ~= nil
end

return M
