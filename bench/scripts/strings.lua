-- String building.
local s
local t = 0
local i = 0
while i < 2000 do
    s = ""
    for _ = 1, 20 do s = s .. "ab" end
    t = t + 1
    i = i + 1
end
return s
