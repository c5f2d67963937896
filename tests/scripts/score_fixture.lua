-- Builds the event list of a small score the way the program's compiler
-- links it (start groups, stop groups, links, the closing blank event) and
-- sends it to luascore. A note is
--   { part, pitch, sm, st, em, et [, so, eo] [, note=false] [, tenuto=true]
--     [, velocity=, delay=, dynamic=, randomDelay=, pedal=, lua=] }
-- with start and end as (measure, time, order).
local fixture = {}

local function before(a, b, keys)
  for _, k in ipairs(keys) do
    if a[k] ~= b[k] then return a[k] < b[k] end
  end
  return false
end

local function endsBefore(a, b) -- (sm, st, so) of a before (em, et, eo) of b
  if a.sm ~= b.em then return a.sm < b.em end
  if a.st ~= b.et then return a.st < b.et end
  return a.so < b.eo
end

function fixture.build(notes)
  local ev = {}
  local lastEnd = 0
  for _, n in ipairs(notes) do
    local e = {
      part = n[1], pitch = n[2], sm = n[3], st = n[4], em = n[5], et = n[6],
      so = n[7] or n.so or 0, eo = n[8] or n.eo or 0, note = n.note ~= false,
      tenuto = n.tenuto or false, played = true, velocity = n.velocity or 64,
      delay = n.delay or 0, dynamic = n.dynamic or -1, randomDelay = n.randomDelay or -1,
      pedal = n.pedal or -1, lua = n.lua or "", starts = {}, stops = {}, link = 0,
    }
    ev[#ev + 1] = e
    lastEnd = math.max(lastEnd, e.em)
  end
  local keys = { "sm", "st", "so", "em", "et", "eo", "part", "pitch" }
  table.sort(ev, function(a, b) return before(a, b, keys) end)
  ev[#ev + 1] = { part = 1, pitch = 0, sm = lastEnd + 1, st = 0, em = lastEnd + 1, et = 0, so = 0,
                  eo = 0, note = false, tenuto = false, played = true, velocity = 64, delay = 0,
                  dynamic = -1, randomDelay = -1, pedal = -1, lua = "", starts = {}, stops = {},
                  link = 0 }
  for i, e in ipairs(ev) do e.index = i end
  -- stop groups by end, non-tenuto first
  local byEnd = {}
  for _, e in ipairs(ev) do byEnd[#byEnd + 1] = e end
  table.sort(byEnd, function(a, b)
    if a.em ~= b.em then return a.em < b.em end
    if a.et ~= b.et then return a.et < b.et end
    if a.eo ~= b.eo then return a.eo < b.eo end
    if a.tenuto ~= b.tenuto then return not a.tenuto end
    return a.index < b.index
  end)
  local head
  for k, e in ipairs(byEnd) do
    local p = byEnd[k - 1]
    if not (p and p.em == e.em and p.et == e.et and p.eo == e.eo and p.tenuto == e.tenuto) then
      head = e
    end
    head.stops[#head.stops + 1] = e.index
  end
  -- start groups in list order
  for k, e in ipairs(ev) do
    local p = ev[k - 1]
    if not (p and p.sm == e.sm and p.st == e.st and p.so == e.so) then head = e end
    head.starts[#head.starts + 1] = e.index
  end
  -- links
  for k, n in ipairs(ev) do
    if #n.starts > 0 then
      local blocked = false
      for j = k + 1, #ev do
        if #ev[j].starts > 0 and endsBefore(ev[j], n) then blocked = true break end
      end
      if not blocked then
        for j = k, 1, -1 do
          local l = ev[j]
          if #l.stops > 0 and not l.tenuto and l.em == n.em and l.et == n.et and l.eo == n.eo then
            l.link = n.index
            break
          end
        end
      end
    end
  end
  return ev
end

-- Sends the events to a luascore-like module (or anything with the same
-- functions: the engine tests use the same order of calls).
function fixture.send(score, ev, trackNames)
  score.initScore()
  for _, e in ipairs(ev) do
    score.addEvent(e.played and 1 or 0, e.note and 1 or 0, e.part, e.pitch, e.velocity, e.delay,
                   e.dynamic, e.randomDelay, e.pedal, e.lua, e.link, 0, 1, e.sm, 480, e.sm, e.st,
                   e.so, e.em, e.et, e.eo)
    for _, s in ipairs(e.starts) do score.addEventStarts(s) end
    for _, s in ipairs(e.stops) do score.addEventStops(s) end
  end
  for _, name in ipairs(trackNames or { "piano" }) do score.addTrack(name) end
  score.finishScore()
end

function fixture.load(score, notes, trackNames)
  local ev = fixture.build(notes)
  fixture.send(score, ev, trackNames)
  return ev
end

return fixture
