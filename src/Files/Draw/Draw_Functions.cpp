// Registration of the graphics category. The routines belong to the device,
// sprite, room, drawing and debug-view subsystems; until a subsystem exists
// its built-ins run a placeholder that reports the built-in as unavailable.
// Names, order and declared argument counts are fixed now.
#include "Files/Code/Code_Function.h"
#include "Files/Draw/Draw_Functions.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Value.h"
#include "Files/Draw/Draw_Builtins.h"
#include "Files/Draw/Draw_SkeletonBuiltins.h"
#include "Files/Draw/Draw_StateBuiltins.h"
#include "Files/Sprite/Sprite_TexturePage.h"

#include <array>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

// The included list supplies the rows. The routineOf of a row is an index into this same table: a
// row holding its own index owns its routine, and a row holding a lower one is another spelling
// that shares it. For example, row 5 with routineOf 5 is an owner, and row 6 with routineOf 5 runs
// whatever row 5 runs. The table is constexpr so that the checks below can read it during
// compilation.
constexpr GraphicsFunctionEntry kGraphicsFunctions[] = {
#include "Files/Draw/Draw_Functions.inc"
};
// The array takes its length from the included list, while the loops and the placeholder array
// below use the constant. If the two differed, a loop could read past the table or a row could be
// left without a placeholder, so adding or removing a row means changing the constant with it.
static_assert(std::size(kGraphicsFunctions) == GRAPHICS_FUNCTION_COUNT);

// Every entry shares the routine of an entry at or before it.
constexpr bool SharesBackwards()
{
    // Accepts only indices from 0 up to the row itself. At row 6 the values 0 to 6 pass, while -1
    // and 7 fail. That range is what lets RoutineOf index the table and the placeholders without a
    // bounds check of its own.
    for (int32_t i = 0; i < GRAPHICS_FUNCTION_COUNT; ++i)
        if (kGraphicsFunctions[i].routineOf < 0 || kGraphicsFunctions[i].routineOf > i)
            return false;
    return true;
}
// A bad index stops the build, so nothing is tested at run time. The check covers the range only:
// RoutineOf follows routineOf a single step, so a shared spelling has to name the owning row
// itself and not another shared spelling.
static_assert(SharesBackwards());

// One distinct placeholder per entry, so shared routines stay recognisable.
// The name is the one the call came through, falling back to the entry's.
template <int N>
void Graphics_NotAvailable(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // The running function's name is used only if its routine is this very instantiation; a null
    // pointer or some other function falls back to the table. With row 6 sharing row 5, both
    // register the placeholder for 5: a call through row 6 reports row 6's name, and without a
    // matching current function the message carries row 5's.
    const char* name = g_pCurrentFunction && g_pCurrentFunction->routine == &Graphics_NotAvailable<N>
                           ? g_pCurrentFunction->name
                           : kGraphicsFunctions[N].name;
    // Reporting is all the placeholder does: the result, both instances and the arguments are
    // unnamed parameters and stay untouched.
    Error_Report("%s() - not available yet", name);
}

// Turns the index sequence into one placeholder instantiation per number. For a count of 3 the
// pack is 0, 1, 2 and the array holds the placeholders for 0, 1 and 2 in that order, so a position
// in the array is the same number as a row in the table.
template <int... N>
constexpr auto MakeRoutines(std::integer_sequence<int, N...>)
{
    return std::array<BuiltinRoutine, sizeof...(N)>{&Graphics_NotAvailable<N>...};
}
// Built wholly at compile time, so it is ready before any start-up code runs and does not depend
// on the order in which static objects are initialised. There is a placeholder for every row,
// including the shared spellings, although RoutineOf only picks those at the index a routineOf
// names.
constexpr auto kRoutines = MakeRoutines(std::make_integer_sequence<int, GRAPHICS_FUNCTION_COUNT>{});

