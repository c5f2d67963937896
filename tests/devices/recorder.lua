-- A script for the device and mixer tests: it records every luabass call the
-- program makes (then lets the engine's own function run), answers the device
-- name questions from the lists a test gives, and offers "tracks" and
-- "values" tables that a test fills in.
--
-- A test configures it with configure("<lua chunk>") and reads the calls
-- with recorded() (one call per line: "name arg1 arg2 ...").

fake = {
  midiIn = nil,    -- lists of names; nil: ask the engine
  midiOut = nil,
  audio = nil,
  programs = {},   -- sound font file name (or full path) -> program count; absent: ask the engine
  dmx = nil,       -- outOpenDmx answer; nil: ask the engine
  dmxPorts = nil,  -- serial port names from 0; nil: ask the engine
}
calls = {}
called = {}        -- lines "callFunction name value" of the tables' functions

local function text(v)
  if type(v) == "string" then return '"' .. v .. '"' end
  return tostring(v)
end

local function record(name, ...)
  local parts = { name }
  for i = 1, select("#", ...) do parts[#parts + 1] = text(select(i, ...)) end
  calls[#calls + 1] = table.concat(parts, " ")
end

local real = {}
for _, name in ipairs({
  "inGetMidiName", "outGetMidiName", "getAudioName", "outOpenMidi", "outOpenDmx", "outSetDmx",
  "audioClose", "audioDefaultDevice", "audioSet", "outTracksClose", "outTrackOpenMidi",
  "outTrackOpenVi", "outSetVolume", "outSetTrackVolume", "outSetTrackInstrument",
  "outAllNoteOff", "outListProgramVi", "asioSet", "outSoundPlay", "outDmx",
}) do
  real[name] = luabass[name]
  luabass[name] = function(...)
    record(name, ...)
    return real[name](...)
  end
end

local function fromList(list, realName)
  return function(n)
    if list() == nil then return real[realName](n) end
    return list()[n] or ""
  end
end
-- The name getters are asked until the first empty name: not recorded.
luabass.inGetMidiName = fromList(function() return fake.midiIn end, "inGetMidiName")
luabass.outGetMidiName = fromList(function() return fake.midiOut end, "outGetMidiName")
luabass.getAudioName = fromList(function() return fake.audio end, "getAudioName")
real.outGetDmxName = luabass.outGetDmxName
luabass.outGetDmxName = function(n)
  if fake.dmxPorts == nil then return real.outGetDmxName(n) end
  return fake.dmxPorts[n + 1] or ""
end

luabass.outListProgramVi = function(path)
  record("outListProgramVi", path)
  local file = path:match("[^/\\]+$")
  if fake.programs[path] ~= nil then return fake.programs[path] end  -- one file of that name
  if fake.programs[file] ~= nil then return fake.programs[file] end
  return real.outListProgramVi(path)
end

luabass.outOpenDmx = function(port, channels)
  record("outOpenDmx", port, channels)
  if fake.dmx ~= nil then return fake.dmx end
  return real.outOpenDmx(port, channels)
end

-- Names with "bad" in them are refused.
function midiInIsValid(name) return not name:find("bad", 1, true) end
function midiOutIsValid(name) return not name:find("bad", 1, true) end

tracks = {}
values = {}

-- Gives every element of the two tables a function that notes its calls.
local function noted(list)
  for _, element in ipairs(list or {}) do
    if element.callFunction == nil then
      element.callFunction = function(a, b)
        if b ~= nil then
          called[#called + 1] = "callFunction " .. element.name .. " " .. text(a) .. " " .. text(b)
        else
          called[#called + 1] = "callFunction " .. element.name .. " " .. text(a)
        end
      end
    end
  end
end

function configure(chunk)
  assert(load(chunk))()
  noted(tracks)
  noted(values)
end

function recorded() return table.concat(calls, "\n") end
function calledFunctions() return table.concat(called, "\n") end
function clearRecorded()
  calls = {}
  called = {}
end
