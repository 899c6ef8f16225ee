// Built-ins over object types and paths, and the registration table of the
// whole resource family (Function_ResourceFunctions.inc). The other
// families' routines are declared in Function_ResourceInternal.h.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Function/Function_ResourceInternal.h"
#include "Files/Function/Function_ResourceRoom.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Path/Path_Main.h"

#include <iterator>

namespace {

// Object types and paths are read and edited here on behalf of scripts, and the whole family's
// built-ins are handed to the function registry. An argument is first resolved to an index by
// ObjectArg or PathArg, then looked up in its table, and a missing entry gives a fixed answer or
// no action. Object edits change the shared record of the type, which the getters read back.
// Nothing here can be called by name until Resource_RegisterFunctions has passed the table on.
constexpr uint32_t kObjectTag = 0x1000000;
constexpr uint32_t kSpriteTag = 0x1000001;
constexpr uint32_t kPathTag = 0x1000004;

// ---- Objects ----

int32_t ObjectArg(RValue* args, int i, bool skipRange = false, bool quiet = false)
{
    // The object count is read on each call, so the range follows the table as it is now. With
    // skipRange the caller must cope with any index, negative ones included.
    return Arg_GetRef(args, i, kObjectTag, Object_GetCount(), nullptr, skipRange, quiet);
}

void F_object_exists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Range check and report are both off, so asking about a bad index gives false and no error.
    result.FromBool(Object_Exists(ObjectArg(args, 0, true, true)));
}

void F_object_get_name(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Two different answers stand for "no name": an index without an object gives "<undefined>",
    // and an object whose name is null gives the empty string. The range check is skipped so that
    // an index outside the table reaches the first case.
    const int32_t index = ObjectArg(args, 0, true);
    const char* name = Object_Exists(index) ? Object_GetName(index) : "<undefined>";
    Value_MakeString(&result, name ? name : "");
}

// An index as a reference of the tag, or -1 when there is no object.
void RefOrMinusOne(RValue& result, const CObject* object, uint32_t tag, int32_t CObject::*field)
{
    // The plain number -1 means that the object is missing. If the object exists and its field
    // holds -1, the answer is a reference with index -1, so the two cases differ in kind.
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
    // A parent is itself an object type, so this one carries the object tag where the two getters
    // above carry the sprite tag.
    RefOrMinusOne(result, Object_Lookup(ObjectArg(args, 0)), kObjectTag, &CObject::m_parentindex);
}

void ObjectFlag(RValue& result, RValue* args, uint32_t bit)
{
    const CObject* object = Object_Lookup(ObjectArg(args, 0));
    // A missing object and a clear bit both give 0.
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
    // The walk starts at the parent, so an object does not count as its own ancestor.
    int32_t parent = object->m_parentindex;
    double found = 0.0;
    // The budget is one more than the object count, in 64 bits so that the addition cannot
    // overflow. With three objects that is 4 rounds. If object 2 has parent 1 and object 1 has
    // parent 0, asking whether 0 is an ancestor of 2 compares 1, then 0, and answers 1 in the
    // second round.
    while (steps-- > 0) {
        if (parent == ancestor) {
            found = 1.0;
            break;
        }
        const CObject* next = Object_Lookup(parent);
        // An index without an object ends the chain, and the answer stays 0.
        if (!next)
            break;
        parent = next->m_parentindex;
    }
    result.AssignReal(found);
}

void F_object_set_sprite(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The index is stored as given, with no test that the sprite exists. When the object is
    // missing, the second argument is not read at all.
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
    // Only the given bit changes. With flags 5 and bit 2, setting gives 7, and clearing brings
    // back 5.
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
    // Works as ObjectArg does, with the path tag and the path count.
    return Arg_GetRef(args, i, kPathTag, Path_Count(), nullptr, skipRange, quiet);
}

// Null when the path does not exist, so every user tests the pointer before following it.
CPath* PathAt(RValue* args, int i) { return Path_Get(PathArg(args, i)); }

void F_path_add(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue::Ref(kPathTag, Path_Add()); }

void F_path_exists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Quiet and without a range check, as in object_exists, but the answer is a real 1 or 0 and
    // not a boolean.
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
    // The value from Path_Duplicate is answered as a plain number, where path_add wraps its index
    // in a path reference.
    result.AssignReal(Path_Duplicate(index));
}

void F_path_assign(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Both indexes are resolved before anything is copied. Path_Assign judges them itself, so one
    // message covers a missing target and a missing source.
    const int32_t target = PathArg(args, 0);
    const int32_t source = PathArg(args, 1);
    if (!Path_Assign(target, source))
        Error_Report("Error assigning a path.");
}

void F_path_append(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Both paths are looked up first. When both are missing, only the target is reported.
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
    // Existence is tested first so that a missing path gets its own message; a deletion that fails
    // later answers 0 without one.
    if (!Path_Exists(index)) {
        Error_Report("Trying to delete non-existing path.");
        result.AssignReal(0.0);
        return;
    }
    result.AssignReal(Path_Delete(index) ? 1.0 : 0.0);
}

// The callback runs only for a path that exists. Lambdas that read a further argument therefore
// leave it unread when the path is missing, and the given value is the answer.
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
    // A missing path gives 0, so it reads as an open one, while the numeric readers answer -1.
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
    // The lambda captures just the args pointer and reads the point number when it runs. That
    // number is passed on unchecked, so GetPoint decides what happens outside the path's points.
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
    // The second argument is a float position along the path, not a whole point number as in
    // path_get_point_x.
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
// Each line defines one handler: this one becomes F_path_set_kind, and its second parameter is
// pasted in after "p->", inside the null test. C++ does not fix the order in which a call's
// arguments are evaluated, so each read names its own index and must not depend on another read.
// The result is left untouched.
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

// ---- Rooms ----

// The two background-colour built-ins of old rooms: three arguments,
// nothing done, 0.
void F_room_set_background_color(RValue& result, CInstance*, CInstance*, int, RValue*) { result.AssignReal(0.0); }
void F_room_set_background_colour(RValue& result, CInstance*, CInstance*, int, RValue*) { result.AssignReal(0.0); }

// The rows are included inside the unnamed namespace so that they can name the handlers above,
// which have no linkage outside this file. Handlers of the other families must be declared by the
// headers at the top.
constexpr BuiltinTableEntry kRows[] = {
#include "Files/Function/Function_ResourceFunctions.inc"
};
// Adding or removing a row in the .inc stops the build until this number is changed to match, so a
// row cannot be lost or doubled unnoticed.
static_assert(std::size(kRows) == 193);

}  // namespace

// The one function here that other files can call. The table has static storage, so the pointer
// handed over stays valid for the whole run.
void Resource_RegisterFunctions() { Code_FunctionAddTable(kRows, std::size(kRows)); }
