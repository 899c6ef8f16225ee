// Texture groups: the TGIN and EMBI readers against the writer, external
// file names, the load manager's sync and async paths, status and deletion.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DataWriter.h"
#include "ImageWriter.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Draw/Draw_Builtins.h"
#include "Files/Graphics/DeviceFixture.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Sprite/Sprite_Load.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/JobManager.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Mutex.h"
#include "Platform/Platform_Thread.h"

namespace {

// At file scope, like the console text below, because the hooks are plain function pointers and
// their lambdas cannot capture.
std::vector<std::string> g_reports;
std::string g_console;

// Builds a 16-byte header, made of a 4-byte tag and three words, followed by four bytes of 0xFF
// per pixel. A 2 x 2 image takes 16 + 16 = 32 bytes.
std::vector<uint8_t> RawImage(uint32_t w, uint32_t h)
{
    std::vector<uint8_t> image(16 + size_t(w) * h * 4, 0xFF);
    std::memcpy(image.data(), "RAW ", 4);
    const uint32_t words[3] = {w, h, 0};
    std::memcpy(image.data() + 4, words, 12);
    return image;
}

// Gives each test a null device, a bundle directory of its own and empty global tables for pages,
// groups, embedded images and pending loads. The image member must outlive what is read from it,
// since embedded images point straight into its bytes.
struct Groups : NullDevice {
    std::vector<uint8_t> image;
    std::filesystem::path bundle;
    ErrorHook hook = nullptr;

    void SetUp() override
    {
        NullDevice::SetUp();
        g_reports.clear();
        hook = Error_SetHook([](const char* text) { g_reports.emplace_back(text); });
        // The process id keeps test processes running at the same time out of each other's files.
        bundle = std::filesystem::temp_directory_path() / ("qf_groups_" + std::to_string(::getpid()));
        std::filesystem::create_directories(bundle / "tex");
        LoadSave_SetBundleDirectory(bundle.string().c_str());
        Texture_FreeAll();
        TextureGroup_FreeAll();
        EmbeddedImage_Clear();
        g_TextureLoadManager.Clear();
        g_TextureLoadManager.Init();
        TextureLoad_SetAsync(true);
    }
    void TearDown() override
    {
        // Pending loads go first because their requests refer to pages, which are freed next.
        g_TextureLoadManager.Clear();
        Texture_FreeAll();
        TextureGroup_FreeAll();
        EmbeddedImage_Clear();
        WAD_SetImage(nullptr, 0);
        LoadSave_SetBundleDirectory(nullptr);
        std::filesystem::remove_all(bundle);
        Error_SetHook(hook);
        NullDevice::TearDown();
    }
    void WriteFile(const std::string& name, uint32_t w, uint32_t h)
    {
        // The bytes are the raw format whatever extension the name has, so a test's .png loads
        // only because the reader goes by content.
        const std::vector<uint8_t> raw = RawImage(w, h);
        std::ofstream(bundle / name, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), raw.size());
    }
    bool Read(const char* tag)
    {
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        if (!DataWriter_FindChunk(image.data(), image.size(), tag, &body, &length))
            return false;
        // The loaders get the whole image besides the chunk, since the offsets stored in a chunk
        // count from the start of the image.
        return std::strcmp(tag, "TGIN") == 0 ? TextureGroup_LoadChunk(body, length, image.data(), image.size())
                                              : EmbeddedImage_LoadChunk(body, length, image.data(), image.size());
    }
    // The game file's groups over external pages: TXTR entry i is page
    // ids[i] with group file index i.
    std::vector<int32_t> Load(const std::vector<DataWriter::TextureGroupEntry>& groups, int32_t pages)
    {
        // Runs the steps in the order they depend on: read the groups, create the pages, then turn
        // the groups' TXTR indices into page ids. The returned ids are indexed by TXTR entry.
        DataWriter w;
        w.WriteTGIN(groups);
        image = w.Finish();
        EXPECT_TRUE(Read("TGIN"));
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < pages; ++i) {
            // Created without data, so a page has no texture until a load fetches its file.
            ids.push_back(Texture_CreateFromImageData(nullptr, 0, false));
            TexturePage* p = Texture_GetPageIfInUse(ids.back());
            p->fileIndex = i;
            p->groupFileIndex = i;
        }
        // Only now do the groups' page lists hold ids, and each listed page learns its group.
        TextureGroup_ResolvePages(ids.data(), ids.size());
        TextureGroup_MarkInternal();
        return ids;
    }
};

