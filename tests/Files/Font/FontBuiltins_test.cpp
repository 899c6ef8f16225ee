// The font query and string measuring built-ins through the graphics
// registration list: a game file font on a shared page (glyphs for code 0,
// space, 'A' with a kerning pair and 'B', advance 5; line height 15), a
// second of three private-use characters, and a FreeType font with a page
// of its own, on the recording device.
#include "DataWriter.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableMap.h"
#include "Files/Draw/Draw_Functions.h"
#include "Files/Draw/Draw_Text.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics/DeviceFixture.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFontTag = 0x1000006;

std::vector<std::string>& Reports()
{
    static std::vector<std::string> reports;
    return reports;
}
std::string& Printed()
{
    static std::string text;
    return text;
}

// A struct's member table, the order variable_struct_get_names and
// json_stringify list, follows the order its members were set in where
// their ids share a bucket. Once a name table, before any info is asked for,
// the fixture gives each struct's names ids a bucket count apart, last
// first, so that they all share one. The info and a glyph are compared with
// structs set in the documented order (a name may have had an id before),
// the private-use glyphs, whose names nothing else uses, with one set in the
// font's glyph order.
std::vector<int32_t> TableOrder(const RValue& s)
{
    std::vector<int32_t> ids;
    const VariableMap* map = (s.kind & KIND_MASK) == VALUE_OBJECT && s.obj ? s.obj->varMap : nullptr;
    for (int32_t i = 0; map && i < map->bucketCount; ++i)
        if (map->buckets[i].hash != 0)
            ids.push_back(map->buckets[i].key);
    return ids;
}
RValue SetInOrder(const std::vector<const char*>& names)
{
    RValue s;
    s.MakeUnset();
    ZRObjectBase* o = Value_MakeStruct(&s);
    for (const char* name : names)
        o->SetRealByName(name, 0, 0);
    return s;
}
const std::vector<const char*> kInfoKeys = {"ascenderOffset", "ascender",  "size",       "spriteIndex",
                                            "texture",        "name",      "bold",       "italic",
                                            "freetype",       "sdfSpread", "sdfEnabled", "effectsEnabled",
                                            "effectParams",   "glyphs"};
const std::vector<const char*> kGlyphKeys = {"char", "x", "y", "w", "h", "shift", "offset", "yoffset", "kerning"};
const std::vector<const char*> kPrivateUse = {"\uE001", "\uE002", "\uE003"};

