-- Calls of the string functions.
local sub, len, find, upper, gsub, byte = string.sub, string.len, string.find, string.upper, string.gsub, string.byte
local s = "The quick brown fox jumps over the lazy dog"
local n = 0
local i = 0
while i < 20000 do
    local t = sub(s, 5, 15)
    local _, count = gsub(s, "o", "o")
    n = n + len(t) + find(s, "fox", 1, true) + count
    t = upper(t)
    t = gsub(s, "o", "0")
    n = n + len(t) + byte(s, (i % 40) + 1)
    i = i + 1
end
return n
