// Built-ins over object types and paths. The asset tag built-ins are in
// Function_ResourceTags.cpp.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Function/Function_ResourceInternal.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Path/Path_Main.h"

#include <iterator>

namespace {

constexpr uint32_t kObjectTag = 0x1000000;
constexpr uint32_t kSpriteTag = 0x1000001;
constexpr uint32_t kPathTag = 0x1000004;

// ---- Objects ----

int32_t ObjectArg(RValue* args, int i, bool skipRange = false, bool quiet = false)
{
    return Arg_GetRef(args, i, kObjectTag, Object_GetCount(), nullptr, skipRange, quiet);
}

void F_object_exists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.FromBool(Object_Exists(ObjectArg(args, 0, true, true)));
}

void F_object_get_name(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = ObjectArg(args, 0, true);
    const char* name = Object_Exists(index) ? Object_GetName(index) : "<undefined>";
    Value_MakeString(&result, name ? name : "");
}

// An index as a reference of the tag, or -1 when there is no object.
void RefOrMinusOne(RValue& result, const CObject* object, uint32_t tag, int32_t CObject::*field)
{
    if (object)
        result = RValue::Ref(tag, object->*field);
    else
        result.AssignReal(-1.0);
}

void F_object_get_sprite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RefOrMinusOne(result, Object_Lookup(ObjectArg(args, 0)), kSpriteTag, &CObject::m_spriteindex);
}

void F_object_get_mask(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RefOrMinusOne(result, Object_Lookup(ObjectArg(args, 0)), kSpriteTag, &CObject::m_maskindex);
}

void F_object_get_parent(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RefOrMinusOne(result, Object_Lookup(ObjectArg(args, 0)), kObjectTag, &CObject::m_parentindex);
}

void ObjectFlag(RValue& result, RValue* args, uint32_t bit)
{
    const CObject* object = Object_Lookup(ObjectArg(args, 0));
    result.AssignReal(object && (object->m_flags & bit) ? 1.0 : 0.0);
}

void F_object_get_solid(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ObjectFlag(result, args, OBJECT_SOLID);
}

void F_object_get_visible(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ObjectFlag(result, args, OBJECT_VISIBLE);
}

void F_object_get_persistent(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ObjectFlag(result, args, OBJECT_PERSISTENT);
}

void F_object_get_physics(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CObject* object = Object_Lookup(ObjectArg(args, 0));
    result.AssignReal(object && object->m_physics.usesPhysics ? 1.0 : 0.0);
}

void F_object_is_ancestor(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CObject* object = Object_Lookup(ObjectArg(args, 0));
    if (!object) {
        result.AssignReal(0.0);
        return;
    }
    const int32_t ancestor = ObjectArg(args, 1);
    // A chain longer than the table has looped: no answer in it.
    int64_t steps = int64_t(Object_GetCount()) + 1;
    int32_t parent = object->m_parentindex;
    double found = 0.0;
    while (steps-- > 0) {
        if (parent == ancestor) {
            found = 1.0;
            break;
        }
        const CObject* next = Object_Lookup(parent);
        if (!next)
            break;
        parent = next->m_parentindex;
    }
    result.AssignReal(found);
}

void F_object_set_sprite(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CObject* object = Object_Lookup(ObjectArg(args, 0)))
        object->m_spriteindex = Arg_GetInt32(args, 1);
}

void F_object_set_mask(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CObject* object = Object_Lookup(ObjectArg(args, 0)))
        object->m_maskindex = Arg_GetInt32(args, 1);
}

void SetObjectFlag(RValue* args, uint32_t bit)
{
    CObject* object = Object_Lookup(ObjectArg(args, 0));
    if (!object)
        return;
    if (Arg_GetBool(args, 1))
        object->m_flags |= bit;
    else
        object->m_flags &= ~bit;
}

void F_object_set_solid(RValue&, CInstance*, CInstance*, int, RValue* args) { SetObjectFlag(args, OBJECT_SOLID); }
void F_object_set_visible(RValue&, CInstance*, CInstance*, int, RValue* args) { SetObjectFlag(args, OBJECT_VISIBLE); }
void F_object_set_persistent(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    SetObjectFlag(args, OBJECT_PERSISTENT);
}