// The entries whose subsystem exists: their routine replaces the placeholder.
struct BuiltRoutine {
    // Must be spelled exactly as the owning row of the table, case included, because both the
    // compile-time check and the run-time search compare character by character.
    const char* name;
    BuiltinRoutine routine;
};
// To give a built-in its real routine, add one row here under its first spelling; the other
// spellings follow through routineOf. The position of a row has no effect on registration, as the
// rows are found by name, but if a name appeared twice the earlier row would win. A table entry
// without a row here keeps its placeholder and raises no build error.
constexpr BuiltRoutine kBuilt[] = {
    {"sprite_get_uvs", F_sprite_get_uvs},
    {"sprite_get_texture", F_sprite_get_texture},
    {"sprite_get_info", F_sprite_get_info},
    {"sprite_get_convex_hull", F_sprite_get_convex_hull},
    {"texture_get_width", F_texture_get_width},
    {"texturegroup_add", F_texturegroup_add},
    {"texturegroup_delete", F_texturegroup_delete},
    // Debug views (dbg_color shares dbg_colour's routine).
    {"ref_create", F_ref_create},
    {"dbg_view", F_dbg_view},
    {"dbg_section", F_dbg_section},
    {"dbg_slider", F_dbg_slider},
    {"dbg_drop_down", F_dbg_drop_down},
    {"dbg_watch", F_dbg_watch},
    {"dbg_same_line", F_dbg_same_line},
    {"dbg_button", F_dbg_button},
    {"dbg_text_input", F_dbg_text_input},
    {"dbg_checkbox", F_dbg_checkbox},
    {"dbg_colour", F_dbg_colour},
    {"dbg_text", F_dbg_text},
    {"dbg_text_separator", F_dbg_text_separator},
    {"dbg_sprite", F_dbg_sprite},
    {"dbg_view_delete", F_dbg_view_delete},
    {"dbg_view_exists", F_dbg_view_exists},
    {"dbg_section_delete", F_dbg_section_delete},
    {"dbg_section_exists", F_dbg_section_exists},
    {"dbg_slider_int", F_dbg_slider_int},
    {"dbg_add_font_glyphs", F_dbg_add_font_glyphs},
    {"dbg_sprite_button", F_dbg_sprite_button},
    {"dbg_set_view", F_dbg_set_view},
    {"dbg_set_section", F_dbg_set_section},
    {"dbg_control_delete", F_dbg_control_delete},
    {"dbg_control_exists", F_dbg_control_exists},
    {"dbg_get_gamepad_input", F_dbg_get_gamepad_input},
    {"texture_get_height", F_texture_get_height},
    {"texture_preload", F_texture_preload},
    {"texture_set_priority", F_texture_set_priority},
    // Drawing state and colour (shared spellings register under the first).
    {"draw_enable_drawevent", F_draw_enable_drawevent},
    {"display_set_windows_alternate_sync", F_display_set_windows_alternate_sync},
    {"draw_set_color", F_draw_set_colour},
    {"draw_set_alpha", F_draw_set_alpha},
    {"draw_get_color", F_draw_get_colour},
    {"draw_get_alpha", F_draw_get_alpha},
    {"make_color_rgb", F_make_colour_rgb},
    {"make_color_hsv", F_make_colour_hsv},
    {"color_get_red", F_colour_get_red},
    {"color_get_green", F_colour_get_green},
    {"color_get_blue", F_colour_get_blue},
    {"color_get_hue", F_colour_get_hue},
    {"color_get_saturation", F_colour_get_saturation},
    {"color_get_value", F_colour_get_value},
    {"merge_color", F_merge_colour},
    {"draw_get_circle_precision", F_draw_get_circle_precision},
    {"draw_set_circle_precision", F_draw_set_circle_precision},
    {"draw_get_font", F_draw_get_font},
    {"draw_set_font", F_draw_set_font},
    {"draw_get_halign", F_draw_get_halign},
    {"draw_set_halign", F_draw_set_halign},
    {"draw_get_valign", F_draw_get_valign},
    {"draw_set_valign", F_draw_set_valign},
    {"shader_enable_corner_id", F_shader_enable_corner_id},
    {"draw_enable_skeleton_blendmodes", F_draw_enable_skeleton_blendmodes},
    {"draw_get_enable_skeleton_blendmodes", F_draw_get_enable_skeleton_blendmodes},
    {"draw_enable_skeleton_blend_override", F_draw_enable_skeleton_blend_override},
    {"draw_get_enable_skeleton_blend_override", F_draw_get_enable_skeleton_blend_override},
    {"draw_enable_swf_aa", F_draw_enable_swf_aa},
    {"draw_set_swf_aa_level", F_draw_set_swf_aa_level},
    {"draw_get_swf_aa_level", F_draw_get_swf_aa_level},
    {"draw_enable_svg_aa", F_draw_enable_svg_aa},
    {"draw_set_svg_aa_level", F_draw_set_svg_aa_level},
    {"draw_get_svg_aa_level", F_draw_get_svg_aa_level},
    // Shapes, clears, the primitive list, sprites, surfaces, texts and
    // read-back (Draw_Builtins.h); a shared routine is listed under
    // the first of its spellings.
    {"screen_save", F_screen_save},
    {"screen_save_part", F_screen_save_part},
    {"draw_getpixel", F_draw_getpixel},
    {"draw_getpixel_ext", F_draw_getpixel_ext},
    {"draw_clear", F_draw_clear},
    {"draw_clear_alpha", F_draw_clear_alpha},
    {"draw_clear_depth", F_draw_clear_depth},
    {"draw_clear_stencil", F_draw_clear_stencil},
    {"draw_clear_ext", F_draw_clear_ext},
    {"draw_point", F_draw_point},
    {"draw_line", F_draw_line},
    {"draw_line_width", F_draw_line_width},
    {"draw_rectangle", F_draw_rectangle},
    {"draw_roundrect", F_draw_roundrect},
    {"draw_roundrect_ext", F_draw_roundrect_ext},
    {"draw_triangle", F_draw_triangle},
    {"draw_circle", F_draw_circle},
    {"draw_ellipse", F_draw_ellipse},
    {"draw_arrow", F_draw_arrow},
    {"draw_button", F_draw_button},
    {"draw_healthbar", F_draw_healthbar},
    {"draw_path", F_draw_path},
    {"draw_point_color", F_draw_point_colour},
    {"draw_line_color", F_draw_line_colour},
    {"draw_line_width_color", F_draw_line_width_colour},
    {"draw_rectangle_color", F_draw_rectangle_colour},
    {"draw_roundrect_color", F_draw_roundrect_colour},
    {"draw_roundrect_color_ext", F_draw_roundrect_colour_ext},
    {"draw_triangle_color", F_draw_triangle_colour},
    {"draw_circle_color", F_draw_circle_colour},
    {"draw_ellipse_color", F_draw_ellipse_colour},
    {"draw_primitive_begin", F_draw_primitive_begin},
    {"draw_primitive_begin_texture", F_draw_primitive_begin_texture},
    {"draw_primitive_end", F_draw_primitive_end},
    {"draw_vertex", F_draw_vertex},
    {"draw_vertex_color", F_draw_vertex_colour},
    {"draw_vertex_texture", F_draw_vertex_texture},
    {"draw_vertex_texture_color", F_draw_vertex_texture_colour},
    {"draw_text", F_draw_text},
    {"draw_text_ext", F_draw_text_ext},
    {"draw_text_transformed", F_draw_text_transformed},
    {"draw_text_ext_transformed", F_draw_text_ext_transformed},
    {"draw_text_color", F_draw_text_colour},
    {"draw_text_transformed_color", F_draw_text_transformed_colour},
    {"draw_text_ext_color", F_draw_text_ext_colour},
    {"draw_text_ext_transformed_color", F_draw_text_ext_transformed_colour},
    {"draw_self", F_draw_self},
    {"draw_sprite", F_draw_sprite},
    {"draw_sprite_ext", F_draw_sprite_ext},
    {"draw_sprite_pos", F_draw_sprite_pos},
    {"draw_sprite_stretched", F_draw_sprite_stretched},
    {"draw_sprite_stretched_ext", F_draw_sprite_stretched_ext},
    {"draw_sprite_part", F_draw_sprite_part},
    {"draw_sprite_part_ext", F_draw_sprite_part_ext},
    {"draw_sprite_general", F_draw_sprite_general},
    {"draw_sprite_tiled", F_draw_sprite_tiled},
    {"draw_sprite_tiled_ext", F_draw_sprite_tiled_ext},
    {"draw_surface", F_draw_surface},
    {"draw_surface_ext", F_draw_surface_ext},
    {"draw_surface_stretched", F_draw_surface_stretched},
    {"draw_surface_stretched_ext", F_draw_surface_stretched_ext},
    {"draw_surface_part", F_draw_surface_part},
    {"draw_surface_part_ext", F_draw_surface_part_ext},
    {"draw_surface_general", F_draw_surface_general},
    {"draw_surface_tiled", F_draw_surface_tiled},
    {"draw_surface_tiled_ext", F_draw_surface_tiled_ext},
    {"is_mouse_over_debug_overlay", F_is_mouse_over_debug_overlay},
    // Display and window (the colour spellings and the two minimise
    // spellings register under the first).
    {"display_get_width", F_display_get_width},
    {"display_get_height", F_display_get_height},
    {"display_get_frequency", F_display_get_frequency},
    {"display_get_orientation", F_display_get_orientation},
    {"display_reset", F_display_reset},
    {"display_mouse_get_x", F_display_mouse_get_x},
    {"display_mouse_get_y", F_display_mouse_get_y},
    {"display_mouse_set", F_display_mouse_set},
    {"display_set_ui_visibility", F_display_set_ui_visibility},
    {"display_set_timing_method", F_display_set_timing_method},
    {"display_get_timing_method", F_display_get_timing_method},
    {"display_set_sleep_margin", F_display_set_sleep_margin},
    {"display_get_sleep_margin", F_display_get_sleep_margin},
    {"window_set_visible", F_window_set_visible},
    {"window_get_visible", F_window_get_visible},
    {"window_set_fullscreen", F_window_set_fullscreen},
    {"window_get_fullscreen", F_window_get_fullscreen},
    {"window_set_showicons", F_window_set_showicons},
    {"window_get_showicons", F_window_get_showicons},
    {"window_set_stayontop", F_window_set_stayontop},
    {"window_get_stayontop", F_window_get_stayontop},
    {"window_set_sizeable", F_window_set_sizeable},
    {"window_get_sizeable", F_window_get_sizeable},
    {"window_set_showborder", F_window_set_showborder},
    {"window_get_showborder", F_window_get_showborder},
    {"window_set_caption", F_window_set_caption},
    {"window_get_caption", F_window_get_caption},
    {"window_set_cursor", F_window_set_cursor},
    {"window_get_cursor", F_window_get_cursor},
    {"window_set_color", F_window_set_colour},
    {"window_get_color", F_window_get_colour},
    {"window_enable_borderless_fullscreen", F_window_enable_borderless_fullscreen},
    {"window_get_borderless_fullscreen", F_window_get_borderless_fullscreen},
    {"window_set_min_width", F_window_set_min_width},
    {"window_set_max_width", F_window_set_max_width},
    {"window_set_min_height", F_window_set_min_height},
    {"window_set_max_height", F_window_set_max_height},
    {"window_set_position", F_window_set_position},
    {"window_set_size", F_window_set_size},
    {"window_set_rectangle", F_window_set_rectangle},
    {"window_center", F_window_center},
    {"window_default", F_window_default},
    {"window_get_x", F_window_get_x},
    {"window_get_y", F_window_get_y},
    {"window_get_width", F_window_get_width},
    {"window_get_height", F_window_get_height},
    {"window_get_visible_rects", F_window_get_visible_rects},
    {"window_minimise", F_window_minimise},
    {"window_restore", F_window_restore},
    {"window_mouse_get_x", F_window_mouse_get_x},
    {"window_mouse_get_y", F_window_mouse_get_y},
    {"window_mouse_set", F_window_mouse_set},
    {"window_mouse_set_locked", F_window_mouse_set_locked},
    {"window_mouse_get_locked", F_window_mouse_get_locked},
    {"window_mouse_get_delta_x", F_window_mouse_get_delta_x},
    {"window_mouse_get_delta_y", F_window_mouse_get_delta_y},
    {"window_view_mouse_get_x", F_window_view_mouse_get_x},
    {"window_view_mouse_get_y", F_window_view_mouse_get_y},
    {"window_view_mouse_set", F_window_view_mouse_set},
    {"window_views_mouse_get_x", F_window_views_mouse_get_x},
    {"window_views_mouse_get_y", F_window_views_mouse_get_y},
    {"window_views_mouse_set", F_window_views_mouse_set},
    // Fonts, measuring, textures and the vector sprite cache.
    {"font_get_uvs", F_font_get_uvs},
    {"font_get_info", F_font_get_info},
    {"font_cache_glyph", F_font_cache_glyph},
    {"font_get_texture", F_font_get_texture},
    {"font_enable_sdf", F_font_enable_sdf},
    {"font_get_sdf_enabled", F_font_get_sdf_enabled},
    {"font_sdf_spread", F_font_sdf_spread},
    {"font_get_sdf_spread", F_font_get_sdf_spread},
    {"font_enable_effects", F_font_enable_effects},
    {"string_width", F_string_width},
    {"string_height", F_string_height},
    {"string_width_ext", F_string_width_ext},
    {"string_height_ext", F_string_height_ext},
    {"vector_sprite_cache_limit", F_vector_sprite_cache_limit},
    {"vector_sprite_cache_prune_fraction", F_vector_sprite_cache_prune_fraction},
    {"vector_sprite_cache_prune_age", F_vector_sprite_cache_prune_age},
    {"vector_sprite_cache_get_limit", F_vector_sprite_cache_get_limit},
    {"vector_sprite_cache_get_prune_fraction", F_vector_sprite_cache_get_prune_fraction},
    {"vector_sprite_cache_get_prune_age", F_vector_sprite_cache_get_prune_age},
    {"vector_sprite_cache_get_used", F_vector_sprite_cache_get_used},
    {"vector_sprite_cache_get_max_used", F_vector_sprite_cache_get_max_used},
    {"vector_sprite_cache_get_oldest_entry_age", F_vector_sprite_cache_get_oldest_entry_age},
    {"texture_get_uvs", F_texture_get_uvs},
    {"texture_global_scale", F_texture_global_scale},
    {"skeleton_animation_set", F_skeleton_animation_set},
    {"skeleton_animation_set_ext", F_skeleton_animation_set_ext},
    {"skeleton_animation_get", F_skeleton_animation_get},
    {"skeleton_animation_mix", F_skeleton_animation_mix},
    {"skeleton_animation_clear", F_skeleton_animation_clear},
    {"skeleton_animation_get_duration", F_skeleton_animation_get_duration},
    {"skeleton_animation_get_frames", F_skeleton_animation_get_frames},
    {"skeleton_animation_get_frame", F_skeleton_animation_get_frame},
    {"skeleton_animation_set_frame", F_skeleton_animation_set_frame},
    {"skeleton_animation_get_position", F_skeleton_animation_get_position},
    {"skeleton_animation_set_position", F_skeleton_animation_set_position},
    {"skeleton_animation_is_finished", F_skeleton_animation_is_finished},
    {"skeleton_animation_is_looping", F_skeleton_animation_is_looping},
    {"skeleton_animation_get_event_frames", F_skeleton_animation_get_event_frames},
    {"skeleton_animation_list", F_skeleton_animation_list},
    {"skeleton_skin_list", F_skeleton_skin_list},
    {"skeleton_bone_list", F_skeleton_bone_list},
    {"skeleton_slot_list", F_skeleton_slot_list},
    {"skeleton_slot_data", F_skeleton_slot_data},
    {"skeleton_slot_data_instance", F_skeleton_slot_data_instance},
    {"skeleton_skin_set", F_skeleton_skin_set},
    {"skeleton_skin_get", F_skeleton_skin_get},
    {"skeleton_skin_create", F_skeleton_skin_create},
    {"skeleton_attachment_create", F_skeleton_attachment_create},
    {"skeleton_attachment_create_colour", F_skeleton_attachment_create_colour},
    {"skeleton_attachment_replace", F_skeleton_attachment_replace},
    {"skeleton_attachment_replace_colour", F_skeleton_attachment_replace_colour},
    {"skeleton_attachment_destroy", F_skeleton_attachment_destroy},
    {"skeleton_attachment_exists", F_skeleton_attachment_exists},
    {"skeleton_attachment_get", F_skeleton_attachment_get},
    {"skeleton_attachment_set", F_skeleton_attachment_set},
    {"skeleton_slot_colour_set", F_skeleton_slot_colour_set},
    {"skeleton_slot_colour_get", F_skeleton_slot_colour_get},
    {"skeleton_slot_alpha_get", F_skeleton_slot_alpha_get},
    {"skeleton_bone_data_get", F_skeleton_bone_data_get},
    {"skeleton_bone_data_set", F_skeleton_bone_data_set},
    {"skeleton_bone_state_get", F_skeleton_bone_state_get},
    {"skeleton_bone_state_set", F_skeleton_bone_state_set},
    {"skeleton_collision_draw_set", F_skeleton_collision_draw_set},
    {"skeleton_get_num_bounds", F_skeleton_get_num_bounds},
    {"skeleton_get_bounds", F_skeleton_get_bounds},
    {"skeleton_get_minmax", F_skeleton_get_minmax},
    {"skeleton_find_slot", F_skeleton_find_slot},
    {"draw_skeleton", F_draw_skeleton},
    {"draw_skeleton_time", F_draw_skeleton_time},
    {"draw_skeleton_instance", F_draw_skeleton_instance},
    {"draw_skeleton_collision", F_draw_skeleton_collision},
};

