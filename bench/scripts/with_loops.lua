-- A loop over 100 objects, each updated through its own table.
local instances = {}
for k = 1, 100 do instances[k] = { hits = 0 } end
local n = 0
for _ = 1, 500 do
    for _, inst in ipairs(instances) do
        inst.hits = inst.hits + 1
        n = n + 1
    end
end
return n
