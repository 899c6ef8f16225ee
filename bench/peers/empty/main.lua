-- An empty game that ends after its first frame: the peer side of the
-- start-up figure (exec to the first frame presented, and out).
function love.draw()
    love.event.quit()
end
