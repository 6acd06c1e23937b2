-- A function called with eight arguments.
local function bench_sum8(a, b, c, d, e, f, g, h)
    return a + b + c + d + e + f + g + h
end
local s = 0
local i = 0
while i < 50000 do
    s = s + bench_sum8(i, 1, 2, 3, 4, 5, 6, 7)
    i = i + 1
end
return s
