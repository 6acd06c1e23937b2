-- Reads and writes of instance, global and built-in variables: fields of the
-- instance's table, a global, and a field behind a getter and a setter.
local self = { }
local store = {}
local builtin = setmetatable({}, {
    __index = function(t, k) return store[k] or 0 end,
    __newindex = function(t, k, v) store[k] = v end,
})
self.hits = 0
total = 0
local i = 0
while i < 200000 do
    self.hits = self.hits + 1
    total = total + self.hits
    builtin.x = builtin.x + 1
    i = i + 1
end
return total + builtin.x