TEST_F(Groups, TginRoundTripsAndDamagedEntriesFailNamingTheChunk)
{
    const std::vector<int32_t> ids = Load({{"Default", "", "", 0, {0}, {3}, {}, {}},
                                           {"__ZR__ui", "tex", ".png", 1, {1, 2}, {4, 5}, {6}, {7, 8}}},
                                          3);
    ASSERT_EQ(TextureGroup_Count(), 2);
    const TextureGroup* g = TextureGroup_Get(1);
    EXPECT_EQ(g->name, "__ZR__ui");
    EXPECT_EQ(g->directory, "tex");
    EXPECT_EQ(g->extension, ".png");
    EXPECT_EQ(g->kind, 1);
    EXPECT_EQ(g->pages, (std::vector<int32_t>{ids[1], ids[2]}));
    EXPECT_EQ(g->sprites, (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(g->tilesets, (std::vector<int32_t>{7, 8}));
    // The kind 0 group counts as loaded straight away, while the kind 1 group waits for a load.
    EXPECT_TRUE(TextureGroup_Get(0)->loaded);
    EXPECT_FALSE(g->loaded);
    EXPECT_EQ(Texture_GetPageIfInUse(ids[2])->group, 1);
    EXPECT_EQ(Texture_GetPageIfInUse(ids[2])->internal, 1);
    EXPECT_EQ(Texture_GetPageIfInUse(ids[0])->internal, 0);
    // Group names are matched without regard to case.
    EXPECT_EQ(TextureGroup_FindByName("__zr__UI"), g);
    EXPECT_EQ(TextureGroup_FindByTexture(ids[2]), g);
    EXPECT_EQ(TextureGroup_FindByName(nullptr), nullptr);

    using F = DataWriter::GroupFault;
    for (F fault : {F::EntryPastEnd, F::ListPastEnd, F::StringOutside, F::CountPastChunk}) {
        DataWriter w;
        w.WriteTGIN({{"a", "", "", 1, {0}, {}, {}, {}}}, 1, fault);
        image = w.Finish();
        // Emptied each round, so the count of one below belongs to this fault alone.
        g_reports.clear();
        EXPECT_FALSE(Read("TGIN")) << int(fault);
        ASSERT_EQ(g_reports.size(), 1u);
        // rfind with position 0 tests only whether the text starts this way; the offset that
        // follows differs from fault to fault.
        EXPECT_EQ(g_reports[0].rfind("Error on load\nchunk TGIN at offset ", 0), 0u) << g_reports[0];
    }
    DataWriter w;
    // With 2 as the second argument, where the damaged chunks had 1, the read succeeds but yields
    // no groups. That is not treated as damage.
    w.WriteTGIN({{"a", "", "", 1, {0}, {}, {}, {}}}, 2);
    image = w.Finish();
    EXPECT_TRUE(Read("TGIN"));
    EXPECT_EQ(TextureGroup_Count(), 0);
}

TEST_F(Groups, EmbiRoundTripsFindsTheFallbackAndRefusesDamage)
{
    DataWriter w;
    const std::vector<uint32_t> entries = w.WriteTPAG({0, 1});
    w.WriteEMBI({{"shape_ring", entries[0]}, {"my__fallbacktexture", entries[1]}});
    image = w.Finish();
    ASSERT_TRUE(Read("EMBI"));
    ASSERT_EQ(EmbeddedImage_Count(), 2);
    // The entry is a pointer into the image at the offset the writer returned, not a copy.
    EXPECT_EQ(EmbeddedImage_Find("shape", true)->entry, reinterpret_cast<const TexturePageEntry*>(&image[entries[0]]));
    // Without the flag the whole name must match, so "shape" no longer finds "shape_ring".
    EXPECT_EQ(EmbeddedImage_Find("shape", false), nullptr);
    EXPECT_NE(EmbeddedImage_Find("shape_ring", false), nullptr);
    EXPECT_EQ(EmbeddedImage_Find(nullptr, true), nullptr);
    EmbeddedImage_FindFallbackTexture();
    // Found although its name has "my" in front, so the search does not need the full name.
    EXPECT_EQ(EmbeddedImage_GetFallbackTexture(), reinterpret_cast<const TexturePageEntry*>(&image[entries[1]]));

    using F = DataWriter::EmbeddedFault;
    for (F fault : {F::EntryPastEnd, F::OddEntry, F::StringOutside, F::CountPastChunk}) {
        DataWriter d;
        const std::vector<uint32_t> e = d.WriteTPAG({0});
        d.WriteEMBI({{"a", e[0]}}, 1, fault);
        // Replaces the bytes that the embedded images read above pointed into; their entries must
        // not be used from here on.
        image = d.Finish();
        g_reports.clear();
        EXPECT_FALSE(Read("EMBI")) << int(fault);
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0].rfind("Error on load\nchunk EMBI at offset ", 0), 0u) << g_reports[0];
    }
    DataWriter v;
    const std::vector<uint32_t> e = v.WriteTPAG({0});
    // As with TGIN, a 2 here is accepted and leaves the table empty.
    v.WriteEMBI({{"a", e[0]}}, 2);
    image = v.Finish();
    EXPECT_TRUE(Read("EMBI"));
    EXPECT_EQ(EmbeddedImage_Count(), 0);
}

