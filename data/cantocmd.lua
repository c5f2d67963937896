-- cantocmd.lua: the console host's default script.
-- Every global function here can be typed on cantocmd's input, with up to
-- four arguments (they arrive as texts); "module.function args" calls a
-- module's function, e.g. "luabass.outAllNoteOff a".

local commands = {
  { "help", "", "this list" },
  { "midiin", "", "list the MIDI inputs" },
  { "midiout", "", "list the MIDI outputs" },
  { "audio", "", "list the audio devices" },
  { "openmidi", "output [channel]", "open MIDI output number <output> (from 1) as track 1" },
  { "opensf", "soundfont [channel]", "open a SF2 sound font file as track 1" },
  { "note", "pitch [velocity [duration]]", "play a note on track 1 (duration in ms, default 500)" },
  { "program", "program", "program change on track 1" },
  { "volume", "[volume]", "show or set the main volume 0-127" },
  { "panic", "", "end every sounding note on every output" },
  { "time", "", "milliseconds since the engine opened" },
  { "exit", "", "(also quit, close, end) close the engine and leave" },
}

function help()
  print("functions available (arguments are separated by blanks):")
  for _, c in ipairs(commands) do
    print(string.format("  %-10s %-28s %s", c[1], c[2], c[3]))
  end
  print("  module.function args       any function of a module, e.g. luabass.outAllNoteOff a")
end

local function number(text, default, name)
  if text == nil then
    if default ~= nil then return default end
    error(name .. " is missing", 3)
  end
  local n = tonumber(text)
  if n == nil then error(name .. " is not a number: " .. tostring(text), 3) end
  return n
end

local function list(getName, what)
  local n = 1
  while true do
    local name = getName(n)
    if name == nil or name == "" then break end
    print(string.format("%s %d : %s", what, n, name))
    n = n + 1
  end
  print(string.format("%d %s", n - 1, what .. (n == 2 and "" or "s")))
end

function midiin() list(luabass.inGetMidiName, "MIDI input") end
function midiout() list(luabass.outGetMidiName, "MIDI output") end
function audio() list(luabass.getAudioName, "audio device") end

function openmidi(output, channel)
  luabass.outTrackOpenMidi(1, number(channel, 1, "channel"), "", number(output, nil, "output"),
                           0, "cantocmd", 0)
end

function opensf(soundfont, channel)
  if soundfont == nil then error("the sound font file is missing", 2) end
  luabass.outTrackOpenVi(1, number(channel, 1, "channel"), "", soundfont, 0)
end

function note(pitch, velocity, duration)
  luabass.outNoteOn(1, number(pitch, nil, "pitch"), number(velocity, 100, "velocity"), 0,
                    number(duration, 500, "duration"))
end

function program(p)
  luabass.outProgram(1, number(p, nil, "program"))
end

function volume(v)
  if v ~= nil then luabass.outSetVolume(number(v, nil, "volume")) end
  print("volume " .. tostring(luabass.outGetVolume()))
end

function panic() luabass.outAllNoteOff("a") end

function time() print(string.format("%.1f ms", luabass.time())) end
