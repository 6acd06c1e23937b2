-- The other framework's scenes (the frame loop of main.lua, the large surfaces of
-- surfaces.lua): a window of the same size as the runner's, no vertical sync, no audio.
function love.conf(t)
    t.window.width = 640
    t.window.height = 480
    t.window.vsync = 0
    t.modules.audio = false
    t.modules.sound = false
    t.modules.joystick = false
    t.modules.physics = false
end