TEST_F(Groups, ExternalFileNames)
{
    // Two groups share a name and differ only in directory, so moving page 2 from one to the other
    // changes nothing but the path.
    const std::vector<int32_t> ids = Load({{"Level1", "", ".png", 1, {2}, {}, {}, {}},
                                           {"Level1", "tex", ".png", 1, {}, {}, {}, {}}},
                                          8);
    std::string name;
    ASSERT_TRUE(TextureGroup_PageFileName(ids[2], &name, nullptr));
    EXPECT_EQ(name, "Level1_2.png");
    // The name is built from the page's own group field; the second group's page list is still
    // empty.
    Texture_GetPageIfInUse(ids[2])->group = 1;
    ASSERT_TRUE(TextureGroup_PageFileName(ids[2], &name, nullptr));
    EXPECT_EQ(name, "tex/Level1_2.png");
    // Page 7 belongs to no group, so the name falls back to a fixed prefix, the page's index and a
    // different extension.
    ASSERT_TRUE(TextureGroup_PageFileName(ids[7], &name, nullptr));
    EXPECT_EQ(name, "texture_7.zrtex");
}

TEST_F(Groups, LoadGroupMessagesResultsAndSyncFailures)
{
    // The Broken group lists entry 99 while only three pages exist, so that index cannot be
    // resolved to a page.
    const std::vector<int32_t> ids = Load({{"Default", "", "", 0, {0}, {}, {}, {}},
                                           {"Level1", "tex", ".png", 1, {1, 2}, {}, {}, {}},
                                           {"Broken", "", ".png", 1, {99}, {}, {}, {}}},
                                          3);
    WriteFile("tex/Level1_1.png", 4, 4);
    WriteFile("tex/Level1_2.png", 8, 2);
    TextureLoadManager& m = g_TextureLoadManager;
    g_console.clear();
    const ConsoleTextHook old = Console_SetCaptureHook([](const char* text) { g_console += text; });
    // Asking for the Default group only prints a message and still returns true; an unknown index
    // prints one and returns false.
    EXPECT_TRUE(m.LoadGroup(0, true, false));
    EXPECT_FALSE(m.LoadGroup(17, false, false));
    // The hook is put back before the checks, so the captured text holds only what the two calls
    // printed.
    Console_SetCaptureHook(old);
    const std::string out = g_console;
    EXPECT_NE(out.find("Only dynamic groups can be loaded with texturegroup_load() - \"Default\" is of type Default\n"),
              std::string::npos);
    EXPECT_NE(out.find("Texture group with index 17 not found\n"), std::string::npos);

    // A page list leaving the page table: the sync load ends as failed.
    EXPECT_FALSE(m.LoadGroup(2, false, false));
    EXPECT_TRUE(m.LoadGroup(1, false, false));
    const TexturePage* p = Texture_GetPageIfInUse(ids[2]);
    ASSERT_NE(p->texture, nullptr);
    // The file for page 2 is 8 x 2 and the one for page 1 is 4 x 4, so a width of 8 shows that
    // each page got its own file.
    EXPECT_EQ(p->width, 8);
    EXPECT_TRUE(TextureGroup_Get(1)->loaded);
    // Status 2 is loaded and 0 is not loaded. The async test below also meets 1 for queued and 3
    // for fetched.
    EXPECT_EQ(TextureGroup_GetStatus(1), 2);
    EXPECT_TRUE(m.UnloadGroup(1));
    EXPECT_EQ(TextureGroup_GetStatus(1), 0);
    EXPECT_FALSE(m.UnloadGroup(0));

    // A missing file fails the page and its group.
    std::filesystem::remove(bundle / "tex/Level1_2.png");
    EXPECT_FALSE(m.LoadGroup(1, false, false));
    EXPECT_TRUE(TextureGroup_Get(1)->failed);
    EXPECT_EQ(Texture_GetPageIfInUse(ids[2])->loadError, -1);
}

