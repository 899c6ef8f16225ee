// Zip archives: zip objects and their built-ins, the zip_save pipeline run
// through the async list and the job workers, unzipping at once and in the
// background, entry path checks, the record writers and readers on buffers,
// and damaged archives.
#include "Files/Base/Base_Console.h"
#include "Files/Buffer/Buffer_Async.h"
#include "Files/Buffer/Buffer_Functions.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Lifecycle.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Function/Function_TestSupport.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Buffer/Buffer_Zip.h"
#include "Files/Buffer/Buffer_Unzip.h"
#include "Platform/JobManager.h"
#include "Platform/Platform_Mutex.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Drives the zip code from both sides: the built-ins and record routines do the work, while
// libzip, used on its own in MakeArchive and ReadArchive, supplies inputs and judges outputs. A
// background save or unzip needs the test to play the main loop: Pump serves the main-thread
// worker and the request list until events arrive, and PassOnce serves the list alone so that
// queued steps stay held. The buffer table, the request list, the installed job manager and
// g_console, which gathers console text for comparison, are shared by the whole process, so the
// fixture resets them around each test.
std::string g_console;

// What Pump keeps of a delivered event. The -2 differs from the statuses 0 and -1 that the tests
// expect and from the -3 of a failed MapReal.
struct Event {
    double id = -2, status = -2;
};

// Reads a number from an event map, with -3 for a missing map or key. The value's kind is not
// checked, so the key must be one that holds a real. The temporary key can be freed before the
// result is read, because `e` points at the map's entry and not at the key.
double MapReal(int32_t map, const char* key)
{
    CDS_Map* m = GetDsMap(map);
    if (!m)
        return -3;
    RValue k;
    Value_InitString(&k, key);
    const MapEntry* e = m->Find(k);
    k.FreeValue();
    return e ? e->value.real : -3;
}

// An archive built with libzip alone: (name, bytes) pairs, stored as given.
std::string MakeArchive(const std::vector<std::pair<std::string, std::string>>& files)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    // zip_close gives up the archive's reference to the target. This extra one keeps the finished
    // bytes readable afterwards, and the zip_source_free near the end returns it.
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    for (const auto& [name, bytes] : files) {
        // libzip does not free an empty buffer it was handed, so an empty
        // entry takes none.
        void* copy = bytes.empty() ? nullptr : std::malloc(bytes.size());
        if (copy)
            std::memcpy(copy, bytes.data(), bytes.size());
        zip_source_t* source = zip_source_buffer(archive, copy, bytes.size(), copy ? 1 : 0);
        // A successful add hands the source to the archive; after a failed one it still belongs to
        // the caller and must be freed here.
        if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0)
            zip_source_free(source);
    }
    // libzip writes the entries to the target only now, so the size and the bytes can't be read
    // any earlier.
    zip_close(archive);
    std::string out;
    zip_stat_t st;
    if (zip_source_stat(target, &st) == 0 && zip_source_open(target) == 0) {
        out.resize(st.size);
        zip_source_read(target, out.data(), st.size);
        zip_source_close(target);
    }
    zip_source_free(target);
    zip_error_fini(&error);
    return out;
}

// Every entry of an archive's bytes: name -> content; "<bad>" when it does
// not open.
std::vector<std::pair<std::string, std::string>> ReadArchive(const std::string& bytes, bool* deflated = nullptr,
                                                            time_t* mtime = nullptr)
{
    std::vector<std::pair<std::string, std::string>> out;
    zip_error_t error;
    zip_error_init(&error);
    // The source borrows the bytes without copying them, so the string must outlive the archive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    // ZIP_CHECKCONS adds consistency checks between the directory and the local headers, so an
    // archive whose records merely parse can still be rejected.
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    zip_error_fini(&error);
    if (!archive) {
        // A failed open leaves the source with the caller. After a successful one the archive owns
        // it, and zip_discard releases both without writing anything.
        zip_source_free(source);
        out.emplace_back("<bad>", "");
        return out;
    }
    // Starts true and falls at the first entry with another method, so an archive without entries
    // also reports true.
    if (deflated)
        *deflated = true;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, zip_uint64_t(i), 0, &st);
        if (deflated && st.comp_method != ZIP_CM_DEFLATE)
            *deflated = false;
        // Overwritten on each turn: the caller gets the time of the last entry.
        if (mtime)
            *mtime = st.mtime;
        std::string content(st.size, '\0');
        zip_file_t* f = zip_fopen_index(archive, zip_uint64_t(i), 0);
        zip_fread(f, content.data(), st.size);
        zip_fclose(f);
        out.emplace_back(st.name, content);
    }
    zip_discard(archive);
    return out;
}