// ---- Paths ----

int32_t PathArg(RValue* args, int i, bool skipRange = false, bool quiet = false)
{
    return Arg_GetRef(args, i, kPathTag, Path_Count(), nullptr, skipRange, quiet);
}

CPath* PathAt(RValue* args, int i) { return Path_Get(PathArg(args, i)); }

void F_path_add(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue::Ref(kPathTag, Path_Add()); }

void F_path_exists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.AssignReal(Path_Exists(PathArg(args, 0, true, true)) ? 1.0 : 0.0);
}

void F_path_get_name(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Path_GetName(PathArg(args, 0, true));
    Value_MakeString(&result, name ? name : "");
}

void F_path_duplicate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = PathArg(args, 0);
    if (!Path_Exists(index)) {
        Error_Report("Trying to duplicate non-existing path.");
        result.AssignReal(0.0);
        return;
    }
    result.AssignReal(Path_Duplicate(index));
}

void F_path_assign(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t target = PathArg(args, 0);
    const int32_t source = PathArg(args, 1);
    if (!Path_Assign(target, source))
        Error_Report("Error assigning a path.");
}

void F_path_append(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPath* path = PathAt(args, 0);
    const CPath* source = PathAt(args, 1);
    if (!path)
        Error_Report("Appending to non-existing path.");
    else if (!source)
        Error_Report("Appending a non-existing path.");
    else
        path->Append(source);
}

void F_path_delete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = PathArg(args, 0);
    if (!Path_Exists(index)) {
        Error_Report("Trying to delete non-existing path.");
        result.AssignReal(0.0);
        return;
    }
    result.AssignReal(Path_Delete(index) ? 1.0 : 0.0);
}

template <typename Read>
void PathReader(RValue& result, RValue* args, double missing, Read read)
{
    const CPath* path = PathAt(args, 0);
    result.AssignReal(path ? read(*path) : missing);
}

void F_path_get_length(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    PathReader(result, args, -1.0, [](const CPath& p) { return double(p.GetLength()); });
}
void F_path_get_kind(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    PathReader(result, args, -1.0, [](const CPath& p) { return double(p.GetKind()); });
}
void F_path_get_closed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    PathReader(result, args, 0.0, [](const CPath& p) { return p.GetClosed() ? 1.0 : 0.0; });
}
void F_path_get_precision(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    PathReader(result, args, -1.0, [](const CPath& p) { return double(p.GetPrecision()); });
}
void F_path_get_number(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    PathReader(result, args, -1.0, [](const CPath& p) { return double(p.GetNumber()); });
}
void F_path_get_point_x(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    PathReader(result, args, -1.0, [args](const CPath& p) { return double(p.GetPoint(Arg_GetInt32(args, 1)).x); });
}
void F_path_get_point_y(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    PathReader(result, args, -1.0, [args](const CPath& p) { return double(p.GetPoint(Arg_GetInt32(args, 1)).y); });
}
void F_path_get_point_speed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    PathReader(result, args, -1.0,
               [args](const CPath& p) { return double(p.GetPoint(Arg_GetInt32(args, 1)).speed); });
}
void F_path_get_x(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    PathReader(result, args, -1.0, [args](const CPath& p) { return double(p.GetX(Arg_GetFloat(args, 1))); });
}
void F_path_get_y(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    PathReader(result, args, -1.0, [args](const CPath& p) { return double(p.GetY(Arg_GetFloat(args, 1))); });
}
void F_path_get_speed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    PathReader(result, args, -1.0, [args](const CPath& p) { return double(p.GetSpeed(Arg_GetFloat(args, 1))); });
}

// The edits: nothing (and no further argument read) for a missing path.
#define QF_PATH_EDIT(name, call)                                           \
    void F_##name(RValue&, CInstance*, CInstance*, int, RValue* args)      \
    {                                                                      \
        if (CPath* p = PathAt(args, 0))                                    \
            p->call;                                                       \
    }
