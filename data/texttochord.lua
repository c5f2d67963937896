-- texttochord: reads one chord symbol ("C", "F#m7", "Bbmaj7/D", "G7sus4") into
-- pitch classes. A symbol is a root (A to G, then # or b), a quality from the
-- table below (nothing means major) and an optional "/bass" note. Anything
-- else is not a chord: read() then returns nil, and the text view leaves it
-- black.

local M = {}

local NOTE = { C = 0, D = 2, E = 4, F = 5, G = 7, A = 9, B = 11 }
local NAMES = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" }

-- Scales whose notes outside the chord are the chord's tensions and passing
-- notes (intervals from the root).
local IONIAN = { 0, 2, 4, 5, 7, 9, 11 }
local MIXOLYDIAN = { 0, 2, 4, 5, 7, 9, 10 }
local DORIAN = { 0, 2, 3, 5, 7, 9, 10 }
local LOCRIAN = { 0, 1, 3, 5, 6, 8, 10 }
local HALF_WHOLE = { 0, 1, 3, 4, 6, 7, 9, 10 }
local WHOLE_HALF = { 0, 2, 3, 5, 6, 8, 9, 11 }
local WHOLE_TONE = { 0, 2, 4, 6, 8, 10 }
local MELODIC_MINOR = { 0, 2, 3, 5, 7, 9, 11 }

-- quality text -> intervals from the root (ascending, may pass the octave), scale
local QUALITIES = {
  [""] = { { 0, 4, 7 }, IONIAN },
  ["M"] = { { 0, 4, 7 }, IONIAN },
  ["maj"] = { { 0, 4, 7 }, IONIAN },
  ["m"] = { { 0, 3, 7 }, DORIAN },
  ["min"] = { { 0, 3, 7 }, DORIAN },
  ["-"] = { { 0, 3, 7 }, DORIAN },
  ["5"] = { { 0, 7 }, MIXOLYDIAN },
  ["7"] = { { 0, 4, 7, 10 }, MIXOLYDIAN },
  ["maj7"] = { { 0, 4, 7, 11 }, IONIAN },
  ["M7"] = { { 0, 4, 7, 11 }, IONIAN },
  ["m7"] = { { 0, 3, 7, 10 }, DORIAN },
  ["min7"] = { { 0, 3, 7, 10 }, DORIAN },
  ["-7"] = { { 0, 3, 7, 10 }, DORIAN },
  ["mmaj7"] = { { 0, 3, 7, 11 }, MELODIC_MINOR },
  ["m7b5"] = { { 0, 3, 6, 10 }, LOCRIAN },
  ["-7b5"] = { { 0, 3, 6, 10 }, LOCRIAN },
  ["dim"] = { { 0, 3, 6 }, WHOLE_HALF },
  ["dim7"] = { { 0, 3, 6, 9 }, WHOLE_HALF },
  ["aug"] = { { 0, 4, 8 }, WHOLE_TONE },
  ["+"] = { { 0, 4, 8 }, WHOLE_TONE },
  ["7#5"] = { { 0, 4, 8, 10 }, WHOLE_TONE },
  ["7b5"] = { { 0, 4, 6, 10 }, WHOLE_TONE },
  ["7b9"] = { { 0, 4, 7, 10, 13 }, HALF_WHOLE },
  ["7#9"] = { { 0, 4, 7, 10, 15 }, HALF_WHOLE },
  ["sus2"] = { { 0, 2, 7 }, MIXOLYDIAN },
  ["sus4"] = { { 0, 5, 7 }, MIXOLYDIAN },
  ["sus"] = { { 0, 5, 7 }, MIXOLYDIAN },
  ["7sus4"] = { { 0, 5, 7, 10 }, MIXOLYDIAN },
  ["6"] = { { 0, 4, 7, 9 }, IONIAN },
  ["m6"] = { { 0, 3, 7, 9 }, DORIAN },
  ["69"] = { { 0, 4, 7, 9, 14 }, IONIAN },
  ["9"] = { { 0, 4, 7, 10, 14 }, MIXOLYDIAN },
  ["m9"] = { { 0, 3, 7, 10, 14 }, DORIAN },
  ["maj9"] = { { 0, 4, 7, 11, 14 }, IONIAN },
  ["add9"] = { { 0, 4, 7, 14 }, IONIAN },
  ["madd9"] = { { 0, 3, 7, 14 }, DORIAN },
  ["11"] = { { 0, 4, 7, 10, 14, 17 }, MIXOLYDIAN },
  ["m11"] = { { 0, 3, 7, 10, 14, 17 }, DORIAN },
  ["13"] = { { 0, 4, 7, 10, 14, 21 }, MIXOLYDIAN },
  ["m13"] = { { 0, 3, 7, 10, 14, 21 }, DORIAN },
  ["maj13"] = { { 0, 4, 7, 11, 14, 21 }, IONIAN },
}
-- "dim" also as "°"/"o", half-diminished as "ø"
QUALITIES["o"] = QUALITIES["dim"]
QUALITIES["o7"] = QUALITIES["dim7"]
QUALITIES["\u{B0}"] = QUALITIES["dim"]
QUALITIES["\u{B0}7"] = QUALITIES["dim7"]
QUALITIES["\u{F8}"] = QUALITIES["m7b5"]
-- the same signs in a one-byte (Latin-1) text
QUALITIES["\xB0"] = QUALITIES["dim"]
QUALITIES["\xB07"] = QUALITIES["dim7"]
QUALITIES["\xF8"] = QUALITIES["m7b5"]

M.qualities = QUALITIES

-- "C", "F#", "Bb" -> pitch class, length used; nil when the text does not
-- start with a note name.
local function readNote(text, at)
  local letter = text:sub(at, at)
  local pc = NOTE[letter]
  if not pc then return nil end
  local accidental = text:sub(at + 1, at + 1)
  if accidental == "#" then return (pc + 1) % 12, 2 end
  if accidental == "b" then return (pc + 11) % 12, 2 end
  return pc, 1
end

local function sortedUnique(list)
  local seen, out = {}, {}
  for _, v in ipairs(list) do
    if not seen[v] then
      seen[v] = true
      out[#out + 1] = v
    end
  end
  table.sort(out)
  return out
end

-- Reads a chord symbol. Returns nil when it is not one, else a table:
--   root, bass       pitch classes 0-11 (bass = root without "/")
--   intervals        from the root, ascending (may pass 12)
--   pitchClasses     the chord's pitch classes, ascending, bass included
--   tensions         pitch classes of the chord's scale that are not chord tones
--   quality, symbol  the texts read
function M.read(symbol)
  if type(symbol) ~= "string" or #symbol == 0 or #symbol > 32 then return nil end
  local root, used = readNote(symbol, 1)
  if not root then return nil end
  local rest = symbol:sub(used + 1)
  local bass = root
  local slash = rest:find("/", 1, true)
  if slash then
    local b, blen = readNote(rest, slash + 1)
    if not b or slash + blen ~= #rest then return nil end
    bass = b
    rest = rest:sub(1, slash - 1)
  end
  local q = QUALITIES[rest]
  if not q then return nil end
  local pcs = {}
  for _, iv in ipairs(q[1]) do pcs[#pcs + 1] = (root + iv) % 12 end
  pcs[#pcs + 1] = bass
  local chordSet = {}
  for _, pc in ipairs(pcs) do chordSet[pc] = true end
  local tensions = {}
  for _, iv in ipairs(q[2]) do
    local pc = (root + iv) % 12
    if not chordSet[pc] then tensions[#tensions + 1] = pc end
  end
  local intervals = {}
  for i, iv in ipairs(q[1]) do intervals[i] = iv end
  return {
    symbol = symbol,
    quality = rest,
    root = root,
    bass = bass,
    intervals = intervals,
    pitchClasses = sortedUnique(pcs),
    tensions = sortedUnique(tensions),
  }
end

-- The name of a pitch class ("C", "Eb", ...).
function M.name(pc)
  return NAMES[(pc % 12) + 1]
end

-- The chord's notes as text, from the root: "C E G Bb".
function M.describe(chord)
  local names = {}
  for _, iv in ipairs(chord.intervals) do names[#names + 1] = M.name(chord.root + iv) end
  local text = table.concat(names, " ")
  if chord.bass ~= chord.root then text = text .. " / " .. M.name(chord.bass) end
  return text
end

return M
