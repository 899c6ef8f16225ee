// The built-ins that set and read the drawing state and do colour
// arithmetic (registered with the graphics category).
#pragma once

// Declares the script built-ins for drawing state and colour arithmetic as free functions prefixed
// F_, with one shared signature. A call hands over a result to fill, two instances, the argument
// count and the argument array. Forward declarations are enough for both types because they appear
// only by reference or pointer.
struct RValue;
class CInstance;

// The definitions come from differently named macros, so a change to the parameters has to be made
// in both places.
#define QF_STATE_BUILTIN(name) void F_##name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
QF_STATE_BUILTIN(draw_set_colour);
QF_STATE_BUILTIN(draw_get_colour);
QF_STATE_BUILTIN(draw_set_alpha);
QF_STATE_BUILTIN(draw_get_alpha);
QF_STATE_BUILTIN(draw_set_circle_precision);
QF_STATE_BUILTIN(draw_get_circle_precision);
QF_STATE_BUILTIN(draw_set_font);
QF_STATE_BUILTIN(draw_get_font);
QF_STATE_BUILTIN(draw_set_halign);
QF_STATE_BUILTIN(draw_get_halign);
QF_STATE_BUILTIN(draw_set_valign);
QF_STATE_BUILTIN(draw_get_valign);
QF_STATE_BUILTIN(make_colour_rgb);
QF_STATE_BUILTIN(make_colour_hsv);
QF_STATE_BUILTIN(colour_get_red);
QF_STATE_BUILTIN(colour_get_green);
QF_STATE_BUILTIN(colour_get_blue);
QF_STATE_BUILTIN(colour_get_hue);
QF_STATE_BUILTIN(colour_get_saturation);
QF_STATE_BUILTIN(colour_get_value);
QF_STATE_BUILTIN(merge_colour);
QF_STATE_BUILTIN(shader_enable_corner_id);
QF_STATE_BUILTIN(draw_enable_drawevent);
QF_STATE_BUILTIN(draw_enable_svg_aa);
QF_STATE_BUILTIN(draw_set_svg_aa_level);
QF_STATE_BUILTIN(draw_get_svg_aa_level);
QF_STATE_BUILTIN(draw_enable_swf_aa);
QF_STATE_BUILTIN(draw_set_swf_aa_level);
QF_STATE_BUILTIN(draw_get_swf_aa_level);
QF_STATE_BUILTIN(draw_enable_skeleton_blendmodes);
QF_STATE_BUILTIN(draw_get_enable_skeleton_blendmodes);
QF_STATE_BUILTIN(draw_enable_skeleton_blend_override);
QF_STATE_BUILTIN(draw_get_enable_skeleton_blend_override);
QF_STATE_BUILTIN(display_set_windows_alternate_sync);
#undef QF_STATE_BUILTIN
