/*
 * Turns live interpreter, instance and graphics state into the bytes a debugger reply carries.
 * Small append helpers write values at the buffer's position, and the block writers are built from
 * them. Debug_WriteVMState strings those blocks together in a fixed order, while
 * Debug_WriteStateParts sends a short selection. A list whose length is not known beforehand
 * reserves a count, appends its entries and then patches the count, so a block that is switched
 * off still leaves a readable marker. The reader finds fields by order alone, so both branches of
 * a choice must keep the layout the reader expects. The pending message and the count of named
 * variables are file-wide state that outlives one reply.
 */
#include "Files/DebugLink/Debug_Writers.h"

#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_VariableMap.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Frame.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Room.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"

#include <cmath>
#include <string>

namespace {

// Starts at 0, so until a count is set every variable from VARIABLE_ID_BASE up is sent by name.
int32_t s_namedVariables = 0;
// Holds its own copy of the text, so the caller's string may go away before the reply is written.
std::string s_pendingMessage;
bool s_hasPending = false;

// Slots of a map in slot order (bucket order).
template <typename F>
void ForEachSlot(const ZRObjectBase* object, F&& f)
{
    // A null object or one without a variable map has no slots, so callers get a count of 0
    // without testing first.
    const VariableMap* map = object ? object->varMap : nullptr;
    if (!map)
        return;
    // Buckets are sparse: a hash of 0 marks an empty one, so all bucketCount entries are looked
    // at, not just the first few.
    for (int32_t i = 0; i < map->bucketCount; ++i)
        if (map->buckets[i].hash != 0 && map->buckets[i].slot)
            f(map->buckets[i].key, map->buckets[i].slot);
}

// A variable holding undefined passes this test and is still listed; only VALUE_UNSET slots are
// dropped.
bool IsSet(const RValue* v) { return v->Kind() != VALUE_UNSET; }

// A count followed by that many values. A negative count is sent as 0, and the loop then writes
// nothing.
void WriteArguments(IBuffer* buffer, const RValue* args, int32_t count)
{
    DebugOut_U32(buffer, uint32_t(count > 0 ? count : 0));
    for (int32_t i = 0; i < count && args; ++i)
        Value_WriteDebug(buffer, &args[i]);
}

// Always writes exactly four bytes, so a builtin that is unknown, unreadable, undefined or unset
// becomes 0 instead of shifting the fields behind it.
void WriteBuiltin(IBuffer* buffer, CInstance* instance, const char* name, bool asFloat)
{
    RValue v;
    const int32_t index = Variable_BuiltinFind(name);
    double d = 0;
    if (index >= 0 && Variable_BuiltinGet(instance, index, -1, &v) && v.Kind() != VALUE_UNDEFINED &&
        v.Kind() != VALUE_UNSET)
        d = v.AsReal();
    // The integer path goes through int64 because converting a negative double straight to uint32
    // is undefined in C++; -1 arrives as 0xFFFFFFFF. Infinity and NaN have no integer form and
    // become 0.
    if (asFloat)
        DebugOut_F32(buffer, float(d));
    else
        DebugOut_U32(buffer, uint32_t(int64_t(std::isfinite(d) ? d : 0)));
}

// Sends the builtin with its kind word instead of forcing a number. A failed lookup or read resets
// v to undefined, so a half-written result never reaches the reply.
void WriteBuiltinValue(IBuffer* buffer, CInstance* instance, const char* name)
{
    RValue v = RValue::Undefined();
    const int32_t index = Variable_BuiltinFind(name);
    if (index < 0 || !Variable_BuiltinGet(instance, index, -1, &v))
        v = RValue::Undefined();
    Value_WriteDebug(buffer, &v);
}

}  // namespace

// The growing path behind DebugOut, which calls it only when the value does not fit; otherwise
// used directly for runs of bytes.
void DebugOut_Bytes(IBuffer* buffer, const void* bytes, uint32_t length)
{
    // Summed in 64 bits so that a position near the 32-bit limit cannot wrap and look as if it
    // fits.
    const uint64_t end = uint64_t(buffer->position) + length;
    if (end > buffer->size) {
        // Doubles until the end fits: size 1024, position 1020 and length 2000 give an end of
        // 3020, so 2048 is too small and 4096 is taken. An empty buffer starts from 1024, since
        // doubling 0 would never finish.
        uint64_t grown = buffer->size ? buffer->size : 1024;
        while (grown < end)
            grown *= 2;
        buffer->Resize(int32_t(grown));
    }
    std::memcpy(buffer->data + buffer->position, bytes, length);
    buffer->position += length;
    // usedSize only moves up, so writing again at an earlier position does not cut off data
    // already behind it.
    if (buffer->position > buffer->usedSize)
        buffer->usedSize = buffer->position;
}

