-- Calls of a built-in function.
local abs = math.abs
local s = 0
local i = 0
while i < 300000 do
    s = s + abs(-i) + abs(i)
    i = i + 1
end
return s
