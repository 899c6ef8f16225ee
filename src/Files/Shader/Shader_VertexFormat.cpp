// The vertex-format built-ins: a format is built between vertex_format_begin
// and vertex_format_end, one element per add.
#include "Files/Shader/Shader_Functions.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_StructPrototype.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexFormat.h"

namespace {

constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

// The format under construction and the flag its next element gets (0 once
// 32 elements were added).
struct Builder {
    VertexFormat* format = nullptr;
    uint32_t nextFlag = 0;
};
// One builder serves all scripts, so only one format can be under construction. A format pointer
// that is not null means a begin is still waiting for its end.
Builder s_builder;

// The five fixed adds share their checks; the texts name the routine.
void FixedAdd(const char* name, uint32_t type, uint32_t usage)
{
    // Tested before the flag, because an idle builder also has nextFlag 0 and would otherwise be
    // reported as having too many elements.
    if (!s_builder.format) {
        Error_Report("%s(): haven't started a new format.", name);
        return;
    }
    if (s_builder.nextFlag == 0) {
        Error_Report("%s(): Too many elements", name);
        return;
    }
    s_builder.format->AddElement(type, usage, s_builder.nextFlag);
    // Each element owns one bit: 1, 2, 4 and so on. The thirty-second gets 0x80000000, and
    // shifting that out of the 32-bit value leaves the 0 that stops further adds.
    s_builder.nextFlag <<= 1;
}

// Shared by delete, exists and get_info, so that they accept the same kind of reference.
int32_t FormatArgument(RValue* args) { return Arg_GetRefIndex(args, 0, VERTEX_FORMAT_REF_TAG, true); }

void F_vertex_format_begin(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    // This stays the result on success too, since a format has no id until vertex_format_end
    // inserts it.
    result.AssignReal(-1.0);
    if (argc != 0) {
        Error_Report("vertex_format_begin(): Illegal argument count");
        return;
    }
    if (s_builder.format) {
        Error_Report("vertex_format_begin(): Can't start a new format, still creating another one.");
        return;
    }
    // The builder holds the format until vertex_format_end inserts it or VertexFormat_ResetBuilder
    // frees it.
    s_builder.format = VertexFormat_New();
    s_builder.nextFlag = 1;
}

void F_vertex_format_end(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // On this error the result is left as it was handed in.
    if (!s_builder.format) {
        Error_Report("vertex_format_end(): Can't end format, you haven't started one yet.");
        return;
    }
    const int32_t id = VertexFormat_Insert(s_builder.format);
    // Once the format is inserted the builder must let go of it. Otherwise the next begin would be
    // refused, and VertexFormat_ResetBuilder would free a format that scripts can refer to by id.
    s_builder = Builder{};
    result.FreeValue();
    result = RValue::Ref(VERTEX_FORMAT_REF_TAG, id);
}

void F_vertex_format_delete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    VertexFormat_Delete(FormatArgument(args));
}

void F_vertex_format_add_position(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // The two numbers are the element's type and usage. The 3D variant below keeps usage 1 and
    // changes only the type, from 2 to 3.
    FixedAdd("vertex_format_add_position", 2, 1);
}
void F_vertex_format_add_position_3d(RValue&, CInstance*, CInstance*, int, RValue*)
{
    FixedAdd("vertex_format_add_position_3d", 3, 1);
}
void F_vertex_format_add_colour(RValue&, CInstance*, CInstance*, int, RValue*)
{
    FixedAdd("vertex_format_add_colour", 5, 2);
}
void F_vertex_format_add_normal(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // Same type as a 3D position; only the usage tells the two apart.
    FixedAdd("vertex_format_add_normal", 3, 3);
}
void F_vertex_format_add_textcoord(RValue&, CInstance*, CInstance*, int, RValue*)
{
    FixedAdd("vertex_format_add_textcoord", 2, 4);
}

