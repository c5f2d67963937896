-- luascore: follows a compiled score, one key press at a time.
--
-- The program sends the score as events (addEvent, addEventStarts,
-- addEventStops, addTrack, finishScore). Events that start together form a
-- start group; a key press plays the next "press": one start group, together
-- with the control events and ornament notes that belong to the same moment
-- (played after the press, spaced in time). A key release ends the stop groups
-- linked to what that key played; every other note ends at the first press
-- that reaches its end position. Tenuto notes are never linked, so they sound
-- until that press.

local luabass = luabass or require("luabass")

local M = {}

-- Expression values (0-127, set by the "values" table of the main script).
M.expression = {
  curve = 64,     -- key velocity curve: 64 linear, lower softer, higher louder
  dynamics = 64,  -- how much the score's dynamics change the key's velocity
  spacing = 50,   -- ms between ornament notes
  humanise = 0,   -- random spread of velocity and time
}

local random = math.random

-- Key velocity (1-127) through the curve.
function M.keyVelocity(kv)
  kv = math.max(1, math.min(127, kv or 64))
  local gamma = 2 ^ ((64 - M.expression.curve) / 32)
  return 127 * (kv / 127) ^ gamma
end

-- The velocity a note is played with: the key's velocity through the curve,
-- scaled by the event's own velocity (64 neutral) as much as "dynamics" says,
-- by the part's dynamic percentage, and spread by "humanise". An event
-- velocity of 1 (a cross notehead) is a ghost note and stays at 1.
function M.velocity(kv, eventVelocity, dynamicPercent)
  eventVelocity = eventVelocity or 64
  if eventVelocity <= 1 then return 1 end
  local s = M.expression.dynamics / 64
  local v = M.keyVelocity(kv) * (1 + s * (eventVelocity - 64) / 128) * (dynamicPercent or 100) / 100
  local h = M.expression.humanise
  if h > 0 then v = v + (random() * 2 - 1) * h / 8 end
  v = math.floor(v + 0.5)
  if v < 1 then return 1 end
  if v > 127 then return 127 end
  return v
end

-- Score state ------------------------------------------------------------

local events, tracks = {}, {}
local units = {}        -- presses: { groups = {head, ...}, sm, st, so, shown }
local unitOfEvent = {}  -- event -> press containing it
local linkedStops = {}  -- start head -> list of stop heads whose group its release ends
local finished = false
local pos = 1           -- next press to play
local lastPlayed = nil  -- press last played
local sounding = {}     -- { id, ev, track, pitch } of notes we started and must end
local held = {}         -- key -> press it played
local partDynamic, partRandom = {}, {}
local pedalTracks = {}  -- tracks whose sustain pedal we pressed
local scriptNotes = {}  -- ids of notes that score "lua" commands started

-- A note with a delayed start (an ornament's main note, a delay of the
-- score) sounds at least MIN_LENGTH ms when its key is released before or
-- just after it starts: a quick tap on an ornament keeps its note. (Whether
-- the engine has started it at the very moment of the release is not known
-- here: a release at that moment must not lose the note.)
local MIN_LENGTH = 30
local function stopEntry(entry, now)
  local wait = now and entry.delayed and entry.startAt + MIN_LENGTH - now
  if wait and wait > 0 then
    luabass.outNoteOffId(entry.id, wait)
  else
    luabass.outNoteOffId(entry.id)
  end
end

-- Ends every note this module started, the sustain pedals it pressed and
-- the notes of score commands.
local function stopAll()
  for _, entry in ipairs(sounding) do stopEntry(entry) end
  sounding = {}
  for track in pairs(pedalTracks) do luabass.outControl(track, 64, 0) end
  pedalTracks = {}
  for _, id in ipairs(scriptNotes) do luabass.outNoteOffId(id) end
  scriptNotes = {}
  held = {}
end

local function reset()
  stopAll()
  events, tracks, units, unitOfEvent, linkedStops = {}, {}, {}, {}, {}
  finished, pos, lastPlayed = false, 1, nil
  partDynamic, partRandom = {}, {}
end

function M.initScore()
  reset()
end

