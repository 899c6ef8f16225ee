// The draw_* built-ins (shapes, clears, the primitive list, sprites,
// surfaces, texts, pixel read-back and screenshots) and the direct forms
// that compiled game code calls instead of going through the function
// table. Arguments are read with the Arg_* readers and handed to the
// drawing routines of the shape, sprite, surface and text code; nothing
// here draws by itself. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

// The instance whose own sprite is being drawn (null otherwise): set by
// draw_self and draw_sprite_ext around their sprite call, for sprite state
// bound to the instance.
// Owner Draw; written only there.
extern CInstance* g_pDrawingInstance;

// ---- Direct forms ----
// A negative frame takes the instance's current frame; without an instance
// it is an error and nothing is drawn, as is a missing sprite.
void Draw_Sprite(CInstance* self, int32_t sprite, float frame, float x, float y);
// As Draw_Sprite; the colour is masked to 24 bits and the drawing instance
// is self while it draws self's own sprite.
void Draw_SpriteExt(CInstance* self, int32_t sprite, float frame, float x, float y, float xscale, float yscale,
                    float angle, uint32_t colour, float alpha);
// The frame's texture page entry as a pointer value; reported (result
// untouched) for a missing sprite, vector and skeletal kinds.
void Sprite_GetTexture(RValue& result, int32_t sprite, float frame);
// Colour stage 0 gets the surface, the depth target depthSurface (-1: the
// surface's own); its success flag.
bool Draw_SurfaceSetTarget(int32_t surface, int32_t depthSurface);

