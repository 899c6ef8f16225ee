// One built-in name of each registration family that registers names, in
// the master's order, then the cameras' (registered by the early
// initialisation): a game file whose FUNC chunk names them all loads only
// when every family is in. A family that gains its names adds one here.
#pragma once

inline const char* const kFamilyNames[] = {
    "game_end",              // game
    "abs",                   // math
    "draw_sprite",           // graphics
    "file_exists",           // file
    "sprite_exists",         // resource
    "keyboard_check",        // interaction
    "surface_get_format",    // GPU (its surface built-ins)
    "show_debug_message",    // misc
    "time_source_create",    // time source
    "ds_list_create",        // DS
    "audio_play_sound",      // sound
    "physics_world_create",  // physics
    "buffer_create",         // buffer
    "vertex_create_buffer",  // vertex buffer
    "shader_set",            // shader
    "vertex_format_begin",   // vertex format
    "qfl_release_mode",      // platform
    "rollback_create_game",  // multiplayer
    "wallpaper_set_config",  // wallpaper
    "camera_create",         // camera
};