-- The 21 values of one event, in the order the compiler sends them.
function M.addEvent(played, note, part, pitch, velocity, delay, dynamic, randomDelay, pedal, lua,
                    link, previous, section, measure, divisionMeasure, startMeasure, startTime,
                    order, endMeasure, endTime, endOrder)
  finished = false
  events[#events + 1] = {
    played = (tonumber(played) or 0) ~= 0,
    note = (tonumber(note) or 0) ~= 0,
    part = tonumber(part) or 0,
    pitch = tonumber(pitch) or -1,
    velocity = tonumber(velocity) or 64,
    delay = tonumber(delay) or 0,
    dynamic = tonumber(dynamic) or -1,
    randomDelay = tonumber(randomDelay) or -1,
    pedal = tonumber(pedal) or -1,
    lua = type(lua) == "string" and lua or "",
    link = tonumber(link) or 0,
    previous = tonumber(previous) or 0,
    section = tonumber(section) or 0,
    measure = tonumber(measure) or 0,
    divisionMeasure = tonumber(divisionMeasure) or 0,
    sm = tonumber(startMeasure) or 0,
    st = tonumber(startTime) or 0,
    so = tonumber(order) or 0,
    em = tonumber(endMeasure) or 0,
    et = tonumber(endTime) or 0,
    eo = tonumber(endOrder) or 0,
    starts = {},
    stops = {},
  }
end

