// The font query built-ins (texture, coordinates, glyph metrics, SDF state
// and effects of a font) and string measuring in the current font. Fonts
// arrive as font references checked against the font table's size, then
// asked whether their slot holds a font. Main thread only.
#include "Files/Draw/Draw_Builtins.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Draw/Draw_Text.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Files/Support/Support_Utf8Text.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFontTag = 0x1000006;
constexpr uint32_t kSpriteTag = 0x1000001;
constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
// Both ends are allowed values.
constexpr int32_t kMinSpread = 2, kMaxSpread = 32;

// The font of argument i; null for an empty slot (the reader reports an
// index outside the table).
CFontQF* FontArg(RValue* args, int i)
{
    const int32_t index = Arg_GetRef(args, i, kFontTag, Font_Count(), nullptr, false, false);
    return Font_Exists(index) ? Font_Get(index) : nullptr;
}

CFontQF* FontOrReport(RValue* args, const char* message)
{
    // An empty slot is reported with the caller's message, which goes through "%s" so that a
    // percent sign in it is not taken as a format.
    CFontQF* font = FontArg(args, 0);
    if (!font)
        Error_Report("%s", message);
    return font;
}

// The entry's place on its page, (0, 0) when the font has a page of its own.
void EntryOrigin(const CFontQF& font, int32_t* x, int32_t* y)
{
    const TexturePageEntry* e = font.GetTexturePageEntry();
    *x = e ? e->x : 0;
    *y = e ? e->y : 0;
}

int32_t ClampToInt32(double v)
{
    // Tested first because comparisons with NaN are false and it would fall through to the cast.
    // Converting NaN or an out-of-range double to int is undefined in C++, hence the limits: 3e9
    // gives 2147483647, and 2.9 is cut to 2.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int before the minus sign is
    // applied.
    if (v <= -2147483648.0)
        return int32_t(-2147483647 - 1);
    return int32_t(v);
}

void MeasureReal(RValue& result, double value)
{
    // The old content is released before the assignment replaces it.
    result.FreeValue();
    result = RValue::Real(value);
}

// One glyph of font_get_info; a sprite font's glyph holds only its frame.
void GlyphInfo(RValue* out, const FontGlyph& g, bool spriteFont, int32_t ex, int32_t ey)
{
    ZRObjectBase* s = Value_MakeStruct(out);
    if (!s)
        return;
    // For a sprite font the frame is kept in the glyph's width field, so that is what "char"
    // receives here.
    if (spriteFont) {
        s->SetRealByName("char", g.width, kMemberFlags);
        return;
    }
    s->SetRealByName("char", g.code, kMemberFlags);
    // Glyph positions are relative to the font's entry, and adding the entry's origin gives
    // positions on the texture page: x 10 in an entry at 128 becomes 138.
    s->SetRealByName("x", g.x + ex, kMemberFlags);
    s->SetRealByName("y", g.y + ey, kMemberFlags);
    s->SetRealByName("w", g.width, kMemberFlags);
    s->SetRealByName("h", g.height, kMemberFlags);
    s->SetRealByName("shift", g.shift, kMemberFlags);
    s->SetRealByName("offset", g.offset, kMemberFlags);
    s->SetRealByName("yoffset", g.yOffset, kMemberFlags);
    // A glyph without kerning gets no "kerning" member, so a script has to check that it exists.
    if (g.kerningCount <= 0)
        return;
    // Pairs are flattened into one array, two numbers for each: 3 pairs give 6 elements.
    const int32_t n = 2 * g.kerningCount;
    std::vector<double> pairs(size_t(n), 0.0);
    const uint16_t* p = g.Pairs();
    for (int32_t i = 0; i < g.kerningCount; ++i) {
        pairs[size_t(2 * i)] = p[2 * i];
        // The second number of a pair is signed but stored as uint16_t; the cast brings the sign
        // back, so 65534 becomes -2.
        pairs[size_t(2 * i + 1)] = int16_t(p[2 * i + 1]);
    }
    RValue kerning;
    kerning.MakeUnset();
    Value_MakeRealArray(&kerning, n, pairs.data());
    s->SetValueByName("kerning", &kerning, kMemberFlags);
}

}  // namespace

void F_font_get_texture(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CFontQF* font = FontOrReport(args, "trying to get texture from non-existing font");
    if (!font)
        return;
    result.FreeValue();
    // The texture is an integer handle carried in a pointer value. It is widened through intptr_t
    // to fit and does not point to memory.
    result = RValue::Ptr(reinterpret_cast<void*>(static_cast<intptr_t>(font->GetTexture())));
}

