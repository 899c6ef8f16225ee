// The draw state, the colour word and the state and colour built-ins.
#include <gtest/gtest.h>

#include <cmath>

#include "Files/Code/Code_Function.h"
#include "Files/Draw/Draw_Functions.h"
#include "Files/Code/Code_Value.h"
#include "Files/Draw/Draw_StateBuiltins.h"
#include "Files/Draw/Draw_Text.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Colour.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"

namespace {

using Routine = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);

// Calls a built-in the way a script would, with real arguments and no instances. The list may hold
// at most four values, the size of the array. Only the real part of the result is returned, so a
// result of another kind has to be checked by a direct call.
double Call(Routine f, std::initializer_list<double> args)
{
    RValue a[4];
    int n = 0;
    for (double d : args)
        a[n++].FromReal(d);
    RValue result;
    f(result, nullptr, nullptr, n, a);
    return result.real;
}

// There is no setup, so a test starts from what the one before it left; this teardown puts back
// the values the tests count on, such as alignment 0.
struct DrawStateTest : testing::Test {
    void TearDown() override
    {
        Draw_SetAlpha(1.0f);
        Draw_SetColour(0xFFFFFF);
        Draw_SetCirclePrecision(24);
        Graphics_API_SetCornerId(false);
        Text_SetHAlign(0);
    }
};

TEST_F(DrawStateTest, BuiltinsClampRoundAndPack)
{
    // The rows share one draw state and run in order. Alignment 7 is refused and leaves the 0 from
    // before, so that row must precede the one that sets 2.
    struct Case {
        const char* what;
        Routine set;  // may be null
        double in;
        Routine get;
        std::initializer_list<double> getArgs;
        double want;
    };
    // 0.5 * 255 is 127.5, stored as 127, so the getter returns 127/255. Precision 30 drops to 28,
    // a multiple of 4. Red 300 is not masked: it is 0x12C, and its upper part reads back as green
    // 1. Blue has hue 240 of 360 degrees, which is 170 of 255. A merge rounds instead of cutting:
    // 127.5 goes to the even 128, and 63.75 to 64, giving 0x404040.
    const Case cases[] = {
        {"alpha 0.5 quantised", F_draw_set_alpha, 0.5, F_draw_get_alpha, {}, 127.0 / 255.0},
        {"alpha above 1", F_draw_set_alpha, 2, F_draw_get_alpha, {}, 1.0},
        {"alpha below 0", F_draw_set_alpha, -1, F_draw_get_alpha, {}, 0.0},
        {"precision below 4", F_draw_set_circle_precision, 2, F_draw_get_circle_precision, {}, 4},
        {"precision above 64", F_draw_set_circle_precision, 65, F_draw_get_circle_precision, {}, 64},
        {"precision rounded down", F_draw_set_circle_precision, 30, F_draw_get_circle_precision, {}, 28},
        {"precision 64 kept", F_draw_set_circle_precision, 64, F_draw_get_circle_precision, {}, 64},
        {"halign 7 is left", F_draw_set_halign, 7, F_draw_get_halign, {}, 0},
        {"halign 2 kept", F_draw_set_halign, 2, F_draw_get_halign, {}, 2},
        {"rgb unmasked", nullptr, 0, F_make_colour_rgb, {300, 0, 0}, 300},
        {"rgb blue", nullptr, 0, F_make_colour_rgb, {0, 0, 255}, 16711680},
        {"hue of blue", nullptr, 0, F_colour_get_hue, {16711680}, 170},
        {"saturation of blue", nullptr, 0, F_colour_get_saturation, {16711680}, 255},
        {"hue of black", nullptr, 0, F_colour_get_hue, {0}, 0},
        {"saturation of black", nullptr, 0, F_colour_get_saturation, {0}, 0},
        {"red of a merge, tie to even", nullptr, 0, F_merge_colour, {0, 255, 0.5}, 128},
        {"merge a quarter to white", nullptr, 0, F_merge_colour, {0, 16777215, 0.25}, 4210752},
        {"hsv back to blue", nullptr, 0, F_make_colour_hsv, {170, 255, 255}, 16711680},
        {"green channel", nullptr, 0, F_colour_get_green, {300}, 1},
    };
    for (const Case& c : cases) {
        if (c.set)
            Call(c.set, {c.in});
        EXPECT_NEAR(Call(c.get, c.getArgs), c.want, 1e-6) << c.what;
    }
}

TEST_F(DrawStateTest, AlphaAndColourShareOneWord)
{
    Call(F_draw_set_colour, {0x123456});
    Call(F_draw_set_alpha, {0.5});
    EXPECT_EQ(Draw_GetColour(), 0x7F123456u);
    // The getter leaves the alpha byte out, although the word holds 0x7F there.
    EXPECT_EQ(Call(F_draw_get_colour, {}), 0x123456);
    Call(F_draw_set_colour, {-1});  // all bits: the alpha byte stays
    EXPECT_EQ(Draw_GetColour(), 0x7FFFFFFFu);
    // A NaN alpha counts as 0, and the colour bits survive it.
    EXPECT_EQ(Draw_SetAlpha(std::nanf("")), 0x00FFFFFFu);
}

