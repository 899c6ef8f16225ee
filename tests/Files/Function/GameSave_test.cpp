// Saved games: the record's pieces in order, the queued load applied at the
// next frame, the queue's warnings, and saves that are cut or foreign
// leaving the running game as it was.
#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_GlobalState.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Function/Function_GameSave.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Input/Input_State.h"
#include "Files/Input/Input_VirtualKey.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Lifecycle.h"
#include "FuzzSeed.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// With QF_SEED_DIR set, a seed for the save-data fuzz target: the reader's
// byte, then the bytes.
void Seed(char reader, const std::string& bytes) { FuzzSeed_Write("save", reader, bytes); }

// The console lines of the current test. It stands outside the fixture because the sink is a
// lambda without captures and can't reach a member.
std::vector<std::string> s_console;

// Builds a small running game with temporary save and bundle directories of its own, and takes it
// down again after each test. A load that succeeds puts new rooms in place of these, so teardown
// finds the rooms through the room array and not through pointers kept from SetUp.
class GameSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_console.clear();
        Console_SetSink([](unsigned char, const char* text) { s_console.emplace_back(text); });
        // The earlier hook is kept so that TearDown can put it back, even after a test has
        // installed one of its own.
        m_hook = Error_SetHook([](const char*) {});
        // The random suffix keeps test processes that run at the same time out of each other's
        // directories.
        m_root = fs::temp_directory_path() / ("qf-gamesave-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_root / "save");
        fs::create_directories(m_root / "game");
        LoadSave_SetSaveDirectory((m_root / "save").string().c_str());
        LoadSave_SetBundleDirectory((m_root / "game").string().c_str());
        Layer_FreeDetached();  // UI layers an earlier test's rooms left
        Object_FreeAll();
        Object_Add("obj_a");
        Object_LinkAll();
        Debug_ClearQueuedOutput();
        // Room 0 runs with two instances; slot 1 is empty; room 2 is kept.
        RoomArray_SetLength(3);
        m_room = new CRoom();
        RoomArray_Set(0, m_room);
        RoomArray_Set(2, new CRoom());
        Room_SetCurrent(m_room, 0);
        for (int32_t k = 0; k < 2; ++k) {
            // k = 0 gives id 100001 at x = 1, and k = 1 gives id 100002 at x = 2. The tests look
            // the first one up by its id.
            auto* i = new CInstance(float(k + 1), 0.0f, 100001 + k, 0, true);
            // The id map and the room's own list are separate, so a running instance has to be
            // entered in both.
            InstanceMap_Add(i);
            m_room->AddInstance(i);
        }
        // One past the highest id used above, so the next instance would not share an id with
        // these two.
        Room_SetInstanceIdCounter(100003);
        GameState_SetScore(5);
        GameState_SetLives(3);
        GameState_SetHealth(50.5);
        GameState_SetCaptionText(CAPTION_SCORE, "Points: ");
    }
    void TearDown() override
    {
        // The key map is neither part of a room nor of a save, so a mapping left here would reach
        // the next test.
        Input_ResetKeyMap();
        // A test that stopped early can leave a load queued. It is used up here while rooms and
        // objects still exist; the loop ends at the first apply that returns false, whether
        // nothing was queued or the load failed.
        while (GameSave_ApplyPendingLoad(Run_CollectPersistentInstances)) {
        }
        for (int32_t i = 0; i < RoomArray_Length(); ++i)
            if (CRoom* r = RoomArray_Get(i)) {
                Room_SetCurrent(r, i);
                r->DropActiveInstances(false);
                r->DropDeactivatedInstances(false);
            }
        // No room may stay current once the array that holds the rooms is freed.
        Room_SetCurrent(nullptr, -1);
        RoomArray_Free();
        InstanceMap_FreeAll();
        Object_FreeAll();
        Console_SetSink(nullptr);
        Error_SetHook(m_hook);
        LoadSave_SetSaveDirectory(nullptr);
        LoadSave_SetBundleDirectory(nullptr);
        fs::remove_all(m_root);
    }
    // The whole record in a script buffer (its index).
    static int32_t SaveToBuffer()
    {
        // The buffer starts at 64 bytes and grows with the record. Writing begins at position 0,
        // so the position after the save is the record's length. The caller frees the buffer; the
        // index is returned even if the save failed, as EXPECT does not stop the test.
        const int32_t b = Buffer_Create(64, BUFFER_GROW, 1);
        EXPECT_TRUE(GameSave_SaveBuffer(b));
        return b;
    }
    // The first length bytes of buffer b in a fixed buffer of that size.
    static int32_t Cut(int32_t b, uint32_t length)
    {
        // A fixed buffer of just this size makes the reader run out of data at the cut. The copy
        // can be patched without changing b. The length must not pass the bytes b holds; it may be
        // 0, and then nothing is copied.
        const int32_t c = Buffer_Create(static_cast<int32_t>(length), BUFFER_FIXED, 1);
        std::memcpy(Buffer_Get(c)->data, Buffer_Get(b)->data, length);
        return c;
    }
    // Counts whole-line matches, so the text has to include the newline at its end.
    static size_t Count(const char* text)
    {
        size_t n = 0;
        for (const std::string& line : s_console)
            n += line == text;
        return n;
    }
    // Looks for the names as a subsequence of the call log: other calls may lie between them. With
    // a log of A, X, B the list A, B is found, while B, A is not, because the search for A goes on
    // after B.
    static bool InOrder(const std::vector<const char*>& names)
    {
        size_t at = 0;
        for (const char* name : names) {
            while (at < CallLog_Count() && std::strcmp(CallLog_Get(at), name) != 0)
                ++at;
            // Stepping past the match means that a name listed twice needs two entries in the log.
            if (at++ >= CallLog_Count())
                return false;
        }
        return true;
    }
    fs::path m_root;
    // The room made by SetUp. It is the current room only until a load is applied.
    CRoom* m_room = nullptr;
    ErrorHook m_hook = nullptr;
};