void DebugOut_Text(IBuffer* buffer, const char* text)
{
    if (!text)
        text = "<null>";
    // The count includes the NUL: "abc" sends 4 and then four bytes, and a null text sends 7 for
    // "<null>".
    const uint32_t n = uint32_t(std::strlen(text)) + 1;
    DebugOut_U32(buffer, n);
    DebugOut_Bytes(buffer, text, n);
}

// Returns an offset, not a pointer, because a later write may resize the buffer before the count
// is patched.
uint32_t DebugOut_Placeholder(IBuffer* buffer)
{
    const uint32_t at = buffer->position;
    DebugOut_U32(buffer, 0);
    return at;
}

// Overwrites four bytes that must already have been written and leaves the position alone, so
// appending goes on at the end of the list.
void DebugOut_Patch(IBuffer* buffer, uint32_t at, uint32_t value) { std::memcpy(buffer->data + at, &value, 4); }

// The kind word tells the reader how many bytes follow: 8 for numbers and handles, 4 for an int32,
// a counted text for a string, 12 for an object.
void Value_WriteDebug(IBuffer* buffer, const RValue* value)
{
    // The kind goes out whole, while the switch masks off its top four bits, so flags kept there
    // reach the reader without changing the payload chosen.
    DebugOut_U32(buffer, value->kind);
    switch (value->kind & 0x0FFFFFFF) {
    case VALUE_REAL:
    case VALUE_BOOL: DebugOut_F64(buffer, value->real); break;
    case VALUE_STRING: DebugOut_Text(buffer, value->str ? value->str->text : nullptr); break;
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF: DebugOut_U64(buffer, uint64_t(value->v64)); break;
    // Objects are sent as an address plus their objectKind, with kind 0 for a null pointer so the
    // length stays the same.
    case VALUE_OBJECT:
        DebugOut_U64(buffer, uint64_t(reinterpret_cast<uintptr_t>(value->obj)));
        DebugOut_S32(buffer, value->obj ? value->obj->objectKind : 0);
        break;
    case VALUE_INT32: DebugOut_S32(buffer, value->v32); break;
    // Kinds not listed above, undefined and unset among them, are complete with the kind word
    // alone.
    default: break;
    }
}

// An instance takes one u32, its id. Anything else takes the marker 0xFFFFFFFF followed by a full
// value, so the reader must test the first word before it knows the length.
void DebugLink_WriteInstanceRef(IBuffer* buffer, ZRObjectBase* object)
{
    if (object && object->objectKind == OBJECT_KIND_INSTANCE) {
        DebugOut_U32(buffer, uint32_t(reinterpret_cast<CInstance*>(object)->i_id));
        return;
    }
    DebugOut_U32(buffer, 0xFFFFFFFFu);
    RValue v;
    if (object)
        v.FromObject(object);
    Value_WriteDebug(buffer, &v);
    v.MakeUnset();
}

// Negative counts are held at 0, so the first unnamed id never falls below VARIABLE_ID_BASE.
void DebugLink_SetNamedVariableCount(int32_t count) { s_namedVariables = count > 0 ? count : 0; }
int32_t DebugLink_FirstUnnamedVariableId() { return VARIABLE_ID_BASE + s_namedVariables; }

// Unlike the globals and instance lists, this one sends raw ids and does not filter out unset
// slots.
void Debug_WriteLocals(IBuffer* buffer, ZRObjectBase* locals, bool on)
{
    const uint32_t at = DebugOut_Placeholder(buffer);
    uint32_t n = 0;
    if (on)
        ForEachSlot(locals, [&](int32_t id, RValue* v) {
            DebugOut_S32(buffer, id);
            Value_WriteDebug(buffer, v);
            ++n;
        });
    DebugOut_Patch(buffer, at, n);
}

