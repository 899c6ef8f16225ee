// The font_ built-ins over the font table. Results that name a font are
// font references; the property readers answer their "no font" value for an
// empty slot.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Function/Function_ResourceInternal.h"
#include "Files/Sprite/Sprite_Main.h"

namespace {

// Script calls on fonts are translated here into calls on the font table. The creating built-ins
// read their arguments in order and wrap the new index in a font reference, while the replacing
// and deleting ones answer 1 or 0. The property readers share one template that deals with a
// missing font, so each supplies only the value to read and the answer for "no font". Sprites are
// taken as plain integers and tested for existence before a font is built from them.
constexpr uint32_t kFontTag = 0x1000006;

// By default an index is checked against the current font count and problems are reported. The
// count is asked for on each call, so fonts added while running are in range at once. skipRange
// and quiet relax this for callers that handle a bad index themselves.
int32_t FontArg(RValue* args, int i, bool skipRange = false, bool quiet = false)
{
    return Arg_GetRef(args, i, kFontTag, Font_Count(), nullptr, skipRange, quiet);
}

// The read callback runs only when a font was found, so the lambdas below can take a reference and
// need no null test.
template <typename Read>
void FontReader(RValue& result, RValue* args, double none, Read read)
{
    const CFontQF* font = Font_Get(FontArg(args, 0));
    result.AssignReal(font ? read(*font) : none);
}

}  // namespace

void F_font_add(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    const float size = Arg_GetFloat(args, 1);
    const bool bold = Arg_GetBool(args, 2);
    const bool italic = Arg_GetBool(args, 3);
    const int32_t first = Arg_GetInt32(args, 4);
    const int32_t last = Arg_GetInt32(args, 5);
    result = RValue::Ref(kFontTag, Font_AddFile(name, size, bold, italic, first, last));
}

void F_font_add_sprite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t sprite = Arg_GetInt32(args, 0);
    // The sprite is tested before the other arguments are read. On failure the result is left as
    // the caller set it.
    if (!Sprite_Exists(sprite)) {
        Error_Report("Trying to create font from non-existing sprite.");
        return;
    }
    const int32_t first = Arg_GetInt32(args, 1);
    const bool proportional = Arg_GetBool(args, 2);
    const int32_t separation = Arg_GetInt32(args, 3);
    result = RValue::Ref(kFontTag, Font_AddSprite(sprite, first, proportional, separation));
}

void F_font_add_sprite_ext(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t sprite = Arg_GetInt32(args, 0);
    if (!Sprite_Exists(sprite)) {
        Error_Report("Trying to create font from non-existing sprite.");
        return;
    }
    // The characters come as a string here, where font_add_sprite takes the number of the first
    // one; the remaining arguments are the same.
    const char* characters = Arg_GetString(args, 1);
    const bool proportional = Arg_GetBool(args, 2);
    const int32_t separation = Arg_GetInt32(args, 3);
    result = RValue::Ref(kFontTag, Font_AddSpriteExt(sprite, characters, proportional, separation));
}

void F_font_replace_sprite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t font = FontArg(args, 0);
    if (!Font_Exists(font))
        Error_Report("Trying to replace non-existing font.");
    const int32_t sprite = Arg_GetInt32(args, 1);
    // A missing sprite ends the call with 0, the same answer as a replacement that fails, so a
    // script has one value to test.
    if (!Sprite_Exists(sprite)) {
        Error_Report("Trying to replace font from non-existing sprite.");
        result.AssignReal(0.0);
        return;
    }
    // The font takes argument 0, so each of these sits one place later than in font_add_sprite:
    // the first character is argument 2, not 1.
    const int32_t first = Arg_GetInt32(args, 2);
    const bool proportional = Arg_GetBool(args, 3);
    const int32_t separation = Arg_GetInt32(args, 4);
    result.AssignReal(Font_ReplaceSprite(font, sprite, first, proportional, separation) ? 1.0 : 0.0);
}

void F_font_replace_sprite_ext(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t font = FontArg(args, 0);
    if (!Font_Exists(font))
        Error_Report("Trying to replace non-existing font.");
    const int32_t sprite = Arg_GetInt32(args, 1);
    if (!Sprite_Exists(sprite)) {
        Error_Report("Trying to replace font from non-existing sprite.");
        result.AssignReal(0.0);
        return;
    }
    const char* characters = Arg_GetString(args, 2);
    const bool proportional = Arg_GetBool(args, 3);
    const int32_t separation = Arg_GetInt32(args, 4);
    result.AssignReal(Font_ReplaceSpriteExt(font, sprite, characters, proportional, separation) ? 1.0 : 0.0);
}

void F_font_delete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t font = FontArg(args, 0);
    // Deleting the same font twice is reported the second time and answers 0, as long as its slot
    // has not been filled again.
    if (!Font_Exists(font)) {
        Error_Report("Trying to delete non-existing font.");
        result.AssignReal(0.0);
        return;
    }
    result.AssignReal(Font_Delete(font) ? 1.0 : 0.0);
}

void F_font_exists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A handle of another type is no font: the tag is compared quietly.
    const RValue& v = args[0];
    // The tag is the high half of the 64-bit value. It is made unsigned before the shift so that
    // no sign bits are drawn in. A high half of 0x1000006 goes on to the table test; 0x1000001
    // answers 0 here.
    if (v.Kind() == VALUE_REF && uint32_t(uint64_t(v.v64) >> 32) != kFontTag) {
        result.AssignReal(0.0);
        return;
    }
    // An index outside the table is an ordinary question for an existence test, so the range check
    // and the report are both turned off.
    result.AssignReal(Font_Exists(FontArg(args, 0, true, true)) ? 1.0 : 0.0);
}

void F_font_get_name(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The range check is skipped, which leaves an index outside the table for Font_GetName to
    // answer.
    Value_MakeString(&result, Font_GetName(FontArg(args, 0, true)));
}

void F_font_get_fontname(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CFontQF* font = Font_Get(FontArg(args, 0));
    // This name comes from the font object, while font_get_name asks the table. A missing font and
    // a font without a name both give the empty string.
    const char* name = font ? font->GetFontName() : nullptr;
    Value_MakeString(&result, name ? name : "");
}

void F_font_get_size(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    FontReader(result, args, 0.0, [](const CFontQF& f) { return double(f.GetSize()); });
}
void F_font_get_bold(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    FontReader(result, args, 0.0, [](const CFontQF& f) { return f.GetBold() ? 1.0 : 0.0; });
}
void F_font_get_italic(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    FontReader(result, args, 0.0, [](const CFontQF& f) { return f.GetItalic() ? 1.0 : 0.0; });
}
void F_font_get_first(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A missing font gives -1 and not 0 here, since 0 is itself a character code.
    FontReader(result, args, -1.0, [](const CFontQF& f) { return double(f.GetFirst()); });
}
void F_font_get_last(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    FontReader(result, args, -1.0, [](const CFontQF& f) { return double(f.GetLast()); });
}

// The result is left untouched. The setting is global and belongs to no single font.
void F_font_add_enable_aa(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Font_SetAddEnableAA(Arg_GetBool(args, 0));
}

void F_font_add_get_enable_aa(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.AssignReal(g_FontAddEnableAA ? 1.0 : 0.0);
}

void F_font_set_cache_size(RValue& result, CInstance*, CInstance*, int, RValue*) { result.AssignReal(0.0); }