TEST_F(GameSaveTest, SaveThenLoadRestoresAtTheNextApply)
{
    // A camera made before the save is there again after the load.
    const int32_t camera = CCameraManager::CreateCamera()->id;
    CallLog_Enable(true);
    GameSave_SaveFile("slot/one.sav");
    EXPECT_TRUE(InOrder({"IO_SaveState"}));
    ASSERT_TRUE(fs::exists(m_root / "save" / "slot" / "one.sav"));
    // The score and the instance's position are moved away from their saved values, 5 and 1, so a
    // load that restored nothing would show.
    GameState_SetScore(99);
    InstanceMap_Find(100001)->i_x = 40.0f;
    GameSave_LoadFile("slot/one.sav");
    EXPECT_EQ(g_Score, 99) << "nothing changes before the frame applies it";
    // Drops the entries made by the save and by queuing the load, so that the next order check
    // sees the apply alone.
    CallLog_Clear();
    ASSERT_TRUE(GameSave_ApplyPendingLoad(Run_CollectPersistentInstances));
    EXPECT_TRUE(InOrder({"Draw_FitScreenToRoom", "IO_LoadState"}));
    ASSERT_NE(CCameraManager::GetCamera(camera), nullptr);
    CallLog_Enable(false);
    EXPECT_FALSE(GameSave_ApplyPendingLoad(Run_CollectPersistentInstances)) << "applied once";

    EXPECT_EQ(g_Score, 5);
    EXPECT_EQ(g_Lives, 3);
    EXPECT_EQ(g_Health, 50.5);
    EXPECT_STREQ(Value_StringText(&g_CaptionScore), "Points: ");
    EXPECT_EQ(g_CurrentRoomIndex, 0);
    ASSERT_NE(g_pCurrentRoom, nullptr);
    EXPECT_NE(g_pCurrentRoom, m_room) << "a new room object";
    EXPECT_EQ(g_pCurrentRoom->active.count, 2);
    EXPECT_EQ(RoomArray_Length(), 3);
    // The unused slot is restored as unused, not as a blank room, so the other rooms keep their
    // indices.
    EXPECT_EQ(RoomArray_Get(1), nullptr);
    EXPECT_NE(RoomArray_Get(2), nullptr);
    ASSERT_NE(InstanceMap_Find(100001), nullptr);
    EXPECT_EQ(InstanceMap_Find(100001)->i_x, 1.0f);
    EXPECT_EQ(Room_InstanceIdCounter(), 100003u);

    // SetUp emptied this queue, so the first two entries come from the save and the load above.
    ASSERT_GE(Debug_QueuedOutputCount(), 2);
    EXPECT_STREQ(Debug_QueuedOutput(0).text, "Save game");
    EXPECT_STREQ(Debug_QueuedOutput(1).text, "Load game");
}