// Writes the current arguments, then a counted list of callers from the innermost outward, across
// nested interpreter runs as well. The current position, self, other and locals are not repeated
// here, because Debug_WriteVMState has sent them just before.
void Debug_WriteCallStack(IBuffer* buffer, VMExec* current, bool on)
{
    if (!on) {
        // Stands where the argument count would be, so the reader can tell a stack that was not
        // asked for from one with no arguments and no frames.
        DebugOut_U32(buffer, 0xFFFFFFFFu);
        return;
    }
    WriteArguments(buffer, current ? current->arguments : nullptr, current ? current->argumentCount : 0);
    const uint32_t at = DebugOut_Placeholder(buffer);
    uint32_t frames = 0;
    for (VMExec* vm = current; vm; vm = vm->outer) {
        // An outer run is suspended at its own position, which no frame header describes, so it is
        // written as a frame before its callers. With two callers in the current run and one in
        // the outer run, the count is 2 + 1 + 1 = 4.
        if (vm != current) {
            DebugOut_U64(buffer, uint64_t(reinterpret_cast<uintptr_t>(vm->codeBytes)));
            DebugOut_U32(buffer, uint32_t(vm->currentOffset));
            DebugLink_WriteInstanceRef(buffer, Instance_AsObject(vm->self));
            DebugLink_WriteInstanceRef(buffer, Instance_AsObject(vm->other));
            WriteArguments(buffer, vm->arguments, vm->argumentCount);
            Debug_WriteLocals(buffer, vm->locals, true);
            ++frames;
        }
        const VMFrameHeader* header = vm->frame;
        // At most 100 headers are followed per interpreter run, so one very deep recursion cannot
        // swell the reply without limit.
        const int32_t limit = vm->callDepth < 100 ? vm->callDepth : 100;
        for (int32_t k = 0; header && k < limit; ++k) {
            // A wrong magic number means the offsets in this header cannot be followed. The walk
            // of this run stops, the frames already written stay counted, and the outer runs are
            // still visited.
            if (header->magic != VM_FRAME_MAGIC) {
                Error_Report("debugger call stack: frame header without its magic number");
                break;
            }
            // Without a calling buffer there is no script caller left in this run.
            if (!header->callerBuffer)
                break;
            DebugOut_U64(buffer, uint64_t(reinterpret_cast<uintptr_t>(header->callerBuffer->code)));
            DebugOut_U32(buffer, uint32_t(header->callerPc));
            DebugLink_WriteInstanceRef(buffer, Instance_AsObject(header->callerSelf));
            DebugLink_WriteInstanceRef(buffer, Instance_AsObject(header->callerOther));
            // Arguments and the next header are stored as offsets from the stack's end and turned
            // into addresses by AtFromEnd; a negative offset means there is none.
            const int32_t argc = header->callerArgumentCount;
            const auto* args = header->callerArgumentsFromEnd >= 0
                                   ? reinterpret_cast<const RValue*>(vm->AtFromEnd(header->callerArgumentsFromEnd))
                                   : nullptr;
            // The count is forced to 0 with null arguments, since WriteArguments would otherwise
            // announce values that it does not write.
            WriteArguments(buffer, args, args ? argc : 0);
            Debug_WriteLocals(buffer, header->callerLocals, true);
            ++frames;
            header = header->callerHeaderFromEnd >= 0
                         ? reinterpret_cast<const VMFrameHeader*>(vm->AtFromEnd(header->callerHeaderFromEnd))
                         : nullptr;
        }
    }
    DebugOut_Patch(buffer, at, frames);
}

