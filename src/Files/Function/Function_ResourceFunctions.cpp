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

// The texture, texture group, timeline and tag rows, in the family's order.
constexpr BuiltinTableEntry kTextureRows[] = {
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
    Function_AddTable(kTextureRows, std::size(kTextureRows));
    Function_AddTable(kRows, std::size(kRows));
    Function_AddTable(kTimelineRows, std::size(kTimelineRows));
    Function_AddTable(kEffectRows, std::size(kEffectRows));
    Function_AddTable(kTagRows, std::size(kTagRows));
    ResourceTags_RegisterFunctions();
    // The room, sprite, sound and other asset built-ins arrive with their
    // subsystems.
}