// Gives each test a running job manager and its own directory tree, with `save` as the writable
// area and `game` as the bundle. Built-ins are registered only when a lookup shows their family is
// absent. Zip objects made through Create belong to the fixture, which deletes them in TearDown.
class Zip : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        if (Index("buffer_create") < 0)
            Buffer_RegisterFunctions();
        if (Index("zip_create") < 0)
            File_RegisterFunctions();
        // A family an earlier test registered alone (ini) is reported again.
        ClearReports();
        Buffer_AsyncReset();
        HTTP_FreeAll();
        Buffer_FreeAll();
        g_console.clear();
        Console_SetSink([](unsigned char, const char* t) { g_console += t; });
        // The random suffix keeps test processes that run at the same time out of each other's
        // files.
        m_root = fs::temp_directory_path() / ("qf-zip-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_root / "save");
        fs::create_directories(m_root / "game");
        LoadSave_SetSaveDirectory((m_root / "save").string().c_str());
        LoadSave_SetBundleDirectory((m_root / "game").string().c_str());
        ASSERT_TRUE(m_jobs.Init());
        JobManager_Install(&m_jobs);
    }
    void TearDown() override
    {
        // The workers stop before anything else, so no job is running while the requests, zip
        // objects and buffers it might use are taken down.
        m_jobs.Shutdown();
        JobManager_Install(nullptr);
        Buffer_AsyncReset();
        HTTP_FreeAll();
        for (ZRZipFile* z : m_zips)
            delete z;
        Buffer_FreeAll();
        Console_SetSink(nullptr);
        LoadSave_SetBundleDirectory(nullptr);
        fs::remove_all(m_root);
        BuiltinTest::TearDown();
    }
    // The async pass and the main-thread worker, until `want` events of
    // kind 72 arrived or the time ran out. Every file an unzip extracts is
    // flushed to the device, which a busy disk can hold for seconds.
    std::vector<Event> Pump(size_t want, int milliseconds = 20000)
    {
        std::vector<Event> events;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        // The count is checked between passes, so one pass may return more than `want`, and a
        // timeout returns fewer. Tests therefore compare the size exactly, and some pump again
        // briefly to show that no further event follows.
        while (events.size() < want && std::chrono::steady_clock::now() < end) {
            // Runs before the request lock is taken, so main-thread jobs execute outside the lock
            // that covers the pass below.
            m_jobs.Update(100000);
            MutexGuard lock(HTTP_Mutex());
            for (HTTP_REQ_CONTEXT* r = HTTP_FirstRequest(); r;) {
                // Read before the callbacks, because the request may be deleted at the end of this
                // turn.
                HTTP_REQ_CONTEXT* next = r->next;
                if (r->perFrame)
                    r->perFrame(r);
                if (r->state == HTTP_STATE_FINISHED) {
                    // The -1 marks a request that produced no map. When there is one, id and
                    // status are copied out before the map is destroyed; a map of another event
                    // kind is destroyed unread.
                    int32_t map = -1;
                    const int32_t kind = r->process ? r->process(r, r->userData, &map) : -1;
                    if (kind == 72 && map >= 0)
                        events.push_back({MapReal(map, "id"), MapReal(map, "status")});
                    if (map >= 0)
                        DestroyDsMap(map, true);
                    // The request leaves the list before its clean-up and deletion, so the list
                    // never holds a freed entry.
                    HTTP_Unlink(r);
                    if (r->cleanUp)
                        r->cleanUp(r);
                    delete r;
                }
                r = next;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return events;
    }
    // One async pass that delivers finished requests; the main-thread
    // worker is not served, so the jobs queued there stay held.
    void PassOnce()
    {
        // The walk matches the one in Pump, but the event maps are destroyed without being
        // recorded, so a test that uses this pass gives up the events it delivers.
        MutexGuard lock(HTTP_Mutex());
        for (HTTP_REQ_CONTEXT* r = HTTP_FirstRequest(); r;) {
            HTTP_REQ_CONTEXT* next = r->next;
            if (r->perFrame)
                r->perFrame(r);
            if (r->state == HTTP_STATE_FINISHED) {
                int32_t map = -1;
                if (r->process)
                    r->process(r, r->userData, &map);
                if (map >= 0)
                    DestroyDsMap(map, true);
                HTTP_UnlinkAndDelete(r);
            }
            r = next;
        }
    }
    // Until a step waits, held, on the main-thread worker.
    bool WaitForHeldStep()
    {
        // Polls for up to two seconds. Nothing serves the main-thread worker meanwhile, so a step
        // that has been queued stays there until the next m_jobs.Update or until the game-end call
        // removes it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (m_jobs.mainWorker->queued.load() == 0) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    ZRZipFile* Create(std::vector<RValue> args)
    {
        RValue v = Call("zip_create", std::move(args));
        EXPECT_EQ(v.kind, uint32_t(VALUE_OBJECT));
        auto* z = static_cast<ZRZipFile*>(v.obj);
        // The raw pointer is used after `v` is gone; this list is what later frees the object.
        m_zips.push_back(z);
        return z;
    }
    static RValue Z(ZRZipFile* z)
    {
        RValue v;
        v.FromObject(z);
        return v;
    }
    void Write(const fs::path& path, const std::string& bytes) const
    {
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the next call reads it. An existing file is replaced.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        // The marker text keeps an absent file apart from an empty one.
        return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
    }
    // Buffers still alive, other than the ones a test keeps.
    static int32_t LiveBuffers()
    {
        int32_t highest = 0, capacity = 0;
        return Buffer_CountLive(&highest, &capacity);
    }

    fs::path m_root;
    JobManager m_jobs;
    std::vector<ZRZipFile*> m_zips;
};

TEST_F(Zip, CreateKeepsALevelInRangeAndRevertsOthers)
{
    // `line` tells whether the console gets the fallback message. An out-of-range level is
    // replaced by 0 and not clamped: 12 gives 0, where clamping would give 9.
    const struct {
        std::vector<double> args;
        int32_t level;
        bool line;
    } cases[] = {{{}, 0, false}, {{5}, 5, false}, {{9}, 9, false}, {{12}, 0, true}, {{-1}, 0, true}};
    for (const auto& c : cases) {
        g_console.clear();
        std::vector<RValue> args;
        for (double d : c.args)
            args.push_back(RValue::Real(d));
        ZRZipFile* z = Create(args);
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(z->objectKind, OBJECT_KIND_ZIP_ARCHIVE);
        EXPECT_EQ(z->level, c.level);
        EXPECT_EQ(z->saveId, -1);
        EXPECT_EQ(z->archiveBuffer, -1);
        if (c.line)
            EXPECT_EQ(g_console, "zip_create() - compression level must be between 0 and 9 but specified value was " +
                                     std::to_string(int(c.args[0])) + " - reverting to default\n");
        else
            EXPECT_EQ(g_console, "");
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(Zip, AddFileChecksItsArgumentsInOrder)
{
    ZRZipFile* z = Create({});
    // Each failing case is wrong in one respect, so the message shows which check answered. A
    // failure returns -1 with one report, a success returns 0 with none.
    const struct {
        std::vector<RValue> args;
        const char* error;
    } cases[] = {
        {{Z(z), Str("a")}, "zip_add_file() - wrong number of arguments passed to function"},
        {{RValue::Real(1), Str("a"), Str("b")}, "zip_add_file() - first argument should be zip file object"},
        {{Z(z), RValue::Real(1), Str("b")},
         "zip_add_file() - second argument should be path to destination location in zip file"},
        {{Z(z), Str("a"), RValue::Real(2)}, "zip_add_file() - third argument should be path to source file"},
        {{Z(z), Str("a"), Str("b")}, nullptr},
        {{Z(z), Str("a"), Str("c")}, nullptr},  // the same name twice is kept
    };
    for (const auto& c : cases) {
        ClearReports();
        EXPECT_EQ(CallReal("zip_add_file", c.args), c.error ? -1 : 0);
        if (c.error) {
            ASSERT_EQ(Reports().size(), 1u);
            EXPECT_EQ(Reports()[0], c.error);
        } else {
            EXPECT_TRUE(Reports().empty());
        }
    }
    // Only the two accepted calls left an entry. They share the name a but keep separate sources,
    // in the order they were added.
    ASSERT_EQ(z->entryCount, 2);
    EXPECT_STREQ(z->entries[1].name, "a");
    EXPECT_STREQ(z->entries[1].source, "c");
}

TEST_F(Zip, SaveWithoutEntriesOrInAGroupPostsNothing)
{
    ZRZipFile* z = Create({});
    // An empty zip is turned away quietly, with -1 but no report, unlike the misuse cases further
    // down.
    EXPECT_EQ(CallReal("zip_save", {Z(z), Str("out.zip")}), -1);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(HTTP_RequestCount(), 0);
    EXPECT_EQ(z->saving.load(), 0);
    // The refused save has already created the archive buffer, but must not leave a hold on it.
    EXPECT_EQ(Buffer_Get(z->archiveBuffer)->refCount, 0);

    // With an entry present, the refusals that follow can't be put down to an empty zip.
    CallReal("zip_add_file", {Z(z), Str("a"), Str("a.txt")});
    EXPECT_EQ(CallReal("zip_save", {Z(z)}), -1);
    Call("buffer_async_group_begin", {Str("g")});
    EXPECT_EQ(CallReal("zip_save", {Z(z), Str("out.zip")}), -1);
    EXPECT_EQ(CallReal("zip_unzip_async", {Str("in.zip"), Str("out")}), -1);
    // Drops the group that was opened above and never ended, so it can't affect later calls.
    Buffer_AsyncReset();
    ASSERT_EQ(Reports().size(), 3u);
    EXPECT_EQ(Reports()[0], "zip_save() - wrong number of arguments passed to function");
    EXPECT_EQ(Reports()[1], "zip_save() not supported within buffer_async_group_begin()/buffer_async_group_end() block");
    EXPECT_EQ(Reports()[2],
              "zip_unzip_async() not supported within buffer_async_group_begin()/buffer_async_group_end() block");
    EXPECT_EQ(HTTP_RequestCount(), 0);
}

TEST_F(Zip, SaveBuildsADeflatedArchiveThatReadersAccept)
{
    const std::string big(200000, 'q');
    // The three sources lie in the save root, the bundle and the save area's default group. Each
    // is added by its plain relative path, so the load has to find all three places.
    Write(m_root / "save" / "a.txt", "alpha");
    Write(m_root / "game" / "data" / "b.bin", big);
    Write(m_root / "save" / "default" / "c.txt", "from the default group");
    ZRZipFile* z = Create({RValue::Real(3)});
    for (auto [name, source] : {std::pair{"a.txt", "a.txt"}, {"sub/b.bin", "data/b.bin"}, {"c.txt", "c.txt"}})
        ASSERT_EQ(CallReal("zip_add_file", {Z(z), Str(name), Str(source)}), 0);
    // `before` and `after` enclose the save, so the entry time can be checked against a range
    // instead of one exact second.
    const time_t before = time(nullptr);
    const double id = CallReal("zip_save", {Z(z), Str("out.zip")});
    ASSERT_GE(id, 0);
    EXPECT_EQ(z->saveId, id);

    // A running save refuses a second save and new entries.
    EXPECT_EQ(CallReal("zip_save", {Z(z), Str("again.zip")}), -1);
    EXPECT_EQ(CallReal("zip_add_file", {Z(z), Str("d"), Str("d")}), -1);
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0], "zip_save() - can't trigger save as a save of the specified zip file is currently in progress");
    EXPECT_EQ(Reports()[1], "zip_add_file() - can't add new file as specified zip file is currently being saved");
    // The running save holds a reference on this buffer. If the delete went through, the job would
    // be left writing to a buffer that no longer exists.
    Call("buffer_delete", {RValue::Ref(BUFFER_REF_TAG, z->archiveBuffer)});  // refused: held meanwhile
    EXPECT_NE(Buffer_Get(z->archiveBuffer), nullptr);

    const std::vector<Event> events = Pump(1);
    const time_t after = time(nullptr);
    ASSERT_EQ(events.size(), 1u) << g_console;
    EXPECT_EQ(events[0].id, id);
    EXPECT_EQ(events[0].status, 0);
    // Once the event has arrived, the saving flag and the holds on the archive, scratch and source
    // buffers must all be released, or the zip could not be saved again.
    EXPECT_EQ(z->saving.load(), 0);
    EXPECT_EQ(Buffer_Get(z->archiveBuffer)->refCount, 0);
    EXPECT_EQ(Buffer_Get(z->scratchBuffer)->refCount, 0);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Buffer_Get(z->entries[i].buffer)->refCount, 0);

    // The plain name out.zip ends up in the default group's directory, not in the save root.
    const fs::path out = m_root / "save" / "default" / "out.zip";
    const std::string bytes = Read(out);
    bool deflated = false;
    time_t mtime = 0;
    const auto entries = ReadArchive(bytes, &deflated, &mtime);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"a.txt", "alpha"}));
    EXPECT_EQ(entries[1], (std::pair<std::string, std::string>{"sub/b.bin", big}));
    EXPECT_EQ(entries[2], (std::pair<std::string, std::string>{"c.txt", "from the default group"}));
    EXPECT_TRUE(deflated);
    // 200000 / 50 = 4000: the whole archive must stay below 4000 bytes, which the repeated q makes
    // possible only if the data was really compressed.
    EXPECT_LT(bytes.size(), big.size() / 50);
    // DOS times have two-second steps.
    EXPECT_GE(mtime, before - 2);
    EXPECT_LE(mtime, after + 2);
    // A second opinion from the unzip program, which tests the entries without extracting them.
    // Where the command isn't installed, the check is skipped.
    if (std::system("command -v unzip > /dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("unzip -tq '" + out.string() + "' > /dev/null 2>&1").c_str()), 0);
    }

    // A second save makes fresh source buffers and drops the old ones.
    const int32_t oldSource = z->entries[0].buffer;
    Write(m_root / "save" / "a.txt", "changed");
    const double second = CallReal("zip_save", {Z(z), Str("out.zip")});
    ASSERT_GE(second, 0);
    ASSERT_EQ(Pump(1).size(), 1u);
    EXPECT_EQ(ReadArchive(Read(out))[0].second, "changed");
    // The table may hand out the same index again, so an equal index is accepted as well as a
    // buffer that is gone. That the source was loaded afresh is shown by the changed content
    // above.
    EXPECT_TRUE(oldSource == z->entries[0].buffer || Buffer_Get(oldSource) == nullptr || oldSource < 0);
}