// Written by hand because std::strcmp can't be relied on in a constant expression, and the check
// below has to run during compilation. Both pointers must be non-null and end in a zero character.
constexpr bool SameName(const char* a, const char* b)
{
    // Stops at the first difference or at the end of a, so neither pointer moves past its
    // terminator. Comparing draw_line with draw_line_width stops after nine characters with a zero
    // against an underscore, and the test after the loop answers false; two equal names stop with
    // zero on both sides and answer true.
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}
// Each row names an entry that owns its routine (the first spelling), else
// the row would be skipped and the placeholder kept.
constexpr bool BuiltRowsNameOwners()
{
    for (const BuiltRoutine& b : kBuilt) {
        // Starts anew for each row, so a match found for one row can't cover for a misspelled one
        // after it.
        bool found = false;
        // Both conditions must hold at the same index. A row that uses a shared spelling does
        // match a name, but there routineOf is lower than i, so the row is refused just like a
        // name that is not in the table at all.
        for (int32_t i = 0; i < GRAPHICS_FUNCTION_COUNT; ++i)
            found = found || (SameName(kGraphicsFunctions[i].name, b.name) && kGraphicsFunctions[i].routineOf == i);
        if (!found)
            return false;
    }
    return true;
}
// The check runs one way only: every row in kBuilt must have an owner, but an owner need not have
// a row. The compiler does the whole nested scan, so its work grows with the number of rows times
// the size of the table, which may matter for a compiler's limit on constant evaluation.
static_assert(BuiltRowsNameOwners());

