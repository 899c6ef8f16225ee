// A font's effect settings read from and written to structs, and the SDF
// switch and spread of fonts with and without a glyph cache.
#include "Files/Graphics/DeviceFixture.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Sprite/Sprite_Main.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Passed unchanged with each by-name write, so the cases below differ only in key and value.
constexpr uint32_t kFlags = 7;

// Runs its tests on the null device with a fresh font table. The base is set up first and torn
// down last, so fonts are made and reset while the device still stands.
class FontEffectsTest : public NullDevice {
protected:
    void SetUp() override
    {
        NullDevice::SetUp();
        Font_Init();
        Font_SetSystemFontFolder("/usr/share/fonts/truetype/dejavu");
    }
    void TearDown() override
    {
        Font_Reset();
        // The folder is a global setting, so it is taken back here rather than left to the next
        // test.
        Font_SetSystemFontFolder(nullptr);
        NullDevice::TearDown();
    }
};

TEST_F(FontEffectsTest, KeysAreClampedAndAbsentKeysStay)
{
    CFontQF font;
    RValue s;
    ZRObjectBase* o = Value_MakeStruct(&s);
    // The pointer to member lets one row drive both the write into the struct and the check of the
    // field it should land in.
    struct Case {
        const char* key;
        double value;
        float FontEffects::*field;
        float expected;
    };
    // Covers values beyond a limit (40 becomes 32, -1 and -3 become 0), a negative offset that
    // must pass as it is, a value of 64 that is still accepted, and NaN, which must end as 64 and
    // not reach the field.
    const Case cases[] = {
        {"thickness", 40, &FontEffects::thickness, 32},
        {"glowAlpha", -1, &FontEffects::glowAlpha, 0},
        {"dropShadowOffsetX", -100, &FontEffects::dropShadowOffsetX, -100},
        {"glowEnd", std::nan(""), &FontEffects::glowEnd, 64},
        {"coreAlpha", 0.25, &FontEffects::coreAlpha, 0.25f},
        {"outlineDistance", -3, &FontEffects::outlineDistance, 0},
        {"dropShadowSoftness", 64, &FontEffects::dropShadowSoftness, 64},
    };
    for (const Case& c : cases)
        o->SetRealByName(c.key, c.value, kFlags);
    o->SetRealByName("coreColor", 0x00112233, kFlags);
    o->SetRealByName("glowColour", 0x00AABBCC, kFlags);
    // Both spellings are given with different values, so the check can tell which one was read.
    o->SetRealByName("glowColor", 0x00000001, kFlags);
    o->SetBoolByName("outlineEnable", 1, kFlags);
    font.SetEffects(o);
    const FontEffects& e = font.Effects();
    for (const Case& c : cases)
        EXPECT_EQ(e.*c.field, c.expected) << c.key;
    EXPECT_EQ(e.coreColour, 0x00112233u);  // the "Color" form when alone
    EXPECT_EQ(e.glowColour, 0x00AABBCCu);  // "Colour" wins
    EXPECT_TRUE(e.outlineEnable);
    // Untouched fields keep their defaults.
    EXPECT_EQ(e.glowStart, 0.0f);
    EXPECT_EQ(e.dropShadowColour, 0xFF000000u);
    EXPECT_FALSE(e.glowEnable);
    // Setting outlineEnable through the struct must leave the separate enabled flag alone.
    EXPECT_FALSE(e.enabled);
}