TEST_F(Zip, OneMissingSourceEndsWithOneFailedEventAndNoFile)
{
    Write(m_root / "save" / "a.txt", "alpha");
    Write(m_root / "save" / "c.txt", "gamma");
    ZRZipFile* z = Create({});
    // The missing source sits between two good ones, so loads that succeed before and after it
    // must neither hide the failure nor add events of their own.
    for (const char* source : {"a.txt", "missing.txt", "c.txt"})
        CallReal("zip_add_file", {Z(z), Str(source), Str(source)});
    const double id = CallReal("zip_save", {Z(z), Str("out.zip")});
    ASSERT_GE(id, 0);
    const std::vector<Event> events = Pump(1);
    ASSERT_EQ(events.size(), 1u);
    // Another 100 milliseconds of pumping would catch a second event from one of the other loads.
    EXPECT_TRUE(Pump(1, 100).empty());
    EXPECT_EQ(events[0].id, id);
    EXPECT_EQ(events[0].status, -1);
    EXPECT_FALSE(fs::exists(m_root / "save" / "default" / "out.zip"));
    EXPECT_NE(g_console.find("Couldn't load file: missing.txt to add to zip: out.zip\n"), std::string::npos);
    EXPECT_EQ(z->saving.load(), 0);
    EXPECT_EQ(Buffer_Get(z->archiveBuffer)->refCount, 0);
    EXPECT_EQ(HTTP_RequestCount(), 0);
}