// ---- Built-ins (registered by Graphics_InitFunctions) ----
#define QF_DRAW_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
// Sprite information (Draw_SpriteInfo.cpp).
QF_DRAW_BUILTIN(F_sprite_get_uvs);
QF_DRAW_BUILTIN(F_sprite_get_texture);
QF_DRAW_BUILTIN(F_sprite_get_info);
QF_DRAW_BUILTIN(F_sprite_get_convex_hull);
// Shapes (Draw_ShapeBuiltins.cpp).
QF_DRAW_BUILTIN(F_draw_point);
QF_DRAW_BUILTIN(F_draw_point_colour);
QF_DRAW_BUILTIN(F_draw_line);
QF_DRAW_BUILTIN(F_draw_line_colour);
QF_DRAW_BUILTIN(F_draw_line_width);
QF_DRAW_BUILTIN(F_draw_line_width_colour);
QF_DRAW_BUILTIN(F_draw_arrow);
QF_DRAW_BUILTIN(F_draw_rectangle);
QF_DRAW_BUILTIN(F_draw_rectangle_colour);
QF_DRAW_BUILTIN(F_draw_roundrect);
QF_DRAW_BUILTIN(F_draw_roundrect_colour);
QF_DRAW_BUILTIN(F_draw_roundrect_ext);
QF_DRAW_BUILTIN(F_draw_roundrect_colour_ext);
QF_DRAW_BUILTIN(F_draw_triangle);
QF_DRAW_BUILTIN(F_draw_triangle_colour);
QF_DRAW_BUILTIN(F_draw_circle);
QF_DRAW_BUILTIN(F_draw_circle_colour);
QF_DRAW_BUILTIN(F_draw_ellipse);
QF_DRAW_BUILTIN(F_draw_ellipse_colour);
QF_DRAW_BUILTIN(F_draw_button);
QF_DRAW_BUILTIN(F_draw_healthbar);
// The primitive list.
QF_DRAW_BUILTIN(F_draw_primitive_begin);
QF_DRAW_BUILTIN(F_draw_primitive_begin_texture);
QF_DRAW_BUILTIN(F_draw_primitive_end);
QF_DRAW_BUILTIN(F_draw_vertex);
QF_DRAW_BUILTIN(F_draw_vertex_colour);
QF_DRAW_BUILTIN(F_draw_vertex_texture);
QF_DRAW_BUILTIN(F_draw_vertex_texture_colour);
// Clears.
QF_DRAW_BUILTIN(F_draw_clear);
QF_DRAW_BUILTIN(F_draw_clear_alpha);
QF_DRAW_BUILTIN(F_draw_clear_depth);
QF_DRAW_BUILTIN(F_draw_clear_stencil);
QF_DRAW_BUILTIN(F_draw_clear_ext);
// Texts.
QF_DRAW_BUILTIN(F_draw_text);
QF_DRAW_BUILTIN(F_draw_text_ext);
QF_DRAW_BUILTIN(F_draw_text_transformed);
QF_DRAW_BUILTIN(F_draw_text_ext_transformed);
QF_DRAW_BUILTIN(F_draw_text_colour);
QF_DRAW_BUILTIN(F_draw_text_transformed_colour);
QF_DRAW_BUILTIN(F_draw_text_ext_colour);
QF_DRAW_BUILTIN(F_draw_text_ext_transformed_colour);
// Sprites.
QF_DRAW_BUILTIN(F_draw_self);
QF_DRAW_BUILTIN(F_draw_sprite);
QF_DRAW_BUILTIN(F_draw_sprite_ext);
QF_DRAW_BUILTIN(F_draw_sprite_pos);
QF_DRAW_BUILTIN(F_draw_sprite_stretched);
QF_DRAW_BUILTIN(F_draw_sprite_stretched_ext);
QF_DRAW_BUILTIN(F_draw_sprite_part);
QF_DRAW_BUILTIN(F_draw_sprite_part_ext);
QF_DRAW_BUILTIN(F_draw_sprite_general);
QF_DRAW_BUILTIN(F_draw_sprite_tiled);
QF_DRAW_BUILTIN(F_draw_sprite_tiled_ext);
// Surfaces.
QF_DRAW_BUILTIN(F_draw_surface);
QF_DRAW_BUILTIN(F_draw_surface_ext);
QF_DRAW_BUILTIN(F_draw_surface_stretched);
QF_DRAW_BUILTIN(F_draw_surface_stretched_ext);
QF_DRAW_BUILTIN(F_draw_surface_part);
QF_DRAW_BUILTIN(F_draw_surface_part_ext);
QF_DRAW_BUILTIN(F_draw_surface_general);
QF_DRAW_BUILTIN(F_draw_surface_tiled);
QF_DRAW_BUILTIN(F_draw_surface_tiled_ext);
// Read-back, screenshots, paths and the overlay queries.
QF_DRAW_BUILTIN(F_screen_save);
QF_DRAW_BUILTIN(F_screen_save_part);
QF_DRAW_BUILTIN(F_draw_getpixel);
QF_DRAW_BUILTIN(F_draw_getpixel_ext);
QF_DRAW_BUILTIN(F_draw_path);
QF_DRAW_BUILTIN(F_is_mouse_over_debug_overlay);
QF_DRAW_BUILTIN(F_is_keyboard_used_debug_overlay);
// Texture groups added by script with their sprites (Draw_TextureGroupAdd.cpp).
QF_DRAW_BUILTIN(F_texturegroup_add);
QF_DRAW_BUILTIN(F_texturegroup_delete);
// The buffer hooks of the texture groups: the reference texturegroup_add
// takes is given back when the group goes, and a page reads the buffer's
// bytes when it loads. Installed at start-up.
void Draw_InstallTextureGroupBufferHooks();
// The debug-view built-ins and ref_create (Draw_DebugViews.cpp).
// Button callbacks are kept in globals "@@DbgRef<n>@@"; this starts n at 0.
void DebugViews_ResetCallbackNames();
QF_DRAW_BUILTIN(F_ref_create);
QF_DRAW_BUILTIN(F_dbg_view);
QF_DRAW_BUILTIN(F_dbg_section);
QF_DRAW_BUILTIN(F_dbg_slider);
QF_DRAW_BUILTIN(F_dbg_drop_down);
QF_DRAW_BUILTIN(F_dbg_watch);
QF_DRAW_BUILTIN(F_dbg_same_line);
QF_DRAW_BUILTIN(F_dbg_button);
QF_DRAW_BUILTIN(F_dbg_text_input);
QF_DRAW_BUILTIN(F_dbg_checkbox);
QF_DRAW_BUILTIN(F_dbg_colour);
QF_DRAW_BUILTIN(F_dbg_text);
QF_DRAW_BUILTIN(F_dbg_text_separator);
QF_DRAW_BUILTIN(F_dbg_sprite);
QF_DRAW_BUILTIN(F_dbg_view_delete);
QF_DRAW_BUILTIN(F_dbg_view_exists);
QF_DRAW_BUILTIN(F_dbg_section_delete);
QF_DRAW_BUILTIN(F_dbg_section_exists);
QF_DRAW_BUILTIN(F_dbg_slider_int);
QF_DRAW_BUILTIN(F_dbg_add_font_glyphs);
QF_DRAW_BUILTIN(F_dbg_sprite_button);
QF_DRAW_BUILTIN(F_dbg_set_view);
QF_DRAW_BUILTIN(F_dbg_set_section);
QF_DRAW_BUILTIN(F_dbg_control_delete);
QF_DRAW_BUILTIN(F_dbg_control_exists);
QF_DRAW_BUILTIN(F_dbg_get_gamepad_input);
// Display and window (Draw_WindowBuiltins.cpp).
QF_DRAW_BUILTIN(F_display_get_width);
QF_DRAW_BUILTIN(F_display_get_height);
QF_DRAW_BUILTIN(F_display_get_frequency);
QF_DRAW_BUILTIN(F_display_get_orientation);
QF_DRAW_BUILTIN(F_display_mouse_get_x);
QF_DRAW_BUILTIN(F_display_mouse_get_y);
QF_DRAW_BUILTIN(F_display_mouse_set);
QF_DRAW_BUILTIN(F_display_reset);
QF_DRAW_BUILTIN(F_display_get_sleep_margin);
QF_DRAW_BUILTIN(F_display_set_sleep_margin);
QF_DRAW_BUILTIN(F_display_get_timing_method);
QF_DRAW_BUILTIN(F_display_set_timing_method);
QF_DRAW_BUILTIN(F_display_set_ui_visibility);
QF_DRAW_BUILTIN(F_window_get_visible_rects);
QF_DRAW_BUILTIN(F_window_center);
QF_DRAW_BUILTIN(F_window_default);
QF_DRAW_BUILTIN(F_window_enable_borderless_fullscreen);
QF_DRAW_BUILTIN(F_window_get_borderless_fullscreen);
QF_DRAW_BUILTIN(F_window_get_caption);
QF_DRAW_BUILTIN(F_window_set_caption);
QF_DRAW_BUILTIN(F_window_get_colour);
QF_DRAW_BUILTIN(F_window_set_colour);
QF_DRAW_BUILTIN(F_window_get_cursor);
QF_DRAW_BUILTIN(F_window_set_cursor);
QF_DRAW_BUILTIN(F_window_get_fullscreen);
QF_DRAW_BUILTIN(F_window_set_fullscreen);
QF_DRAW_BUILTIN(F_window_get_width);
QF_DRAW_BUILTIN(F_window_get_height);
QF_DRAW_BUILTIN(F_window_get_x);
QF_DRAW_BUILTIN(F_window_get_y);
QF_DRAW_BUILTIN(F_window_get_showborder);
QF_DRAW_BUILTIN(F_window_set_showborder);
QF_DRAW_BUILTIN(F_window_get_showicons);
QF_DRAW_BUILTIN(F_window_get_sizeable);
QF_DRAW_BUILTIN(F_window_get_stayontop);
QF_DRAW_BUILTIN(F_window_set_showicons);
QF_DRAW_BUILTIN(F_window_set_sizeable);
QF_DRAW_BUILTIN(F_window_set_stayontop);
QF_DRAW_BUILTIN(F_window_set_visible);
QF_DRAW_BUILTIN(F_window_view_mouse_set);
QF_DRAW_BUILTIN(F_window_views_mouse_set);
QF_DRAW_BUILTIN(F_window_get_visible);
QF_DRAW_BUILTIN(F_window_minimise);
QF_DRAW_BUILTIN(F_window_restore);
QF_DRAW_BUILTIN(F_window_mouse_get_x);
QF_DRAW_BUILTIN(F_window_mouse_get_y);
QF_DRAW_BUILTIN(F_window_mouse_get_delta_x);
QF_DRAW_BUILTIN(F_window_mouse_get_delta_y);
QF_DRAW_BUILTIN(F_window_mouse_get_locked);
QF_DRAW_BUILTIN(F_window_mouse_set);
QF_DRAW_BUILTIN(F_window_mouse_set_locked);
QF_DRAW_BUILTIN(F_window_set_min_width);
QF_DRAW_BUILTIN(F_window_set_max_width);
QF_DRAW_BUILTIN(F_window_set_min_height);
QF_DRAW_BUILTIN(F_window_set_max_height);
QF_DRAW_BUILTIN(F_window_set_position);
QF_DRAW_BUILTIN(F_window_set_size);
QF_DRAW_BUILTIN(F_window_set_rectangle);
QF_DRAW_BUILTIN(F_window_view_mouse_get_x);
QF_DRAW_BUILTIN(F_window_view_mouse_get_y);
QF_DRAW_BUILTIN(F_window_views_mouse_get_x);
QF_DRAW_BUILTIN(F_window_views_mouse_get_y);
// Fonts and string measuring (Draw_FontBuiltins.cpp).
QF_DRAW_BUILTIN(F_font_get_texture);
QF_DRAW_BUILTIN(F_font_get_uvs);
QF_DRAW_BUILTIN(F_font_cache_glyph);
QF_DRAW_BUILTIN(F_font_get_info);
QF_DRAW_BUILTIN(F_font_enable_sdf);
QF_DRAW_BUILTIN(F_font_get_sdf_enabled);
QF_DRAW_BUILTIN(F_font_sdf_spread);
QF_DRAW_BUILTIN(F_font_get_sdf_spread);
QF_DRAW_BUILTIN(F_font_enable_effects);
QF_DRAW_BUILTIN(F_string_width);
QF_DRAW_BUILTIN(F_string_height);
QF_DRAW_BUILTIN(F_string_width_ext);
QF_DRAW_BUILTIN(F_string_height_ext);
// The vector sprite cache (Draw_VectorCacheBuiltins.cpp).
QF_DRAW_BUILTIN(F_vector_sprite_cache_limit);
QF_DRAW_BUILTIN(F_vector_sprite_cache_get_limit);
QF_DRAW_BUILTIN(F_vector_sprite_cache_prune_fraction);
QF_DRAW_BUILTIN(F_vector_sprite_cache_get_prune_fraction);
QF_DRAW_BUILTIN(F_vector_sprite_cache_prune_age);
QF_DRAW_BUILTIN(F_vector_sprite_cache_get_prune_age);
QF_DRAW_BUILTIN(F_vector_sprite_cache_get_used);
QF_DRAW_BUILTIN(F_vector_sprite_cache_get_max_used);
QF_DRAW_BUILTIN(F_vector_sprite_cache_get_oldest_entry_age);
#undef QF_DRAW_BUILTIN

// display_get_frequency's source of the display mode's refresh rate,
// installed at start-up by the entry module; without one it answers 0.
void Display_SetRefreshRateQuery(float (*query)());