// Without a format under construction it reports as its siblings do and
// adds nothing; past 32 elements it adds with flag 0.
void F_vertex_format_add_custom(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t type = Arg_GetInt32(args, 0);
    int32_t usage = Arg_GetInt32(args, 1);
    // The arguments are checked before the builder, so a bad type is reported as such even when no
    // format has been started.
    if (type < 1 || type > 6) {
        Error_Report("vertex_format_add_custom(): illegal types");
        return;
    }
    if (usage < 1 || usage > 14) {
        Error_Report("vertex_format_add_custom(): illegal usage");
        return;
    }
    if (!s_builder.format) {
        Error_Report("vertex_format_add_custom(): haven't started a new format.");
        return;
    }
    // Usages 5 and 6 are stored as 4, the usage of vertex_format_add_textcoord, and
    // vertex_format_get_info therefore reports 4 for them.
    if (usage == 5 || usage == 6)
        usage = 4;
    s_builder.format->AddElement(uint32_t(type), uint32_t(usage), s_builder.nextFlag);
    // Shifting 0 gives 0 again, so once the flags have run out the fixed adds keep refusing until
    // a new format begins.
    s_builder.nextFlag <<= 1;
}

void F_vertex_format_exists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.AssignBool(VertexFormat_Find(FormatArgument(args)) != nullptr);
}

void F_vertex_format_get_info(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const VertexFormat* f = VertexFormat_Find(FormatArgument(args));
    // For an unknown format the result is left untouched.
    if (!f)
        return;
    result.FreeValue();
    ZRObjectBase* info = Value_MakeStruct(&result);
    if (!info) {
        // The old result was freed above, so a failed allocation has to leave a defined value
        // behind.
        result.MakeUnset();
        return;
    }
    result.flags = 0;
    Struct_GenericConstructor(result, self, other, 0, nullptr);
    info->SetRealByName("stride", f->stride, kMemberFlags);
    info->SetRealByName("num_elements", f->elementCount, kMemberFlags);
    // The member's slot is turned into an array in place, so no temporary array has to be copied
    // in.
    RValue* elements = info->SlotByName("elements");
    elements->FreeValue();
    Value_MakeArray(elements);
    elements->flags = kMemberFlags;
    for (int32_t i = 0; i < f->elementCount; ++i) {
        const VertexElement& e = f->elements[i];
        // Entries are written in element order, so an array index here matches the order of the
        // add calls. An entry that cannot be made is skipped and the rest are still filled.
        RValue* slot = Value_ArrayForWrite(elements, i);
        if (!slot)
            continue;
        slot->FreeValue();
        ZRObjectBase* element = Value_MakeStruct(slot);
        if (!element)
            continue;
        slot->flags = 0;
        Struct_GenericConstructor(*slot, self, other, 0, nullptr);
        element->SetRealByName("usage", e.usage, kMemberFlags);
        element->SetRealByName("type", e.type, kMemberFlags);
        // The size is worked out from the type at each call, while usage, type and offset are
        // stored with the element.
        element->SetRealByName("size", VertexFormat_ElementSize(e.type), kMemberFlags);
        element->SetRealByName("offset", e.offset, kMemberFlags);
    }
}

}  // namespace

// The number after each routine is its argument count. Most routines here do not look at argc, so
// a count must cover every argument its routine reads.
void VertexFormat_InitFunctions()
{
    Function_Add("vertex_format_begin", F_vertex_format_begin, 0, false);
    Function_Add("vertex_format_end", F_vertex_format_end, 0, false);
    Function_Add("vertex_format_delete", F_vertex_format_delete, 1, false);
    Function_Add("vertex_format_add_position", F_vertex_format_add_position, 0, false);
    Function_Add("vertex_format_add_position_3d", F_vertex_format_add_position_3d, 0, false);
    Function_Add("vertex_format_add_colour", F_vertex_format_add_colour, 0, false);
    // Both spellings share one routine, so its error texts name the colour form whichever was
    // called. The texcoord and textcoord names work the same way.
    Function_Add("vertex_format_add_color", F_vertex_format_add_colour, 0, false);
    Function_Add("vertex_format_add_normal", F_vertex_format_add_normal, 0, false);
    Function_Add("vertex_format_add_textcoord", F_vertex_format_add_textcoord, 0, false);
    Function_Add("vertex_format_add_texcoord", F_vertex_format_add_textcoord, 0, false);
    Function_Add("vertex_format_add_custom", F_vertex_format_add_custom, 2, false);
    Function_Add("vertex_format_exists", F_vertex_format_exists, 1, false);
    Function_Add("vertex_format_get_info", F_vertex_format_get_info, 1, false);
}

// Drops a format that was begun but not ended, so that the next vertex_format_begin is not
// refused.
void VertexFormat_ResetBuilder()
{
    VertexFormat_Free(s_builder.format);
    s_builder = Builder{};
}