class FontBuiltins : public NullDevice {
protected:
    void SetUp() override
    {
        NullDevice::SetUp();
        SpreadInfoNames();
        Font_Init();
        Sprite_FreeTable();
        Font_SetSystemFontFolder("/usr/share/fonts/truetype/dejavu");
        Reports().clear();
        Printed().clear();
        Error_SetHook([](const char* text) { Reports().emplace_back(text); });
        Console_SetSink([](unsigned char, const char* text) { Printed() += text; });
        std::vector<uint8_t> pixels(64 * 64 * 4, 255);
        m_page = Texture_CreateFromPixels(64, 64, pixels.data(), uint32_t(pixels.size()), 6, 0);
        ASSERT_GE(m_page, 0);
        DataWriter w;
        const std::vector<uint32_t> entries = w.WriteTPAG({int16_t(m_page)});
        std::vector<DataWriter::FontEntry> fonts(2);
        fonts[0].name = "fnt_chunk";
        fonts[0].entryOffset = entries[0];
        fonts[0].lineHeight = 15;
        auto glyph = [](uint16_t code, int16_t x) {
            DataWriter::FontGlyphRecord g;
            g.code = code;
            g.x = x;
            g.y = 2;
            g.width = 4;
            g.height = 10;
            g.shift = 5;
            return g;
        };
        fonts[0].glyphs = {glyph(0, 0), glyph(' ', 18), glyph('A', 6), glyph('B', 12)};
        fonts[0].glyphs[2].kerning = {{'V', -2}};
        fonts[1] = fonts[0];
        fonts[1].name = "fnt_private_use";
        fonts[1].glyphs = {glyph(0xE001, 0), glyph(0xE002, 6), glyph(0xE003, 12)};
        w.WriteFONT(fonts, 17);
        m_image = w.Finish();
        // The entry: 32 x 32 at (8, 16) of the 64 x 64 page.
        const int16_t fields[10] = {8, 16, 32, 32, 0, 0, 32, 32, 32, 32};
        std::memcpy(&m_image[entries[0]], fields, sizeof fields);
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "FONT", &body, &length));
        ASSERT_TRUE(Font_Load(body, length, m_image.data(), m_image.size(), 17));
        m_freeType = Font_AddFile("DejaVuSans", 12, false, false, 32, 127);
        ASSERT_GE(m_freeType, 1);
        Text_InitState();
        Text_SetFont(0);
        Function_Free();  // only this family, whatever a test before left
        Graphics_InitFunctions();
    }
    void TearDown() override
    {
        Function_Free();
        Error_SetHook(nullptr);
        Console_SetSink(nullptr);
        Text_FreeDebugFont();
        Font_Reset();
        Texture_Unload(m_page);
        Sprite_FreeTable();
        Font_SetSystemFontFolder(nullptr);
        NullDevice::TearDown();
    }
    // Each struct's names a bucket count apart, last first, once for each
    // name table (a test's reset may start a new one).
    static void SpreadInfoNames()
    {
        if (Variable_FindId(kPrivateUse[0]) >= 0)
            return;
        int pad = 0;
        const struct {
            const std::vector<const char*>* names;
            int buckets;  // of a struct of that many members
        } sets[] = {{&kInfoKeys, 32}, {&kGlyphKeys, 16}, {&kPrivateUse, 8}};
        for (const auto& set : sets)
            for (auto name = set.names->rbegin(); name != set.names->rend(); ++name) {
                Variable_Instance_FindOrAdd(*name);
                for (int i = 1; i < set.buckets; ++i)
                    Variable_Instance_FindOrAdd(("fontInfoOrderPad" + std::to_string(pad++)).c_str());
            }
    }
    static RValue Call(const char* name, std::vector<RValue> args)
    {
        const int32_t index = Code_FunctionFindBuiltin(name);
        EXPECT_GE(index, 0) << name;
        RValue result = RValue::Undefined();
        if (index >= 0)
            Code_FunctionGetBuiltin(index)->routine(result, nullptr, nullptr, int(args.size()), args.data());
        return result;
    }
    static RValue Font(int32_t index) { return RValue::Ref(kFontTag, index); }
    static RValue Text(const char* text)
    {
        RValue v;
        v.MakeUnset();
        Value_MakeString(&v, text);
        return v;
    }
    static std::vector<double> Reals(const RValue& v)
    {
        std::vector<double> out;
        if ((v.kind & KIND_MASK) == VALUE_ARRAY && v.arr)
            for (int32_t i = 0; i < v.arr->length; ++i)
                out.push_back(v.arr->items[i].AsReal());
        return out;
    }
    static const RValue* Member(const RValue& s, const char* name)
    {
        return (s.kind & KIND_MASK) == VALUE_OBJECT && s.obj ? s.obj->FindSlotByName(name) : nullptr;
    }

    std::vector<uint8_t> m_image;
    int32_t m_page = -1;
    int32_t m_freeType = -1;
};

TEST_F(FontBuiltins, TexturesUvsAndTheDeclaredCounts)
{
    EXPECT_EQ(Reals(Call("font_get_uvs", {Font(0)})), (std::vector<double>{8 / 64.0, 16 / 64.0, 40 / 64.0, 48 / 64.0}));
    EXPECT_EQ(Reals(Call("font_get_uvs", {Font(m_freeType)})), (std::vector<double>{0, 0, 1, 1}));
    const RValue texture = Call("font_get_texture", {Font(0)});
    EXPECT_EQ(texture.kind, VALUE_PTR);
    EXPECT_EQ(texture.ptr, Font_Get(0)->GetTexturePageEntry());
    for (const char* name : {"font_get_uvs", "font_enable_effects"})
        EXPECT_EQ(Code_FunctionGetBuiltin(Code_FunctionFindBuiltin(name))->argc, 2) << name;
    // A slot without a font.
    ASSERT_TRUE(Font_Delete(m_freeType));
    EXPECT_EQ(Call("font_get_texture", {Font(m_freeType)}).kind, VALUE_UNDEFINED);
    EXPECT_EQ(Reports().back(), "trying to get texture from non-existing font");
    EXPECT_EQ(Call("font_get_info", {Font(m_freeType)}).kind, VALUE_UNDEFINED);
}