void Debug_WriteGlobals(IBuffer* buffer, bool on)
{
    const uint32_t at = DebugOut_Placeholder(buffer);
    uint32_t n = 0;
    const int32_t firstUnnamed = DebugLink_FirstUnnamedVariableId();
    if (on)
        ForEachSlot(g_pGlobalObject, [&](int32_t id, RValue* v) {
            // Ids below VARIABLE_ID_BASE would turn negative when the base is subtracted further
            // down, and could then be taken for the -1 that announces a name.
            if (!IsSet(v) || id < VARIABLE_ID_BASE)
                return;
            // Methods, containers and null objects are left out of the list. The return comes
            // before anything is written, so the count and the entries stay in step.
            if (v->Kind() == VALUE_OBJECT) {
                if (!v->obj || v->obj->objectKind == OBJECT_KIND_METHOD ||
                    v->obj->objectKind == OBJECT_KIND_CONTAINER)
                    return;
            }
            // With 50 named variables, id base + 7 is sent as 7, while base + 60 is sent as -1
            // followed by its name.
            if (id >= firstUnnamed) {
                DebugOut_S32(buffer, -1);
                DebugOut_Text(buffer, Variable_GetName(id));
            } else {
                DebugOut_S32(buffer, id - VARIABLE_ID_BASE);
            }
            Value_WriteDebug(buffer, v);
            ++n;
        });
    DebugOut_Patch(buffer, at, n);
}

// Same scheme as the globals, with one difference the reader must know: a named id is sent whole,
// without subtracting VARIABLE_ID_BASE.
void Debug_WriteInstanceVariables(IBuffer* buffer, CInstance* instance, bool on)
{
    const uint32_t at = DebugOut_Placeholder(buffer);
    uint32_t n = 0;
    const int32_t firstUnnamed = DebugLink_FirstUnnamedVariableId();
    if (on)
        ForEachSlot(Instance_AsObject(instance), [&](int32_t id, RValue* v) {
            if (!IsSet(v))
                return;
            if (id < firstUnnamed) {
                DebugOut_S32(buffer, id);
            } else {
                DebugOut_S32(buffer, -1);
                DebugOut_Text(buffer, Variable_GetName(-1, id));
            }
            Value_WriteDebug(buffer, v);
            ++n;
        });
    DebugOut_Patch(buffer, at, n);
}