// The queue holds one load, from a file or from a buffer. The live buffer count shows who owns
// what: a file load brings its own buffer, which is freed by the apply, while a script's buffer
// stays with the script.
TEST_F(GameSaveTest, QueueWarningsAndNoBufferLeftBehind)
{
    GameSave_SaveFile("a.sav");
    int32_t highest = 0, capacity = 0;
    const int32_t liveBefore = Buffer_CountLive(&highest, &capacity);
    GameSave_LoadFile("a.sav");
    GameSave_LoadFile("a.sav");
    EXPECT_EQ(Count("WARNING: Load game being ignored due to load game already queued\n"), 1u);
    // The queued file takes one buffer; the ignored second request must not leave another.
    EXPECT_EQ(Buffer_CountLive(&highest, &capacity), liveBefore + 1);
    const int32_t script = SaveToBuffer();
    EXPECT_FALSE(GameSave_QueueLoadBuffer(script)) << "a file load is queued";
    EXPECT_EQ(Count("WARNING: Load game being ignored due to load game already queued\n"), 2u);
    // Two buffers more than at the start are live here, the file's and the script's. Applying the
    // load frees the first.
    EXPECT_TRUE(GameSave_ApplyPendingLoad(Run_CollectPersistentInstances));
    EXPECT_EQ(Buffer_CountLive(&highest, &capacity), liveBefore + 1) << "only the script's buffer is left";
    Buffer_Free(script);

    // Each of the three refused requests prints a line of its own, in call order, and none of them
    // leaves anything queued.
    s_console.clear();
    GameSave_LoadFile(nullptr);
    GameSave_LoadFile("missing.sav");
    EXPECT_FALSE(GameSave_QueueLoadBuffer(12345));
    ASSERT_EQ(s_console.size(), 3u);
    EXPECT_EQ(s_console[0], "WARNING: Game load failed, null filename passed\n");
    EXPECT_EQ(s_console[1], "WARNING: Game load failed, missing.sav not found\n");
    EXPECT_EQ(s_console[2], "WARNING: No buffer available for 12345\n");
    EXPECT_FALSE(GameSave_LoadPending());
}

TEST_F(GameSaveTest, ABufferLoadReadsFromTheFirstByte)
{
    const int32_t b = Buffer_Create(64, BUFFER_GROW, 1);
    Buffer_Get(b)->Seek(0, 100);
    ASSERT_TRUE(GameSave_SaveBuffer(b));  // the record starts at 100
    // The record holds score 5, so a score that is still 1 after the failed apply shows that
    // nothing was restored.
    GameState_SetScore(1);
    ASSERT_TRUE(GameSave_QueueLoadBuffer(b));
    EXPECT_FALSE(GameSave_ApplyPendingLoad(Run_CollectPersistentInstances)) << "the first bytes are no header";
    EXPECT_EQ(g_Score, 1);

    // Saved at 0, the script's position anywhere: the load still reads from 0.
    GameState_SetCaptionText(CAPTION_SCORE, "");
    GameState_SetCaptionText(CAPTION_LIVES, "");
    // This record holds score 1; the 2 set below has to give way to it.
    const int32_t c = SaveToBuffer();
    GameState_SetCaptionText(CAPTION_SCORE, "changed");
    GameState_SetScore(2);
    Buffer_Get(c)->Seek(0, 10);
    ASSERT_TRUE(GameSave_QueueLoadBuffer(c));
    ASSERT_TRUE(GameSave_ApplyPendingLoad(Run_CollectPersistentInstances));
    EXPECT_EQ(g_Score, 1);
    EXPECT_STREQ(Value_StringText(&g_CaptionScore), "");
    EXPECT_STREQ(Value_StringText(&g_CaptionLives), "");
    EXPECT_NE(Buffer_Get(c), nullptr) << "the script keeps its buffer";
    Buffer_Free(b);

    // Deleted before the frame applies it: nothing is read.
    ASSERT_TRUE(GameSave_QueueLoadBuffer(c));
    // A script's buffer is looked up when the load is applied, not copied when it is queued.
    // Freeing it in between makes the apply fail with one console line, and the failed load does
    // not stay in the queue.
    Buffer_Free(c);
    s_console.clear();
    EXPECT_FALSE(GameSave_ApplyPendingLoad(Run_CollectPersistentInstances));
    EXPECT_EQ(s_console.size(), 1u);
    EXPECT_FALSE(GameSave_LoadPending());
}

