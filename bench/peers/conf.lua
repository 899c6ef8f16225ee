-- The peer side of the moving-sprite benchmark: a 1280 x 720 window without
-- vsync and only the modules the workload needs.
function love.conf(t)
    t.identity = "qf_peer_sprites"
    t.window.title = "sprites"
    t.window.width = 1280
    t.window.height = 720
    t.window.vsync = 0
    t.window.msaa = 0
    t.window.highdpi = false
    t.modules.audio = false
    t.modules.sound = false
    t.modules.joystick = false
    t.modules.physics = false
    t.modules.video = false
    t.modules.touch = false
end
