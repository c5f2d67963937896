-- A tiny assertion helper for the script tests: every failed check is
-- printed with its place, and finish() exits non-zero when any failed.
local check = { failures = 0, checks = 0, group = "" }

local function show(v)
  if type(v) == "table" then
    local parts = {}
    for i, x in ipairs(v) do parts[i] = show(x) end
    return "{" .. table.concat(parts, ", ") .. "}"
  end
  return tostring(v)
end
check.show = show

local function fail(message)
  check.failures = check.failures + 1
  local info = debug.getinfo(3, "Sl")
  io.stderr:write(string.format("FAIL [%s] %s:%d: %s\n", check.group, info.short_src,
                                info.currentline, message))
end

local function deepEqual(a, b)
  if type(a) ~= "table" or type(b) ~= "table" then return a == b end
  if #a ~= #b then return false end
  for k, v in pairs(a) do
    if not deepEqual(v, b[k]) then return false end
  end
  for k in pairs(b) do
    if a[k] == nil then return false end
  end
  return true
end

function check.eq(actual, expected, what)
  check.checks = check.checks + 1
  if not deepEqual(actual, expected) then
    fail(string.format("%s: expected %s, got %s", what or "value", show(expected), show(actual)))
  end
end

function check.truthy(value, what)
  check.checks = check.checks + 1
  if not value then fail((what or "condition") .. " is not true") end
end

-- Runs one group of related checks; an error inside counts as a failure.
function check.run(name, fn)
  check.group = name
  local ok, err = xpcall(fn, debug.traceback)
  if not ok then
    check.failures = check.failures + 1
    io.stderr:write(string.format("FAIL [%s] error: %s\n", name, err))
  end
end

function check.finish()
  io.stdout:write(string.format("%d checks, %d failures\n", check.checks, check.failures))
  os.exit(check.failures == 0 and check.checks > 0 and 0 or 1)
end

return check
