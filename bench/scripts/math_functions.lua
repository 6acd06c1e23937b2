-- Calls of the maths functions.
local floor, sqrt, abs, max, min, fmod = math.floor, math.sqrt, math.abs, math.max, math.min, math.fmod
local function sign(x)
    if x > 0 then return 1 elseif x < 0 then return -1 else return 0 end
end
local function clamp(x, lo, hi)
    return min(max(x, lo), hi)
end
local n = 0
local i = 0
while i < 100000 do
    n = n + (floor(sqrt(i)) + abs(-i) + max(i, 5, 3) + min(i, 7) + clamp(i, 10, 500) + sign(i - 50000))
    n = n + (i ^ 0.5 + fmod(i * 0.25, 1) + (i * 3 + 2 * i) + ((i - 0) * 0.5 + 0))
    i = i + 1
end
return n
