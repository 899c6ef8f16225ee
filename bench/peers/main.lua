-- The moving-sprite workload, the same as bench_FrameGl's: N instances of one
-- 32 x 32 sprite (an opaque-to-translucent gradient) placed by a seeded
-- uniform generator over 1280 x 720, each moving by its own velocity
-- (-100..100 px/s at a fixed 1/60 s step) and bouncing off the edges; the
-- default draw with alpha blending and linear filtering into a canvas the
-- size of the window, which is then drawn to the window and presented. 60
-- warm-up frames, then 600 timed; glFinish before the last stamp of a frame
-- so that the rasteriser's work is counted.
--
--   love bench/peers [N] [options]     prints one "love ..." line of figures
--
-- Options, comma-separated: "direct" draws the sprites straight to the
-- window (no canvas); "nofinish" leaves out the per-frame glFinish (one
-- glFinish ends the timed frames, and fps is the frames over that span);
-- "rect" replaces the sprites by a clear and one filled rectangle a frame;
-- "width=W" and "height=H" size the window (and canvas) otherwise.
-- cpu_ms is the process's processor time a timed frame (all threads).
local W, H, S = 1280, 720, 32
local WARM, TIMED = 60, 600
local STEP = 1 / 60

-- Park-Miller minimal standard generator: exact in doubles, and the same
-- numbers as the C++ side.
local seed = 12345
local function uniform()
    seed = (seed * 16807) % 2147483647
    return seed / 2147483647
end

local ok, ffi = pcall(require, "ffi")
local glFinish
if ok then
    pcall(function()
        ffi.cdef("void* SDL_GL_GetProcAddress(const char* proc);")
        local p = ffi.C.SDL_GL_GetProcAddress("glFinish")
        if p ~= nil then
            glFinish = ffi.cast("void (*)(void)", p)
        end
    end)
end

local clock
if ok then
    pcall(function()
        ffi.cdef("long clock(void);")
        clock = function() return tonumber(ffi.C.clock()) / 1e6 end
    end)
end

local function summary(v)
    local sorted, sum = {}, 0
    for i = 1, #v do
        sorted[i] = v[i]
        sum = sum + v[i]
    end
    table.sort(sorted)
    return sum / #v, sorted[math.floor(#v / 2) + 1]
end

function love.run()
    local n = tonumber(arg and arg[2]) or 10000
    local options = {}
    for word in (arg and arg[3] or ""):gmatch("[^,]+") do
        local key, value = word:match("^(%w+)=(%d+)$")
        if key then
            options[key] = tonumber(value)
        else
            options[word] = true
        end
    end
    local direct, finishEach, rect = options.direct, not options.nofinish, options.rect
    if options.width or options.height then
        W, H = options.width or W, options.height or H
        love.window.setMode(W, H, {vsync = 0, msaa = 0, highdpi = false})
    end
    if rect then
        n = 0
    end
    local image
    do
        local data = love.image.newImageData(S, S)
        for y = 0, S - 1 do
            for x = 0, S - 1 do
                data:setPixel(x, y, x / (S - 1), 0.5, 1 - y / (S - 1), 1 - x / (S - 1) * 0.75)
            end
        end
        image = love.graphics.newImage(data)
        image:setFilter("linear", "linear")
    end
    local canvas = love.graphics.newCanvas(W, H)
    local xs, ys, vxs, vys = {}, {}, {}, {}
    for i = 1, n do
        xs[i] = math.floor(uniform() * (W - S))
        ys[i] = math.floor(uniform() * (H - S))
        vxs[i] = uniform() * 200 - 100
        vys[i] = uniform() * 200 - 100
    end
    love.graphics.setBlendMode("alpha")
    local frame = 0
    local calls = 0
    local frames, updates, draws = {}, {}, {}
    local now = love.timer.getTime
    local timedStart, cpuStart
    return function()
        love.event.pump()
        for name in love.event.poll() do
            if name == "quit" then
                return 1
            end
        end
        local start = now()
        for i = 1, n do
            local x, y = xs[i] + vxs[i] * STEP, ys[i] + vys[i] * STEP
            if x < 0 then
                x, vxs[i] = -x, -vxs[i]
            elseif x > W - S then
                x, vxs[i] = 2 * (W - S) - x, -vxs[i]
            end
            if y < 0 then
                y, vys[i] = -y, -vys[i]
            elseif y > H - S then
                y, vys[i] = 2 * (H - S) - y, -vys[i]
            end
            xs[i], ys[i] = x, y
        end
        local updated = now()
        if not direct then
            love.graphics.setCanvas(canvas)
        end
        love.graphics.clear(0, 0, 0, 1)
        if rect then
            love.graphics.rectangle("fill", 100, 100, 200, 120)
        end
        for i = 1, n do
            love.graphics.draw(image, xs[i], ys[i])
        end
        love.graphics.flushBatch()
        local drawn = now()
        calls = love.graphics.getStats().drawcalls
        if not direct then
            love.graphics.setCanvas()
            love.graphics.origin()
            love.graphics.draw(canvas, 0, 0)
        end
        love.graphics.present()
        if glFinish and (finishEach or frame + 1 == WARM + TIMED) then
            glFinish()
        end
        local finished = now()
        frame = frame + 1
        if frame == WARM then
            timedStart = finished
            cpuStart = clock and clock() or 0
        end
        if frame > WARM then
            frames[#frames + 1] = (finished - start) * 1000
            updates[#updates + 1] = (updated - start) * 1000
            draws[#draws + 1] = (drawn - updated) * 1000
        end
        if frame == WARM + TIMED then
            local fm, fd = summary(frames)
            local um, ud = summary(updates)
            local dm, dd = summary(draws)
            local _, _, _, renderer = love.graphics.getRendererInfo()
            local span = finished - timedStart
            local cpu = clock and (clock() - cpuStart) * 1000 / TIMED or -1
            print(string.format(
                "love N=%d frame_mean_ms=%.3f frame_median_ms=%.3f update_mean_ms=%.3f update_median_ms=%.3f " ..
                "draw_mean_ms=%.3f draw_median_ms=%.3f draw_calls=%d fps=%.2f cpu_ms=%.3f finish=%s renderer=%s",
                n, fm, fd, um, ud, dm, dd, calls, TIMED / span, cpu,
                glFinish and (finishEach and "glFinish" or "last") or "none", (renderer:gsub(" ", "_"))))
            return 0
        end
    end
end