void F_font_get_uvs(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CFontQF* font = FontOrReport(args, "trying to get texture from non-existing font");
    if (!font)
        return;
    // The whole texture, used when the font has no page entry or its page cannot be had.
    double uv[4] = {0, 0, 1, 1};
    const TexturePageEntry* e = font->GetTexturePageEntry();
    const TexturePage* page = e ? Texture_GetPage(e->texturePage, false, false, false, true) : nullptr;
    // The size test also guards the divisions. An entry at x 256 with source width 128 on a page
    // 1024 wide gives 0.25 for the left edge and 0.375 for the right.
    if (page && page->width > 0 && page->height > 0) {
        const float rw = 1.0f / float(page->width), rh = 1.0f / float(page->height);
        uv[0] = float(e->x) * rw;
        uv[1] = float(e->y) * rh;
        uv[2] = float(e->x + e->sourceWidth) * rw;
        uv[3] = float(e->y + e->sourceHeight) * rh;
    }
    Value_MakeRealArray(&result, 4, uv);
}

void F_font_cache_glyph(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CFontQF* font = FontOrReport(args, "trying to get texture from non-existing font");
    if (!font)
        return;
    const FontGlyph* g = font->GetGlyph(Arg_GetInt32(args, 1), true);
    // A code without a glyph leaves the result untouched, since it is freed after this test.
    if (!g)
        return;
    int32_t ex = 0, ey = 0;
    EntryOrigin(*font, &ex, &ey);
    result.FreeValue();
    ZRObjectBase* s = Value_MakeStruct(&result);
    if (!s)
        return;
    s->SetRealByName("x", g->x + ex, kMemberFlags);
    s->SetRealByName("y", g->y + ey, kMemberFlags);
}

void F_font_get_info(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Uses FontArg directly, so unlike its neighbours it does not add a report for an empty slot.
    const CFontQF* font = FontArg(args, 0);
    if (!font)
        return;
    result.FreeValue();
    ZRObjectBase* info = Value_MakeStruct(&result);
    if (!info)
        return;
    info->SetRealByName("ascenderOffset", font->GetAscenderOffset(), kMemberFlags);
    info->SetRealByName("ascender", font->GetAscender(), kMemberFlags);
    info->SetRealByName("size", font->GetSize(), kMemberFlags);
    // Wrapped as a sprite reference whatever the index is, so a font without a sprite yields a
    // reference holding a negative index.
    info->SetRefByName("spriteIndex", int64_t(RValue::Ref(kSpriteTag, font->GetSpriteIndex()).v64), kMemberFlags);
    const TexturePageEntry* e = font->GetTexturePageEntry();
    // A font packed on a shared page answers with the page of its entry, otherwise with its own.
    info->SetRealByName("texture", e ? e->texturePage : font->GetTexturePage(), kMemberFlags);
    info->SetStringByName("name", font->GetFontName() ? font->GetFontName() : "", kMemberFlags);
    info->SetBoolByName("bold", font->GetBold(), kMemberFlags);
    info->SetBoolByName("italic", font->GetItalic(), kMemberFlags);
    info->SetBoolByName("freetype", font->IsFreeType(), kMemberFlags);
    info->SetRealByName("sdfSpread", font->GetSDFSpread(), kMemberFlags);
    info->SetBoolByName("sdfEnabled", font->IsSDF(), kMemberFlags);
    // Effects() is not callable on a const font; the flag is just read here.
    CFontQF* mutableFont = const_cast<CFontQF*>(font);
    info->SetBoolByName("effectsEnabled", mutableFont->Effects().enabled, kMemberFlags);
    RValue effects;
    effects.MakeUnset();
    font->GetEffects(&effects);
    info->SetValueByName("effectParams", &effects, kMemberFlags);

    RValue glyphs;
    // Made unset first, so the member written below has a defined value even if the struct cannot
    // be made.
    glyphs.MakeUnset();
    ZRObjectBase* table = Value_MakeStruct(&glyphs);
    if (table) {
        const bool spriteFont = font->GetSpriteIndex() >= 0;
        int32_t ex = 0, ey = 0;
        EntryOrigin(*font, &ex, &ey);
        for (int32_t i = 0; i < font->GetGlyphCount(); ++i) {
            const FontGlyph* g = font->GetGlyphAt(i);
            if (!g)
                continue;
            char name[16] = {};
            char* cursor = name;
            // The member's name is the character itself in UTF-8: code 65 gives "A". The call
            // moves the cursor past the bytes it wrote, and the terminator goes there.
            UTF8_PutChar(&cursor, g->code);
            *cursor = '\0';
            // A glyph whose code yields no text is named by its position in the font, not its
            // code, such as "NP0" for the first. The longest such name takes 13 of the 16 bytes.
            if (name[0] == '\0')
                std::snprintf(name, sizeof(name), "NP%d", i);
            RValue glyph;
            glyph.MakeUnset();
            GlyphInfo(&glyph, *g, spriteFont, ex, ey);
            table->SetValueByName(name, &glyph, kMemberFlags);
        }
    }
    info->SetValueByName("glyphs", &glyphs, kMemberFlags);
}

