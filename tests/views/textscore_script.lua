-- Stands in for the chord module: answers with a recorded sequence and
-- records what the text view hands it.
-- The recorded answers are for the text "C G Am F\nDm G7 C".
local recordedRecognised = { {1, 1}, {3, 3}, {5, 6}, {0, 8}, {10, 11}, {13, 14}, {16, 0} }
local recordedPositions = {
  {5, 6, 2}, {5, 6, 2}, {10, 11, 4}, {10, 11, 4}, {0, 0, -1}, {13, 14, 5},
}
-- The chord after each position (the fourth moves on to another next
-- chord while the current one stays, as a bar played again does).
local recordedNext = {
  {8, 8, 3, "F"}, {8, 8, 3, "F"}, {13, 14, 5, "G7"}, {16, 16, 6, "C"}, {-1, -1, -1, ""},
  {16, 16, 6, "C"},
}
sent = {}
carets = {}
textCalls = 0
failTextPosition = false
failNext = false
nextCalls = 0
local answer, step = 1, 0

function sentCount() return #sent end
function lastSentLength() return #(sent[#sent] or "") end
function textPositionCalls() return textCalls end
function setFailTextPosition(on) failTextPosition = on end
function lastCaret() return carets[#carets] or -1 end
function setFailNext(on) failNext = on end
function nextPositionCalls() return nextCalls end

luachord = {
  setScore = function(text) sent[#sent + 1] = text; answer = 1 end,
  getRecognizedScore = function()
    local a = recordedRecognised[answer]
    answer = answer + 1
    if a then return a[1], a[2] end
    return -1, -1
  end,
  getPosition = function()
    step = step + 1
    local p = recordedPositions[math.min(step, #recordedPositions)]
    return p[1], p[2], p[3]
  end,
  getNextPosition = function()
    nextCalls = nextCalls + 1
    if failNext then error("an older chord module") end
    local n = recordedNext[math.min(step, #recordedNext)]
    return n[1], n[2], n[3], n[4]
  end,
  getTextPosition = function()
    textCalls = textCalls + 1
    if failTextPosition then error("no position") end
    return "grid " .. step, "bar", "chord"
  end,
  setPosition = function(p) carets[#carets + 1] = p end,
}
package.loaded.luachord = luachord
