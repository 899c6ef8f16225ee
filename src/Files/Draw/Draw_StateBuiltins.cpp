/*
 * Script-facing wrappers that read the drawing state, change it or compute with colours. Arguments
 * are unpacked by the Arg_ helpers and handed to the draw state, the text state or the colour
 * code. Answers go back through the result, as reals save for the font, which is a reference, and
 * the skeleton switches, which are booleans. No state is kept here, so a getter reports what the
 * called code holds, which can differ from the argument last set: a horizontal alignment of 3
 * reads back as 0.
 */
#include "Files/Draw/Draw_StateBuiltins.h"

#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Value.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Draw/Draw_Text.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Colour.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"

namespace {
// Marks a reference as a font. draw_set_font asks Arg_GetRef for it and draw_get_font packs it, so
// both have to use the same value for a font to survive the round trip.
constexpr uint32_t kFontTag = 0x1000006;
}  // namespace

// The instances and the argument count stay unnamed, so a body cannot check how many arguments
// came; it reads fixed positions.
#define QF_BUILTIN(name) void F_##name(RValue& result, CInstance*, CInstance*, int, RValue* args)
#define QF_BUILTIN_NOARGS(name) void F_##name(RValue& result, CInstance*, CInstance*, int, RValue*)
// The result is unnamed as well: a setter leaves the caller's value as it was.
#define QF_SETTER(name) void F_##name(RValue&, CInstance*, CInstance*, int, RValue* args)

QF_SETTER(draw_set_colour) { Draw_SetColour(static_cast<uint32_t>(Arg_GetInt32(args, 0))); }
// The top byte is dropped, so script sees a 24-bit colour: 0xFF0000FF reads as 255.
QF_BUILTIN_NOARGS(draw_get_colour) { result.FromReal(Draw_GetColour() & 0xFFFFFFu); }
QF_SETTER(draw_set_alpha) { Draw_SetAlpha(Arg_GetFloat(args, 0)); }
QF_BUILTIN_NOARGS(draw_get_alpha) { result.FromReal(Draw_GetAlpha()); }
QF_SETTER(draw_set_circle_precision) { Draw_SetCirclePrecision(Arg_GetInt32(args, 0)); }
QF_BUILTIN_NOARGS(draw_get_circle_precision) { result.FromReal(Draw_GetCirclePrecision()); }

// No range check: an index that names no font is the text code's to handle.
QF_SETTER(draw_set_font) { Text_SetFont(Arg_GetRef(args, 0, kFontTag, 0, nullptr, true, false)); }
QF_BUILTIN_NOARGS(draw_get_font)
{
    // Tag in the upper half, font index in the lower: index 5 gives 0x0100000600000005. The index
    // goes through uint32_t first because sign extension of -1 would otherwise overwrite the tag.
    result.v64 = static_cast<int64_t>(static_cast<uint64_t>(kFontTag) << 32 |
                                      static_cast<uint32_t>(Text_GetFont()));
    result.kind = VALUE_REF;
}
QF_SETTER(draw_set_halign) { Text_SetHAlign(Arg_GetInt32(args, 0)); }
QF_BUILTIN_NOARGS(draw_get_halign) { result.FromReal(Text_GetHAlign()); }
QF_SETTER(draw_set_valign) { Text_SetVAlign(Arg_GetInt32(args, 0)); }
QF_BUILTIN_NOARGS(draw_get_valign) { result.FromReal(Text_GetVAlign()); }

// Adds without masking: 300 red stays 300.
QF_BUILTIN(make_colour_rgb)
{
    const auto r = static_cast<uint32_t>(Arg_GetInt32(args, 0));
    const auto g = static_cast<uint32_t>(Arg_GetInt32(args, 1));
    const auto b = static_cast<uint32_t>(Arg_GetInt32(args, 2));
    // Reported as signed, so a sum with the top bit set reads as a negative number.
    result.FromReal(static_cast<int32_t>(Colour_Make(r, g, b)));
}
QF_BUILTIN(make_colour_hsv)
{
    const ColourHSV hsv = Colour_MakeHSV(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
    result.FromReal(Colour_HSVToRGB(hsv));
}
QF_BUILTIN(colour_get_red) { result.FromReal(Colour_GetRed(static_cast<uint32_t>(Arg_GetInt32(args, 0)))); }
QF_BUILTIN(colour_get_green) { result.FromReal(Colour_GetGreen(static_cast<uint32_t>(Arg_GetInt32(args, 0)))); }
QF_BUILTIN(colour_get_blue) { result.FromReal(Colour_GetBlue(static_cast<uint32_t>(Arg_GetInt32(args, 0)))); }
// The hue, saturation and value getters each run the full conversion and keep one field of it.
QF_BUILTIN(colour_get_hue) { result.FromReal(Colour_GetHSV(static_cast<uint32_t>(Arg_GetInt32(args, 0))).hue); }
QF_BUILTIN(colour_get_saturation)
{
    result.FromReal(Colour_GetHSV(static_cast<uint32_t>(Arg_GetInt32(args, 0))).saturation);
}
QF_BUILTIN(colour_get_value) { result.FromReal(Colour_GetHSV(static_cast<uint32_t>(Arg_GetInt32(args, 0))).value); }
QF_BUILTIN(merge_colour)
{
    const auto c1 = static_cast<uint32_t>(Arg_GetInt32(args, 0));
    const auto c2 = static_cast<uint32_t>(Arg_GetInt32(args, 1));
    // The merge amount is passed on as given, with no clamping at this level.
    result.FromReal(Colour_Merge(c1, c2, Arg_GetFloat(args, 2)));
}

QF_SETTER(shader_enable_corner_id) { Graphics_API_SetCornerId(Arg_GetBool(args, 0)); }
QF_SETTER(draw_enable_drawevent) { g_DrawEventEnabled = Arg_GetBool(args, 0); }
QF_SETTER(draw_enable_svg_aa) { Graphics_API_SetSVGAA(Arg_GetBool(args, 0)); }
QF_SETTER(draw_set_svg_aa_level) { Graphics_API_SetSVGAALevel(Arg_GetFloat(args, 0)); }
QF_BUILTIN_NOARGS(draw_get_svg_aa_level) { result.FromReal(Graphics_API_GetSVGAA().level); }
QF_SETTER(draw_enable_swf_aa) { Graphics_API_SetSWFAA(Arg_GetBool(args, 0)); }
QF_SETTER(draw_set_swf_aa_level) { Graphics_API_SetSWFAALevel(Arg_GetFloat(args, 0)); }
QF_BUILTIN_NOARGS(draw_get_swf_aa_level) { result.FromReal(Graphics_API_GetSWFAA().level); }
QF_SETTER(draw_enable_skeleton_blendmodes) { Graphics_API_SetSkeletonBlendModes(Arg_GetBool(args, 0)); }
QF_BUILTIN_NOARGS(draw_get_enable_skeleton_blendmodes) { result.FromBool(Graphics_API_GetSkeletonBlendModes()); }
QF_SETTER(draw_enable_skeleton_blend_override) { Graphics_API_SetSkeletonBlendOverride(Arg_GetBool(args, 0)); }
QF_BUILTIN_NOARGS(draw_get_enable_skeleton_blend_override) { result.FromBool(Graphics_API_GetSkeletonBlendOverride()); }
QF_BUILTIN_NOARGS(display_set_windows_alternate_sync) { result.FromReal(0.0); }