TEST_F(FontEffectsTest, GetEffectsWritesTheEighteenKeys)
{
    CFontQF font;
    // One real, one switch and one colour are moved off their defaults, so the read-back at the
    // end cannot pass on defaults alone.
    font.Effects().thickness = 2.5f;
    font.Effects().glowEnable = true;
    font.Effects().outlineColour = 0x00FF0000u;
    RValue out;
    font.GetEffects(&out);
    ASSERT_EQ(out.Kind(), VALUE_OBJECT);
    const char* keys[] = {"thickness", "coreColour", "coreAlpha", "glowEnable", "glowStart", "glowEnd",
                          "glowColour", "glowAlpha", "outlineEnable", "outlineDistance", "outlineColour",
                          "outlineAlpha", "dropShadowEnable", "dropShadowSoftness", "dropShadowOffsetX",
                          "dropShadowOffsetY", "dropShadowColour", "dropShadowAlpha"};
    for (const char* key : keys) {
        const RValue* slot = out.obj->FindSlotByName(key);
        ASSERT_NE(slot, nullptr) << key;
        // Keys with "Enable" in their name must come out as booleans and the rest as reals,
        // colours included.
        EXPECT_EQ(slot->Kind(), std::string(key).find("Enable") != std::string::npos ? VALUE_BOOL : VALUE_REAL)
            << key;
    }
    EXPECT_EQ(out.obj->FindSlotByName("thickness")->AsReal(), 2.5);
    EXPECT_EQ(out.obj->FindSlotByName("glowEnable")->Kind(), VALUE_BOOL);
    EXPECT_EQ(out.obj->FindSlotByName("outlineColour")->AsReal(), double(0x00FF0000u));
    // The colour must be written as unsigned: 0xFF000000 is 4278190080, where a signed reading
    // would give -16777216.
    EXPECT_EQ(out.obj->FindSlotByName("dropShadowColour")->AsReal(), double(0xFF000000u));

    // What GetEffects wrote reads back unchanged.
    CFontQF other;
    other.SetEffects(out.obj);
    EXPECT_EQ(other.Effects().thickness, 2.5f);
    EXPECT_TRUE(other.Effects().glowEnable);
    EXPECT_EQ(other.Effects().outlineColour, 0x00FF0000u);
}

TEST_F(FontEffectsTest, SdfSwitchAndSpreadReachOnlyCachedFonts)
{
    // No glyph cache: nothing changes.
    CFontQF plain;
    const int32_t spread = plain.GetSDFSpread();
    plain.EnableSDF(true);
    // Adding to the font's own spread guarantees a value that differs from it, whatever the
    // default is.
    plain.SetSDFSpread(spread + 4);
    EXPECT_FALSE(plain.IsSDF());
    EXPECT_EQ(plain.GetSDFSpread(), spread);

    const int32_t index = Font_AddFile("DejaVuSans", 12, false, false, 32, 127);
    ASSERT_GE(index, 0);
    CFontQF* f = Font_Get(index);
    // This pointer is kept across the changes below: x is -1 while the glyph has no place in the
    // cache, so reading it again shows whether the cache was emptied.
    const FontGlyph* a = f->GetGlyph('A', true);
    ASSERT_NE(a->x, -1);
    const int32_t plainWidth = a->width;
    f->EnableSDF(true);
    EXPECT_TRUE(f->IsSDF());
    EXPECT_TRUE(f->Cache().sdf);
    EXPECT_EQ(a->x, -1);  // the cache was emptied
    // Asking for the glyph again renders it in the new mode and gives it a place once more.
    a = f->GetGlyph('A', true);
    EXPECT_NE(a->x, -1);
    EXPECT_GT(a->width, plainWidth);  // an SDF glyph carries its spread around it

    // A new spread empties an SDF cache; the same spread leaves it.
    f->SetSDFSpread(f->GetSDFSpread());
    EXPECT_NE(a->x, -1);
    f->SetSDFSpread(12);
    EXPECT_EQ(f->GetSDFSpread(), 12);
    EXPECT_EQ(f->Cache().spread, 12);
    EXPECT_EQ(a->x, -1);

    // Switching back renders coverage glyphs again; a spread change then
    // keeps the cache.
    f->GetGlyph('A', true);
    // The glyph was placed again just above. Without that, x would still be -1 from the spread
    // change and the check after the switch would prove nothing.
    f->EnableSDF(false);
    EXPECT_FALSE(f->Cache().sdf);
    EXPECT_EQ(a->x, -1);
    f->GetGlyph('A', true);
    f->SetSDFSpread(6);
    EXPECT_EQ(f->Cache().spread, 6);
    EXPECT_NE(a->x, -1);
}

}  // namespace
