/*
 * Checks how key, mouse and gamepad state is packed into a few bytes per player and unpacked into
 * a struct of named numbers. A test builds a definition struct, gives it to RollbackInput_Define
 * and sets the player count with RollbackInput_Resize. It then changes the global device state and
 * calls Frame, which packs that state, stores it as the players' synced input and decodes it
 * again. Definition, history, device state and room mapper are shared by the whole process, so the
 * fixture resets them around the tests. Error texts are caught by a hook and compared word for
 * word.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Input/Input_Gamepad.h"
#include "Files/Input/Input_State.h"
#include "multiplayer/Rollback_Input.h"

namespace {

// A plain function serves as the error hook and cannot reach the fixture, so the texts are kept at
// namespace scope. SetUp empties the list, and DefinitionErrors empties it again between its
// cases.
std::vector<std::string> s_errors;
void RecordError(const char* text) { s_errors.push_back(text); }

class RollbackInput : public testing::Test {
protected:
    void SetUp() override
    {
        s_errors.clear();
        old_ = Error_SetHook(RecordError);
        RollbackInput_ResetForTest();
        IO_Clear();
        Input_SetMousePosition(0, 0);
    }
    void TearDown() override
    {
        Error_SetHook(old_);
        RollbackInput_ResetForTest();
        // One test installs a mapper that scales the mouse position; left in place, it would
        // change the room coordinates read by later tests.
        RollbackInput_SetRoomMapper(nullptr);
        IO_Clear();
    }
    // A struct of label → number or array of numbers.
    struct Member {
        const char* label;
        std::vector<double> codes;
        bool array;
    };
    // Builds the struct the definition calls take. The caller frees the result, and the tests do
    // so right after the call, before they look at the bindings.
    static RValue Definition(std::initializer_list<Member> members)
    {
        RValue def;
        ZRObjectBase* o = Value_MakeStruct(&def);
        for (const Member& m : members) {
            if (!m.array) {
                // A member that is not an array uses its first code alone, so codes must hold at
                // least one entry.
                o->SetRealByName(m.label, m.codes[0], 7);
                continue;
            }
            RValue arr;
            Value_MakeArray(&arr);
            for (size_t i = 0; i < m.codes.size(); ++i) {
                RValue v = RValue::Real(m.codes[i]);
                ValueArray_Put(&arr, &v, nullptr, int32_t(i));
            }
            o->SetValueByName(m.label, &arr, 7);
            arr.FreeValue();
        }
        return def;
    }
    // Encode the local devices as player 0's frame and decode it.
    static RValue Frame(bool mocks = false, int32_t player = 0)
    {
        // The order matters: pack the devices, copy the bytes into the synced buffer, advance the
        // history, then decode. The buffer holds n bytes per player, one player after the other,
        // and the loop gives the same bytes to every player, so any valid player can be decoded.
        // The caller frees the returned struct.
        RollbackInput_EncodeLocal();
        const int32_t n = RollbackInput_Size();
        for (int32_t p = 0; p < RollbackInput_PlayerCount(); ++p)
            memcpy(RollbackInput_SyncedCurrent() + p * n, RollbackInput_LocalInput(), size_t(n));
        // One advance per call makes each Frame one step in time, which the _pressed and _released
        // members depend on.
        RollbackInput_AdvanceHistory();
        RValue out;
        RollbackInput_GetInputStruct(&out, player, mocks);
        return out;
    }
    static double Get(const RValue& s, const char* name)
    {
        RValue* slot = s.obj->FindSlotByName(name);
        // No test expects -999, so a member that is absent fails the comparison instead of passing
        // as 0.
        return slot ? slot->AsReal() : -999;
    }
    static uint32_t KindOf(const RValue& s, const char* name)
    {
        RValue* slot = s.obj->FindSlotByName(name);
        return slot ? slot->Kind() : VALUE_UNSET;
    }
    static void Key(int32_t key, bool down)
    {
        // The edges come from the state before the call: pressing a key that is already down sets
        // down without pressed, and releasing one that is up sets no released edge.
        Input_SetKey(key, down, down && !g_IOInput.keyDown[key], !down && g_IOInput.keyDown[key]);
    }
    ErrorHook old_ = nullptr;
};

TEST_F(RollbackInput, DefinitionOrderAndPressedReleased)
{
    RValue def = Definition({{"jump", {32}, false}, {"fire", {1, 90}, true}});
    RollbackInput_Define(&def);
    def.FreeValue();
    // The array under "fire" gives one binding per code, so two labels make three bindings. They
    // are expected in ascending code order, 1, 32, 90, not in the order of the definition.
    ASSERT_EQ(RollbackInput_Bindings().size(), 3u);
    EXPECT_EQ(RollbackInput_Bindings()[0].code, 1);
    EXPECT_EQ(RollbackInput_Bindings()[0].label, "fire");
    EXPECT_EQ(RollbackInput_Bindings()[1].code, 32);
    EXPECT_EQ(RollbackInput_Bindings()[1].label, "jump");
    EXPECT_EQ(RollbackInput_Bindings()[2].code, 90);
    // Three one-bit bindings round up to one byte.
    EXPECT_EQ(RollbackInput_Size(), 1);
    EXPECT_TRUE(s_errors.empty());
    RollbackInput_Resize(1);

    struct Step {
        bool mouse, z;
        double fire, pressed, released;
    // Each bit sets its members, the first non-zero value per name winning:
    // the button let go as Z goes down gives both _pressed and _released.
    } steps[] = {{false, false, 0, 0, 0}, {true, false, 1, 1, 0}, {false, true, 1, 1, 1},
                 {false, false, 0, 0, 1}, {false, true, 1, 1, 0}, {true, true, 1, 1, 0}};
    // The history carries over from step to step, so the order of the table counts. In the last
    // step Z is still held while the button goes down, and the button's own edge gives
    // fire_pressed although fire was 1 before.
    for (const Step& s : steps) {
        Input_SetButtonDown(0, s.mouse);  // left button of device 0
        Key(90, s.z);
        RValue in = Frame();
        EXPECT_EQ(Get(in, "fire"), s.fire);
        EXPECT_EQ(Get(in, "fire_pressed"), s.pressed);
        EXPECT_EQ(Get(in, "fire_released"), s.released);
        EXPECT_EQ(Get(in, "jump"), 0);
        EXPECT_EQ(KindOf(in, "fire"), VALUE_REAL);
        in.FreeValue();
    }
    // Bit 0 is the mouse, bit 1 space, bit 2 Z.
    Input_SetButtonDown(0, 0);
    Key(32, true);
    Key(90, true);
    RollbackInput_EncodeLocal();
    // Space sets 1 << 1 = 2 and Z sets 1 << 2 = 4, which makes 6.
    EXPECT_EQ(RollbackInput_LocalInput()[0], 0x06);
}

TEST_F(RollbackInput, DefinitionErrors)
{
    RValue empty;
    Value_MakeStruct(&empty);
    RollbackInput_Define(&empty);
    ASSERT_EQ(s_errors.size(), 1u);
    EXPECT_EQ(s_errors[0], "Empty input definition.");
    EXPECT_TRUE(RollbackInput_Bindings().empty());
    empty.FreeValue();

    s_errors.clear();
    RValue def = Definition({{"a", {65, 65}, true}});
    ZRObjectBase* o = def.obj;
    o->SetStringByName("bad", "x", 7);
    RollbackInput_Define(&def);
    def.FreeValue();
    // One report for the repeated 65 and one for the string member. The texts are searched for, so
    // the order of the two reports is left open.
    ASSERT_EQ(s_errors.size(), 2u);
    EXPECT_NE(std::find(s_errors.begin(), s_errors.end(),
                        "Input definition contains constant 65 twice which is not allowed."),
              s_errors.end());
    EXPECT_NE(std::find(s_errors.begin(), s_errors.end(),
                        "Input definition with label bad is not a real value or array of reals."),
              s_errors.end());
    EXPECT_EQ(RollbackInput_Bindings().size(), 2u);  // both bits count

    // Over 30 bytes: refused, the previous definition kept.
    s_errors.clear();
    std::vector<double> axes;
    for (int i = 0; i < 27; ++i)
        axes.push_back(32785);  // 27 × 9 bits = 243 bits = 31 bytes
    RValue big = Definition({{"stick", axes, true}});
    RollbackInput_Define(&big);
    big.FreeValue();
    ASSERT_FALSE(s_errors.empty());
    // The same code stands in the list 27 times, which can bring duplicate reports too, so the
    // size message is looked for at the end.
    EXPECT_EQ(s_errors.back(), "Input definition needs 31 bytes per player, more than the 30 allowed.");
    EXPECT_EQ(RollbackInput_Bindings().size(), 2u);
    EXPECT_EQ(RollbackInput_Bindings()[0].code, 65);
}

TEST_F(RollbackInput, WideValuesAndNoGamepad)
{
    RValue def = Definition({{"ax", {32785}, false},
                             {"tr", {32775}, false},
                             {"rx", {40960}, false},
                             {"ry", {40961}, false},
                             {"wx", {40962}, false},
                             {"wy", {40963}, false}});
    RollbackInput_Define(&def);
    def.FreeValue();
    // The widths add up to 109 bits, and (109 + 7) / 8 gives 14 bytes.
    EXPECT_EQ(RollbackInput_Size(), (9 + 8 + 32 + 32 + 14 + 14 + 7) / 8);
    RollbackInput_Resize(1);
    // The window position travels in 14 bits and wraps modulo 16384: 16391 comes back as 7, -1 as
    // 16383 and -5 as 16379. The room position has 32 bits and keeps both sign and size.
    struct Case {
        int32_t wx, wy;
        double expectX, expectY, roomX, roomY;
    } cases[] = {{100, 200, 100, 200, 100, 200},
                 {16383, 0, 16383, 0, 16383, 0},
                 {16384 + 7, -1, 7, 16383, 16391, -1},
                 {-5, -5, 16379, 16379, -5, -5}};
    for (const Case& c : cases) {
        Input_SetMousePosition(c.wx, c.wy);
        RValue in = Frame();
        // Zero bits decode to the low end of the range: the axis gives 0 / 500 * 2 - 1 = -1, the
        // trigger 0 / 250 = 0.
        EXPECT_EQ(Get(in, "ax"), -1);  // no gamepad slot: the bits stay 0
        EXPECT_EQ(Get(in, "tr"), 0);
        EXPECT_EQ(Get(in, "wx"), c.expectX);
        EXPECT_EQ(Get(in, "wy"), c.expectY);
        EXPECT_EQ(Get(in, "rx"), c.roomX);
        EXPECT_EQ(Get(in, "ry"), c.roomY);
        in.FreeValue();
    }
    // Through the room mapping: x maps with y taken as 0 and the other way round.
    RollbackInput_SetRoomMapper([](int32_t x, int32_t y, int32_t* rx, int32_t* ry, bool) {
        *rx = x * 2 + y;
        *ry = y * 3 + x;
    });
    Input_SetMousePosition(10, 20);
    RValue in = Frame();
    // The mapper gets (10, 0) for rx and returns 10 * 2 + 0 = 20, then (0, 20) for ry and returns
    // 20 * 3 + 0 = 60. Passing both coordinates at once would give 40 and 70.
    EXPECT_EQ(Get(in, "rx"), 20);
    EXPECT_EQ(Get(in, "ry"), 60);
    in.FreeValue();
}

// Gamepad 0 in its slot (an XInput port: face 1 is button 12, the left
// trigger button 10, the left stick's x axis 0).
TEST_F(RollbackInput, GamepadZero)
{
    RValue def = Definition({{"jump", {32769}, false}, {"lt", {32775}, false}, {"lx", {32785}, false}});
    RollbackInput_Define(&def);
    def.FreeValue();
    // 18 bits round up to 3 bytes.
    EXPECT_EQ(RollbackInput_Size(), (1 + 8 + 9 + 7) / 8);
    RollbackInput_Resize(1);
    CGamepad pad(16, 4);
    pad.SetConnected(true);
    pad.SetDeadZone(0.0f);
    float buttons[16] = {};
    buttons[12] = 1.0f;
    buttons[10] = 0.5f;
    float axes[4] = {0.5f, 0.0f, 0.0f, 0.0f};
    pad.UpdateValues(buttons, axes);
    Gamepad_SetCount(1);
    Gamepad_StoreSlot(0, &pad);
    RValue in = Frame();
    EXPECT_EQ(Get(in, "jump"), 1);
    EXPECT_EQ(Get(in, "jump_pressed"), 1);
    EXPECT_FLOAT_EQ(Get(in, "lt"), 0.5);   // 125 / 250
    EXPECT_FLOAT_EQ(Get(in, "lx"), 0.5);   // 375 / 500 * 2 - 1
    in.FreeValue();
    // Both values move to an end of their range: the axis packs to 0 and the trigger to 250.
    // Button 12 stays down, so jump has no new edge.
    axes[0] = -1.0f;
    buttons[10] = 1.0f;
    pad.UpdateValues(buttons, axes);
    in = Frame();
    EXPECT_EQ(Get(in, "jump_pressed"), 0);
    EXPECT_FLOAT_EQ(Get(in, "lt"), 1.0);
    EXPECT_FLOAT_EQ(Get(in, "lx"), -1.0);
    in.FreeValue();
    // The slot was given the address of the local pad, so the count drops to 0 before the pad goes
    // out of scope.
    Gamepad_SetCount(0);
}

TEST_F(RollbackInput, DefaultPlayersAndMocks)
{
    RollbackInput_EnsureDefinition();
    const char* order[] = {"space", "left", "up", "right", "down", "a", "c", "d", "s", "w", "x", "z"};
    ASSERT_EQ(RollbackInput_Bindings().size(), 12u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(RollbackInput_Bindings()[i].label, order[i]) << i;
    // Twelve one-bit bindings need two bytes.
    EXPECT_EQ(RollbackInput_Size(), 2);
    RValue def = Definition({{"jump", {32}, false}});
    RollbackInput_EnsureDefinition();  // only when nothing is defined
    EXPECT_EQ(RollbackInput_Bindings().size(), 12u);
    def.FreeValue();

    RollbackInput_Resize(1);
    RValue out;
    // With one player the valid ids end at 0. Asking for player 1 reports an error and still
    // yields a struct, but one without the bound members.
    RollbackInput_GetInputStruct(&out, 1, false);
    ASSERT_EQ(s_errors.size(), 1u);
    EXPECT_EQ(s_errors[0], "Input player_id 1 is out of range.");
    EXPECT_EQ(out.Kind(), VALUE_OBJECT);
    EXPECT_EQ(KindOf(out, "space"), VALUE_UNSET);
    out.FreeValue();

    // Player 1 steered from the local K key through a mock map.
    RollbackInput_Resize(2);
    RValue mock = Definition({{"space", {75}, false}});
    RollbackInput_DefineMock(1, &mock);
    mock.FreeValue();
    Key(75, true);
    RValue plain = Frame(false, 1);
    // K is not among the default bindings, so without the mock map it has no effect on player 1.
    EXPECT_EQ(Get(plain, "space"), 0);
    EXPECT_EQ(KindOf(plain, "space"), VALUE_REAL);
    plain.FreeValue();
    RValue mocked = Frame(true, 1);
    // The kind tells the two sources apart: a mocked member is a bool, a decoded one a real.
    EXPECT_EQ(KindOf(mocked, "space"), VALUE_BOOL);
    EXPECT_EQ(Get(mocked, "space"), 1);
    EXPECT_EQ(Get(mocked, "space_released"), 0);
    mocked.FreeValue();

    RValue emptyMock;
    Value_MakeStruct(&emptyMock);
    // The message names the id it was given, even though the game has just two players here.
    RollbackInput_DefineMock(3, &emptyMock);
    EXPECT_EQ(s_errors.back(), "Empty mock input definition for player_id 3.");
    emptyMock.FreeValue();

    // Clearing drops the players but keeps the definition, so the twelve bindings remain.
    RollbackInput_Clear();
    EXPECT_EQ(RollbackInput_PlayerCount(), 0);
    EXPECT_EQ(RollbackInput_Bindings().size(), 12u);
}

}  // namespace