TEST_F(Zip, EntryPathCheck)
{
    // Backslashes count as separators, and a part that is exactly .. is refused even where the
    // path would stay inside, as in a/../b; ..b is an ordinary name. Leading separators and drive
    // prefixes are refused too. The target must continue the destination with a separator:
    // save/OUT/x passes for Save/out, while save/OUTx and Save/out itself do not.
    const struct {
        const char* destination;
        const char* name;
        const char* target;  // null: destination "/" name
        bool safe;
    } cases[] = {
        {"/s/out", "a/b.txt", nullptr, true},
        {"/s/out", "x", nullptr, true},
        {"/s/out", "../x", nullptr, false},
        {"/s/out", "a\\..\\..\\x", nullptr, false},
        {"/s/out", "a/../b", nullptr, false},
        {"/s/out", "a/..b/c", nullptr, true},
        {"/s/out", "/etc/passwd", nullptr, false},
        {"/s/out", "\\x", nullptr, false},
        {"/s/out", "C:x", nullptr, false},
        {"/s/out", "..", nullptr, false},
        {"Save/out", "x", "save/OUT/x", true},  // the prefix compares without case
        {"Save/out", "x", "save/OUTx", false},
        {"Save/out", "x", "Save/out", false},
    };
    for (const auto& c : cases) {
        const std::string target = c.target ? c.target : std::string(c.destination) + "/" + c.name;
        EXPECT_EQ(Unzip_IsEntryPathSafe(c.destination, c.name, target.c_str()), c.safe) << c.name << " " << target;
    }
}