TEST_F(FontBuiltins, SdfSwitchesAndTheSpreadRange)
{
    // Game file fonts refuse both, the first with its literal backslash.
    Call("font_enable_sdf", {Font(0), RValue::Bool(true)});
    Call("font_sdf_spread", {Font(0), RValue::Real(8)});
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0], "font_enable_sdf() - SDF rendering mode can only be dynamically enabled\\disabled for "
                            "freetype fonts added using font_add()");
    EXPECT_EQ(Reports()[1],
              "font_sdf_spread() - SDF spread value can only be changed for freetype fonts added using font_add()");
    EXPECT_FALSE(Font_Get(0)->IsSDF());

    const RValue ft = Font(m_freeType);
    Call("font_sdf_spread", {ft, RValue::Real(8)});
    struct Case {
        double spread;
        bool accepted;
    };
    const Case cases[] = {{1, false}, {33, false}, {-1, false}, {2, true}, {32, true}};
    for (const Case& c : cases) {
        Printed().clear();
        const double before = Call("font_get_sdf_spread", {ft}).real;
        Call("font_sdf_spread", {ft, RValue::Real(c.spread)});
        EXPECT_EQ(Call("font_get_sdf_spread", {ft}).real, c.accepted ? c.spread : before) << c.spread;
        const std::string message = "font_sdf_spread() - specified spread value " + std::to_string(int(c.spread)) +
                                    " out of range (must be between 2 and 32)\n";
        EXPECT_EQ(Printed().find(message) != std::string::npos, !c.accepted) << c.spread;
    }
    EXPECT_EQ(Reports().size(), 2u);  // printed only

    Call("font_enable_sdf", {ft, RValue::Bool(true)});
    EXPECT_EQ(Call("font_get_sdf_enabled", {ft}).real, 1.0);
    EXPECT_TRUE(Font_Get(m_freeType)->Cache().sdf);
    Call("font_enable_sdf", {ft, RValue::Bool(false)});
    EXPECT_EQ(Call("font_get_sdf_enabled", {ft}).real, 0.0);
}

