-- A stand-in for the engine's "luabass" module that records what a script
-- plays. Tracks 1-8 are open unless told otherwise; a note of the same pitch
-- still sounding on a track ends when it is struck again, as in the engine.
local mock = { log = {}, clock = 0, playMode = 1, open = {}, nextId = 0, sounding = {} }

function mock.reset()
  mock.log, mock.clock, mock.nextId, mock.sounding = {}, 0, 0, {}
  mock.open = {}
  for t = 1, 8 do mock.open[t] = true end
end
mock.reset()

local function record(entry) mock.log[#mock.log + 1] = entry end

local lb = {}

function lb.outNoteOn(track, pitch, velocity, delay, duration)
  if not mock.open[track] then return nil end
  for id, n in pairs(mock.sounding) do
    if n.track == track and n.pitch == pitch then
      mock.sounding[id] = nil
      record({ "restrike", track = track, pitch = pitch, id = id })
    end
  end
  mock.nextId = mock.nextId + 1
  local id = mock.nextId
  record({ "on", track = track, pitch = pitch, velocity = velocity, delay = delay or 0,
           duration = duration, id = id })
  if not duration then mock.sounding[id] = { track = track, pitch = pitch } end
  return id
end

function lb.outNoteOffId(id, delay)
  local n = mock.sounding[id]
  record({ "off", id = id, track = n and n.track, pitch = n and n.pitch, delay = delay or 0 })
  mock.sounding[id] = nil
end

function lb.outNoteOff(track, pitch, delay)
  record({ "offpitch", track = track, pitch = pitch })
  for id, n in pairs(mock.sounding) do
    if n.track == track and n.pitch == pitch then mock.sounding[id] = nil end
  end
end

function lb.outControl(track, control, value, delay)
  record({ "control", track = track, control = control, value = value, delay = delay or 0 })
end

function lb.outAllNoteOff(mode, track)
  record({ "alloff", mode = mode, track = track })
  if mode == "a" then mock.sounding = {} end
end

function lb.outProgram(track, program) record({ "program", track = track, program = program }) end
function lb.outPitchBend(track, value) record({ "bend", track = track, value = value }) end
function lb.outSetTrackInstrument(text, track) record({ "instrument", track = track, text = text }) end
function lb.outDmx(channel, level) record({ "dmx", channel = channel, level = level }) end
function lb.time() return mock.clock end
function lb.mode() return mock.playMode end
function lb.log(text) record({ "log", text = text }) end

-- The pitches sounding now, as sorted "track:pitch" texts.
function mock.soundingNotes()
  local list = {}
  for _, n in pairs(mock.sounding) do list[#list + 1] = n.track .. ":" .. n.pitch end
  table.sort(list)
  return list
end

-- The log entries of one kind, and the log emptied.
function mock.take(kind)
  local out = {}
  for _, e in ipairs(mock.log) do
    if not kind or e[1] == kind then out[#out + 1] = e end
  end
  mock.log = {}
  return out
end

-- Pitches of the notes started since the last take, in order.
function mock.takeOnPitches()
  local out = {}
  for _, e in ipairs(mock.take("on")) do out[#out + 1] = e.pitch end
  return out
end

luabass = lb
package.loaded.luabass = lb
mock.luabass = lb
return mock
