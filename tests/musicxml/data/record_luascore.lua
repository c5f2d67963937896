-- Loads the program's score module and records every call the compiler
-- makes to it, for tests that read back what the module received.
local score = require("luascore")
received_calls = {}
for _, name in ipairs({ "initScore", "addEvent", "addEventStarts", "addEventStops", "addTrack", "finishScore" }) do
  local call = score[name]
  score[name] = function(...)
    local line = { name }
    for i = 1, select("#", ...) do
      local v = select(i, ...)
      line[#line + 1] = (math.type(v) == "integer" and "" or type(v) .. ":") .. tostring(v)
    end
    received_calls[#received_calls + 1] = table.concat(line, " ")
    return call(...)
  end
end

function received()
  return table.concat(received_calls, "\n")
end
