-- A loop on locals with arithmetic.
local s = 0
local i = 0
while i < 1000000 do
    s = s + (i * 3 + 1) % 7 - i / 1000
    i = i + 1
end
return s
