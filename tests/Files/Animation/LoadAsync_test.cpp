// sprite_add_ext of a skeleton: the texts and the pages read on workers,
// the request's skeleton states, the async event's status, and the data
// handed to the sprite with its page textures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Files/Animation/Animation_SpriteData.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics/DeviceFixture.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Sprite/Sprite_LoadAsync.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "ImageWriter.h"
#include "Platform/JobManager.h"
#include "Platform/Platform_Thread.h"
#include "Shim/Skeletal/Skeletal.h"

#include <unistd.h>

namespace {

// The attachment "r" takes its image from the atlas region of the same name, which the test writes
// to hero.atlas.
const char kJson[] = R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root", "attachment": "r"}],
 "skins": [{"name": "default", "attachments": {"s": {"r": {"width": 4, "height": 4}}}}], "animations": {"walk": {}}})";

// Runs real worker threads and real files, with the test playing the game loop: RunUntilEvent
// updates the load manager and Pass delivers the finished requests.
struct SkeletonLoadAsync : NullDevice {
    std::filesystem::path root;
    JobManager jobs;
    std::vector<std::map<std::string, std::string>> events;

    void SetUp() override
    {
        NullDevice::SetUp();
        Animation_Init();
        // The process id keeps test processes that run side by side out of each other's files.
        root = std::filesystem::temp_directory_path() / ("qf_skeleton_async_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "bundle");
        std::filesystem::create_directories(root / "save");
        LoadSave_SetBundleDirectory((root / "bundle").string().c_str());
        LoadSave_SetSaveDirectory((root / "save").string().c_str());
        ASSERT_TRUE(jobs.Init());
        // The workers must be running and installed before a load is started, since the files are
        // read on them.
        JobManager_Install(&jobs);
        // Sprites, pages, requests and the load manager are process-wide, so leftovers of earlier
        // tests are cleared first.
        Sprite_FreeTable();
        Texture_FreeAll();
        HTTP_FreeAll();
        g_TextureLoadManager.Clear();
        g_TextureLoadManager.Init();
    }
    void TearDown() override
    {
        // Requests and pending loads go first, while the workers still exist; the job manager is
        // then uninstalled before it shuts down.
        HTTP_FreeAll();
        g_TextureLoadManager.Clear();
        JobManager_Install(nullptr);
        jobs.Shutdown();
        // Sprites are freed before the pages they use.
        Sprite_FreeTable();
        Texture_FreeAll();
        LoadSave_SetBundleDirectory(nullptr);
        LoadSave_SetSaveDirectory(nullptr);
        std::filesystem::remove_all(root);
        // Reset after the sprite table is emptied, so that skeleton data is released under the
        // allocator still in place.
        spine::SetAllocator(nullptr, nullptr);
        NullDevice::TearDown();
    }
    void Write(const char* name, const std::string& bytes)
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a worker can read it.
        std::ofstream(root / "bundle" / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    // The async pass's delivery of kind-60 events, their maps recorded.
    void Pass()
    {
        HTTP_ProcessThreads();
        for (HTTP_REQ_CONTEXT* r = HTTP_FirstRequest(); r;) {
            // Taken now because r may be deleted below.
            HTTP_REQ_CONTEXT* next = r->next;
            if (r->state == HTTP_STATE_FINISHED) {
                // Unlinked before its callback runs, so the callback sees a list without this
                // request.
                HTTP_Unlink(r);
                // Stays -1 when the callback makes no map, and then there is nothing to destroy.
                int32_t map = -1;
                const int32_t kind = r->process ? r->process(r, r->userData, &map) : 0;
                if (kind == 60) {
                    // The fields are copied into plain strings because the map is destroyed before
                    // the test looks at them.
                    std::map<std::string, std::string> fields;
                    // Numbers are cut to integers and kept as text, so a status reads "0" or "-3".
                    // The mask drops the top bits of the kind before it is compared.
                    if (CDS_Map* m = GetDsMap(map))
                        for (MapEntry* e = m->FindFirst(); e; e = m->FindNext(e->key))
                            fields[Value_StringText(&e->key)] =
                                (e->value.kind & 0xFFFFFF) == VALUE_STRING ? Value_StringText(&e->value)
                                                                           : std::to_string(int(e->value.real));
                    events.push_back(fields);
                }
                if (map >= 0)
                    DestroyDsMap(map, true);
                if (r->cleanUp)
                    r->cleanUp(r);
                delete r;
                // The callback may have changed the list, so the walk starts again at the head. It
                // still ends, because each handled request has been unlinked.
                next = HTTP_FirstRequest();
            }
            r = next;
        }
    }
    // Frames until an event arrived, counting the request's states seen.
    std::vector<int32_t> RunUntilEvent()
    {
        std::vector<int32_t> seen;
        // The limit of 4000 rounds, with a 1 ms sleep in each, turns a stuck load into a failed
        // check instead of a hang.
        for (int i = 0; i < 4000 && events.empty(); ++i) {
            // A state is noted when it differs from the last one noted, so a long wait leaves one
            // entry. It is read before Update moves the request on.
            for (SpriteAddRequest* r = g_TextureLoadManager.spriteHead; r; r = r->next)
                if (seen.empty() || seen.back() != r->state.load())
                    seen.push_back(r->state.load());
            g_TextureLoadManager.Update();
            Pass();
            Thread_Sleep(1);
        }
        // The event can arrive while the request is still listed, so a few more updates let the
        // manager drop it before the next case.
        for (int i = 0; i < 4 && g_TextureLoadManager.spriteCount > 0; ++i)
            g_TextureLoadManager.Update();
        return seen;
    }
};

}  // namespace

TEST_F(SkeletonLoadAsync, JsonSourcesGoThroughTheSkeletonStates)
{
    std::vector<uint8_t> rgba(8 * 8 * 4, 0xFF);
    Write("hero.atlas", "page hero.png 8 8\nregion r 0 0 4 4\n");
    Write("hero.json", kJson);
    Write("hero.png", ImageWriter_Png(8, 8, rgba.data()));
    Write("bare.atlas", "# no pages\n");
    Write("bare.json", R"({"bones": [{"name": "root"}]})");
    Write("lost.atlas", "page lost.png 8 8\n");
    Write("lost.json", "{}");
    // States lists what the request may pass through, in order. Prefetch adds 4 and 5; the source
    // whose atlas has no pages leaves after 2 and ends with status -3.
    struct Case {
        const char* source;
        bool prefetch;
        const char* status;
        std::vector<int32_t> states;
    } cases[] = {
        {"hero.json", false, "0", {1, 2, 3, 6, 7, 11}},
        {"hero.json", true, "0", {1, 2, 3, 4, 5, 6, 7, 11}},
        {"bare.json", false, "-3", {1, 2, 12, 10}},
    };
    for (const Case& c : cases) {
        events.clear();
        const int32_t id = Sprite_AddExt(c.source, 1, 0, 0, c.prefetch);
        // The id is returned at once and is valid even for the source that later fails; the
        // outcome comes with the event.
        ASSERT_GE(id, 0) << c.source;
        const std::vector<int32_t> seen = RunUntilEvent();
        ASSERT_EQ(events.size(), 1u) << c.source;
        EXPECT_EQ(events[0]["status"], c.status) << c.source;
        EXPECT_EQ(events[0]["id"], std::to_string(id)) << c.source;
        // Every state passed, in order (a fast worker may skip a wait).
        size_t at = 0;
        // The position moves only forward. Seen 1, 3, 7 against 1, 2, 3, 6, 7, 11 stops at 0, 2
        // and 4 and passes; a state that is unknown or out of order runs it to the end and fails.
        for (int32_t s : seen)
            while (at < c.states.size() && c.states[at] != s)
                ++at;
        EXPECT_LT(at, c.states.size()) << c.source;
        if (std::string(c.status) == "0") {
            const CSprite* s = Sprite_Get(id);
            ASSERT_NE(s->skeletonData, nullptr);
            EXPECT_EQ(s->kind, SPRITE_KIND_SKELETAL);
            // A skeleton sprite has no fixed number of frames, so the count is set to the largest
            // value.
            EXPECT_EQ(s->frameCount, INT32_MAX);
            EXPECT_TRUE(s->skeletonData->IsValid());
            EXPECT_EQ(s->skeletonData->GetAtlasPageCount(), 1);
            const int32_t page = s->skeletonData->GetAtlasPageTexture(0);
            ASSERT_GE(page, 0);
            // The atlas page must own a live texture page, not merely hold an index.
            EXPECT_NE(Texture_GetPageIfInUse(page), nullptr);
        }
    }
}

TEST_F(SkeletonLoadAsync, AMissingJsonFailsWithoutWaiting)
{
    Write("half.atlas", "page half.png 8 8\n");
    const SkeletalLoadHooks* h = Skeleton_GetLoadHooks();
    ASSERT_NE(h, nullptr);
    // The hooks are called directly, without the load manager, so the test polls and finishes the
    // loader itself.
    void* loader = h->start("half.skel", 7, false);
    ASSERT_NE(loader, nullptr);
    int32_t status = 0;
    // Status 0 means the loader is still at work, and the first other value ends the wait.
    for (int i = 0; i < 4000 && status == 0; ++i) {
        status = h->status(loader);
        Thread_Sleep(1);
    }
    EXPECT_EQ(status, 13);
    // A failed loader is still passed to finish, which then returns no data.
    EXPECT_EQ(h->finish(loader, 7), nullptr);
    // As no data was produced for sprite 7, there is none to give page textures to.
    EXPECT_FALSE(CSkeletonSpriteData::AssignPageTextures(7));
}