QF_PATH_EDIT(path_set_kind, SetKind(Arg_GetInt32(args, 1)))
QF_PATH_EDIT(path_set_closed, SetClosed(Arg_GetBool(args, 1)))
QF_PATH_EDIT(path_set_precision, SetPrecision(Arg_GetInt32(args, 1)))
QF_PATH_EDIT(path_add_point, AddPoint(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3)))
QF_PATH_EDIT(path_insert_point, InsertPoint(Arg_GetInt32(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3),
                                            Arg_GetFloat(args, 4)))
QF_PATH_EDIT(path_change_point, ChangePoint(Arg_GetInt32(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3),
                                            Arg_GetFloat(args, 4)))
QF_PATH_EDIT(path_delete_point, DeletePoint(Arg_GetInt32(args, 1)))
QF_PATH_EDIT(path_clear_points, Clear())
QF_PATH_EDIT(path_reverse, Reverse())
QF_PATH_EDIT(path_mirror, Mirror())
QF_PATH_EDIT(path_flip, Flip())
QF_PATH_EDIT(path_rotate, Rotate(Arg_GetFloat(args, 1)))
QF_PATH_EDIT(path_rescale, Rescale(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2)))
QF_PATH_EDIT(path_shift, Shift(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2)))
#undef QF_PATH_EDIT

constexpr BuiltinTableEntry kRows[] = {
    {"script_exists", 1, F_script_exists},
    {"script_get_name", 1, F_script_get_name},
    {"script_execute", -1, F_script_execute},
    {"script_execute_ext", -1, F_script_execute_ext},
    {"object_exists", 1, F_object_exists},
    {"object_get_name", 1, F_object_get_name},
    {"object_get_sprite", 1, F_object_get_sprite},
    {"object_get_mask", 1, F_object_get_mask},
    {"object_get_parent", 1, F_object_get_parent},
    {"object_get_solid", 1, F_object_get_solid},
    {"object_get_visible", 1, F_object_get_visible},
    {"object_get_persistent", 1, F_object_get_persistent},
    {"object_get_physics", 1, F_object_get_physics},
    {"object_is_ancestor", 2, F_object_is_ancestor},
    {"object_set_sprite", 2, F_object_set_sprite},
    {"object_set_mask", 2, F_object_set_mask},
    {"object_set_solid", 2, F_object_set_solid},
    {"object_set_visible", 2, F_object_set_visible},
    {"object_set_persistent", 2, F_object_set_persistent},
    {"path_add", 0, F_path_add},
    {"path_exists", 1, F_path_exists},
    {"path_get_name", 1, F_path_get_name},
    {"path_duplicate", 1, F_path_duplicate},
    {"path_assign", 2, F_path_assign},
    {"path_append", 2, F_path_append},
    {"path_delete", 1, F_path_delete},
    {"path_get_length", 1, F_path_get_length},
    {"path_get_kind", 1, F_path_get_kind},
    {"path_get_closed", 1, F_path_get_closed},
    {"path_get_precision", 1, F_path_get_precision},
    {"path_get_number", 1, F_path_get_number},
    {"path_get_point_x", 2, F_path_get_point_x},
    {"path_get_point_y", 2, F_path_get_point_y},
    {"path_get_point_speed", 2, F_path_get_point_speed},
    {"path_get_x", 2, F_path_get_x},
    {"path_get_y", 2, F_path_get_y},
    {"path_get_speed", 2, F_path_get_speed},
    {"path_set_kind", 2, F_path_set_kind},
    {"path_set_closed", 2, F_path_set_closed},
    {"path_set_precision", 2, F_path_set_precision},
    {"path_add_point", 4, F_path_add_point},
    {"path_insert_point", 5, F_path_insert_point},
    {"path_change_point", 5, F_path_change_point},
    {"path_delete_point", 2, F_path_delete_point},
    {"path_clear_points", 1, F_path_clear_points},
    {"path_reverse", 1, F_path_reverse},
    {"path_mirror", 1, F_path_mirror},
    {"path_flip", 1, F_path_flip},
    {"path_rotate", 2, F_path_rotate},
    {"path_rescale", 3, F_path_rescale},
    {"path_shift", 3, F_path_shift},
    {"asset_get_index", 1, F_asset_get_index},
    {"asset_get_type", 1, F_asset_get_type},
    {"asset_get_ids", 1, F_asset_get_ids},
};

