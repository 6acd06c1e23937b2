-- Times one Lua program: runs it once for its result, then repeatedly for at
-- least the given number of seconds. Prints "<seconds per run> <result>".
local file, min_seconds = arg[1], tonumber(arg[2] or "1")
local chunk = assert(loadfile(file))
local result = chunk()
local runs, start = 0, os.clock()
repeat
    chunk()
    runs = runs + 1
until os.clock() - start >= min_seconds
local per_run = (os.clock() - start) / runs
if type(result) == "number" then
    result = string.format("%.17g", result)
end
print(string.format("%.9f", per_run), tostring(result))
