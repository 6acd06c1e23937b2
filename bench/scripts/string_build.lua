-- A text built from pieces: constants and numbers turned into text.
local tostring = tostring
local n = 0
for _ = 1, 200 do
    local s = ""
    local i = 0
    while i < 50 do s = s .. "x" .. tostring(i % 10); i = i + 1 end
    n = n + #s
end
return n