TEST_F(FontBuiltins, InfoNamesGlyphsAndGivesKerningOnlyToPairs)
{
    const RValue info = Call("font_get_info", {Font(0)});
    for (const char* key : {"ascenderOffset", "ascender", "size", "spriteIndex", "texture", "name", "bold", "italic",
                            "freetype", "sdfSpread", "sdfEnabled", "effectsEnabled", "effectParams", "glyphs"})
        EXPECT_NE(Member(info, key), nullptr) << key;
    EXPECT_EQ(Member(info, "texture")->AsReal(), m_page);
    EXPECT_EQ(Member(info, "spriteIndex")->kind, VALUE_REF);
    EXPECT_EQ(int32_t(Member(info, "spriteIndex")->v64), -1);
    EXPECT_EQ(Member(info, "freetype")->AsReal(), 0.0);
    EXPECT_NE(Member(*Member(info, "effectParams"), "dropShadowColour"), nullptr);
    const RValue& glyphs = *Member(info, "glyphs");
    // Code 0 has no text: named by its table position.
    const RValue* np = Member(glyphs, "NP0");
    ASSERT_NE(np, nullptr);
    EXPECT_EQ(Member(*np, "char")->AsReal(), 0.0);
    const RValue* a = Member(glyphs, "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Member(*a, "x")->AsReal(), 6 + 8);  // entry x added
    EXPECT_EQ(Member(*a, "y")->AsReal(), 2 + 16);
    EXPECT_EQ(Member(*a, "shift")->AsReal(), 5);
    EXPECT_EQ(Reals(*Member(*a, "kerning")), (std::vector<double>{'V', -2}));
    const RValue* b = Member(glyphs, "B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Member(*b, "kerning"), nullptr);

    // A FreeType glyph not yet cached is cached and answers its place.
    CFontQF* ft = Font_Get(m_freeType);
    ASSERT_EQ(ft->FindGlyph('Q')->x, -1);
    const RValue place = Call("font_cache_glyph", {Font(m_freeType), RValue::Real('Q')});
    ASSERT_NE(ft->FindGlyph('Q')->x, -1);
    EXPECT_EQ(Member(place, "x")->AsReal(), ft->FindGlyph('Q')->x);
    EXPECT_EQ(Member(place, "y")->AsReal(), ft->FindGlyph('Q')->y);
    EXPECT_EQ(Member(Call("font_get_info", {Font(m_freeType)}), "freetype")->AsReal(), 1.0);
}

TEST_F(FontBuiltins, InfoMembersAreTabledInTheOrderTheyAreSet)
{
    const RValue info = Call("font_get_info", {Font(0)});
    EXPECT_EQ(TableOrder(info), TableOrder(SetInOrder(kInfoKeys)));
    const RValue* a = Member(*Member(info, "glyphs"), "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(TableOrder(*a), TableOrder(SetInOrder(kGlyphKeys)));

    // Tabled as a struct set in the font's glyph order (a walk from the
    // first bucket may wrap past the shared one, so not the ids' own order).
    const RValue privateUse = Call("font_get_info", {Font(1)});
    EXPECT_EQ(TableOrder(*Member(privateUse, "glyphs")), TableOrder(SetInOrder(kPrivateUse)));
}

TEST_F(FontBuiltins, SpriteFontGlyphsHoldOnlyTheirFrame)
{
    const int32_t sprite = Sprite_AddEmpty("spr_digits");
    CSprite* s = Sprite_Get(sprite);
    s->frameCount = 2;
    s->width = 4;
    s->height = 4;
    TexturePageEntry frames[2] = {};
    TexturePageEntry* pointers[2] = {&frames[0], &frames[1]};
    for (TexturePageEntry& f : frames)
        f.cropWidth = 3;
    s->frameEntries = pointers;
    s->frameEntryCount = 2;
    const int32_t font = Font_AddSpriteExt(sprite, "01", 0, 0);
    ASSERT_GE(font, 0);
    const RValue info = Call("font_get_info", {Font(font)});
    const RValue* one = Member(*Member(info, "glyphs"), "1");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(Member(*one, "char")->AsReal(), 1.0);
    EXPECT_EQ(Member(*one, "x"), nullptr);
    s->frameEntries = nullptr;
    s->frameEntryCount = 0;
}

TEST_F(FontBuiltins, EffectsApplyOnlyAStructAndClamp)
{
    RValue params;
    params.MakeUnset();
    ZRObjectBase* p = Value_MakeStruct(&params);
    p->SetRealByName("thickness", 40, 0);
    p->SetRealByName("glowAlpha", -1, 0);
    p->SetRealByName("dropShadowOffsetX", -100, 0);
    p->SetRealByName("coreColor", 0x0000FF, 0);
    p->SetRealByName("outlineColour", 0x00FF00, 0);
    p->SetRealByName("outlineColor", 0xFF0000, 0);
    Call("font_enable_effects", {RValue::Real(0), RValue::Bool(true), params});
    const FontEffects& e = Font_Get(0)->Effects();
    EXPECT_TRUE(e.enabled);
    EXPECT_EQ(e.thickness, 32.0f);
    EXPECT_EQ(e.glowAlpha, 0.0f);
    EXPECT_EQ(e.dropShadowOffsetX, -100.0f);
    EXPECT_EQ(e.coreColour, 0x0000FFu);
    EXPECT_EQ(e.outlineColour, 0x00FF00u);  // the "Colour" spelling wins
    // A number as third argument is not a parameter struct.
    Call("font_enable_effects", {RValue::Real(0), RValue::Bool(false), RValue::Real(7)});
    EXPECT_FALSE(e.enabled);
    EXPECT_EQ(e.thickness, 32.0f);
    Call("font_enable_effects", {RValue::Real(9), RValue::Bool(true)});
    EXPECT_EQ(Reports().back(), "font_enable_effects() - font not found");
    Value_Release(&params);
}

TEST_F(FontBuiltins, Measuring)
{
    struct Case {
        const char* name;
        const char* text;
        double sep, w;
        double want;
    };
    const Case cases[] = {
        {"string_width", "", 0, 0, 0},
        {"string_height", "", 0, 0, 0},
        {"string_width", "AB", 0, 0, 10},
        {"string_height", "A\nB", 0, 0, 30},
        {"string_height_ext", "A\nB", 20, -1, 15 + 20},
        {"string_height_ext", "A\nB", -1, -1, 30},
        // A wrap width past the int range is the largest int: no wrapping.
        {"string_width_ext", "AB AB AB", -1, 1e12, 40},
        {"string_height_ext", "AB AB AB", -1, 1e12, 15},
        {"string_width_ext", "AB AB AB", -1, 12, 10},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args = {Text(c.text)};
        if (std::string(c.name).ends_with("_ext")) {
            args.push_back(RValue::Real(c.sep));
            args.push_back(RValue::Real(c.w));
        }
        EXPECT_EQ(Call(c.name, args).real, c.want) << c.name << " \"" << c.text << "\" " << c.w;
        Value_Release(&args[0]);
    }
}

}  // namespace