// A fixed run of fields whose order is the format, followed by the instance's own variables. The
// instance must not be null; optional parts such as path, sprite and physics are replaced by
// defaults of equal size.
void Debug_WriteInstance(IBuffer* buffer, CInstance* in)
{
    DebugOut_U32(buffer, uint32_t(in->i_id));
    DebugOut_U32(buffer, uint32_t(in->i_objectindex));
    for (float f : std::initializer_list<float>{in->i_x, in->i_y, in->i_direction, in->i_friction, in->i_gravity,
                                                in->i_gravitydir, in->i_hspeed, in->i_vspeed, in->i_speed,
                                                in->i_xprevious, in->i_yprevious})
        DebugOut_F32(buffer, f);
    DebugOut_U32(buffer, uint32_t(in->i_spriteindex));
    DebugOut_F32(buffer, in->i_imagealpha);
    DebugOut_F32(buffer, in->i_imageangle);
    DebugOut_U32(buffer, in->i_imageblend);
    // The image index can run past the frame count or below zero, so it is wrapped into range for
    // display: with 4 frames, 5.25 becomes 1.25, and -1.5 stays -1.5 after fmod and becomes 2.5.
    // Without frames, or when not finite, it is sent as it is. The instance itself is not changed.
    const int32_t frames = in->GetImageNumber();
    float image = in->i_imageindex;
    if (frames > 0 && std::isfinite(image)) {
        image = std::fmod(image, float(frames));
        if (image < 0)
            image += float(frames);
    }
    DebugOut_F32(buffer, image);
    DebugOut_U32(buffer, uint32_t(frames));
    DebugOut_F32(buffer, in->i_imagespeed);
    DebugOut_F32(buffer, in->i_imagescalex);
    DebugOut_F32(buffer, in->i_imagescaley);
    for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i)
        DebugOut_U32(buffer, uint32_t(in->timer[i]));
    // Path and timeline fields share this optional state. Without it the reader gets index -1 and
    // scale 1 for the path, and -1 for the timeline's index, speed and position.
    const InstancePathState* p = in->pPath;
    DebugOut_U32(buffer, uint32_t(p ? p->i_pathindex : -1));
    DebugOut_F32(buffer, p ? p->i_pathposition : 0.0f);
    DebugOut_F32(buffer, p ? p->i_pathpositionprevious : 0.0f);
    DebugOut_U32(buffer, uint32_t(p ? p->i_pathend : 0));
    DebugOut_F32(buffer, p ? p->i_pathscale : 1.0f);
    DebugOut_F32(buffer, p ? p->i_pathspeed : 0.0f);
    DebugOut_F32(buffer, p ? p->i_pathorientation : 0.0f);
    DebugOut_F32(buffer, in->i_xstart);
    DebugOut_F32(buffer, in->i_ystart);
    DebugOut_U32(buffer, in->IsPersistent() ? 1 : 0);
    DebugOut_F32(buffer, in->i_depth);
    DebugOut_U32(buffer, in->IsVisible() ? 1 : 0);
    DebugOut_S32(buffer, in->i_maskindex);
    DebugOut_U32(buffer, in->IsSolid() ? 1 : 0);
    // The box is computed lazily, so a dirty one must be brought up to date before its edges are
    // read.
    if (in->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY)
        in->ComputeBoundingBox(true);
    // The edges go out in the order 1, 3, 0, 2, which differs from their order in the array.
    DebugOut_F32(buffer, in->i_bbox[1]);
    DebugOut_F32(buffer, in->i_bbox[3]);
    DebugOut_F32(buffer, in->i_bbox[0]);
    DebugOut_F32(buffer, in->i_bbox[2]);
    // Size and origin are scaled by the instance, so a mirrored one gives negative numbers: width
    // 32 at scale -2 is sent as -64. No sprite, or an index that finds none, sends four zeros.
    if (const CSprite* s = in->i_spriteindex >= 0 ? Sprite_Get(in->i_spriteindex) : nullptr) {
        DebugOut_F32(buffer, float(s->width) * in->i_imagescalex);
        DebugOut_F32(buffer, float(s->height) * in->i_imagescaley);
        DebugOut_F32(buffer, float(s->xOrigin) * in->i_imagescalex);
        DebugOut_F32(buffer, float(s->yOrigin) * in->i_imagescaley);
    } else {
        for (int i = 0; i < 4; ++i)
            DebugOut_F32(buffer, 0.0f);
    }
    if (in->pPhysicsObject) {
        // The order of this table is the wire order, and the flag picks float or integer for each
        // entry. Adding or moving a row changes the format, and the row count must match the zeros
        // written in the other branch.
        static const struct {
            const char* name;
            bool real;
        } kPhysics[18] = {{"phy_active", false},          {"phy_fixed_rotation", false}, {"phy_angular_velocity", true},
                          {"phy_linear_velocity_x", true}, {"phy_linear_velocity_y", true}, {"phy_speed_x", true},
                          {"phy_speed_y", true},           {"phy_position_x", true},      {"phy_position_y", true},
                          {"phy_rotation", true},          {"phy_bullet", false},         {"phy_com_x", true},
                          {"phy_com_y", true},             {"phy_dynamic", false},        {"phy_kinematic", false},
                          {"phy_inertia", true},           {"phy_mass", true},            {"phy_sleeping", false}};
        for (const auto& f : kPhysics)
            WriteBuiltin(buffer, in, f.name, f.real);
    } else {
        // 18 words of 4 bytes, the same 72 bytes as the table above; a zero word reads as 0
        // whether the reader expects a float or an integer.
        for (int i = 0; i < 18; ++i)
            DebugOut_U32(buffer, 0);
    }
    DebugOut_U32(buffer, uint32_t(p ? p->i_timelineindex : -1));
    DebugOut_U32(buffer, (in->m_Instflags & INSTANCE_FLAG_TIMELINE_RUNNING) ? 1 : 0);
    DebugOut_F32(buffer, p ? p->i_timelinespeed : -1.0f);
    DebugOut_F32(buffer, p ? p->i_timelineposition : -1.0f);
    DebugOut_U32(buffer, (in->m_Instflags & INSTANCE_FLAG_TIMELINE_LOOPS) ? 1 : 0);
    WriteBuiltinValue(buffer, in, "layer");
    WriteBuiltinValue(buffer, in, "sequence_instance");
    const uint32_t bit25 = (in->m_Instflags >> 25) & 1;
    DebugOut_U32(buffer, bit25);
    // The collision space 2 flag wins over bit 25: with the flag set and bit 25 clear, the two
    // words are 0 and 2; with only bit 25 set, they are 1 and 1.
    DebugOut_U32(buffer, (in->m_Instflags & INSTANCE_FLAG_COLLISION_SPACE_2) ? 2 : bit25);
    Debug_WriteInstanceVariables(buffer, in, true);
}