// Eight steps are 45 degrees apart, so entry 1 has the cosine of 45 degrees and entry 2 stands at
// 90. Entry 8 must equal entry 0 exactly: a rounding difference there would leave a gap in an
// outline.
TEST_F(DrawStateTest, CircleTableClosesItsLoop)
{
    Draw_SetCirclePrecision(8);
    EXPECT_EQ(g_DrawState.circleCos[8], g_DrawState.circleCos[0]);
    EXPECT_EQ(g_DrawState.circleSin[8], g_DrawState.circleSin[0]);
    EXPECT_NEAR(g_DrawState.circleCos[2], 0.0f, 1e-6f);
    EXPECT_NEAR(g_DrawState.circleSin[2], 1.0f, 1e-6f);
    EXPECT_NEAR(g_DrawState.circleCos[1], std::sqrt(0.5f), 1e-6f);
}

TEST_F(DrawStateTest, CornerColours)
{
    struct Case {
        bool ids;
        uint32_t colour;
        float alpha;
        uint32_t want[4];
    };
    // With ids on, two bits of the colour are overwritten by the corner number: its low bit goes
    // to bit 0 and its high bit to bit 16. Corner 2 of white thus becomes 0xFFFFFFFE, and of black
    // 0xFF010000. Alpha is limited to 0 to 1 before it becomes the top byte, so 9 gives 0xFF and
    // -3 gives 0x00.
    const Case cases[] = {
        {false, 0xFFFFFF, 1.0f, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {true, 0xFFFFFF, 1.0f, {0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE, 0xFFFFFFFF}},
        {true, 0x000000, 1.0f, {0xFF000000, 0xFF000001, 0xFF010000, 0xFF010001}},
        {false, 0x123456, 0.5f, {0x7F123456, 0x7F123456, 0x7F123456, 0x7F123456}},
        {false, 0xFF123456, 9.0f, {0xFF123456, 0xFF123456, 0xFF123456, 0xFF123456}},
        {false, 0x123456, -3.0f, {0x00123456, 0x00123456, 0x00123456, 0x00123456}},
    };
    for (const Case& c : cases) {
        Graphics_API_SetCornerId(c.ids);
        const CornerColours got = Draw_GetCornerColours(c.colour, c.alpha);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(got.c[i], c.want[i]) << std::hex << c.colour << " corner " << i;
    }
}

TEST_F(DrawStateTest, SwitchesAndFontReference)
{
    // Levels are limited to 0 and 1, so 7 reads back as 1 and -2 as 0.
    Call(F_draw_set_svg_aa_level, {7});
    EXPECT_EQ(Call(F_draw_get_svg_aa_level, {}), 1.0);
    Call(F_draw_set_swf_aa_level, {-2});
    EXPECT_EQ(Call(F_draw_get_swf_aa_level, {}), 0.0);
    Call(F_draw_set_swf_aa_level, {1});
    Call(F_draw_set_svg_aa_level, {1});

    // Called directly rather than through Call, because the kind of the result matters here as
    // well as its value.
    RValue result, arg;
    arg.FromBool(false);
    F_draw_enable_skeleton_blend_override(result, nullptr, nullptr, 1, &arg);
    F_draw_get_enable_skeleton_blend_override(result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(result.kind, VALUE_BOOL);
    EXPECT_EQ(result.real, 0.0);
    Graphics_API_SetSkeletonBlendOverride(true);

    // No font: a font reference carrying -1.
    F_draw_get_font(result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(result.kind, VALUE_REF);
    // The low 32 bits are -1, and the upper half marks the reference as one to a font.
    EXPECT_EQ(static_cast<uint64_t>(result.v64), 0x01000006FFFFFFFFull);
}

TEST(DrawStateRegistration, BothSpellingsReachTheRoutines)
{
    // The built-ins are registered once per process; another test may have done it already.
    if (Code_FunctionFindBuiltin("draw_set_colour") < 0)
        Graphics_InitFunctions();
    const std::pair<const char*, Routine> cases[] = {
        {"draw_set_colour", F_draw_set_colour},     {"draw_set_color", F_draw_set_colour},
        {"draw_get_colour", F_draw_get_colour},     {"make_colour_hsv", F_make_colour_hsv},
        {"colour_get_value", F_colour_get_value},   {"merge_color", F_merge_colour},
        {"draw_set_valign", F_draw_set_valign},     {"draw_get_svg_aa_level", F_draw_get_svg_aa_level},
        {"shader_enable_corner_id", F_shader_enable_corner_id},
        {"display_set_windows_alternate_sync", F_display_set_windows_alternate_sync},
    };
    for (auto [name, routine] : cases) {
        const int32_t at = Code_FunctionFindBuiltin(name);
        ASSERT_GE(at, 0) << name;
        EXPECT_EQ(Code_FunctionGetBuiltin(at)->routine, routine) << name;
    }
}

TEST(Colour, WordHelpers)
{
    // 300 is 0x12C and shares bit 8 with green 1. The channels are joined by OR, so the result is
    // 0x02012C; adding them would give 0x02022C.
    EXPECT_EQ(Colour_MakeRGB(300, 1, 2), 0x02012Cu);
    EXPECT_EQ(Colour_CombineAlpha(0xAB123456, 0x80), 0x80123456u);
    // 0.999 * 255 is 254.7 and is cut, not rounded. The huge value below has to be limited before
    // the conversion, as a float beyond the integer range has no defined result.
    EXPECT_EQ(Colour_AlphaToByte(0.999f), 254u);
    EXPECT_EQ(Colour_AlphaToByte(1e30f), 255u);
    EXPECT_EQ(Colour_AlphaToByte(-0.5f), 0u);
}

}  // namespace