// Takes one good record and feeds damaged copies of it to the loader: a changed mark, cuts along
// its whole length, and single values overwritten. After each one the running game is compared
// with what it was before. The undamaged record is loaded last, to show that it was the damage
// that made the others fail.
TEST_F(GameSaveTest, CutOrForeignSavesLeaveTheGameAsItWas)
{
    const int32_t whole = SaveToBuffer();
    // The record ends at the position; the buffer behind it may be larger.
    const uint32_t length = Buffer_Get(whole)->position;
    Seed('g', std::string(reinterpret_cast<const char*>(Buffer_Get(whole)->data), length));
    CRoom* const running = g_pCurrentRoom;
    // The pointers are kept to compare identity: a failed load must leave the same objects in
    // place, not equal copies.
    CInstance* const first = InstanceMap_Find(100001);
    // In the game a script error thrown here would end it: a damaged save is
    // a console line, never a report.
    Error_SetHook([](const char* text) { throw std::runtime_error(text); });

    // A wrong mark.
    const int32_t foreign = Cut(whole, length);
    const int32_t mark = 853;
    // The mark is the first four bytes of the record.
    std::memcpy(Buffer_Get(foreign)->data, &mark, 4);
    // The record holds 5, so 7 serves as the sign that its globals were not applied. It stays set
    // through all the damaged loads below.
    GameState_SetScore(7);
    ASSERT_TRUE(GameSave_QueueLoadBuffer(foreign));
    EXPECT_FALSE(GameSave_ApplyPendingLoad(Run_CollectPersistentInstances));
    EXPECT_EQ(g_Score, 7);
    EXPECT_EQ(Count("Game load failed: the saved game's header could not be read\n"), 1u);

    // The input block ends the save: the virtual-key table's mark, count and
    // 128 slots of two s16 and ten s32.
    const uint32_t slotBytes = 2 * 2 + 10 * 4;
    // Counted back from the end: a slot takes 4 + 40 = 44 bytes, so the block is 8 + 128 * 44 =
    // 5640 bytes long.
    const uint32_t inputAt = length - (8 + VIRTUAL_KEY_SLOTS * slotBytes);

    // Cut at every byte up to the input block, at every field of its own and
    // of the first key slot, then at every slot: nothing of the save is
    // applied, not even the header and globals read before the cut.
    s_console.clear();
    std::vector<uint32_t> cuts;
    // The step is 1 byte before the input block, then 2 bytes through its first 8 + 44 = 52 bytes,
    // then 44. Offset 52 is the start of the second slot, so the later cuts fall on slot borders
    // and the last one is 44 bytes short of the end. The full length is left out, because that
    // record would load.
    for (uint32_t at = 0; at < length; at += at < inputAt ? 1 : at < inputAt + 8 + slotBytes ? 2 : slotBytes)
        cuts.push_back(at);
    // Maps key 7 to 9. The mapping must outlast each failed load, so the loader may not reset the
    // keys before it knows that the save is good.
    IO_SetKeyMap(7, 9);
    int failed = 0;
    for (uint32_t at : cuts) {
        const int32_t cut = Cut(whole, at);
        ASSERT_TRUE(GameSave_QueueLoadBuffer(cut));
        // Starts as true, so an apply that throws is not counted among those that returned false.
        bool applied = true;
        EXPECT_NO_THROW(applied = GameSave_ApplyPendingLoad(Run_CollectPersistentInstances)) << at;
        failed += !applied;
        // The loader does not take over a script's buffer, so the test frees it even after a
        // failure.
        Buffer_Free(cut);
        // Stops the test if the room was replaced, since running could then point to a room that
        // no longer exists.
        ASSERT_EQ(g_pCurrentRoom, running) << at;
        EXPECT_EQ(running->active.count, 2) << at;
        EXPECT_EQ(InstanceMap_Find(100001), first) << at;
        EXPECT_EQ(g_Score, 7) << at;
        EXPECT_EQ(IO_MapKey(7), 9) << at;
    }
    EXPECT_EQ(failed, static_cast<int>(cuts.size()));
    EXPECT_EQ(s_console.size(), cuts.size()) << "one line per failed apply";
    // The cuts pass through the whole record, so each of these steps has to be the one that fails
    // at least once.
    for (const char* step : {"header", "global variables", "cameras", "rooms", "input state"})
        EXPECT_GE(Count(("Game load failed: the saved game's " + std::string(step) + " could not be read\n").c_str()),
                  1u)
            << step;
    EXPECT_GE(Count("Game load failed: the saved game's input state could not be read\n"), 1u);

    // Damaged in place: the input block's mark or slot count, a pending room
    // change that names no room, a current room the save does not hold.
    struct Damage {
        const char* what;
        // Counted in bytes from the start of the record; the value replaces the four bytes found
        // there.
        uint32_t offset;
        int32_t value;
        // The part of the save that the console line has to name.
        const char* step;
    } damages[] = {
        {"input mark", inputAt, 853, "input state"},
        {"slot count past the table", inputAt + 4, 129, "input state"},
        {"slot count short", inputAt + 4, 127, "input state"},
        {"pending change to no room", 12, 77, "header"},
        {"pending change of no kind", 12, -5, "header"},
        {"current room past every room", 8, 0x7FFFFFFF, "current room"},
        {"current room negative", 8, -2, "current room"},
        {"current room not saved", 8, 1, "current room"},
    };
    // These records keep their full length, so running out of data can't be what stops them; the
    // values themselves have to be checked. Slot counts 127 and 129 both differ from the table's
    // 128, and room 1 lies within the three slots but is the unused one.
    for (const Damage& d : damages) {
        s_console.clear();
        // Each row damages a new copy, so the damages do not add up.
        const int32_t bad = Cut(whole, length);
        std::memcpy(Buffer_Get(bad)->data + d.offset, &d.value, 4);
        ASSERT_TRUE(GameSave_QueueLoadBuffer(bad));
        bool applied = true;
        EXPECT_NO_THROW(applied = GameSave_ApplyPendingLoad(Run_CollectPersistentInstances)) << d.what;
        EXPECT_FALSE(applied) << d.what;
        Buffer_Free(bad);
        EXPECT_EQ(g_pCurrentRoom, running) << d.what;
        // A room index that is huge or negative has to be refused before the room array is resized
        // to suit it.
        EXPECT_EQ(RoomArray_Length(), 3) << d.what;
        EXPECT_EQ(g_Score, 7) << d.what;
        EXPECT_EQ(IO_MapKey(7), 9) << d.what;
        EXPECT_EQ(Count(("Game load failed: the saved game's " + std::string(d.step) + " could not be read\n").c_str()),
                  1u)
            << d.what;
    }
    // Whole, the save is applied; the key map is not part of it and stays.
    ASSERT_TRUE(GameSave_QueueLoadBuffer(whole));
    // Only now does the score go from 7 back to the saved 5.
    EXPECT_TRUE(GameSave_ApplyPendingLoad(Run_CollectPersistentInstances));
    EXPECT_EQ(IO_MapKey(7), 9);
    EXPECT_EQ(g_Score, 5);
    Buffer_Free(whole);
    Buffer_Free(foreign);
}

}  // namespace

