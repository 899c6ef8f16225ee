// CGamepad's reading rules, the constant translation and the POV and GUID
// steps, on pads filled by hand.
#include <gtest/gtest.h>

#include <cstring>

#include "Files/Input/Input_DInput.h"
#include "Files/Input/Input_Gamepad.h"

namespace {

// A 16-button, 4-axis pad with one frame of values after a frame of zeros.
struct Pad {
    CGamepad pad{16, 4};
    // The pad is marked connected here because a disconnected pad reports zero counts and zero
    // values, which would hide what the reading tests look for.
    explicit Pad(float deadZone = 0.0f, float threshold = 0.5f)
    {
        pad.SetDeadZone(deadZone);
        pad.SetThreshold(threshold);
        pad.SetConnected(true);
    }
    // The parameter is a reference to an array of exactly four floats, so a braced list can be
    // passed straight in. Each call is one update, and pressed or released is judged against the
    // call before it.
    void Frame(const float (&axes)[4], float button0 = 0.0f)
    {
        // Only button 0 takes the given value; the other fifteen are zero-initialised.
        float buttons[16] = {button0};
        pad.UpdateValues(buttons, axes);
    }
};

TEST(Gamepad, ReadingTable)
{
    // Outside the dead zone the rest of the range is stretched back to 0..1: 0.6 with a dead zone
    // of 0.2 gives (0.6 - 0.2) / (1 - 0.2) = 0.5. With a dead zone of 1 that division would be 0 /
    // 0, so full deflection is expected to read 1 instead.
    struct Case {
        const char* name;
        float deadZone;
        float axis0;
        int32_t argument;
        float expected;
    } cases[] = {
        {"inside the dead zone", 0.2f, 0.1f, 0, 0.0f},
        {"rescaled from the dead zone", 0.2f, 0.6f, 0, 0.5f},
        {"rescaled, negative", 0.2f, -0.6f, 0, -0.5f},
        {"no dead zone: raw", 0.0f, 0.37f, 0, 0.37f},
        {"0x8000 negates", 0.0f, 0.37f, 0x8000, -0.37f},
        {"0x8000 with dead zone", 0.2f, 0.6f, 0x8000, -0.5f},
        {"dead zone 1 saturates", 1.0f, 1.0f, 0, 1.0f},
        {"unknown axis", 0.0f, 0.5f, 7, 0.0f},
        {"negative argument", 0.0f, 0.5f, -1, 0.0f},
    };
    for (const Case& c : cases) {
        // A new pad for each row keeps one row's dead zone and previous values out of the next.
        Pad p(c.deadZone);
        p.Frame({c.axis0, 0, 0, 0});
        EXPECT_FLOAT_EQ(p.pad.GetAxisValue(c.argument), c.expected) << c.name;
    }
}

TEST(Gamepad, ThresholdPressAndRelease)
{
    Pad p;
    p.Frame({0, 0, 0, 0}, 0.49f);
    EXPECT_FALSE(p.pad.ButtonDown(0)) << "0.49 is below the threshold";
    p.Frame({0, 0, 0, 0}, 0.5f);
    EXPECT_TRUE(p.pad.ButtonDown(0)) << "at the threshold is down";
    EXPECT_TRUE(p.pad.ButtonPressed(0));
    p.Frame({0, 0, 0, 0}, 0.9f);
    EXPECT_TRUE(p.pad.ButtonDown(0));
    EXPECT_FALSE(p.pad.ButtonPressed(0)) << "pressed only on the first update";
    // Released needs a button that was down in the previous update and is up in this one, here 0.9
    // and then 0.
    p.Frame({0, 0, 0, 0}, 0.0f);
    EXPECT_TRUE(p.pad.ButtonReleased(0));
    // Valid indices run from 0 to 15, so 16 is the first one outside.
    EXPECT_FALSE(p.pad.ButtonDown(16)) << "beyond the button count";
    EXPECT_FALSE(p.pad.ButtonDown(-1));
}

TEST(Gamepad, AxisReadAsButton)
{
    Pad p(0.1f);
    p.Frame({0, 0.7f, 0, 0});
    // 0x1000 marks an axis read as a button and the low bits name the axis; adding 0x2000 selects
    // its negative direction. The value comes back raw: rescaling by the 0.1 dead zone would give
    // about 0.667, not 0.7.
    EXPECT_FLOAT_EQ(p.pad.GetButtonValue(0x1001), 0.7f);
    EXPECT_TRUE(p.pad.ButtonDown(0x1001));
    EXPECT_TRUE(p.pad.ButtonPressed(0x1001));
    EXPECT_FLOAT_EQ(p.pad.GetButtonValue(0x3001), 0.0f) << "the negative direction is not pushed";
    // A single update swings the axis from 0.7 to -0.7, so one direction is pressed and the other
    // released in the same frame.
    p.Frame({0, -0.7f, 0, 0});
    EXPECT_FLOAT_EQ(p.pad.GetButtonValue(0x3001), 0.7f);
    EXPECT_TRUE(p.pad.ButtonPressed(0x3001));
    EXPECT_TRUE(p.pad.ButtonReleased(0x1001));
    EXPECT_FLOAT_EQ(p.pad.GetButtonValue(0x5001), 0.0f) << "0x4000 is cleared from the index";
    EXPECT_FLOAT_EQ(p.pad.GetButtonValue(0x1009), 0.0f) << "no such axis";
}

TEST(Gamepad, DisconnectedPadReportsNothing)
{
    Pad p;
    p.pad.ResizeWithHats(16, 4, 1);
    const int32_t hat = 2;
    // Button 0 is down before the disconnect. If only the current values were cleared, it would
    // look released afterwards.
    float buttons[16] = {1};
    const float axes[4] = {0.5f, 0, 0, 0};
    p.pad.UpdateValuesWithHats(buttons, axes, &hat);
    EXPECT_EQ(p.pad.GetHatValue(0), 2);
    EXPECT_EQ(p.pad.GetHatCount(), 1);
    p.pad.SetConnected(false);
    EXPECT_EQ(p.pad.GetButtonCount(), 0);
    EXPECT_EQ(p.pad.GetAxisCount(), 0);
    EXPECT_EQ(p.pad.GetHatCount(), 0);
    EXPECT_EQ(p.pad.GetHatValue(0), 0);
    EXPECT_FLOAT_EQ(p.pad.GetAxisValue(0), 0.0f);
    EXPECT_FLOAT_EQ(p.pad.GetButtonValue(0), 0.0f);
    EXPECT_FALSE(p.pad.ButtonReleased(0)) << "previous values are zeroed too";
}

TEST(Gamepad, VibrationClampsAndOptionsFail)
{
    CGamepad pad(16, 4);
    // Each side is clamped to 0..1 separately, so -1 becomes 0 and 2 becomes 1.
    pad.SetVibration(-1.0f, 2.0f);
    EXPECT_EQ(pad.GetVibrationLeft(), 0.0f);
    EXPECT_EQ(pad.GetVibrationRight(), 1.0f);
    EXPECT_EQ(pad.FindOption("led"), nullptr);
    EXPECT_FALSE(pad.SetOption("led", RValue::Real(1)));
}

TEST(Gamepad, ConstantTranslation)
{
    // Slot 0 gives -1 for buttons it cannot map, while slots 4 and 5 pass unknown constants
    // through. On slot 0 the vertical axes also carry 0x8000, which GetAxisValue reads as a
    // negation.
    struct Case {
        int32_t slot;
        int32_t constant;
        bool axis;
        int32_t expected;
    } cases[] = {
        {0, 0x8001, false, 12},  {0, 0x8009, false, 5},    {0, 0x8010, false, 3}, {0, 0x801F, false, -1},
        {0, 0x802A, false, -1},  {0, 0x8040, false, -1},   {4, 0x8001, false, 0}, {4, 0x8010, false, 15},
        {4, 0x801F, false, 16},  {4, 0x802A, false, 27},   {4, 0x8040, false, 0x8040},
        {3, 5, false, 5},        {0, 0x8011, true, 0},     {0, 0x8012, true, 0x8001}, {0, 0x8013, true, 2},
        {0, 0x8014, true, 0x8003}, {0, 0x8020, true, 0},   {5, 0x8012, true, 1},  {5, 0x8014, true, 3},
        {5, 0x8020, true, 0x8020}, {2, 3, true, 3},
    };
    for (const Case& c : cases) {
        const int32_t got = c.axis ? Gamepad_TranslateAxis(c.slot, c.constant) : Gamepad_TranslateButton(c.slot, c.constant);
        EXPECT_EQ(got, c.expected) << std::hex << c.constant << " on slot " << std::dec << c.slot;
    }
    // An XInput stick pushed up reads -1 through the vertical constant.
    Pad p;
    p.Frame({0, 1.0f, 0, 0});
    EXPECT_FLOAT_EQ(p.pad.GetAxisValue(Gamepad_TranslateAxis(0, 0x8012)), -1.0f);
    // The untranslatable constant becomes -1, and ButtonDown answers false for a negative index.
    EXPECT_FALSE(p.pad.ButtonDown(Gamepad_TranslateButton(0, 0x801F)));
}

TEST(Gamepad, PovToHat)
{
    // Angles are hundredths of a degree and the hat is a bit mask: 1 up, 2 right, 4 down, 8 left.
    // So 4500 is up and right, 1 | 2 = 3, and 35999 rounds round to up.
    struct Case {
        uint32_t pov;
        int32_t hat;
    } cases[] = {{0, 1}, {35999, 1}, {4500, 3}, {9000, 2}, {13500, 6}, {18000, 4},
                 {22500, 12}, {27000, 8}, {31500, 9}, {0xFFFF, 0}, {0xFFFFFFFFu, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Input_DInputHatFromPov(c.pov), c.hat) << c.pov;
}

TEST(Gamepad, PadGuidFromProduct)
{
    // A DirectInput product GUID: vendor 0x054C, product 0x0268, "PIDVID".
    const uint8_t pidvid[16] = {0x4C, 0x05, 0x68, 0x02, 0, 0, 0, 0, 0, 0, 'P', 'I', 'D', 'V', 'I', 'D'};
    uint8_t out[16];
    Input_DInputPadGuidFromProduct(pidvid, 0x054C, 0x0268, true, out);
    // The ids are stored low byte first, vendor at byte 4 and product at byte 8, so 0x054C becomes
    // 4C 05.
    const uint8_t mapped[16] = {3, 0, 0, 0, 0x4C, 0x05, 0, 0, 0x68, 0x02, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(out, mapped, 16), 0);
    // SDL's layout passes; unknown ids mark byte 0.
    const uint8_t sdl[16] = {3, 0, 0, 0, 0x34, 0x12, 0, 0, 0x78, 0x56, 0, 0, 0x10, 0x01, 0, 0};
    Input_DInputPadGuidFromProduct(sdl, 0x1234, 0x5678, true, out);
    EXPECT_EQ(std::memcmp(out, sdl, 16), 0);
    // A zero vendor alone, or a false fourth argument alone, is enough to turn byte 0 from 3 into
    // 5.
    Input_DInputPadGuidFromProduct(sdl, 0, 0x5678, true, out);
    EXPECT_EQ(out[0], 5);
    Input_DInputPadGuidFromProduct(sdl, 0x1234, 0x5678, false, out);
    EXPECT_EQ(out[0], 5);
}

}  // namespace
