// Asynchronous buffer saves and loads and their groups, run the way the
// async pass runs them: work, completion (event 72), removal.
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

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

// The console sink is a lambda without captures, so the text it gathers has to live outside the
// fixture. SetUp empties it before each test.
std::string g_console;

// What Run read from the event's map. A field still at -2 means no request had the wanted id; -3
// means the map lacked that key.
struct Event {
    double id = -2, status = -2, error = -2;
    int32_t kind = 0;
};

// Gives each test an empty request list, an empty buffer table and its own save and game
// directories. A test calls a built-in by name, passes the returned id to Run, then looks at the
// event, the files or the buffer.
class BufferAsync : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        // The function table outlives a test, so the built-ins are registered once per process.
        if (Index("buffer_create") < 0)
            Buffer_RegisterFunctions();
        Buffer_AsyncReset();
        // Requests go before buffers: dropping a pending load lowers the refCount of its buffer,
        // so that buffer must still exist. TearDown keeps the same order.
        HTTP_FreeAll();
        Buffer_FreeAll();
        g_console.clear();
        Console_SetSink([](unsigned char, const char* t) { g_console += t; });
        // The random suffix keeps test processes running side by side out of each other's files.
        m_root = fs::temp_directory_path() / ("qf-bufasync-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_root / "save");
        fs::create_directories(m_root / "game");
        LoadSave_SetSaveDirectory((m_root / "save").string().c_str());
        LoadSave_SetBundleDirectory((m_root / "game").string().c_str());
    }
    void TearDown() override
    {
        Buffer_AsyncReset();
        HTTP_FreeAll();
        Buffer_FreeAll();
        Console_SetSink(nullptr);
        LoadSave_SetBundleDirectory(nullptr);
        fs::remove_all(m_root);
        BuiltinTest::TearDown();
    }
    // One async pass over the request: work, completion, removal.
    static Event Run(int32_t id)
    {
        Event ev;
        // The request is found by walking the linked list, so several may be pending and a test
        // can finish just one.
        HTTP_REQ_CONTEXT* r = HTTP_FirstRequest();
        while (r && r->id != id)
            r = r->next;
        if (!r)
            return ev;
        // The file work is done here on the calling thread. process comes after it, once the state
        // says finished.
        r->perFrame(r);
        EXPECT_EQ(r->state, HTTP_STATE_FINISHED);
        int32_t map = -1;
        // process returns the event number and hands back the index of a map through the last
        // argument. That map is destroyed below, once its values are copied into ev.
        ev.kind = r->process(r, r->userData, &map);
        CDS_Map* m = GetDsMap(map);
        // The first letter picks the field: 'i' for id, 's' for status, anything else for error.
        for (const char* key : {"id", "status", "error"}) {
            RValue k = Str(key);
            const MapEntry* e = m->Find(k);
            k.FreeValue();
            (key[0] == 'i' ? ev.id : key[0] == 's' ? ev.status : ev.error) = e ? e->value.real : -3;
        }
        DestroyDsMap(map, true);
        // As the pass removes a delivered request.
        HTTP_Unlink(r);
        // The request is already off the list, so a walk can't reach it while its data, and then
        // the request itself, is released.
        r->cleanUp(r);
        delete r;
        return ev;
    }
    // An empty string still makes a buffer of one byte, which a load can then grow.
    static int32_t NewBuffer(const std::string& bytes)
    {
        const int32_t b = Buffer_Create(int32_t(bytes.size() ? bytes.size() : 1), BUFFER_GROW, 1);
        Buffer_WriteArray(b, reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
        return b;
    }
    static RValue B(int32_t index) { return RValue::Ref(BUFFER_REF_TAG, index); }
    static RValue R(double d) { return RValue::Real(d); }
    // "<missing>" tells an absent file from an empty one, which gives "".
    std::string ReadSave(const fs::path& rel) const
    {
        std::ifstream in(m_root / "save" / rel, std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
    }
    void Write(const fs::path& path, const std::string& bytes) const
    {
        fs::create_directories(path.parent_path());
        // The stream is a temporary, closed at the end of this statement, so the bytes are on file
        // before a load starts.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Takes the used bytes only. The load tests compare a prefix of them, so a tail beyond the
    // loaded text doesn't matter.
    static std::string Bytes(int32_t b)
    {
        IBuffer* buffer = Buffer_Get(b);
        return std::string(reinterpret_cast<const char*>(buffer->data), buffer->usedSize);
    }
    fs::path m_root;
};

TEST_F(BufferAsync, UngroupedSaveGoesToDefaultAndLoadTriesItFirst)
{
    const int32_t b = NewBuffer("hello");
    // Offset 1 with size -1 saves from the second byte to the end of the used bytes, so "hello"
    // becomes "ello".
    const int32_t id = int32_t(CallReal("buffer_save_async", {B(b), Str("a.sav"), R(1), R(-1)}));
    ASSERT_GE(id, 0);
    const Event ev = Run(id);
    EXPECT_EQ(ev.kind, 72);
    EXPECT_EQ(ev.id, id);
    EXPECT_EQ(ev.status, 1);
    EXPECT_EQ(ev.error, 0);
    EXPECT_EQ(ReadSave("default/a.sav"), "ello");

    // default/a.sav wins over a.sav; without it a.sav is read.
    Write(m_root / "save" / "a.sav", "plain");
    const int32_t into = NewBuffer("");
    EXPECT_EQ(Run(int32_t(CallReal("buffer_load_async", {B(into), Str("a.sav"), R(0), R(-1)}))).status, 1);
    EXPECT_EQ(Bytes(into).substr(0, 4), "ello");
    fs::remove(m_root / "save" / "default" / "a.sav");
    EXPECT_EQ(Run(int32_t(CallReal("buffer_load_async", {B(into), Str("a.sav"), R(0), R(-1)}))).status, 1);
    EXPECT_EQ(Bytes(into).substr(0, 5), "plain");
    // With neither file present the call still makes a request; the failure shows as status 0 in
    // the event, and nothing is reported as an error.
    EXPECT_EQ(Run(int32_t(CallReal("buffer_load_async", {B(into), Str("none.sav"), R(0), R(-1)}))).status, 0);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(BufferAsync, GroupedSavesCopyAtTheCall)
{
    const int32_t b = NewBuffer("first");
    Call("buffer_async_group_begin", {Str("slot1")}).FreeValue();
    EXPECT_TRUE(Buffer_AsyncGroupActive());
    // Inside a group a save returns -1 even when accepted, because only the end of the group makes
    // a request with an id.
    EXPECT_EQ(CallReal("buffer_save_async", {B(b), Str("x.sav"), R(0), R(-1)}), -1);
    // Size 2 cuts "first" to "fi".
    EXPECT_EQ(CallReal("buffer_save_async", {B(b), Str("y.sav"), R(0), R(2)}), -1);
    // Changed after the saves were called but before the files are written. Both files must still
    // begin with a small 'f'.
    Buffer_Get(b)->data[0] = 'F';
    const int32_t id = int32_t(CallReal("buffer_async_group_end", {}));
    EXPECT_FALSE(Buffer_AsyncGroupActive());
    // One request writes both files of the group, into a directory named after it.
    EXPECT_EQ(Run(id).status, 1);
    EXPECT_EQ(ReadSave("slot1/x.sav"), "first");
    EXPECT_EQ(ReadSave("slot1/y.sav"), "fi");
}

TEST_F(BufferAsync, GroupErrors)
{
    const int32_t b = NewBuffer("data");
    Call("buffer_async_group_begin", {Str("bad name")}).FreeValue();
    Call("buffer_async_group_begin", {Str("bad/name")}).FreeValue();
    EXPECT_FALSE(Buffer_AsyncGroupActive());
    // Neither begin opened a group, so this end has nothing to close and gives the third report.
    Call("buffer_async_group_end", {}).FreeValue();

    Call("buffer_async_group_begin", {Str("g")}).FreeValue();
    // An end without content fails but leaves the group open, which is why the next begin is
    // refused too.
    EXPECT_EQ(CallReal("buffer_async_group_end", {}), -1);
    EXPECT_TRUE(Buffer_AsyncGroupActive());
    Call("buffer_async_group_begin", {Str("h")}).FreeValue();
    // The first entry makes this a group of loads, so the save that follows is turned away.
    CallReal("buffer_load_async", {B(b), Str("l.sav"), R(0), R(-1)});
    EXPECT_EQ(CallReal("buffer_save_async", {B(b), Str("s.sav"), R(0), R(-1)}), -1);
    // Drops the open group, so the direct call below is judged as an ungrouped save.
    Buffer_AsyncReset();
    EXPECT_EQ(Buffer_SaveAsync(20, "s.sav", 0, -1, nullptr, nullptr, nullptr, true, nullptr), -1);
    // One message for each refused call, in call order. Comparing the whole list also shows that
    // the accepted calls reported nothing.
    const std::vector<std::string> expected = {
        "Group name should not contain whitespace or slash characters.",
        "Group name should not contain whitespace or slash characters.",
        "no matching buffer_group_begin",
        "no content in group to save",
        "only one buffer group at a time",
        "mixing async save and loads in the same group",
        "Illegal Buffer Index 20",
    };
    EXPECT_EQ(Reports(), expected);
}

TEST_F(BufferAsync, LoadsHoldTheirBufferUntilTheEvent)
{
    Write(m_root / "save" / "g" / "one.sav", "11");
    Write(m_root / "save" / "two.sav", "22");
    const int32_t b = NewBuffer("");
    const int32_t id = int32_t(CallReal("buffer_load_async", {B(b), Str("two.sav"), R(0), R(-1)}));
    // A result above zero means the buffer is still held and was not deleted.
    EXPECT_GT(Buffer_DeleteIfUnused(b), 0);
    Run(id);
    EXPECT_EQ(Buffer_Get(b)->refCount, 0);

    // A group loads in reverse call order, each at its offset.
    Call("buffer_async_group_begin", {Str("g")}).FreeValue();
    CallReal("buffer_load_async", {B(b), Str("one.sav"), R(0), R(-1)});
    // "11" lands at 0 and "22" at 2. two.sav isn't in the group's directory, so it comes from the
    // save root.
    CallReal("buffer_load_async", {B(b), Str("two.sav"), R(2), R(-1)});
    // Each entry holds the buffer once, even when both load into the same one.
    EXPECT_EQ(Buffer_Get(b)->refCount, 2);
    EXPECT_EQ(Run(int32_t(CallReal("buffer_async_group_end", {}))).status, 1);
    EXPECT_EQ(Bytes(b).substr(0, 4), "1122");

    // A load dropped undelivered (shutdown) lets go of its buffer too.
    const int32_t c = NewBuffer("");
    CallReal("buffer_load_async", {B(c), Str("two.sav"), R(0), R(-1)});
    HTTP_FreeAll();
    EXPECT_EQ(Buffer_Get(c)->refCount, 0);
    EXPECT_EQ(Buffer_DeleteIfUnused(b), 0);
}

TEST_F(BufferAsync, BundleLoadsAreFineAloneButNotMixedInAGroup)
{
    Write(m_root / "game" / "level.dat", "LV");
    Write(m_root / "save" / "mix" / "mine.sav", "MY");
    const int32_t b = NewBuffer("");
    // level.dat exists only in the game directory, so this load has to fall back to the bundle.
    EXPECT_EQ(Run(int32_t(CallReal("buffer_load_async", {B(b), Str("level.dat"), R(0), R(-1)}))).status, 1);
    EXPECT_EQ(Bytes(b).substr(0, 2), "LV");

    Call("buffer_async_group_begin", {Str("mix")}).FreeValue();
    CallReal("buffer_load_async", {B(b), Str("mine.sav"), R(0), R(-1)});
    CallReal("buffer_load_async", {B(b), Str("level.dat"), R(0), R(-1)});
    const int32_t before = HTTP_RequestCount();
    // The mix is noticed when the group ends, not at the load calls. No request is queued, and the
    // group is closed, unlike after an end without content.
    EXPECT_EQ(CallReal("buffer_async_group_end", {}), -1);
    EXPECT_EQ(HTTP_RequestCount(), before);
    EXPECT_FALSE(Buffer_AsyncGroupActive());
    ASSERT_FALSE(Reports().empty());
    EXPECT_EQ(Reports().back(), "Do not mix buffer loads from bundle and savedata in one group.");
    EXPECT_NE(g_console.find("LOAD: numFiles 2, numBundleFiles 1\n"), std::string::npos);
    // The refused entries let go of the buffer.
    EXPECT_EQ(Buffer_DeleteIfUnused(b), 0);
}

TEST_F(BufferAsync, FailedWriteGivesStatusZero)
{
    // A directory already has the target's name, so opening the file for writing must fail.
    fs::create_directories(m_root / "save" / "default" / "taken.sav");
    const int32_t b = NewBuffer("x");
    EXPECT_EQ(Run(int32_t(CallReal("buffer_save_async", {B(b), Str("taken.sav"), R(0), R(-1)}))).status, 0);
}

TEST_F(BufferAsync, GroupOptions)
{
    struct Case {
        const char* name;
        RValue value;
        double result;
    };
    const std::string outside = (m_root / "elsewhere").string();
    const std::string inside = (m_root / "save" / "tmp").string();
    // A result of 1 means the option was taken. The last three try temprloc with the root, a path
    // beside the save directory and one inside it; all give 0.
    Case cases[] = {
        {"subtitle", Str("s"), 1},          {"ps4_titleid", Str(""), 1}, {"showdialog", R(1), 1},
        {"accountindex", R(3), 0},          {"ps5_nospace_dialog", R(1), 0}, {"nonsense", R(1), 0},
        {"temprloc", Str("/"), 0},          {"temprloc", Str(outside.c_str()), 0},
        {"temprloc", Str(inside.c_str()), 0},
    };
    for (Case& c : cases)
        EXPECT_EQ(CallReal("buffer_async_group_option", {Str(c.name), c.value}), c.result) << c.name;
    EXPECT_NE(g_console.find("unknown option nonsense passed to F_BUFFER_Async_Group_Option\n"), std::string::npos);
    // A refused temprloc must leave no prefix behind. Had "/" been added, this path would match.
    EXPECT_FALSE(FileAllowList_MatchPrefix(FILE_ALLOW_SAVE, "/etc/passwd"));
    EXPECT_FALSE(FileAllowList_MatchPrefix(FILE_ALLOW_SAVE, (outside + "/f").c_str()));
    EXPECT_NE(g_console.find("temprloc \"/\" ignored"), std::string::npos);
    // The allow list is shared by the whole process, so it is emptied for the tests that follow.
    FileAllowList_Clear();
}

}  // namespace