TEST_F(Groups, AsyncLoadsQueueOnceAndAdvanceOneStatePerUpdate)
{
    // The job manager is a local, so it has to be uninstalled and shut down before the test
    // returns.
    JobManager jobs;
    ASSERT_TRUE(jobs.Init());
    JobManager_Install(&jobs);
    const std::vector<int32_t> ids = Load({{"Level1", "", ".png", 1, {0, 1}, {}, {}, {}}}, 2);
    WriteFile("Level1_0.png", 4, 4);
    WriteFile("Level1_1.png", 2, 2);
    TextureLoadManager& m = g_TextureLoadManager;
    EXPECT_TRUE(m.LoadGroup(0, true, true));
    // One request for the group and one for each of its two pages.
    EXPECT_EQ(m.groupCount, 1);
    EXPECT_EQ(m.pageCount, 2);
    // Queued: a second load (prefetching or not) is refused.
    EXPECT_FALSE(m.LoadGroup(0, true, true));
    EXPECT_FALSE(m.LoadGroup(0, false, true));
    EXPECT_EQ(TextureGroup_GetStatus(0), 1);
    EXPECT_EQ(m.pageHead->state, PAGE_LOAD_LOCATE);
    m.Update();  // locate: reads queued on workers
    // Either state is right: a worker may finish the small read before this check runs.
    EXPECT_EQ(m.pageHead->state == PAGE_LOAD_READING || m.pageHead->state == PAGE_LOAD_DECODE, true);
    // Each update moves a request on by one state and the reads finish on workers, so the loop
    // polls. The limit makes a stuck load fail the checks below instead of hanging.
    for (int i = 0; i < 2000 && m.groupCount > 0; ++i) {
        m.Update();
        Thread_Sleep(1);
    }
    EXPECT_EQ(m.groupCount, 0);
    EXPECT_EQ(m.pageCount, 0);
    EXPECT_TRUE(TextureGroup_Get(0)->loaded);
    // This load passed true as its second argument and ends as fetched, status 3; the synchronous
    // load above passed false and ended at 2.
    EXPECT_TRUE(TextureGroup_Get(0)->fetched);
    EXPECT_EQ(TextureGroup_GetStatus(0), 3);
    EXPECT_EQ(Texture_GetPageIfInUse(ids[1])->width, 2);

    // Fetched is 3 even while a request is listed.
    TextureGroup_Get(0)->loaded = false;
    EXPECT_TRUE(m.LoadGroup(0, false, true));
    EXPECT_EQ(TextureGroup_GetStatus(0), 3);
    // The request just queued is dropped before the workers go away.
    m.Clear();
    JobManager_Install(nullptr);
    jobs.Shutdown();
}

