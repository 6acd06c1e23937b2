-- A two-dimensional array filled and read by rows and columns.
local b = {}
local i = 0
while i < 100 do
    local j = 0
    b[i] = {}
    while j < 100 do b[i][j] = i * j; j = j + 1 end
    i = i + 1
end
local s = 0
for _ = 1, 10 do
    i = 0
    while i < 100 do
        local j = 0
        while j < 100 do s = s + b[i][j]; j = j + 1 end
        i = i + 1
    end
end
return s