namespace {

// Rooms with settings, views, layers and the four saved element kinds.
TEST_F(GameSaveTest, RoomsRoundTripWithViewsLayersAndElements)
{
    std::vector<std::string> errors;
    // Static, because the hook is a lambda without captures: it can use a static local, but not
    // errors itself.
    static std::vector<std::string>* s_errors;
    s_errors = &errors;
    Error_SetHook([](const char* text) { s_errors->emplace_back(text); });
    MEM_FREE(m_room->caption);
    // Seven characters and the terminating zero fill the 8 bytes.
    m_room->caption = static_cast<char*>(MEM_ALLOC(8));
    std::strcpy(m_room->caption, "Level 1");
    m_room->width = 1024;
    m_room->height = 768;
    m_room->speed = 45;
    m_room->persistent = true;
    m_room->viewsEnabled = true;
    m_room->views[3].visible = true;
    m_room->views[3].x = 12.75f;  // saved truncated
    m_room->views[3].portWidth = 320;
    m_room->views[3].angle = 1.5f;
    m_room->views[3].followedObject = 0;

    // A kept room's instance, out of the id map as kept rooms' are.
    auto* kept = new CInstance(3.0f, 0.0f, 100050, 0, true);
    RoomArray_Get(2)->AddInstance(kept);

    CLayer* instances = m_room->CreateLayer(0, "Instances");
    for (CInstance* i = m_room->active.head; i; i = i->m_pNext)
        m_room->AddInstanceToLayer(instances, i, 0);
    CLayer* art = m_room->CreateLayer(100, "Art", LAYER_KIND_UI);
    art->xOffset = 2.5f;
    art->visible = false;
    art->StoreScriptValue(&art->beginScript, RValue::Real(3));
    auto* background = BackgroundElementPool().Take();
    background->settings = new LayerBackgroundData();
    background->settings->SetSprite(4);
    background->settings->blend = 0xFF00FF00u;
    background->settings->SetImageSpeed(0.5f);
    m_room->AddElementToLayer(art, background, false);
    auto* tilemap = TilemapElementPool().Take();
    tilemap->tileSet = 2;
    tilemap->width = 3;
    tilemap->height = 2;
    tilemap->cells = static_cast<uint32_t*>(MEM_ALLOC(6 * 4));
    // The cells hold 0x10 to 0x15. Different values in a known order let the test find them in the
    // saved bytes below and check the last one after the load.
    for (uint32_t c = 0; c < 6; ++c)
        tilemap->cells[c] = 0x10 + c;
    tilemap->mask = 0x7FFFF;
    tilemap->frame = 2.0f;
    m_room->AddElementToLayer(art, tilemap, false);
    auto* sprite = SpriteElementPool().Take();
    sprite->SetSprite(7);
    sprite->angle = 45.0f;
    sprite->x = -8.0f;
    m_room->AddElementToLayer(art, sprite, false);
    auto* tile = TileElementPool().Take();
    tile->tileVisible = true;
    tile->sprite = 9;
    tile->width = 16;
    tile->left = 32;
    m_room->AddElementToLayer(art, tile, false);
    // Copied now, because the elements belong to the room that the load will replace.
    const int32_t oldIds[] = {background->id, tilemap->id, sprite->id, tile->id};

    const int32_t whole = SaveToBuffer();
    const uint32_t length = Buffer_Get(whole)->position;
    Seed('g', std::string(reinterpret_cast<const char*>(Buffer_Get(whole)->data), length));
    // The hook collects reports, so an empty list means that none of these layers or elements made
    // the save complain.
    EXPECT_TRUE(errors.empty());

    // A save cut inside the tilemap's cells, and one claiming 2^30 cells,
    // fail and leave the running room.
    CRoom* const running = g_pCurrentRoom;
    const std::string bytes(reinterpret_cast<const char*>(Buffer_Get(whole)->data), length);
    uint32_t cellsAt = 0;
    // Finds the cells by their first two values, 0x10 and 0x11, since what comes before them
    // varies in length. They may start at any byte, so the values are copied out and not read in
    // place. The bound keeps the 8-byte read inside the record, and 0 can mean "not found" because
    // the record's mark is there.
    for (uint32_t at = 0; at + 8 <= length && !cellsAt; ++at) {
        uint32_t two[2];
        std::memcpy(two, bytes.data() + at, 8);
        if (two[0] == 0x10 && two[1] == 0x11)
            cellsAt = at;
    }
    ASSERT_NE(cellsAt, 0u);
    for (int claim = 0; claim < 2; ++claim) {
        // The first pass keeps two of the six cells, 8 of 24 bytes. The second keeps the whole
        // record and changes only its size fields.
        const int32_t bad = claim ? Cut(whole, length) : Cut(whole, cellsAt + 8);
        if (claim) {
            const int32_t huge = 1 << 15;  // 2^15 x 2^15 cells
            // The tilemap's two dimensions lie 12 and 8 bytes before its cells. At four bytes a
            // cell, 2^30 cells need 2^32 bytes, which wraps to 0 in 32 bits, so a size worked out
            // that way would look small enough.
            std::memcpy(Buffer_Get(bad)->data + cellsAt - 12, &huge, 4);
            std::memcpy(Buffer_Get(bad)->data + cellsAt - 8, &huge, 4);
        }
        Seed('g', std::string(reinterpret_cast<const char*>(Buffer_Get(bad)->data), claim ? length : cellsAt + 8));
        ASSERT_TRUE(GameSave_QueueLoadBuffer(bad));
        EXPECT_FALSE(GameSave_ApplyPendingLoad(Run_CollectPersistentInstances)) << claim;
        Buffer_Free(bad);
        EXPECT_EQ(g_pCurrentRoom, running);
        // Both layers are still there, so the failed load did not begin to take the running room
        // apart.
        EXPECT_EQ(running->layerCount, 2);
    }

    ASSERT_TRUE(GameSave_QueueLoadBuffer(whole));
    ASSERT_TRUE(GameSave_ApplyPendingLoad(Run_CollectPersistentInstances));
    Buffer_Free(whole);
    CRoom* room = g_pCurrentRoom;
    ASSERT_NE(room, nullptr);
    // From here on running serves only as an address to compare with; the load has replaced the
    // room behind it.
    ASSERT_NE(room, running);
    EXPECT_STREQ(room->caption, "Level 1");
    EXPECT_EQ(room->width, 1024);
    EXPECT_EQ(room->height, 768);
    EXPECT_EQ(room->speed, 45);
    EXPECT_TRUE(room->persistent);
    EXPECT_TRUE(room->viewsEnabled);
    EXPECT_TRUE(room->views[3].visible);
    EXPECT_EQ(room->views[3].x, 12.0f);
    EXPECT_EQ(room->views[3].portWidth, 320);
    EXPECT_EQ(room->views[3].angle, 1.5f);
    EXPECT_EQ(room->views[3].followedObject, 0);
    EXPECT_FALSE(room->views[2].visible);

    // The loaded room holds the UI layer once: its saved copy, a room layer.
    // The running room's own went with that room.
    ASSERT_EQ(room->layerCount, 2);
    CLayer* layer = nullptr;
    for (CLayer* l = room->firstLayer; l; l = l->next) {
        EXPECT_TRUE(l->IsRoomLayer()) << l->name;
        if (std::strcmp(l->name, "Art") == 0)
            layer = l;
    }
    EXPECT_EQ(Layer_FirstDetached(), nullptr);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->kind, LAYER_KIND_ROOM) << "a UI layer reads back as a room layer";
    EXPECT_EQ(layer->xOffset, 2.5f);
    EXPECT_FALSE(layer->visible);
    EXPECT_EQ(Value_ToInt32(&layer->beginScript), 3);
    // The test never set an effect on this layer; it reads back as the whole number -1.
    EXPECT_EQ(layer->effect.Kind(), uint32_t(VALUE_INT32));
    EXPECT_EQ(Value_ToInt32(&layer->effect), -1);
    EXPECT_NE(Layer_ScriptRunner(), nullptr) << "a begin script makes the runner";
    std::vector<int32_t> kinds, ids;
    for (CLayerElement* e = layer->elements.first; e; e = e->next) {
        kinds.push_back(e->Kind());
        ids.push_back(e->id);
        EXPECT_TRUE(e->started) << e->Kind();
        // The room has to find the element under its new id, not only hold it in the layer's list.
        EXPECT_EQ(room->GetElementById(e->id), e);
    }
    // The order within the layer is not tested. Sorting makes the comparison independent of it,
    // and the expected kinds are therefore listed in ascending order of their values.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<int32_t>{LAYER_ELEMENT_BACKGROUND, LAYER_ELEMENT_SPRITE, LAYER_ELEMENT_TILEMAP,
                                           LAYER_ELEMENT_TILE}));
    for (int32_t id : ids)
        EXPECT_EQ(std::count(std::begin(oldIds), std::end(oldIds), id), 0) << "fresh element ids";
    std::sort(ids.begin(), ids.end());
    // With the ids sorted, equal ones would be neighbors; std::unique returns the end only if
    // there are none.
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    for (CLayerElement* e = layer->elements.first; e; e = e->next) {
        // The kind decides which class the cast may use. The list compared above holds one element
        // of each kind, so each case is reached once.
        switch (e->Kind()) {
        case LAYER_ELEMENT_BACKGROUND: {
            const LayerBackgroundData* s = static_cast<CLayerBackgroundElement*>(e)->settings;
            // The checks below read through this pointer, so a null one has to end the test here.
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->Sprite(), 4);
            EXPECT_EQ(s->blend, 0xFF00FF00u);
            EXPECT_EQ(s->ImageSpeed(), 0.5f);
            break;
        }
        case LAYER_ELEMENT_TILEMAP: {
            auto* t = static_cast<CLayerTilemapElement*>(e);
            EXPECT_EQ(t->tileSet, 2);
            // Only six cells make index 5 valid, so another size stops the test. The last cell is
            // 0x10 + 5 = 0x15.
            ASSERT_EQ(t->width * t->height, 6);
            EXPECT_EQ(t->cells[5], 0x15u);
            EXPECT_EQ(t->mask, 0x7FFFFu);
            EXPECT_EQ(t->frame, 2.0f);
            break;
        }
        case LAYER_ELEMENT_SPRITE:
            EXPECT_EQ(static_cast<CLayerSpriteElement*>(e)->Sprite(), 7);
            EXPECT_EQ(static_cast<CLayerSpriteElement*>(e)->angle, 45.0f);
            EXPECT_EQ(static_cast<CLayerSpriteElement*>(e)->x, -8.0f);
            break;
        case LAYER_ELEMENT_TILE:
            EXPECT_TRUE(static_cast<CLayerTileElement*>(e)->tileVisible);
            EXPECT_EQ(static_cast<CLayerTileElement*>(e)->width, 16);
            EXPECT_EQ(static_cast<CLayerTileElement*>(e)->left, 32);
            break;
        default: ADD_FAILURE() << e->Kind();
        }
    }
    // The instance-only layer came back empty; its instances are placed again.
    CLayer* placed = room->GetLayerByName("Instances");
    ASSERT_NE(placed, nullptr);
    // One element for each of the two running instances.
    EXPECT_EQ(placed->elements.count, 2);
    for (CInstance* i = room->active.head; i; i = i->m_pNext) {
        EXPECT_EQ(room->GetLayerIdOfInstance(i->i_id), placed->id);
        // The id map has to lead to the instance in the loaded room, not to the one it replaced.
        EXPECT_EQ(InstanceMap_Find(i->i_id), i);
    }
    // Only the current room's instances are placed: the kept room's wait,
    // out of the id map and off its layers, until that room runs again.
    CRoom* keptRoom = RoomArray_Get(2);
    ASSERT_NE(keptRoom, nullptr);
    ASSERT_EQ(keptRoom->active.count, 1);
    EXPECT_EQ(keptRoom->active.head->i_id, 100050);
    EXPECT_EQ(InstanceMap_Find(100050), nullptr);
    EXPECT_FALSE(keptRoom->active.head->m_Instflags & INSTANCE_FLAG_ON_LAYER);

    // A physics room reports, and is written all the same.
    room->physicsWorld = reinterpret_cast<CPhysicsWorld*>(room);
    // SaveToBuffer itself expects the save to succeed, which covers the second half of the claim;
    // the collected reports cover the first.
    const int32_t again = SaveToBuffer();
    // The pointer never led to a physics world, so it has to be gone before TearDown frees the
    // room.
    room->physicsWorld = nullptr;
    EXPECT_NE(std::find(errors.begin(), errors.end(), "ERROR: game_save unavailable for rooms using physics"),
              errors.end());
    Buffer_Free(again);
}

}  // namespace