// A clear while workers still hold requests: a decode reads the request's
// bytes until its callback, so those bytes must outlive the clear; the
// callbacks that come after free what is left.
TEST_F(Groups, ClearLeavesADecodeItsBytesUntilItsCallback)
{
    const std::vector<int32_t> ids = Load({{"Level1", "", ".png", 1, {0}, {}, {}, {}}}, 1);
    TextureLoadManager& m = g_TextureLoadManager;
    // Copied out of the requests because Clear may free the records themselves; only these values
    // may be used after it.
    struct Held {
        int32_t id;
        uint8_t* data;
        bool decoding;
    };
    std::vector<Held> held;
    for (int32_t i = 0; i < 64; ++i) {
        PageLoadRequest* r = m.NewPageRequest(ids[0], true);
        // The first step puts the request on the manager's list, where Clear will find it.
        ASSERT_TRUE(m.LoadPageStep(r, true));  // listed
        const bool decoding = i % 2 == 0;
        if (decoding) {
            r->data = static_cast<uint8_t*>(MEM_ALLOC(256));
            std::memset(r->data, 0x5A, 256);
            r->dataSize = 256;
        }
        // Set by hand to imitate a worker holding the request; no job runs in this test. Even
        // numbers are decoding and own 256 bytes, odd ones are reading and own nothing yet.
        r->state = decoding ? PAGE_LOAD_DECODING : PAGE_LOAD_READING;
        held.push_back({r->id, r->data, decoding});
    }
    m.Clear();
    EXPECT_EQ(m.pageCount, 0);
    // Only the 32 decoding requests are kept as orphans. The 32 reading ones have no bytes that a
    // worker could still need.
    EXPECT_EQ(m.orphanCount, 32);
    const std::vector<uint8_t> expected(256, 0x5A);
    for (const Held& h : held) {
        if (!h.decoding)
            continue;
        // What the decode job reads after the clear.
        ASSERT_TRUE(MemoryManager_IsValidBlock(h.data));
        EXPECT_EQ(std::memcmp(h.data, expected.data(), 256), 0);
    }
    // The callbacks go by id, not by pointer, so one that arrives after the clear can find its
    // orphan or find nothing. Each is handed a fresh block to take over; 16 bytes match a 2 x 2
    // result at four bytes a pixel.
    for (const Held& h : held) {
        if (h.decoding)
            TextureLoadManager::OnTextureDecoded(static_cast<uint8_t*>(MEM_ALLOC(16)), 2, 2, h.id);
        else
            TextureLoadManager::OnTextureFileRead(static_cast<uint8_t*>(MEM_ALLOC(16)), 16, h.id);
    }
    EXPECT_EQ(m.orphanCount, 0);
    EXPECT_EQ(m.pageCount, 0);
}

// The same with real workers: many external pages loading, cleared at
// once, under the sanitizers.
TEST_F(Groups, ClearWhileWorkersDecodeIsSafe)
{
    JobManager jobs;
    ASSERT_TRUE(jobs.Init());
    JobManager_Install(&jobs);
    constexpr int32_t kPages = 48;
    std::vector<int32_t> pages;
    for (int32_t i = 0; i < kPages; ++i)
        pages.push_back(i);
    const std::vector<int32_t> ids = Load({{"Big", "", ".png", 1, pages, {}, {}, {}}}, kPages);
    const std::vector<uint8_t> rgba(64 * 64 * 4, 0x80);
    // One encoded image is written under all 48 names. It is a real PNG, so the workers have
    // decoding to do.
    const std::string png = ImageWriter_Png(64, 64, rgba.data());
    for (int32_t i = 0; i < kPages; ++i)
        std::ofstream(bundle / ("Big_" + std::to_string(i) + ".png"), std::ios::binary).write(png.data(), png.size());
    TextureLoadManager& m = g_TextureLoadManager;
    ASSERT_TRUE(m.LoadGroup(0, true, true));
    // Reads, then decodes, queued on the workers.
    for (int i = 0; i < 200; ++i) {
        m.Update();
        bool decoding = false;
        {
            // Worker callbacks change the requests, so the list is walked under the manager's
            // mutex. The guard ends before the sleep; holding it there would block those
            // callbacks.
            MutexGuard lock(m.mutex);
            for (PageLoadRequest* r = m.pageHead; r; r = r->next)
                decoding |= r->state == PAGE_LOAD_DECODING;
        }
        if (decoding)
            break;
        Thread_Sleep(1);
    }
    m.Clear();
    // There are no more updates after the clear: the orphans drain only as the workers' callbacks
    // arrive.
    for (int i = 0; i < 2000; ++i) {
        {
            MutexGuard lock(m.mutex);
            if (m.orphanCount == 0)
                break;
        }
        Thread_Sleep(1);
    }
    {
        MutexGuard lock(m.mutex);
        EXPECT_EQ(m.orphanCount, 0);
    }
    // Reads still queued would never run at shutdown, and their records
    // with them: let the workers empty first.
    for (int i = 0; i < 2000; ++i) {
        bool busy = false;
        // A worker is idle when nothing is queued and its current job is -1. Both are tested,
        // because a job already taken from the queue is still running.
        for (int32_t w = 0; w < jobs.workerCount; ++w)
            busy |= jobs.workers[w]->queued.load() > 0 || jobs.workers[w]->currentJob.load() != -1;
        if (!busy)
            break;
        Thread_Sleep(1);
    }
    // Uninstalled first, so nothing can hand new jobs to a manager that is shutting down.
    JobManager_Install(nullptr);
    jobs.Shutdown();
}

