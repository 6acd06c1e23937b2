-- One step over 10,000 instances, each a table with a step method (the
-- instances are made once, on the first run).
if not STEP_INSTANCES then
    local Instance = {}
    Instance.__index = Instance
    function Instance:step()
        self.hits = self.hits + 1
        if self.hits % 2 == 0 then self.total = self.total + self.hits end
    end
    STEP_INSTANCES = {}
    for k = 1, 10000 do STEP_INSTANCES[k] = setmetatable({ hits = 0, total = 0 }, Instance) end
end
local list = STEP_INSTANCES
for k = 1, #list do list[k]:step() end
return #list