// The sprite, texture, texture group and font rows, in the family's order.
constexpr BuiltinTableEntry kSpriteTextureFontRows[] = {
    {"sprite_exists", 1, F_sprite_exists},
    {"sprite_get_name", 1, F_sprite_get_name},
    {"sprite_get_number", 1, F_sprite_get_number},
    {"sprite_get_width", 1, F_sprite_get_width},
    {"sprite_get_height", 1, F_sprite_get_height},
    {"sprite_get_xoffset", 1, F_sprite_get_xoffset},
    {"sprite_get_yoffset", 1, F_sprite_get_yoffset},
    {"sprite_get_bbox_mode", 1, F_sprite_get_bbox_mode},
    {"sprite_get_bbox_left", 1, F_sprite_get_bbox_left},
    {"sprite_get_bbox_right", 1, F_sprite_get_bbox_right},
    {"sprite_get_bbox_top", 1, F_sprite_get_bbox_top},
    {"sprite_get_bbox_bottom", 1, F_sprite_get_bbox_bottom},
    {"sprite_collision_mask", 9, F_sprite_collision_mask},
    {"sprite_set_cache_size", 2, F_sprite_set_cache_size},
    {"sprite_set_cache_size_ext", 3, F_sprite_set_cache_size_ext},
    {"font_set_cache_size", 2, F_font_set_cache_size},
    {"sprite_get_tpe", 2, F_sprite_get_tpe},
    {"sprite_set_offset", 3, F_sprite_set_offset},
    {"sprite_set_bbox_mode", 2, F_sprite_set_bbox_mode},
    {"sprite_set_bbox", 5, F_sprite_set_bbox},
    {"sprite_set_alpha_from_sprite", 2, F_sprite_set_alpha_from_sprite},
    {"sprite_add", 6, F_sprite_add},
    {"sprite_add_ext", 5, F_sprite_add_ext},
    {"sprite_create_from_surface", 9, F_sprite_create_from_surface},
    {"sprite_add_from_surface", 8, F_sprite_add_from_surface},
    {"sprite_replace", 7, F_sprite_replace},
    {"sprite_save_strip", 2, F_sprite_save_strip},
    {"sprite_delete", 1, F_sprite_delete},
    {"sprite_duplicate", 1, F_sprite_duplicate},
    {"sprite_assign", 2, F_sprite_assign},
    {"sprite_merge", 2, F_sprite_merge},
    {"sprite_save", 3, F_sprite_save},
    {"sprite_prefetch", 1, F_sprite_prefetch},
    {"sprite_prefetch_multi", 1, F_sprite_prefetch_multi},
    {"sprite_flush", 1, F_sprite_flush},
    {"sprite_flush_multi", 1, F_sprite_flush_multi},
    {"sprite_set_speed", 3, F_sprite_set_speed},
    {"sprite_get_speed_type", 1, F_sprite_get_speed_type},
    {"sprite_get_speed", 1, F_sprite_get_speed},
    {"sprite_get_nineslice", 1, F_sprite_get_nineslice},
    {"sprite_set_nineslice", 2, F_sprite_set_nineslice},
    {"sprite_nineslice_create", 0, F_sprite_nineslice_create},
    {"texture_is_ready", 1, F_texture_is_ready},
    {"texture_prefetch", 1, F_texture_prefetch},
    {"texture_flush", 1, F_texture_flush},
    {"texturegroup_get_textures", 1, F_texturegroup_get_textures},
    {"texturegroup_get_sprites", 1, F_texturegroup_get_sprites},
    {"texturegroup_get_fonts", 1, F_texturegroup_get_fonts},
    {"texturegroup_get_tilesets", 1, F_texturegroup_get_tilesets},
    {"texturegroup_get_names", 0, F_texturegroup_get_names},
    {"texturegroup_load", -1, F_texturegroup_load},
    {"texturegroup_unload", 1, F_texturegroup_unload},
    {"texturegroup_get_status", 1, F_texturegroup_get_status},
    {"texturegroup_set_mode", -1, F_texturegroup_set_mode},
    {"texturegroup_exists", 1, F_texturegroup_exists},
    {"texture_debug_messages", 1, F_texture_debug_messages},
    {"font_exists", 1, F_font_exists},
    {"font_get_name", 1, F_font_get_name},
    {"font_get_fontname", 1, F_font_get_fontname},
    {"font_get_size", 1, F_font_get_size},
    {"font_get_bold", 1, F_font_get_bold},
    {"font_get_italic", 1, F_font_get_italic},
    {"font_get_first", 1, F_font_get_first},
    {"font_get_last", 1, F_font_get_last},
    {"font_add_enable_aa", 1, F_font_add_enable_aa},
    {"font_add_get_enable_aa", 0, F_font_add_get_enable_aa},
    {"font_add", 6, F_font_add},
    {"font_add_sprite", 4, F_font_add_sprite},
    {"font_add_sprite_ext", 4, F_font_add_sprite_ext},
    {"font_replace_sprite", 5, F_font_replace_sprite},
    {"font_replace_sprite_ext", 5, F_font_replace_sprite_ext},
    {"font_delete", 1, F_font_delete},
};