TEST_F(Groups, AddedGroupsReuseIdsAndOnlyTheyDelete)
{
    Load({{"Level1", "", ".png", 1, {}, {}, {}, {}}}, 0);
    // Group 0 came from the game file and cannot be deleted; id 5 does not exist.
    EXPECT_FALSE(TextureGroup_Delete(0));
    EXPECT_FALSE(TextureGroup_Delete(5));
    int32_t a = -1, b = -1, c = -1;
    TextureGroup* g = TextureGroup_Add(&a);
    // New ids continue after the game file's groups, here after group 0.
    EXPECT_EQ(a, 1);
    g->kind = TEXTURE_GROUP_ADDED;
    g->name = "added";
    const int32_t page = Texture_CreateFromImageData(nullptr, 0, false);
    Texture_GetPageIfInUse(page)->fileIndex = -2;
    Texture_GetPageIfInUse(page)->group = a;
    // Pages, files and buffers run in parallel, one entry for each page; an empty file name with a
    // null buffer leaves the page without a source.
    g->pages = {page};
    g->files = {""};
    IBuffer* none = nullptr;
    g->buffers = {none};
    TextureGroup_Add(&b);
    EXPECT_EQ(b, 2);
    // A page with neither file nor buffer fails like a missing file.
    EXPECT_FALSE(g_TextureLoadManager.LoadGroup(a, false, false));
    // A failed load does not stand in the way of deleting the group.
    EXPECT_TRUE(TextureGroup_Delete(a));
    EXPECT_EQ(TextureGroup_Get(a), nullptr);
    TextureGroup_Add(&c);
    // The freed id 1 is handed out again before a new id 3 would be.
    EXPECT_EQ(c, a);

    // A buffer page (through the hooks texturegroup_add's module installs):
    // its bytes are copied; deleting drops the reference, and a count
    // already at 0 is reported, not taken below zero.
    Draw_InstallTextureGroupBufferHooks();
    // Starts at 16 bytes, while the 2 x 2 raw image needs 32, so the write relies on the buffer
    // growing.
    const int32_t index = Buffer_Create(16, BUFFER_GROW, 1);
    IBuffer* buffer = Buffer_Get(index);
    const std::vector<uint8_t> raw = RawImage(2, 2);
    Buffer_WriteArray(index, raw.data(), int32_t(raw.size()));
    TextureGroup* added = TextureGroup_Get(c);
    added->kind = TEXTURE_GROUP_ADDED;
    const int32_t bufferPage = Texture_CreateFromImageData(nullptr, 0, false);
    Texture_GetPageIfInUse(bufferPage)->fileIndex = -2;
    Texture_GetPageIfInUse(bufferPage)->group = c;
    added->pages = {bufferPage};
    added->files = {""};
    // The pointer is stored directly without taking a reference, so the count is still 0 when the
    // delete tries to drop one. That is what triggers the message below.
    added->buffers = {buffer};
    EXPECT_TRUE(g_TextureLoadManager.LoadGroup(c, false, false));
    EXPECT_EQ(Texture_GetPageIfInUse(bufferPage)->width, 2);
    g_console.clear();
    const ConsoleTextHook old = Console_SetCaptureHook([](const char* text) { g_console += text; });
    EXPECT_TRUE(TextureGroup_Delete(c));
    Console_SetCaptureHook(old);
    EXPECT_EQ(g_console, "Decrementing buffer ref count to less than zero\n");
    EXPECT_EQ(buffer->refCount, 0);
    // The delete only drops a reference and does not destroy the buffer, so the test frees it.
    Buffer_Free(index);
    // The hooks are global, so they are removed for the tests that follow.
    TextureGroup_SetBufferHooks({nullptr, nullptr});
}