// Lists the object's variables and those it inherits, each by name. Nothing removes duplicates, so
// a name set on both the object and its prototype appears twice, the object's own first.
void Debug_WriteObjectVariables(IBuffer* buffer, ZRObjectBase* object, bool on)
{
    const uint32_t at = DebugOut_Placeholder(buffer);
    uint32_t n = 0;
    ZRObjectBase* const shared = Instance_SharedPrototype();
    for (ZRObjectBase* o = on ? object : nullptr; o; o = o->protoObject) {
        // Skipped links add no entries, but the walk still goes on to their prototype.
        if (!o->varMap || o == shared || (o->className && std::strcmp(o->className, "[[Method]]") == 0))
            continue;
        ForEachSlot(o, [&](int32_t id, RValue* v) {
            if (!IsSet(v))
                return;
            DebugOut_Text(buffer, Variable_GetName(id));
            if (v->Kind() == VALUE_UNDEFINED) {
                Value_WriteDebug(buffer, v);
            } else {
                // The value is read through the normal element access with the starting object as
                // self, even for a slot found on a prototype. If that access fails, the stored
                // value is sent instead.
                RValue read;
                if (!Value_AccessElement(&read, v, reinterpret_cast<CInstance*>(object), ARRAY_NO_INDEX, false, false))
                    read = *v;
                Value_WriteDebug(buffer, &read);
            }
            ++n;
        });
    }
    DebugOut_Patch(buffer, at, n);
}

// Follows the active list only, as pairs of instance id and object index; with no current instance
// lists the count stays 0.
void Debug_WriteRoomInstances(IBuffer* buffer, bool on)
{
    const uint32_t at = DebugOut_Placeholder(buffer);
    uint32_t n = 0;
    if (on && g_pCurrentInstances)
        for (CInstance* i = g_pCurrentInstances->active.head; i; i = i->m_pNext) {
            DebugOut_U32(buffer, uint32_t(i->i_id));
            DebugOut_U32(buffer, uint32_t(i->i_objectindex));
            ++n;
        }
    DebugOut_Patch(buffer, at, n);
}

void Debug_WriteTexturePages(IBuffer* buffer, bool on)
{
    // Both counts stand before both lists, so both are reserved first and patched at the end. When
    // switched off, the two zeros already written are the whole block.
    const uint32_t pagesAt = DebugOut_Placeholder(buffer);
    const uint32_t surfacesAt = DebugOut_Placeholder(buffer);
    if (!on)
        return;
    uint32_t pages = 0;
    for (int32_t i = 0; i < g_TexturePageCount; ++i)
        if (g_TexturePages[i] && g_TexturePages[i]->inUse) {
            DebugOut_S32(buffer, i);
            ++pages;
        }
    // The callback captures nothing, so the buffer and the running count reach it through the
    // context pointer.
    struct Surfaces {
        IBuffer* out;
        uint32_t count;
    } surfaces{buffer, 0};
    GR_Surface_ForEachRecord(
        [](void* context, const CSurface& surface) {
            auto* s = static_cast<Surfaces*>(context);
            DebugOut_S32(s->out, surface.id);
            DebugOut_S32(s->out, surface.colour);
            ++s->count;
        },
        &surfaces);
    DebugOut_Patch(buffer, pagesAt, pages);
    DebugOut_Patch(buffer, surfacesAt, surfaces.count);
}

// Null clears the message; any other text replaces the one held before.
void DebugLink_SetPendingMessage(const char* text)
{
    s_hasPending = text != nullptr;
    s_pendingMessage = text ? text : "";
}

void Debug_WriteConsoleOutput(IBuffer* buffer)
{
    int32_t length = 0;
    const char* text = Debug_CapturedConsoleText(&length);
    // The captured text is sized by its length, not by a NUL, so the terminator is counted and
    // written separately: 5 characters send 6, the 5 bytes and one zero.
    DebugOut_U32(buffer, uint32_t(length) + 1);
    if (length > 0)
        DebugOut_Bytes(buffer, text, uint32_t(length));
    const uint8_t nul = 0;
    DebugOut_Bytes(buffer, &nul, 1);
    // Cleared only after the bytes are copied, so each piece of output is delivered in one reply.
    Debug_ClearCapturedConsoleText();
}