TEST_F(Zip, UnzipWritesSafeEntriesAndCountsThemAll)
{
    Write(m_root / "save" / "in.zip",
          MakeArchive({{"a/b.txt", "bee"}, {"../x", "escape"}, {"a\\..\\..\\y", "escape"}, {"top.txt", "top"},
                       {"empty/", ""}}));
    // The result counts entries visited, not files written: two files, two refused paths and one
    // directory make 5.
    EXPECT_EQ(CallReal("zip_unzip", {Str("in.zip"), Str("out")}), 5);
    EXPECT_EQ(Read(m_root / "save" / "out" / "a" / "b.txt"), "bee");
    EXPECT_EQ(Read(m_root / "save" / "out" / "top.txt"), "top");
    // Where ../x would land if it were joined to the destination and followed.
    EXPECT_FALSE(fs::exists(m_root / "save" / "x"));
    EXPECT_FALSE(fs::exists(m_root / "x"));
    const std::string out = (m_root / "save" / "out").string();
    EXPECT_NE(g_console.find("UNZIP: Suspicious zip entry file will be ignored: " + out + "/../x\n"),
              std::string::npos);
    EXPECT_NE(g_console.find("UNZIP: Suspicious zip entry file will be ignored: " + out + "/a\\..\\..\\y\n"),
              std::string::npos);

    // From the bundle when the save area has no such file; names come back.
    Write(m_root / "game" / "pack.zip", MakeArchive({{"p.txt", "packed"}}));
    char names[2][64] = {};
    char path[2048];
    // Command_Unzip gets a full path, so the bundle location is worked out first; the zip_unzip
    // call further down finds pack.zip by itself.
    ASSERT_EQ(LoadSave_BundleFileName(path, sizeof path, "pack.zip"), 0);
    // Room for two names of 64 bytes each, laid end to end. One entry fills the first slot with
    // its full output path, and the zeroed second slot must stay empty.
    EXPECT_EQ(Command_Unzip(path, out.c_str(), 2, 64, names[0]), 1);
    EXPECT_EQ(std::string(names[0]), out + "/p.txt");
    EXPECT_EQ(names[1][0], '\0');
    EXPECT_EQ(CallReal("zip_unzip", {Str("pack.zip"), Str("out2")}), 1);
    EXPECT_EQ(Read(m_root / "save" / "out2" / "p.txt"), "packed");

    g_console.clear();
    // A missing archive is no misuse: the call returns 0 and prints one console line naming the
    // save path, although the bundle has no such file either.
    EXPECT_EQ(CallReal("zip_unzip", {Str("none.zip"), Str("out")}), 0);
    EXPECT_EQ(g_console, "Unable to open " + (m_root / "save" / "none.zip").string() + " for decompression\n");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(Zip, UnzipAsyncPostsOneEventAfterTheLastWrite)
{
    Write(m_root / "save" / "in.zip",
          MakeArchive({{"one.txt", "1"}, {"d/two.txt", "22"}, {"../evil", "no"}, {"three.txt", "333"}}));
    // Taken before the request starts, so that every buffer the job makes must be gone again for
    // the counts to match.
    const int32_t before = LiveBuffers();
    const double id = CallReal("zip_unzip_async", {Str("in.zip"), Str("out")});
    ASSERT_GE(id, 0);
    std::vector<Event> events = Pump(1);
    ASSERT_EQ(events.size(), 1u) << g_console;
    EXPECT_EQ(events[0].id, id);
    // The refused ../evil entry doesn't turn the result into a failure; the other three are
    // written and the status stays 0.
    EXPECT_EQ(events[0].status, 0);
    EXPECT_EQ(Read(m_root / "save" / "out" / "one.txt"), "1");
    EXPECT_EQ(Read(m_root / "save" / "out" / "d" / "two.txt"), "22");
    EXPECT_EQ(Read(m_root / "save" / "out" / "three.txt"), "333");
    EXPECT_FALSE(fs::exists(m_root / "save" / "evil"));
    EXPECT_EQ(LiveBuffers(), before);  // the job deleted every buffer it made
    EXPECT_EQ(HTTP_RequestCount(), 0);

    // An archive that only the bundle has.
    Write(m_root / "game" / "pack.zip", MakeArchive({{"p.txt", "packed"}}));
    const double packed = CallReal("zip_unzip_async", {Str("pack.zip"), Str("out")});
    events = Pump(1);
    ASSERT_EQ(events.size(), 1u) << g_console;
    EXPECT_EQ(events[0].id, packed);
    EXPECT_EQ(events[0].status, 0);
    EXPECT_EQ(Read(m_root / "save" / "out" / "p.txt"), "packed");

    // Missing and damaged archives, and one with nothing to write, each end
    // with exactly one event.
    Write(m_root / "save" / "bad.zip", "PK\3\4 this is not an archive");
    Write(m_root / "save" / "refused.zip", MakeArchive({{"../a", "x"}}));
    // A missing or unreadable archive gives -1, while one whose single entry is refused gives 0,
    // since nothing went wrong while reading it.
    for (auto [name, status] : {std::pair{"none.zip", -1}, {"bad.zip", -1}, {"refused.zip", 0}}) {
        const double request = CallReal("zip_unzip_async", {Str(name), Str("out")});
        // Even a missing archive yields a request id; the failure is reported later, through the
        // event.
        ASSERT_GE(request, 0) << name;
        events = Pump(1);
        ASSERT_EQ(events.size(), 1u) << name;
        EXPECT_TRUE(Pump(1, 50).empty()) << name;
        EXPECT_EQ(events[0].id, request) << name;
        EXPECT_EQ(events[0].status, status) << name;
        EXPECT_EQ(LiveBuffers(), before) << name;
    }
    EXPECT_TRUE(Reports().empty());
}

// The game ends at each point of a running save or unzip: before its loads
// are delivered, while the worker step may run, with the next step held on
// the main-thread worker, and with its writes queued. Nothing is written
// afterwards, no event comes, no request or buffer use is left.
TEST_F(Zip, GameEndDuringABackgroundUnzipOrSaveLeavesNothing)
{
    Write(m_root / "save" / "in.zip", MakeArchive({{"one.txt", "1"}, {"d/two.txt", "22"}}));
    Write(m_root / "save" / "a.txt", "alpha");
    Write(m_root / "save" / "b.txt", std::string(100000, 'b'));
    ZRZipFile* z = Create({});
    ASSERT_EQ(CallReal("zip_add_file", {Z(z), Str("a.txt"), Str("a.txt")}), 0);
    ASSERT_EQ(CallReal("zip_add_file", {Z(z), Str("b.txt"), Str("b.txt")}), 0);
    // Counted before the first save. The zip object's own buffers appear later and stay between
    // stages, so they are added back in separately below.
    const int32_t before = LiveBuffers();
    const char* stages[] = {"requests pending", "worker step started", "main step held", "writes queued"};
    // The stages build on each other: stage 3 also makes the pass of stage 1 and waits for the
    // held steps of stage 2 before it runs them.
    for (int stage = 0; stage < 4; ++stage) {
        SCOPED_TRACE(stages[stage]);
        ASSERT_GE(CallReal("zip_unzip_async", {Str("in.zip"), Str("out")}), 0);
        ASSERT_GE(CallReal("zip_save", {Z(z), Str("out.zip")}), 0);
        EXPECT_EQ(Zip_RunningCount(), 2);
        if (stage >= 1)
            PassOnce();
        if (stage >= 2) {
            // This returns at the first queued step. The loop after it waits for the second, since
            // the unzip and the save reach the main-thread worker in no fixed order.
            ASSERT_TRUE(WaitForHeldStep());
            // Both steps: the unzip's writer and the save's archive writer.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (m_jobs.mainWorker->queued.load() < 2 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(m_jobs.mainWorker->queued.load(), 2) << g_console;
        }
        if (stage >= 3) {
            // Runs both held steps. Their writes then stand in the request list, which is the last
            // point where ending the game can still stop them.
            m_jobs.Update(100000);
            EXPECT_GT(HTTP_RequestCount(), 0);
        }
        Zip_EndAll();
        EXPECT_EQ(Zip_RunningCount(), 0);
        EXPECT_EQ(HTTP_RequestCount(), 0);
        // The next turn depends on this too: a step left over here would be counted as one of its
        // two.
        EXPECT_EQ(m_jobs.mainWorker->queued.load(), 0);
        EXPECT_EQ(z->saving.load(), 0);
        // An index may have no buffer when the save was cut off early. Those that exist must have
        // lost every hold, or the save after the loop would be blocked.
        for (int32_t index : {z->archiveBuffer, z->scratchBuffer, z->entries[0].buffer, z->entries[1].buffer})
            if (IBuffer* b = Buffer_Get(index)) {
                EXPECT_EQ(b->refCount, 0) << index;
            }
        // The unzip's buffers are gone; the zip object keeps its own.
        int32_t zipOwned = 0;
        for (int32_t index : {z->archiveBuffer, z->scratchBuffer, z->entries[0].buffer, z->entries[1].buffer})
            zipOwned += Buffer_Get(index) ? 1 : 0;
        EXPECT_EQ(LiveBuffers(), before + zipOwned);
        // Pump would run a forgotten job or deliver a forgotten request, so this also gives late
        // writes a chance to show before the file checks.
        EXPECT_TRUE(Pump(1, 50).empty());
        EXPECT_FALSE(fs::exists(m_root / "save" / "out"));
        EXPECT_FALSE(fs::exists(m_root / "save" / "default" / "out.zip"));
    }
    // The zip saves again after it was cut off.
    const double id = CallReal("zip_save", {Z(z), Str("out.zip")});
    const std::vector<Event> events = Pump(1);
    ASSERT_EQ(events.size(), 1u) << g_console;
    EXPECT_EQ(events[0].id, id);
    EXPECT_EQ(events[0].status, 0);
    const auto entries = ReadArchive(Read(m_root / "save" / "default" / "out.zip"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].second, std::string(100000, 'b'));
    EXPECT_EQ(Zip_RunningCount(), 0);
    EXPECT_TRUE(Reports().empty());
}

// Damaged archives never crash the readers: flipped bytes, cuts and
// overwritten headers of a real archive, each extracted both ways.
TEST_F(Zip, DamagedArchivesAreRefusedOrReadSafely)
{
    const std::string good = MakeArchive({{"a.txt", std::string(3000, 'a')}, {"b/c.txt", "see"}, {"d", "dee"}});
    // With QF_SEED_DIR set, the archive is also a seed of the zip fuzz target.
    if (const char* dir = std::getenv("QF_SEED_DIR"))
        std::ofstream(fs::path(dir) / "zip_0", std::ios::binary) << good;
    // The fixed seed repeats the same 150 damaged archives on every run, so a failure can be
    // reproduced.
    std::mt19937 random(1234);
    const std::string out = (m_root / "save" / "out").string();
    const std::string path = (m_root / "save" / "f.zip").string();
    int32_t asyncRuns = 0;
    for (int i = 0; i < 150; ++i) {
        std::string bytes = good;
        switch (i % 3) {
        case 0:
            // The bound is drawn again for each check and lies between 1 and 8: k = 0 passes and k
            // = 8 fails, so between one and eight bytes are overwritten.
            for (int k = 0; k < 1 + int(random() % 8); ++k)
                bytes[random() % bytes.size()] = char(random());
            break;
        // The new size runs from 0 to one less than the full size, so at least one byte is cut and
        // the file may become empty.
        case 1: bytes.resize(random() % bytes.size()); break;
        default: {
            // A directory record's sizes and offsets overwritten.
            const size_t at = bytes.rfind("PK\1\2");
            // Offsets 16 to 45 end with the fixed 46-byte part of a directory record, so the
            // writes stay inside it and leave the signature intact. The npos check guards the
            // index.
            for (int k = 0; k < 12 && at != std::string::npos; ++k)
                bytes[at + 16 + random() % 30] = char(random());
        }
        }
        Write(path, bytes);
        // No names are wanted, hence the zero counts and the null pointer. The result is ignored
        // because damage may spare some entries; what matters is that the call returns.
        Command_Unzip(path.c_str(), out.c_str(), 0, 0, nullptr);
        // Record readers over the same bytes: a cursor, a remaining length.
        const auto* cursor = reinterpret_cast<const uint8_t*>(bytes.data());
        uint64_t remaining = bytes.size();
        for (int k = 0; k < 4; ++k) {
            ZipDirEntry e;
            int32_t error = 0;
            // Each read moves the cursor on and lowers the remaining length. The archive begins
            // with a local header, so the first read asks for that form and the later ones for
            // directory records. The first refusal ends the loop, and only an entry that was read
            // is freed.
            if (ZipBuffer_ReadDirEntry(&e, nullptr, &cursor, &remaining, k == 0, &error) != 0)
                break;
            ZipBuffer_FreeDirEntry(&e);
        }
        // Every multiple of 15 is also one of 3, so the background runs all use archives with
        // overwritten bytes: 0, 15 and so on up to 135, ten in all. However bad the archive,
        // exactly one event must come back.
        if (i % 15 == 0) {
            ASSERT_GE(CallReal("zip_unzip_async", {Str("f.zip"), Str("out")}), 0);
            ASSERT_EQ(Pump(1).size(), 1u);
            ++asyncRuns;
        }
    }
    EXPECT_EQ(asyncRuns, 10);
}

// A whole stored archive written with the record writers opens in libzip.
TEST_F(Zip, RecordWritersMakeAnArchiveLibzipReads)
{
    const std::string contents[] = {"first file", "second, longer file contents"};
    const char* names[] = {"one.txt", "dir/two.txt"};
    const int32_t index = Buffer_Create(0, BUFFER_GROW, 1);
    IBuffer* b = Buffer_Get(index);
    // Zeroed so that fields not set below hold 0, which as a compression method means stored.
    ZipDirEntry entries[2] = {};
    // An even number of seconds survives the two-second steps of DOS times, so the time can be
    // compared exactly after the round trip.
    const int64_t stamp = 1700000000;
    for (int i = 0; i < 2; ++i) {
        ZipDirEntry& e = entries[i];
        e.versionMadeBy = 20;
        e.versionNeeded = 20;
        e.time = stamp;
        e.crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(contents[i].data()), uInt(contents[i].size())));
        e.size = e.compressedSize = uint32_t(contents[i].size());
        // The name points at a literal, so these entries must not go to ZipBuffer_FreeDirEntry as
        // the ones read back do.
        e.name = const_cast<char*>(names[i]);
        e.nameLength = uint16_t(std::strlen(names[i]));
        // The directory needs the position where the local header begins, so it is noted before
        // writing the header moves it.
        e.offset = b->position;
        ASSERT_EQ(ZipBuffer_WriteDirEntry(&e, b, true), 0);
        const uint32_t dataAt = b->position;
        b->WriteBytes(contents[i].data(), 1, int32_t(contents[i].size()));
        uint32_t crc = 0;
        int32_t error = 0;
        // Checks the buffer's own checksum over the bytes just written against the one zlib
        // computed from the source text.
        ASSERT_TRUE(ZipBuffer_RangeCrc(b, dataAt, e.size, &crc, &error));
        EXPECT_EQ(crc, e.crc);
        // Back to the end of the data. The checksum reads from the middle of the buffer, and the
        // next header, or the directory after the last entry, must not overwrite what is already
        // there.
        b->Seek(0, int32_t(b->usedSize));
    }
    const uint32_t directory = b->position;
    ASSERT_EQ(ZipBuffer_WriteCentralDirectory(entries, 2, "note", b), 0);
    // The bytes are copied out only after the last write, when neither the growing buffer's
    // storage nor its used size will change before ReadArchive sees them.
    const std::string bytes(reinterpret_cast<const char*>(b->data), b->usedSize);
    time_t mtime = 0;
    const auto read = ReadArchive(bytes, nullptr, &mtime);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], (std::pair<std::string, std::string>{names[0], contents[0]}));
    EXPECT_EQ(read[1], (std::pair<std::string, std::string>{names[1], contents[1]}));
    EXPECT_EQ(mtime, stamp);

    // And the readers take the records back, field by field.
    b->Seek(0, int32_t(directory));
    // Covers the two directory records and the end record behind them, so the third read below
    // fails on its signature and not for lack of bytes.
    uint64_t remaining = b->usedSize - directory;
    for (int i = 0; i < 2; ++i) {
        ZipDirEntry e;
        int32_t error = 0;
        ASSERT_EQ(ZipBuffer_ReadDirEntry(&e, b, nullptr, &remaining, false, &error), 0);
        EXPECT_STREQ(e.name, names[i]);
        EXPECT_EQ(e.crc, entries[i].crc);
        EXPECT_EQ(e.size, entries[i].size);
        EXPECT_EQ(e.offset, entries[i].offset);
        EXPECT_EQ(e.time, stamp);
        ZipBuffer_FreeDirEntry(&e);
    }
    ZipDirEntry e;
    int32_t error = 0;
    EXPECT_EQ(ZipBuffer_ReadDirEntry(&e, b, nullptr, &remaining, false, &error), -1);  // the end record
    EXPECT_EQ(error, ZIPBUF_ER_NOZIP);
    uint32_t crc = 0;
    // Starting one byte past the used size fails as a seek. Starting two bytes before the end
    // works, but only 2 of the 10 bytes asked for are there, so that call fails as a read.
    EXPECT_FALSE(ZipBuffer_RangeCrc(b, b->usedSize + 1, 4, &crc, &error));
    EXPECT_EQ(error, ZIPBUF_ER_SEEK);
    EXPECT_FALSE(ZipBuffer_RangeCrc(b, b->usedSize - 2, 10, &crc, &error));
    EXPECT_EQ(error, ZIPBUF_ER_READ);
}

}  // namespace
