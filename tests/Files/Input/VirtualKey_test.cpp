/*
 * Drives the table of on-screen keys: rectangles in GUI units that turn pointer contacts into key
 * and mouse button edges, can be drawn, and go into a saved game. The input tests add slots, then
 * run one update at a time through a helper that writes the contacts into the pointer snapshot and
 * lets the update change the input state. What is held carries over from one such frame to the
 * next, so the order of the calls is part of each check. The table, the snapshot and the input
 * state are globals, which the fixtures set up and clear around each test. The drawing tests run
 * on a null device and read back its counters and last vertices.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../Graphics/DeviceFixture.h"
#include "FuzzSeed.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Input/Input_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Input/Input_VirtualKey.h"

namespace {

class VirtualKeyTest : public testing::Test {
protected:
    void SetUp() override
    {
        VirtualKey_CreateSlots();
        Graphics_ResetGuiSize();
        std::memset(&g_IOPointerSnapshot, 0, sizeof g_IOPointerSnapshot);
        IO_ClearKeyboardState();
        IO_ClearMouseDevice(0);
    }
    void TearDown() override
    {
        VirtualKey_FreeSlots();
        IO_ClearKeyboardState();
        IO_ClearMouseDevice(0);
    }
    // Takes the first free slot, so in a fresh table the calls return 0, 1, 2 and so on, and
    // several tests rely on those numbers. The table must still have a free slot.
    static int32_t Add(int32_t x, int32_t y, int32_t w, int32_t h, int32_t key)
    {
        VirtualKey* slot = VirtualKey_FindFree();
        VirtualKey_Fill(slot, x, y, w, h, key);
        return slot->index;
    }
    // One frame: the frame's edges cleared, contacts at the points.
    static void Frame(std::vector<std::pair<int32_t, int32_t>> contacts)
    {
        // Just the edges are wiped. The held tables must stay, since a second frame on the same
        // key has to read as down without pressed.
        std::memset(g_IOInput.keyPressed, 0, sizeof g_IOInput.keyPressed);
        std::memset(g_IOInput.keyReleased, 0, sizeof g_IOInput.keyReleased);
        std::memset(g_IOInput.buttonPressed, 0, sizeof g_IOInput.buttonPressed);
        std::memset(g_IOInput.buttonReleased, 0, sizeof g_IOInput.buttonReleased);
        std::memset(&g_IOPointerSnapshot, 0, sizeof g_IOPointerSnapshot);
        for (size_t i = 0; i < contacts.size(); ++i)
            Input_SetSnapshotRecord(i, PointerRecord{IO_POINTER_MOVED, contacts[i].first, contacts[i].second, 0, 1});
        VirtualKey_Update();
    }
    struct KeyState {
        bool down, pressed, released;
        // Lets a test compare all three bits at once, so a stray edge fails it as well as a
        // missing one.
        bool operator==(const KeyState&) const = default;
    };
    static KeyState Key(int32_t k)
    {
        return {g_IOInput.keyDown[k] != 0, g_IOInput.keyPressed[k] != 0, g_IOInput.keyReleased[k] != 0};
    }
};

TEST_F(VirtualKeyTest, ContactsDriveKeysThatNeedNotBeShown)
{
    // The rectangle runs from 10 up to but not including 30 on both axes: 10 + 20 = 30. The shown
    // flag is not set, yet the key works.
    Add(10, 10, 20, 20, 65);
    Frame({{15, 15}});
    EXPECT_EQ(Key(65), (KeyState{true, true, false}));
    // The contact is taken.
    EXPECT_EQ(g_IOPointerSnapshot.records[0].state, 0);
    Frame({{16, 16}});
    EXPECT_EQ(Key(65), (KeyState{true, false, false}));
    // Slid off: one released frame, then nothing is written.
    Frame({{40, 40}});
    EXPECT_EQ(Key(65), (KeyState{false, false, true}));
    // The slot has already given its release, so it must not clear the key again while the contact
    // is elsewhere.
    Input_SetKeyDown(65, 1);  // the physical key
    Frame({{40, 40}});
    EXPECT_EQ(Key(65), (KeyState{true, false, false}));
    // Back on: pressed again. The right and bottom edges are outside.
    Frame({{29, 29}});
    // The physical key still holds 65 down here, so the press comes from the contact entering the
    // rectangle and not from the key having been up.
    EXPECT_TRUE(Key(65).pressed);
    Frame({{30, 15}});
    EXPECT_TRUE(Key(65).released);
}

TEST_F(VirtualKeyTest, OverlappingKeysAndSlotsPastThirtyTwo)
{
    // The two squares share 25 to 49 on both axes, so the contact at (30, 30) must press both.
    // Taking a contact for one key must not hide it from the next.
    Add(0, 0, 50, 50, 65);
    Add(25, 25, 50, 50, 66);
    // Fillers for slots 2 to 39, far from the contacts, push the next key to index 40, which a
    // single 32-bit mask could not hold.
    for (int32_t i = 2; i < 40; ++i)
        Add(1000, 1000, 1, 1, 67);
    ASSERT_EQ(Add(200, 200, 10, 10, 68), 40);
    Frame({{30, 30}, {205, 205}});
    EXPECT_TRUE(Key(65).pressed);
    EXPECT_TRUE(Key(66).pressed);
    EXPECT_TRUE(Key(68).pressed);
    EXPECT_TRUE(VirtualKey_WasOver(40));
    Frame({});
    EXPECT_TRUE(Key(68).released);
}

TEST_F(VirtualKeyTest, ButtonFormAndCodesOutsideTheTables)
{
    const int32_t button = Add(0, 0, 10, 10, 0);
    // With key 0 and a button number set, the slot drives a mouse button through the same course:
    // pressed, then down, then released.
    VirtualKey_Slot(button)->button = 2;
    Frame({{5, 5}});
    EXPECT_TRUE(IO_MouseButtonPressed(2, 0));
    Frame({{5, 5}});
    EXPECT_TRUE(IO_MouseButtonDown(2, 0));
    Frame({});
    EXPECT_TRUE(IO_MouseButtonReleased(2, 0));

    // Key 300 and button 9 write nothing (the sanitizer build watches the
    // tables' ends).
    const InputState before = g_IOInput;
    VirtualKey_Slot(button)->button = 9;
    Add(0, 0, 10, 10, 300);
    Add(0, 0, 10, 10, -4);
    // All three rectangles cover (5, 5), so this frame and the next try a press and a release for
    // button 9, key 300 and key -4.
    Frame({{5, 5}});
    Frame({});
    EXPECT_EQ(std::memcmp(g_IOInput.keyDown, before.keyDown, sizeof before.keyDown), 0);
    EXPECT_EQ(std::memcmp(g_IOInput.buttonDown, before.buttonDown, sizeof before.buttonDown), 0);
}

TEST_F(VirtualKeyTest, ContactsGoThroughTheGuiTransform)
{
    Add(10, 10, 10, 10, 65);
    // Window pixels at twice the GUI units.
    Graphics_SetGuiInverse({{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
    // Window (15, 15) becomes (7.5, 7.5), short of the left edge at 10. Without the transform it
    // would hit.
    Frame({{15, 15}});
    EXPECT_FALSE(Key(65).down);
    // Window (30, 30) becomes (15, 15), inside 10 to 20, though the raw point lies outside.
    Frame({{30, 30}});
    EXPECT_TRUE(Key(65).pressed);
}

TEST_F(VirtualKeyTest, DeleteAllAtRoomEnd)
{
    Add(0, 0, 10, 10, 65);
    Add(0, 0, 10, 10, 66);
    VirtualKey_DeleteAll();
    // The table itself outlives the deletion: slots can be taken again at once, starting from
    // index 0.
    EXPECT_NE(VirtualKey_FindFree(), nullptr);
    EXPECT_EQ(VirtualKey_FindFree()->index, 0);
    Frame({{5, 5}});
    EXPECT_FALSE(Key(65).down);
}

TEST_F(VirtualKeyTest, SavedGameBlock)
{
    const int32_t shown = Add(1, 2, 3, 4, 65);
    VirtualKey_Slot(shown)->flags |= VIRTUAL_KEY_SHOWN;
    const int32_t hidden = Add(5, 6, 7, 8, 0);
    VirtualKey_Slot(hidden)->button = 3;
    IBuffer buffer(64, BUFFER_GROW, 1);
    VirtualKey_SaveState(&buffer);
    // Two 32-bit words, then 44 bytes a slot: two 16-bit and ten 32-bit fields. Free slots are
    // written too, so the size does not depend on use.
    EXPECT_EQ(buffer.position, 8 + VIRTUAL_KEY_SLOTS * 44);
    FuzzSeed_Write("virtualkeys", 'v', buffer.data, size_t(buffer.position));

    VirtualKey_DeleteAll();
    buffer.Seek(0, 0);
    ASSERT_TRUE(VirtualKey_LoadState(&buffer, true));
    const VirtualKey& a = *VirtualKey_Slot(0);
    const VirtualKey& b = *VirtualKey_Slot(1);
    EXPECT_EQ(a.flags, VIRTUAL_KEY_IN_USE | VIRTUAL_KEY_SHOWN);
    EXPECT_EQ(a.index, 0);
    EXPECT_EQ(a.right, 4);
    EXPECT_EQ(a.bottom, 6);
    EXPECT_EQ(a.key, 65);
    EXPECT_EQ(b.flags, VIRTUAL_KEY_IN_USE);
    EXPECT_EQ(b.button, 3);
    EXPECT_EQ(VirtualKey_FindFree()->index, 2);

    // A foreign mark or a count other than 128 changes nothing.
    const int32_t bad[][2] = {{0, 853}, {4, 129}, {4, 127}, {4, -1}};
    // Each pair is a byte offset and the wrong value to put there: offset 0 is the mark, offset 4
    // the count.
    for (const auto& b2 : bad) {
        VirtualKey_DeleteAll();
        std::memcpy(buffer.data + b2[0], &b2[1], 4);
        buffer.Seek(0, 0);
        EXPECT_FALSE(VirtualKey_LoadState(&buffer, true)) << b2[0] << " " << b2[1];
        EXPECT_EQ(VirtualKey_Slot(0)->flags, 0);
        // Offset / 4 picks the right value to put back, 854 or 128, so the next case has just one
        // wrong field.
        const int32_t good[2] = {854, 128};
        std::memcpy(buffer.data + b2[0], &good[b2[0] / 4], 4);
    }
    // Cut short: refused, nothing changed.
    IBuffer cut(100, BUFFER_GROW, 1);
    // 100 bytes hold the 8-byte head, two whole slots and 4 bytes of a third. A loader that filled
    // slots while reading would leave slot 0 in use.
    std::memcpy(cut.data, buffer.data, 100);
    EXPECT_FALSE(VirtualKey_LoadState(&cut, true));
    EXPECT_EQ(VirtualKey_Slot(0)->flags, 0);
}

// The input state's block of a saved game is the table's alone, byte for
// byte as laid out here; the key map is not in it and outlives a load.
TEST_F(VirtualKeyTest, TheInputStateSavesTheTableBlockAlone)
{
    const int32_t shown = Add(10, 20, 30, 40, 65);
    VirtualKey_Slot(shown)->flags |= VIRTUAL_KEY_SHOWN;
    const int32_t button = Add(-5, 6, 7, 8, 0);
    VirtualKey_Slot(button)->button = 2;
    IO_SetKeyMap(65, 66);
    IO_SetKeyboardString("typed");
    IO_SetLastKey(65);

    std::vector<uint8_t> expected;
    // The bytes are built by shifts, lowest first, so the expected block does not depend on the
    // host's order: 854 gives 56 03 00 00.
    auto s16 = [&](int16_t n) { expected.insert(expected.end(), {uint8_t(n), uint8_t(uint16_t(n) >> 8)}); };
    auto s32 = [&](int32_t n) {
        for (int shift = 0; shift < 32; shift += 8)
            expected.push_back(uint8_t(uint32_t(n) >> shift));
    };
    s32(854);
    s32(128);
    for (int16_t i = 0; i < 128; ++i) {
        struct Slot {
            int16_t flags;
            int32_t x, y, w, h, key, button;
        } slot{};
        if (i == shown)
            slot = {3, 10, 20, 30, 40, 65, 0};
        else if (i == button)
            slot = {1, -5, 6, 7, 8, 0, 2};
        // A free slot still carries its index; its other fields are zero.
        s16(slot.flags);
        s16(i);
        // Left, top, right, bottom, width, height, two zeros, key, button. The second slot gives
        // -5, 6, 2, 14, 7, 8.
        for (const int32_t n : {slot.x, slot.y, slot.x + slot.w, slot.y + slot.h, slot.w, slot.h, 0, 0, slot.key,
                                slot.button})
            s32(n);
    }
    IBuffer buffer(64, BUFFER_GROW, 1);
    IO_SaveState(&buffer);
    ASSERT_EQ(buffer.position, expected.size());
    EXPECT_EQ(std::vector<uint8_t>(buffer.data, buffer.data + buffer.position), expected);

    VirtualKey_DeleteAll();
    buffer.Seek(0, 0);
    ASSERT_TRUE(IO_LoadState(&buffer));
    EXPECT_EQ(buffer.position, expected.size()) << "the block is read whole";
    EXPECT_EQ(VirtualKey_Slot(shown)->flags, VIRTUAL_KEY_IN_USE | VIRTUAL_KEY_SHOWN);
    EXPECT_EQ(VirtualKey_Slot(button)->button, 2);
    EXPECT_EQ(IO_MapKey(65), 66);
    // The load empties the typed text and the last key, although the block holds neither.
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    EXPECT_EQ(IO_GetLastKey(), 0);
    // The map survives a load, so the test undoes its own change.
    Input_ResetKeyMap();
}

struct VirtualKeyDraw : NullDevice {
    void SetUp() override
    {
        // The device comes up before the table and goes down after it.
        NullDevice::SetUp();
        VirtualKey_CreateSlots();
        Graphics_ResetGuiSize();
        ApplicationSurface_Reset();
    }
    void TearDown() override
    {
        VirtualKey_FreeSlots();
        Graphics_ResetGuiSize();
        NullDevice::TearDown();
    }
};

TEST_F(VirtualKeyDraw, SixVerticesPerShownKeyAtTheMappedCorners)
{
    VirtualKey* hidden = VirtualKey_FindFree();
    VirtualKey_Fill(hidden, 0, 0, 8, 8, 65);
    const int32_t before = GR_GetDeviceCounters().reservations;
    VirtualKey_Draw();
    EXPECT_EQ(GR_GetDeviceCounters().reservations, before) << "nothing shown, nothing drawn";

    VirtualKey* shown = VirtualKey_FindFree();
    VirtualKey_Fill(shown, 8, 4, 16, 8, 66);
    shown->flags |= VIRTUAL_KEY_SHOWN;
    // GUI 32 x 32 on the 64 x 64 back buffer: twice the units.
    Graphics_SetGuiSize(32, 32);
    // The draw must leave as many saved render states as it found.
    const int32_t depth = RenderStateManager_SavedDepth();
    VirtualKey_Draw();
    EXPECT_EQ(RenderStateManager_SavedDepth(), depth);
    int32_t count = 0;
    const auto* v = static_cast<const VertexTextured*>(GR_GetLastVertices(&count));
    ASSERT_EQ(count, 6);
    // Corners (8, 4) and (24, 12) doubled give (16, 8) and (48, 24). Two triangles share the
    // diagonal from top left to bottom right.
    const float expected[6][2] = {{16, 8}, {48, 8}, {48, 24}, {48, 24}, {16, 24}, {16, 8}};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].x, expected[i][0]) << i;
        EXPECT_EQ(v[i].y, expected[i][1]) << i;
        EXPECT_EQ(v[i].z, 0.5f);
        EXPECT_EQ(v[i].colour, 0xFFFFFFFFu);
        EXPECT_EQ(v[i].u, 0.0f);
    }
    EXPECT_EQ(GR_GetDeviceCounters().lastPrimitive, PRIMITIVE_TRIANGLELIST);
}

int s_saves = 0, s_restores = 0;

TEST_F(VirtualKeyDraw, ShownKeysDrawInsideTheInstalledBracket)
{
    s_saves = s_restores = 0;
    VirtualKey_SetDrawBracket([] { ++s_saves; }, [] { ++s_restores; });
    VirtualKey_Draw();
    EXPECT_EQ(s_saves, 0) << "nothing shown, no bracket";
    VirtualKey* shown = VirtualKey_FindFree();
    VirtualKey_Fill(shown, 0, 0, 8, 8, 65);
    shown->flags |= VIRTUAL_KEY_SHOWN;
    VirtualKey_Draw();
    // The bracket stays installed until replaced, so it is taken out before the test ends.
    VirtualKey_SetDrawBracket(nullptr, nullptr);
    EXPECT_EQ(s_saves, 1);
    EXPECT_EQ(s_restores, 1);
}

}  // namespace
