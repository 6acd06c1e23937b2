-- N sprites of 32 x 32 pixels, each moving a little every frame and bouncing
-- off the room's edges, drawn for F frames; then the program ends. The image
-- is sampled with nearest filtering, as the runner draws it (interpolation
-- off), and frames run back to back, as the runner's do at a room speed it
-- cannot reach: the main loop below is the framework's own without its
-- 1 ms sleep at the end of every frame.
-- Usage: love bench/love <N> <F>
-- ("love bench/love surfaces ..." plays the large-surface scene of surfaces.lua.)
if love.arg.parseGameArguments(arg)[1] == "surfaces" then return require("surfaces") end
local count, frames = 1000, 100
local image
local xs, ys, hs, vs = {}, {}, {}, {}
local drawn = 0

function love.load(args)
    count = tonumber(args[1]) or count
    frames = tonumber(args[2]) or frames
    -- The same picture as the runner's scene: a ball with a light rim.
    local data = love.image.newImageData(32, 32)
    data:mapPixel(function(x, y)
        local dx, dy = x - 15.5, y - 15.5
        local d = math.sqrt(dx * dx + dy * dy)
        if d > 15 then return 0, 0, 0, 0 end
        if d > 12 then return 1, 1, 0.6, 1 end
        return 0.9, 0.3, 0.1, 1
    end)
    image = love.graphics.newImage(data)
    image:setFilter("nearest", "nearest")
    local seed = 12345
    local function random(n)
        seed = (seed * 1103515245 + 12345) % 2147483648
        return seed % n
    end
    for i = 1, count do
        xs[i], ys[i] = random(608), random(448)
        hs[i], vs[i] = random(5) - 2, random(5) - 2
    end
end

function love.update()
    for i = 1, count do
        local x, y = xs[i] + hs[i], ys[i] + vs[i]
        if x < 0 or x > 608 then hs[i] = -hs[i] end
        if y < 0 or y > 448 then vs[i] = -vs[i] end
        xs[i], ys[i] = x, y
    end
end

function love.draw()
    local draw = love.graphics.draw
    for i = 1, count do
        draw(image, xs[i], ys[i])
    end
    drawn = drawn + 1
    if drawn >= frames then love.event.quit() end
end

function love.run()
    love.load(love.arg.parseGameArguments(arg), arg)
    love.timer.step()
    return function()
        love.event.pump()
        for name, a, b, c, d, e, f in love.event.poll() do
            if name == "quit" then return a or 0 end
            love.handlers[name](a, b, c, d, e, f)
        end
        love.update(love.timer.step())
        if love.graphics.isActive() then
            love.graphics.origin()
            love.graphics.clear(love.graphics.getBackgroundColor())
            love.draw()
            love.graphics.present()
        end
    end
end
