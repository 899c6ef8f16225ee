// The routines of the resource built-ins that the family's registration
// table (Function_ResourceFunctions.cpp) lists, by family file.
#pragma once

#include <cstdint>

// Declares the script-callable resource routines, each expanded from one macro so that they share
// a single five-parameter signature and can be listed in one table of function pointers. A routine
// hands its value back through the result reference and reads its arguments from args, of which
// argc are present. Forward declarations are enough here because the signatures use CInstance and
// RValue only by pointer or reference. Resource_ScriptIndex stands apart as a plain helper with a
// return value.
class CInstance;
struct RValue;

// The expansion already ends in a semicolon, so the list entries carry none. An entry for
// texture_flush declares F_texture_flush. The macro is undefined after the last entry.
#define QF_RESOURCE_BUILTIN(name) void F_##name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Function_ResourceTexture.cpp
QF_RESOURCE_BUILTIN(texture_flush)
QF_RESOURCE_BUILTIN(texture_is_ready)
QF_RESOURCE_BUILTIN(texture_prefetch)
QF_RESOURCE_BUILTIN(texture_debug_messages)
QF_RESOURCE_BUILTIN(texturegroup_exists)
QF_RESOURCE_BUILTIN(texturegroup_get_names)
QF_RESOURCE_BUILTIN(texturegroup_get_textures)
QF_RESOURCE_BUILTIN(texturegroup_get_sprites)
QF_RESOURCE_BUILTIN(texturegroup_get_fonts)
QF_RESOURCE_BUILTIN(texturegroup_get_tilesets)
QF_RESOURCE_BUILTIN(texturegroup_get_status)
QF_RESOURCE_BUILTIN(texturegroup_load)
QF_RESOURCE_BUILTIN(texturegroup_unload)
QF_RESOURCE_BUILTIN(texturegroup_set_mode)
QF_RESOURCE_BUILTIN(tag_get_asset_ids)
QF_RESOURCE_BUILTIN(tag_get_assets)
QF_RESOURCE_BUILTIN(timeline_add)
QF_RESOURCE_BUILTIN(timeline_delete)
QF_RESOURCE_BUILTIN(timeline_exists)
QF_RESOURCE_BUILTIN(timeline_get_name)
QF_RESOURCE_BUILTIN(timeline_clear)
QF_RESOURCE_BUILTIN(timeline_size)
QF_RESOURCE_BUILTIN(timeline_max_moment)
QF_RESOURCE_BUILTIN(timeline_moment_add_script)
QF_RESOURCE_BUILTIN(timeline_moment_clear)

// Function_ResourceEffects.cpp
QF_RESOURCE_BUILTIN(fx_create)
QF_RESOURCE_BUILTIN(fx_get_name)
QF_RESOURCE_BUILTIN(fx_get_parameter_names)
QF_RESOURCE_BUILTIN(fx_get_parameter)
QF_RESOURCE_BUILTIN(fx_get_parameters)
QF_RESOURCE_BUILTIN(fx_get_single_layer)
QF_RESOURCE_BUILTIN(fx_set_parameter)
QF_RESOURCE_BUILTIN(fx_set_parameters)
QF_RESOURCE_BUILTIN(fx_set_single_layer)
QF_RESOURCE_BUILTIN(layer_set_fx)
QF_RESOURCE_BUILTIN(layer_get_fx)
QF_RESOURCE_BUILTIN(layer_clear_fx)
QF_RESOURCE_BUILTIN(layer_enable_fx)
QF_RESOURCE_BUILTIN(layer_fx_is_enabled)

#undef QF_RESOURCE_BUILTIN

// A timeline moment's script: a method value's function index, else the
// number.
int32_t Resource_ScriptIndex(const RValue& value);
