// sprite_add_ext and web sprite_add: requests through the load manager,
// decoding on workers, the frames' opaque boxes, and the async events of
// kind 60 with their statuses; web cases against a loopback server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Graphics/DeviceFixture.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/LoopbackServer.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Sprite/Sprite_LoadAsync.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "ImageWriter.h"
#include "Platform/JobManager.h"
#include "Platform/Platform_Thread.h"

#include <unistd.h>

namespace {

// One delivered async event: its kind and its map's entries as text.
struct Event {
    int32_t kind;
    // Numbers are stored as text too, so tests compare against strings such as "-3".
    std::map<std::string, std::string> fields;
};

std::string Text(const RValue& v)
{
    // Only the low 24 bits are compared, so bits set in the top byte do not hide a string.
    if ((v.kind & 0xFFFFFF) == VALUE_STRING)
        return Value_StringText(&v);
    char buffer[32];
    // Whole numbers print without a decimal point, so 200 gives "200". Beyond six digits %g
    // switches to an exponent, which the small ids and statuses here do not reach.
    std::snprintf(buffer, sizeof buffer, "%g", v.real);
    return buffer;
}

// A strip of w x h where the predicate marks opaque pixels.
template <class F>
std::string Png(uint32_t w, uint32_t h, F opaque)
{
    // Zero-filled, so pixels the predicate rejects stay fully clear.
    std::vector<uint8_t> rgba(size_t(w) * h * 4, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (opaque(x, y)) {
                rgba[(size_t(y) * w + x) * 4 + 1] = 200;
                rgba[(size_t(y) * w + x) * 4 + 3] = 255;
            }
    return ImageWriter_Png(w, h, rgba.data());
}

// Filled by SetUp before a test starts its server, because Answer sends it as the body of
// successful replies.
std::string g_png;

std::string Answer(const std::string& path)
{
    // A success with no body, which lets the tests tell "nothing arrived" from an HTTP error.
    if (path == "/empty")
        return "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    // The error reply carries three bytes on purpose: data does arrive, but it is no image.
    if (path == "/missing")
        return "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnot";
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(g_png.size()) + "\r\n\r\n" + g_png;
}

// Runs real loads to their events: Sprite_AddExt or Sprite_Add queues a request, RunUntil
// alternates manager updates with Pass, and Pass stores what each finished request reports in
// events. The sprite, texture, request and load manager state is global, so it is cleared on both
// sides of a test.
struct SpriteAddAsync : NullDevice {
    std::filesystem::path root;
    JobManager jobs;
    std::vector<Event> events;

    void SetUp() override
    {
        NullDevice::SetUp();
        // The process id keeps test processes running at the same time out of each other's files.
        root = std::filesystem::temp_directory_path() / ("qf_sprite_async_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "bundle");
        std::filesystem::create_directories(root / "save");
        LoadSave_SetBundleDirectory((root / "bundle").string().c_str());
        LoadSave_SetSaveDirectory((root / "save").string().c_str());
        // The workers are running and installed before a test can queue a load.
        ASSERT_TRUE(jobs.Init());
        JobManager_Install(&jobs);
        // With an empty table the first sprite gets id 0, which the file test relies on.
        Sprite_FreeTable();
        Texture_FreeAll();
        HTTP_FreeAll();
        g_TextureLoadManager.Clear();
        g_TextureLoadManager.Init();
        // 3 frames of 30: frame 0 opaque in 2..5 x 1..3, frame 1 in 31 x 0..9
        // (column 1 of its frame), frame 2 nothing.
        g_png = Png(90, 10, [](uint32_t x, uint32_t y) {
            return (x >= 2 && x <= 5 && y >= 1 && y <= 3) || x == 31;
        });
    }
    void TearDown() override
    {
        // Requests and queued sprites are dropped while the job manager is still installed. The
        // workers then stop before the sprite and texture tables are freed.
        HTTP_FreeAll();
        g_TextureLoadManager.Clear();
        JobManager_Install(nullptr);
        jobs.Shutdown();
        Sprite_FreeTable();
        Texture_FreeAll();
        LoadSave_SetBundleDirectory(nullptr);
        LoadSave_SetSaveDirectory(nullptr);
        std::filesystem::remove_all(root);
        NullDevice::TearDown();
    }
    void Write(const char* name, const std::string& bytes)
    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a load opens it.
        std::ofstream(root / "bundle" / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    // What the async pass does with finished requests, recording each
    // event's map instead of running object events.
    void Pass()
    {
        HTTP_ProcessThreads();
        for (HTTP_REQ_CONTEXT* r = HTTP_FirstRequest(); r;) {
            // Read up front because r may be deleted below.
            HTTP_REQ_CONTEXT* next = r->next;
            if (r->state == HTTP_STATE_FINISHED) {
                // Taken off the list before its callbacks run, so the list never points at the
                // deleted request.
                HTTP_Unlink(r);
                int32_t map = -1;
                // A request without a callback counts as kind 0 and records no event.
                const int32_t kind = r->process ? r->process(r, r->userData, &map) : 0;
                if (kind >= 60) {
                    Event e{kind, {}};
                    // If the map cannot be found, the event is still recorded, just without
                    // fields.
                    if (CDS_Map* m = GetDsMap(map))
                        for (MapEntry* entry = m->FindFirst(); entry; entry = m->FindNext(entry->key))
                            e.fields[Text(entry->key)] = Text(entry->value);
                    events.push_back(e);
                }
                // The fields were copied as text above, so the map can go. It stays at -1 when the
                // callback made none.
                if (map >= 0)
                    DestroyDsMap(map, true);
                // cleanUp receives the request itself, so it has to run before the delete.
                if (r->cleanUp)
                    r->cleanUp(r);
                delete r;
                // The callbacks may have changed the list, which would leave the saved next
                // pointer stale, so the walk restarts at the head. It still ends, because each
                // restart follows the removal of a finished request.
                next = HTTP_FirstRequest();
            }
            r = next;
        }
    }
    // Frames (manager updates and passes) until n events arrived (bounded).
    void RunUntil(size_t n)
    {
        // n counts the events already held, so a test that calls this again must clear them first.
        // With 4000 rounds of at least a millisecond, a lost event ends in a failed size check and
        // not in a hang.
        for (int i = 0; i < 4000 && events.size() < n; ++i) {
            g_TextureLoadManager.Update();
            Pass();
            Thread_Sleep(1);
        }
        // The finished requests go.
        for (int i = 0; i < 4 && g_TextureLoadManager.spriteCount > 0; ++i)
            g_TextureLoadManager.Update();
    }
};

TEST_F(SpriteAddAsync, FrameBoxesAreTrimmedAndAnEmptyFrameGetsAOnePixelRegion)
{
    std::vector<uint8_t> rgba(90 * 10 * 4, 0);
    // Alpha 1 is the lowest value that is not clear, so the scan must treat even that as a visible
    // pixel.
    auto solid = [&](int x, int y) { rgba[(size_t(y) * 90 + x) * 4 + 3] = 1; };
    for (int y = 1; y <= 3; ++y)
        for (int x = 2; x <= 5; ++x)
            solid(x, y);
    for (int y = 0; y < 10; ++y)
        solid(31, y);
    TexturePageEntry e[3];
    int32_t bounds[4];
    Sprite_ScanFrameBoxes(rgba.data(), 90, 10, 3, e, bounds);
    // x and y are positions in the strip, the offsets are positions within the frame: column 31
    // lies in frame 1, which starts at 30, so its xOffset is 1. The empty frame 2 gets one pixel
    // at its own corner, 60.
    struct Row {
        int16_t x, y, w, h, xOffset, yOffset;
    } expected[] = {{2, 1, 4, 3, 2, 1}, {31, 0, 1, 10, 1, 0}, {60, 0, 1, 1, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e[i].x, expected[i].x) << i;
        EXPECT_EQ(e[i].y, expected[i].y) << i;
        EXPECT_EQ(e[i].sourceWidth, expected[i].w) << i;
        EXPECT_EQ(e[i].cropWidth, expected[i].w) << i;
        EXPECT_EQ(e[i].sourceHeight, expected[i].h) << i;
        EXPECT_EQ(e[i].xOffset, expected[i].xOffset) << i;
        EXPECT_EQ(e[i].yOffset, expected[i].yOffset) << i;
        // The size before trimming is the whole frame, 90 / 3 = 30 wide.
        EXPECT_EQ(e[i].untrimmedWidth, 30) << i;
        EXPECT_EQ(e[i].untrimmedHeight, 10) << i;
    }
    // Left, right, top, bottom over the frames that have pixels.
    EXPECT_EQ(bounds[0], 1);
    // Frame 0 covers columns 2 to 5 and rows 1 to 3, frame 1 covers column 1 and rows 0 to 9,
    // which joins to 1, 5, 0, 9. Had frame 2's one-pixel region counted, the left edge would be 0.
    EXPECT_EQ(bounds[1], 5);
    EXPECT_EQ(bounds[2], 0);
    EXPECT_EQ(bounds[3], 9);
    // With no visible pixel at all the bounds are zeroed, overwriting the values left by the first
    // scan. The OR is zero only if all four are.
    std::vector<uint8_t> clear(8 * 2 * 4, 0);
    Sprite_ScanFrameBoxes(clear.data(), 8, 2, 1, e, bounds);
    EXPECT_EQ(bounds[0] | bounds[1] | bounds[2] | bounds[3], 0);
}

TEST_F(SpriteAddAsync, FileLoadsReportTheirOutcome)
{
    Write("strip.png", g_png);
    // Starts like a PNG but cannot be decoded, while odd.bin resembles no image format. Both must
    // end in the same status.
    Write("broken.png", "\x89PNG not really");
    Write("odd.bin", "neither image");
    // Missing: -1 at once with status -3, and the slot is taken back.
    EXPECT_EQ(Sprite_AddExt("missing.png", 1, 0, 0, false), -1);
    EXPECT_EQ(Sprite_GetCount(), 0);
    // One pass without a manager update is enough, so the failed call had already left a finished
    // request behind.
    Pass();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, 60);
    EXPECT_EQ(events[0].fields["filename"], "missing.png");
    EXPECT_EQ(events[0].fields["id"], "-1");
    EXPECT_EQ(events[0].fields["http_status"], "0");
    EXPECT_EQ(events[0].fields["status"], "-3");
    events.clear();

    const int32_t strip = Sprite_AddExt("strip.png", 3, 4, 5, true);
    const int32_t broken = Sprite_AddExt("broken.png", 0, 0, 0, false);
    const int32_t odd = Sprite_AddExt("odd.bin", 1, 0, 0, false);
    ASSERT_EQ(strip, 0);
    EXPECT_EQ(broken, 1);
    EXPECT_EQ(odd, 2);
    // The slot is taken and named after its id at once, before the image is decoded.
    EXPECT_EQ(Sprite_FindByName("__newsprite1"), 1);
    // No update has run yet, so all three are still queued.
    EXPECT_EQ(g_TextureLoadManager.spriteCount, 3);
    RunUntil(3);
    ASSERT_EQ(events.size(), 3u);
    // Keyed by file name because the workers may finish in any order.
    std::map<std::string, std::string> status;
    for (Event& e : events)
        status[e.fields["filename"]] = e.fields["status"] + "/" + e.fields["id"] + "/" + e.fields["http_status"];
    // Status, id and HTTP status. A file that was found reports 200 even if its decoding fails;
    // the missing one above reported 0.
    EXPECT_EQ(status["strip.png"], "0/0/200");
    EXPECT_EQ(status["broken.png"], "-5/1/200");
    EXPECT_EQ(status["odd.bin"], "-5/2/200");
    EXPECT_EQ(g_TextureLoadManager.spriteCount, 0);

    const CSprite* s = Sprite_Get(strip);
    EXPECT_EQ(s->frameCount, 3);
    EXPECT_EQ(s->width, 30);
    EXPECT_EQ(s->height, 10);
    EXPECT_EQ(s->xOrigin, 4);
    EXPECT_EQ(s->maskKind, SPRITE_COLLISION_RECTANGLE);
    ASSERT_EQ(s->frameEntryCount, 3);
    // Columns 2 to 5 give a width of 4.
    EXPECT_EQ(s->frameEntries[0]->cropWidth, 4);
    EXPECT_EQ(s->frameEntries[1]->x, 31);
    EXPECT_EQ(s->frameEntries[2]->cropWidth, 1);
    EXPECT_EQ(s->frameEntries[0]->texturePage, s->framePages[0]);
    EXPECT_FLOAT_EQ(s->bboxLeft, 1.0f);
    EXPECT_FLOAT_EQ(s->bboxRight, 5.0f);
    EXPECT_FLOAT_EQ(s->bboxBottom, 9.0f);
    // The failed loads leave their (kept) slots without frames.
    EXPECT_EQ(Sprite_Get(broken)->frameCount, 0);
}

TEST_F(SpriteAddAsync, DeletingBeforeArrivalCancels)
{
    Write("strip.png", g_png);
    const int32_t id = Sprite_AddExt("strip.png", 3, 0, 0, false);
    ASSERT_GE(id, 0);
    // No update has run since the add, so the delete meets a load that is still pending. The event
    // must arrive all the same and carry the id of the sprite that is gone.
    EXPECT_TRUE(Sprite_Delete(id));
    RunUntil(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].fields["status"], "-2");
    EXPECT_EQ(events[0].fields["id"], std::to_string(id));
    EXPECT_FALSE(Sprite_Exists(id));
    EXPECT_STREQ(Sprite_GetName(id), "<undefined>");
}

TEST_F(SpriteAddAsync, WebLoadsCarryTheServersStatus)
{
    LoopbackServer server(Answer);
    // The two calls report failures differently. Plain sprite_add gives -1 for an empty body but
    // status 0 for a 404, where only http_status shows the error; sprite_add_ext gives -4 for
    // both.
    struct Case {
        const char* path;
        bool ext;
        const char* status;
        const char* httpStatus;
        int32_t frames;  // left on the sprite
    } cases[] = {
        {"/strip.png", false, "0", "200", 3},
        {"/empty", false, "-1", "200", 0},
        {"/missing", false, "0", "404", 0},
        {"/strip.png", true, "0", "200", 3},
        {"/empty", true, "-4", "200", 0},
        {"/missing", true, "-4", "404", 0},
    };
    for (const Case& c : cases) {
        events.clear();
        const std::string url = server.Url(c.path);
        const int32_t id =
            c.ext ? Sprite_AddExt(url.c_str(), 3, 0, 0, false) : Sprite_Add(url.c_str(), 3, 0, true, false, 0, 0);
        // The id is valid before the download ends, since requests are only handled inside
        // RunUntil.
        ASSERT_GE(id, 0) << c.path;
        EXPECT_TRUE(Sprite_Exists(id));
        RunUntil(1);
        ASSERT_EQ(events.size(), 1u) << c.path << c.ext;
        EXPECT_EQ(events[0].kind, 60);
        EXPECT_EQ(events[0].fields["filename"], url);
        EXPECT_EQ(events[0].fields["id"], std::to_string(id));
        EXPECT_EQ(events[0].fields["status"], c.status) << c.path << c.ext;
        EXPECT_EQ(events[0].fields["http_status"], c.httpStatus) << c.path << c.ext;
        // A failed download keeps its slot, so Sprite_Get can be dereferenced in the failing cases
        // too.
        EXPECT_EQ(Sprite_Get(id)->frameCount, c.frames) << c.path << c.ext;
    }
    // A refused connection: nothing received.
    events.clear();
    // Unlike a missing file, which returns -1 at once, a web load that cannot connect still hands
    // out an id and fails later through its event.
    const int32_t id = Sprite_AddExt("http://127.0.0.1:1/none.png", 1, 0, 0, false);
    RunUntil(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].fields["status"], "-4");
    EXPECT_EQ(Sprite_Get(id)->frameCount, 0);
}

TEST_F(SpriteAddAsync, DeletingBeforeTheDownloadEndsCancels)
{
    LoopbackServer server(Answer);
    const int32_t id = Sprite_AddExt(server.Url("/strip.png").c_str(), 3, 0, 0, false);
    // No pass has run yet, so the reply cannot have been handled before the delete, however fast
    // the server is.
    EXPECT_TRUE(Sprite_Delete(id));
    RunUntil(1);
    ASSERT_EQ(events.size(), 1u);
    // The server has a good image to send, but the cancellation decides the status.
    EXPECT_EQ(events[0].fields["status"], "-2");
}

}  // namespace