void F_font_enable_sdf(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CFontQF* font = FontOrReport(args, "font_enable_sdf() - font not found");
    if (!font)
        return;
    // Checked before the second argument is read, so a font of another type is reported and left
    // unchanged.
    if (!font->IsFreeType()) {
        Error_Report("font_enable_sdf() - SDF rendering mode can only be dynamically enabled\\disabled for freetype "
                     "fonts added using font_add()");
        return;
    }
    font->EnableSDF(Arg_GetBool(args, 1));
}

void F_font_get_sdf_enabled(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CFontQF* font = FontOrReport(args, "font_get_sdf_enabled() - font not found");
    // Answers 1.0 or 0.0 as a real, while font_get_info gives the same state as a bool.
    if (font)
        MeasureReal(result, font->IsSDF() ? 1.0 : 0.0);
}

void F_font_sdf_spread(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CFontQF* font = FontOrReport(args, "font_sdf_spread() - font not found");
    if (!font)
        return;
    if (!font->IsFreeType()) {
        Error_Report("font_sdf_spread() - SDF spread value can only be changed for freetype fonts added using "
                     "font_add()");
        return;
    }
    const int32_t spread = Arg_GetInt32(args, 1);
    // As unsigned numbers, negatives become very large: -1 turns into 4294967295 and fails the
    // upper test. A value out of range is written to the console, not raised as an error, and the
    // font keeps its spread.
    if (uint32_t(spread) < uint32_t(kMinSpread) || uint32_t(spread) > uint32_t(kMaxSpread)) {
        g_OutputConsole.Output("font_sdf_spread() - specified spread value %d out of range (must be between %d and "
                               "%d)\n",
                               spread, kMinSpread, kMaxSpread);
        return;
    }
    font->SetSDFSpread(spread);
}

void F_font_get_sdf_spread(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CFontQF* font = FontOrReport(args, "font_get_sdf_spread() - font not found");
    if (font)
        MeasureReal(result, font->GetSDFSpread());
}

// The font is a plain index here; a parameter struct only counts as a
// third argument.
void F_font_enable_effects(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    CFontQF* font = Font_Exists(index) ? Font_Get(index) : nullptr;
    if (!font) {
        Error_Report("font_enable_effects() - font not found");
        return;
    }
    // Set whether or not parameters follow, so effects can be switched without passing a struct;
    // SetEffects is then not called.
    font->Effects().enabled = Arg_GetBool(args, 1);
    if (argc > 2 && args[2].Kind() == VALUE_OBJECT && args[2].obj)
        font->SetEffects(args[2].obj);
}

// ---- Measuring ----

void F_string_width(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The text may live in the reader's scratch space: measure a copy.
    const std::string text = Arg_GetString(args, 0);
    // The plain form passes -1 for separation and width, where string_width_ext passes the
    // script's numbers.
    MeasureReal(result, Text_GetWidth(text.c_str(), -1, -1, 0));
}

void F_string_height(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string text = Arg_GetString(args, 0);
    MeasureReal(result, Text_GetHeight(text.c_str(), -1, -1));
}

void F_string_width_ext(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The copy matters more here, since two more arguments are read before the text is measured.
    const std::string text = Arg_GetString(args, 0);
    // Clamping lets a script pass a huge width, such as 1e10, which arrives as 2147483647.
    const int32_t sep = ClampToInt32(Arg_GetReal(args, 1)), w = ClampToInt32(Arg_GetReal(args, 2));
    MeasureReal(result, Text_GetWidth(text.c_str(), sep, w, 0));
}

void F_string_height_ext(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string text = Arg_GetString(args, 0);
    // Read and clamped as in string_width_ext, so both measure with the same separation and width
    // for the same arguments.
    const int32_t sep = ClampToInt32(Arg_GetReal(args, 1)), w = ClampToInt32(Arg_GetReal(args, 2));
    MeasureReal(result, Text_GetHeight(text.c_str(), sep, w));
}