void Debug_WriteQueuedOutput(IBuffer* buffer, bool clear)
{
    const int32_t count = Debug_QueuedOutputCount();
    DebugOut(buffer, uint16_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const DebugQueuedOutput q = Debug_QueuedOutput(i);
        DebugOut(buffer, uint16_t(q.kind));
        DebugOut_Text(buffer, q.text);
    }
    // Without clear the entries stay queued and the next reply repeats them.
    if (clear)
        Debug_ClearQueuedOutput();
}

void Debug_WritePendingMessage(IBuffer* buffer)
{
    DebugOut_Text(buffer, s_hasPending ? s_pendingMessage.c_str() : "");
    // The message is dropped once written, so a later reply does not report the same error again.
    DebugLink_SetPendingMessage(nullptr);
}

// Uses the same flag bits as Debug_WriteVMState, 8 for globals and 1 for room instances; the
// data-structure counts have no switch.
void Debug_WriteStateParts(IBuffer* buffer, int32_t flags)
{
    Debug_WriteGlobals(buffer, (flags & 8) != 0);
    Debug_WriteDSCounts(buffer);
    Debug_WriteRoomInstances(buffer, (flags & 1) != 0);
}

// Each flag bit switches one block: 1 room instances, 2 render states, 4 texture pages and
// surfaces, 8 globals, 16 locals, 32 the self instance, 64 the call stack. Flags of 25 (16 + 8 +
// 1) therefore fill in locals, globals and room instances, while the other switched blocks shrink
// to their markers.
void Debug_WriteVMState(IBuffer* buffer, int32_t flags)
{
    // Reading variables can raise script errors. They are suppressed here, and the pending flag is
    // put back at the end, so inspecting the game does not alter its error state.
    ErrorSuppressScope quiet;
    const bool pendingBefore = g_ErrorPending;
    VMExec* vm = g_pVMExec;
    if (!vm) {
        // With no interpreter running, this all-ones word replaces the whole code, self, locals
        // and stack part, and the reader must go straight on to the globals.
        DebugOut_U64(buffer, ~uint64_t(0));
    } else {
        DebugOut_U64(buffer, uint64_t(reinterpret_cast<uintptr_t>(vm->codeBytes)));
        DebugOut_U32(buffer, uint32_t(vm->currentOffset));
        DebugLink_WriteInstanceRef(buffer, Instance_AsObject(vm->self));
        DebugLink_WriteInstanceRef(buffer, Instance_AsObject(vm->other));
        Debug_WriteLocals(buffer, vm->locals, (flags & 16) != 0);
        // self may be a plain struct, which lacks the instance fields that Debug_WriteInstance
        // reads, so its kind is checked before the block is announced with a 1.
        if ((flags & 32) && vm->self && Instance_AsObject(vm->self)->objectKind == OBJECT_KIND_INSTANCE) {
            DebugOut_U32(buffer, 1);
            Debug_WriteInstance(buffer, vm->self);
        } else {
            DebugOut_U32(buffer, 0);
        }
        Debug_WriteCallStack(buffer, vm, (flags & 64) != 0);
    }
    Debug_WriteGlobals(buffer, (flags & 8) != 0);
    Debug_WriteConsoleOutput(buffer);
    Debug_WriteDSCounts(buffer);
    Debug_WriteRoomInstances(buffer, (flags & 1) != 0);
    if (flags & 2) {
        // Counts the words that follow: 37 render states plus colour, alpha and a closing 0 make
        // 40. Changing any of these means changing this number too.
        DebugOut_U32(buffer, 40);
        uint8_t states[37 * 4] = {};
        RenderStateManager::WriteStates(states);
        DebugOut_Bytes(buffer, states, sizeof states);
        DebugOut_U32(buffer, Draw_GetColour());
        DebugOut_U32(buffer, Graphics_API_GetAlphaByte());
        DebugOut_U32(buffer, 0);
    } else {
        DebugOut_U32(buffer, 0);
    }
    Debug_WriteTexturePages(buffer, (flags & 4) != 0);
    Debug_WritePendingMessage(buffer);
    Error_SetPending(pendingBefore);
}
