-- The window of the game's start-up run: 1024 x 720, no vsync.
function love.conf(t)
    t.identity = "qf_peer_empty"
    t.window.width = 1024
    t.window.height = 720
    t.window.vsync = 0
end