function M.addEventStarts(n)
  local e = events[#events]
  if e and math.type(n) == "integer" then e.starts[#e.starts + 1] = n end
end

function M.addEventStops(n)
  local e = events[#events]
  if e and math.type(n) == "integer" then e.stops[#e.stops + 1] = n end
end

function M.addTrack(name)
  tracks[#tracks + 1] = tostring(name)
end

function M.trackCount()
  return #tracks
end

-- A control event carries pedal, dynamic, random delay or a command and
-- never sounds; so does the closing blank event of the list.
local function isControl(i, e)
  return not e.note and (e.so == -128 or i == #events)
end

local function sounds(i, e)
  return e.played and not isControl(i, e) and e.pitch >= 0 and e.pitch <= 127
end

-- An ornament note has no length of its own: the engine ends it.
local function isShort(e)
  return not e.note and e.em == e.sm and e.et == e.st
end

local function samePlace(a, b)
  return a.sm == b.sm and a.st == b.st
end

local function valid(list)
  local out = {}
  for _, n in ipairs(list) do
    if n >= 1 and n <= #events then out[#out + 1] = n end
  end
  return out
end

function M.finishScore()
  units, unitOfEvent, linkedStops = {}, {}, {}
  local groups = {}
  for i, e in ipairs(events) do
    e.starts = valid(e.starts)
    e.stops = valid(e.stops)
    if e.link < 1 or e.link > #events then e.link = 0 end
    if e.played and #e.starts > 0 then groups[#groups + 1] = i end
  end
  for i, e in ipairs(events) do
    if e.played and #e.stops > 0 and e.link > 0 then
      local list = linkedStops[e.link]
      if not list then
        list = {}
        linkedStops[e.link] = list
      end
      list[#list + 1] = i
    end
  end
  -- A group of one moment whose events all are ornaments or controls joins
  -- the press before it; a press goes on absorbing such groups, and the
  -- groups before its first sounding note.
  local function groupHasNote(g)
    for _, m in ipairs(events[g].starts) do
      local e = events[m]
      if e.note and sounds(m, e) then return true end
    end
    return false
  end
  local raw, current = {}, nil
  for _, g in ipairs(groups) do
    local head = events[g]
    local join = current and samePlace(events[current.groups[1]], head)
      and (not current.hasNote or not groupHasNote(g))
    if not join then
      current = { groups = {}, sm = head.sm, st = head.st, so = head.so, hasNote = false }
      raw[#raw + 1] = current
    end
    current.groups[#current.groups + 1] = g
    for _, m in ipairs(head.starts) do
      local e = events[m]
      if sounds(m, e) then current.sounds = true end
      if isControl(m, e) and m ~= #events then current.controls = true end
    end
    if groupHasNote(g) then
      if not current.hasNote then current.shown = g end
      current.hasNote = true
    end
  end
  -- Controls at a moment where nothing sounds (a pedal on a rest) take effect
  -- with the next press; after the last note they are dropped, and the press
  -- past the end lifts the pedals. The closing blank event needs no press.
  local carried = {}
  for _, u in ipairs(raw) do
    if u.sounds then
      if #carried > 0 then
        for _, g in ipairs(u.groups) do carried[#carried + 1] = g end
        u.groups, carried = carried, {}
      end
      u.shown = u.shown or u.groups[1]
      -- notes end when a press reaches them: the press's moment is that of
      -- its main note, not of its controls or ornaments
      local shown = events[u.shown]
      u.sm, u.st, u.so = shown.sm, shown.st, shown.so
      units[#units + 1] = u
    elseif u.controls then
      for _, g in ipairs(u.groups) do carried[#carried + 1] = g end
    end
  end
  for k, u in ipairs(units) do
    for _, g in ipairs(u.groups) do
      unitOfEvent[g] = unitOfEvent[g] or k
      for _, m in ipairs(events[g].starts) do unitOfEvent[m] = unitOfEvent[m] or k end
    end
  end
  pos, lastPlayed = 1, nil
  finished = true
end

-- Playing -----------------------------------------------------------------

-- Runs a score "lua" command with nothing but the playing functions, and a
-- bounded number of instructions: a score file must not reach files or
-- processes, nor hang the performance.
local SAFE_LUABASS = { "outNoteOn", "outNoteOff", "outNoteOffId", "outControl", "outProgram",
                       "outPitchBend", "outSetTrackInstrument", "outDmx", "time", "log" }
local function copy(t)
  local out = {}
  for k, v in pairs(t) do out[k] = v end
  return out
end

local function runCommand(code, part)
  if #code > 4096 or not debug or not debug.sethook then return false end
  local lb = {}
  for _, name in ipairs(SAFE_LUABASS) do lb[name] = luabass[name] end
  lb.outNoteOn = function(...)
    local id = luabass.outNoteOn(...)
    if id then scriptNotes[#scriptNotes + 1] = id end
    return id
  end
  local env = {
    luabass = lb, math = copy(math), string = copy(string), table = copy(table), track = part,
    tonumber = tonumber, tostring = tostring, pairs = pairs, ipairs = ipairs, type = type,
    select = select,
  }
  local chunk = load(code, "=score command", "t", env)
  if not chunk then return false end
  local co = coroutine.create(chunk)
  debug.sethook(co, function() error("score command too long", 0) end, "", 100000)
  local ok = coroutine.resume(co)
  return ok
end

local function applyControl(e, delay)
  if e.dynamic >= 0 then partDynamic[e.part] = e.dynamic end
  if e.randomDelay >= 0 then partRandom[e.part] = e.randomDelay end
  if e.pedal >= 0 then
    local v = math.min(127, e.pedal)
    luabass.outControl(e.part, 64, v, delay)
    if v > 0 then pedalTracks[e.part] = true else pedalTracks[e.part] = nil end
  end
  if e.lua ~= "" then runCommand(e.lua, e.part) end
end

-- Delays of the score are milliseconds after the press; a larger one is a
-- mistake of the score, not a musical delay.
local MAX_DELAY = 5000

local function playEvent(i, e, kv, offset)
  local delay = offset + math.min(MAX_DELAY, math.max(0, e.delay))
  local rd = partRandom[e.part]
  if rd and rd > 0 then delay = delay + random() * math.min(MAX_DELAY, rd) end
  local h = M.expression.humanise
  if h > 0 then delay = delay + random() * h / 6 end
  local v = M.velocity(kv, e.velocity, partDynamic[e.part])
  if isShort(e) then
    luabass.outNoteOn(e.part, e.pitch, v, delay, math.max(10, M.expression.spacing))
    return
  end
  local id = luabass.outNoteOn(e.part, e.pitch, v, delay)
  if id then
    sounding[#sounding + 1] = { id = id, ev = i, startAt = luabass.time() + delay, delayed = delay > 0 }
  end
end

-- true when a note ending at event e's end has reached the press unit u.
local function reached(e, u)
  if e.em ~= u.sm then return e.em < u.sm end
  if e.et ~= u.st then return e.et < u.st end
  return e.eo <= u.so
end

local function stopWhere(test)
  local keep = {}
  local now = luabass.time()
  for _, entry in ipairs(sounding) do
    if test(entry) then stopEntry(entry, now) else keep[#keep + 1] = entry end
  end
  sounding = keep
end

local function playUnit(u, kv)
  local offset, seenSound = 0, false
  for _, g in ipairs(u.groups) do
    local groupSounds = false
    for _, m in ipairs(events[g].starts) do
      local e = events[m]
      if e.played and isControl(m, e) then
        applyControl(e, offset)
      elseif sounds(m, e) then
        if not groupSounds then
          groupSounds = true
          if seenSound then offset = offset + M.expression.spacing end
          seenSound = true
        end
        playEvent(m, e, kv, offset)
      end
    end
  end
end

-- A key press: `key` names the key (any value), `kv` its velocity (1-127).
-- A key that is still held does not play again. Returns true when a press
-- of the score was played.
function M.press(key, kv)
  if not finished or held[key] then return false end
  local u = units[pos]
  if not u then
    stopWhere(function() return true end)
    for track in pairs(pedalTracks) do luabass.outControl(track, 64, 0) end
    pedalTracks = {}
    return false
  end
  stopWhere(function(entry) return reached(events[entry.ev], u) end)
  held[key] = pos
  playUnit(u, kv)
  lastPlayed = pos
  pos = pos + 1
  return true
end

-- A key release ends the stop groups linked to the groups that key played.
function M.release(key)
  local n = held[key]
  if not n then return false end
  held[key] = nil
  local u = units[n]
  if not u then return false end
  local ending = {}
  for _, g in ipairs(u.groups) do
    for _, l in ipairs(linkedStops[g] or {}) do
      for _, m in ipairs(events[l].stops) do ending[m] = true end
    end
  end
  if next(ending) then
    stopWhere(function(entry) return ending[entry.ev] end)
  end
  return true
end

function M.isHeld(key)
  return held[key] ~= nil
end

-- Position ------------------------------------------------------------------

-- The current event number and whether notes sound: while notes of the
-- score sound, the main event of the press last played; otherwise the one
-- the next press plays, or one past the last event at the end.
function M.getPosition()
  if #sounding > 0 and lastPlayed then return units[lastPlayed].shown, 1 end
  local u = units[pos]
  if u then return u.shown, 0 end
  return #events + 1, 0
end

-- The controls in force where press n starts: the dynamics, random delays
-- and pedal of each part as the presses before it left them. The pedal goes
-- down again where the score holds it there.
local function restoreControls(n)
  partDynamic, partRandom = {}, {}
  local pedal = {}
  for k = 1, math.min(n - 1, #units) do
    for _, g in ipairs(units[k].groups) do
      for _, m in ipairs(events[g].starts) do
        local e = events[m]
        if e.played and isControl(m, e) then
          if e.dynamic >= 0 then partDynamic[e.part] = e.dynamic end
          if e.randomDelay >= 0 then partRandom[e.part] = e.randomDelay end
          if e.pedal >= 0 then pedal[e.part] = math.min(127, e.pedal) end
        end
      end
    end
  end
  for part, v in pairs(pedal) do
    if v > 0 then
      luabass.outControl(part, 64, v)
      pedalTracks[part] = true
    end
  end
end

local function moveTo(n)
  stopAll()
  if n < 1 then n = 1 end
  pos = n
  lastPlayed = nil
  restoreControls(n)
end

-- Continue from event n (1-based): the press that contains it, or the first
-- one after it.
function M.gotoNrEvent(n)
  n = tonumber(n) or 1
  if n > #events then
    moveTo(#units + 1)
    return
  end
  if n < 1 then n = 1 end
  local u = unitOfEvent[n]
  if not u then
    u = #units + 1
    for k, unit in ipairs(units) do
      if unit.groups[1] >= n then
        u = k
        break
      end
    end
  end
  moveTo(u)
end

function M.firstPart()
  moveTo(1)
end

local function currentMeasure()
  local u = units[pos]
  if u then return u.sm end
  local last = units[#units]
  return last and last.sm + 1 or 0
end

-- The start of the next measure.
function M.nextMeasure()
  local m = currentMeasure()
  for k = pos, #units do
    if units[k].sm > m then return moveTo(k) end
  end
  moveTo(#units + 1)
end

-- The start of the current measure, or of the one before when already there.
function M.previousMeasure()
  local m = currentMeasure()
  local first = pos
  while first > 1 and units[first - 1] and units[first - 1].sm == m do first = first - 1 end
  if first < pos and units[first] and units[first].sm == m then return moveTo(first) end
  local k = math.min(pos, #units + 1) - 1
  if k < 1 then return moveTo(1) end
  local target = units[k].sm
  while k > 1 and units[k - 1].sm == target do k = k - 1 end
  moveTo(k)
end

-- Ends everything that sounds and leaves the position where it is.
function M.allNotesOff()
  stopAll()
end

function M.soundingCount()
  return #sounding
end

function M.eventCount()
  return #events
end

function M.pressCount()
  return #units
end

return M