// Picks the routine to register for a table row. It goes from the row to its owner, searches
// kBuilt for the owner's name, and falls back to the owner's placeholder. Because both outcomes
// depend on the owner alone, all rows with the same routineOf receive the same pointer, which is
// what the comparison in Graphics_NotAvailable builds on.
BuiltinRoutine RoutineOf(const GraphicsFunctionEntry& e)
{
    // The owner's name is searched, not the row's own: kBuilt lists first spellings only, so a
    // search for a shared spelling would find nothing and wrongly end at the placeholder.
    const char* name = kGraphicsFunctions[e.routineOf].name;
    // A plain linear search is enough here, since Graphics_InitFunctions calls this once per row
    // while registering and not on each call of a built-in.
    for (const BuiltRoutine& b : kBuilt)
        if (std::strcmp(b.name, name) == 0)
            return b.routine;
    // Indexed by the owner, so spellings that share a routine also share one placeholder. The cast
    // to an unsigned index can't wrap, because SharesBackwards has ruled out negative values.
    return kRoutines[static_cast<size_t>(e.routineOf)];
}

}  // namespace

// Hands out a pointer to the first row. The table lives as long as the program and must not be
// freed; the pointer carries no length, so callers have to stop at GRAPHICS_FUNCTION_COUNT.
const GraphicsFunctionEntry* Draw_GraphicsFunctionTable() { return kGraphicsFunctions; }

// Registers the rows in table order, so reordering the included list changes the order in which
// the built-ins are added. The name and the argument count come from the row itself and only the
// routine comes from its owner, so each spelling becomes an entry of its own.
void Graphics_InitFunctions()
{
    for (const GraphicsFunctionEntry& e : kGraphicsFunctions)
        Function_Add(e.name, RoutineOf(e), e.argc, true);
}