constexpr BuiltinTableEntry kTimelineRows[] = {
    {"timeline_exists", 1, F_timeline_exists},
    {"timeline_get_name", 1, F_timeline_get_name},
    {"timeline_add", 0, F_timeline_add},
    {"timeline_delete", 1, F_timeline_delete},
    {"timeline_moment_clear", 2, F_timeline_moment_clear},
    {"timeline_clear", 1, F_timeline_clear},
    {"timeline_moment_add_script", 3, F_timeline_moment_add_script},
    {"timeline_size", 1, F_timeline_size},
    {"timeline_max_moment", 1, F_timeline_max_moment},
};

constexpr BuiltinTableEntry kEffectRows[] = {
    {"fx_create", 1, F_fx_create},
    {"fx_get_name", 1, F_fx_get_name},
    {"fx_get_parameter_names", 1, F_fx_get_parameter_names},
    {"fx_get_parameter", 2, F_fx_get_parameter},
    {"fx_get_parameters", 1, F_fx_get_parameters},
    {"fx_get_single_layer", 1, F_fx_get_single_layer},
    {"fx_set_parameter", -1, F_fx_set_parameter},
    {"fx_set_parameters", 2, F_fx_set_parameters},
    {"fx_set_single_layer", 2, F_fx_set_single_layer},
    {"layer_set_fx", 2, F_layer_set_fx},
    {"layer_get_fx", 1, F_layer_get_fx},
    {"layer_clear_fx", 1, F_layer_clear_fx},
    {"layer_enable_fx", 2, F_layer_enable_fx},
    {"layer_fx_is_enabled", 1, F_layer_fx_is_enabled},
};

constexpr BuiltinTableEntry kTagRows[] = {
    {"tag_get_asset_ids", 2, F_tag_get_asset_ids},
    {"tag_get_assets", 1, F_tag_get_assets},
};

}  // namespace

void ResourceTags_RegisterFunctions();  // Function_ResourceTags.cpp

void Resource_RegisterFunctions()
{
    Function_AddTable(kSpriteTextureFontRows, std::size(kSpriteTextureFontRows));
    Function_AddTable(kRows, std::size(kRows));
    Function_AddTable(kTimelineRows, std::size(kTimelineRows));
    Function_AddTable(kEffectRows, std::size(kEffectRows));
    Function_AddTable(kTagRows, std::size(kTagRows));
    ResourceTags_RegisterFunctions();
    // The room, sprite, sound and other asset built-ins arrive with their
    // subsystems.
}
