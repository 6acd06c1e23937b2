-- The twin of the runner's bigsurfaces soak family: every 4 frames a canvas of
-- 1024 x 1024 is made, cleared, drawn on (a filled circle of radius 100 at its
-- middle), drawn at a quarter of its size at (320, 0) and released. Frames are
-- paced at SPEED a second, as the runner paces its rooms. After WARMUP seconds
-- every frame's work is timed, in the runner's bins: the canvas code alone, and
-- the whole frame with its present, since the framework hands its batched
-- draws to the driver there (the runner draws a surface before it is freed,
-- inside its code). At SECONDS the program prints the median and the 95th
-- percentile of each, in milliseconds, and the frames played a second.
-- Usage: love bench/love surfaces [SECONDS] [WARMUP] [SPEED]
local seconds, warmup, speed = 60, 15, 60
local frames, started = 0, 0
local familyHist, frameHist = {}, {}

-- The bin of a time of u microseconds, as the runner's soak game counts it.
local function bin(u)
    if u < 1000 then return math.floor(u / 10) end
    if u < 20000 then return 100 + math.floor((u - 1000) / 100) end
    if u < 300000 then return 290 + math.floor((u - 20000) / 1000) end
    return 570
end
local function middle(b)
    if b < 100 then return b * 10 + 5 end
    if b < 290 then return 1000 + (b - 100) * 100 + 50 end
    if b < 570 then return 20000 + (b - 290) * 1000 + 500 end
    return 300000
end
local function quantile(hist, q)
    local total = 0
    for b = 0, 570 do total = total + (hist[b] or 0) end
    if total == 0 then return 0 end
    local seen = 0
    for b = 0, 570 do
        seen = seen + (hist[b] or 0)
        if seen >= q * total then return middle(b) end
    end
    return middle(570)
end
local function count(hist, u)
    local b = bin(u)
    hist[b] = (hist[b] or 0) + 1
end

-- The canvas code of one frame; its time in microseconds.
local function bigSurface()
    local t0 = love.timer.getTime()
    if frames % 4 == 0 then
        local c = love.graphics.newCanvas(1024, 1024)
        love.graphics.setCanvas(c)
        love.graphics.clear(0, 0, 0, 0)
        love.graphics.circle("fill", 512, 512, 100)
        love.graphics.setCanvas()
        love.graphics.draw(c, 320, 0, 0, 0.25, 0.25)
        c:release()
    end
    return (love.timer.getTime() - t0) * 1e6
end

function love.run()
    local args = love.arg.parseGameArguments(arg)
    seconds = tonumber(args[2]) or seconds
    warmup = tonumber(args[3]) or warmup
    speed = tonumber(args[4]) or speed
    started = love.timer.getTime()
    local nextFrame = started
    return function()
        local t0 = love.timer.getTime()
        love.event.pump()
        for name, a in love.event.poll() do
            if name == "quit" then return a or 0 end
        end
        frames = frames + 1
        love.graphics.origin()
        love.graphics.clear(0, 0, 0, 1)
        local family = bigSurface()
        love.graphics.present()
        local now = love.timer.getTime()
        local work = (now - t0) * 1e6
        if now - started >= warmup and frames > 2 then
            count(familyHist, family)
            count(frameHist, work)
        end
        if now - started >= seconds then
            print(string.format("frames %d (%.1f a second at speed %d)", frames, frames / (now - started), speed))
            print("work per frame after the warm-up (ms):      median     95th")
            print(string.format("  %-40s %7.2f  %7.2f", "bigsurfaces", quantile(familyHist, 0.5) / 1000,
                quantile(familyHist, 0.95) / 1000))
            print(string.format("  %-40s %7.2f  %7.2f", "the whole frame, present included", quantile(frameHist, 0.5) / 1000,
                quantile(frameHist, 0.95) / 1000))
            return 0
        end
        -- Paced as the runner paces its rooms: the next frame at its time,
        -- or at once when this one ran late.
        nextFrame = math.max(nextFrame + 1 / speed, love.timer.getTime())
        local wait = nextFrame - love.timer.getTime()
        if wait > 0 then love.timer.sleep(wait) end
    end
end
