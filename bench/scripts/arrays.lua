-- 1-D and 2-D arrays.
local a, b = {}, {}
local i = 0
while i < 1000 do a[i] = i; i = i + 1 end
i = 0
while i < 100 do
    local j = 0
    b[i] = b[i] or {}
    while j < 100 do b[i][j] = i + j; j = j + 1 end
    i = i + 1
end
local s = 0
for _ = 1, 20 do
    i = 0
    while i < 1000 do s = s + a[i]; i = i + 1 end
    i = 0
    while i < 100 do
        local j = 0
        while j < 100 do s = s + b[i][j]; j = j + 1 end
        i = i + 1
    end
end
return s