// A deleted group gives its fonts back through the hooks Font installs: the
// game file's fonts are restored, added ones deleted; before the hooks are
// installed the ids are left alone.
TEST_F(Groups, DeletedGroupsGiveTheirFontsBackThroughTheFontHooks)
{
    Load({{"Level1", "", ".png", 1, {}, {}, {}, {}}}, 0);
    // Static, so that the lambdas below can use it without a capture and still convert to function
    // pointers.
    static std::vector<std::string> s_calls;
    s_calls.clear();
    // In order: the number of fonts from the game file, the call that restores one, and the call
    // that deletes one.
    TextureGroup_SetFontHooks({[] { return 2; },
                               [](int32_t font) { s_calls.push_back("restore " + std::to_string(font)); },
                               [](int32_t font) {
                                   s_calls.push_back("delete " + std::to_string(font));
                                   return true;
                               }});
    int32_t id = -1;
    TextureGroup* g = TextureGroup_Add(&id);
    g->kind = TEXTURE_GROUP_ADDED;
    // The count hook returns 2, so ids 0 and 1 are the game file's. Font 1 is restored, while 2
    // and 5 are deleted.
    g->fonts = {1, 2, 5};
    EXPECT_TRUE(TextureGroup_Delete(id));
    EXPECT_EQ(s_calls, (std::vector<std::string>{"restore 1", "delete 2", "delete 5"}));

    TextureGroup_SetFontHooks({nullptr, nullptr, nullptr});
    s_calls.clear();
    g = TextureGroup_Add(&id);
    g->kind = TEXTURE_GROUP_ADDED;
    // One id from each side of the earlier limit; without hooks neither leads to a call, and the
    // group is still deleted.
    g->fonts = {0, 3};
    EXPECT_TRUE(TextureGroup_Delete(id));
    EXPECT_TRUE(s_calls.empty());
}

TEST_F(Groups, AddOnALiveIdWarnsAndLeavesTheLiveGroupAlone)
{
    Load({{"Level1", "", ".png", 1, {}, {}, {}, {}}}, 0);
    int32_t a = -1;
    TextureGroup* g = TextureGroup_Add(&a);
    g->kind = TEXTURE_GROUP_ADDED;
    ASSERT_TRUE(TextureGroup_Delete(a));
    // Damage: the freed record comes back to life behind the stack's back.
    g->inUse = true;
    g->name = "live";
    g_console.clear();
    const ConsoleTextHook old = Console_SetCaptureHook([](const char* text) { g_console += text; });
    int32_t b = -1;
    TextureGroup_Add(&b);
    Console_SetCaptureHook(old);
    EXPECT_EQ(g_console, "Trying to reuse texture group ID " + std::to_string(a) + " which is still in use!\n");
    // The add meets the freed id first, warns, and moves on to another instead of overwriting the
    // live record.
    EXPECT_NE(b, a);
    EXPECT_EQ(TextureGroup_Get(a)->name, "live");
    // The new group starts blank, so nothing of the live one has leaked into it.
    EXPECT_TRUE(TextureGroup_Get(b)->name.empty());
}

}  // namespace
