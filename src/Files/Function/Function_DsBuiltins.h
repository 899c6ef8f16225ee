// The script face of the containers (Code_DataStructures.h): the routines of
// the ds built-ins (one per row of Function_DataStructures.inc, named
// F_<built-in>), the argument rules they share, and the services built on
// them that other built-in families call.
#pragma once

#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_DataStructures.h"

class CInstance;

// F_ds_exists (index or handle, container kind): whether that pool's slot
// holds a container; a handle must carry the kind's own tag.
#define DS_BUILTIN(name, argc) void F_##name(RValue& result, CInstance* self, CInstance* other, int argc_, RValue* args);
#include "Files/Function/Function_DataStructures.inc"
#undef DS_BUILTIN

// ---- Services of the ds built-ins ----

// The list in a live slot; else the script error "Data structure with index
// does not exist." and null (the collision list built-ins).
CDS_List* GetDsList(int32_t index);

// Direct grid access for compiled game code and the CSV loader, without the
// function table. They read the runtime-checks flag (g_DsGridChecks) on
// every call: with checks on a bad grid index is the error "Data structure
// with index does not exist." and coordinates outside the grid warn; both
// leave out undefined (GetCell) or store nothing (SetCell). With checks off
// there are no reports, but nothing outside the pool or the grid is touched
// either.
// As ds_grid_create: a grid handle, index -1 for a refused size.
RValue DsGrid_Create(int32_t width, int32_t height);
void DsGrid_GetCell(RValue* out, int32_t grid, int32_t x, int32_t y);
void DsGrid_SetCell(int32_t grid, int32_t x, int32_t y, const RValue* value);

// This machine's 80-character secure-save tag with a terminating zero, in a
// new memory-manager block of 81 bytes (the caller frees it). Rebuilt from
// the machine id on every call, never stored.
char* DsMap_MachineTag();
// The first 80 characters of text against this machine's tag
// (DsSecure_KeysMatch).
bool DsSecure_KeyMatches(const char* text);

// The release-mode forms of ds_grid_get and ds_grid_set: the container is
// still resolved, the coordinate test and its warning are left out.
void DsGrid_GetUnchecked(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void DsGrid_SetUnchecked(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// A container argument: a ref must carry the kind's tag, undefined and
// objects are refused, anything else is taken as an index. The index must
// name a live slot. Each refusal is reported ("%s argument %d incorrect type
// ..." or "... invalid reference to ..."); the answer is then -1.
int32_t Ds_ArgIndexSlow(RValue* args, int i, uint32_t tag, int32_t count, void* const* slots);
// The common cases (a handle of the kind or a real, naming a live slot)
// inline; every other case and every refusal out of line.
inline int32_t Ds_ArgIndex(RValue* args, int i, uint32_t tag, int32_t count, void* const* slots)
{
    const RValue& v = args[i];
    int32_t index;
    if (v.kind == VALUE_REF && static_cast<uint32_t>(static_cast<uint64_t>(v.v64) >> 32) == tag)
        index = static_cast<int32_t>(v.v64 & 0xFFFFFFFF);
    else if (v.kind == VALUE_REAL)
        index = Real_TruncLow32(v.real);
    else
        return Ds_ArgIndexSlow(args, i, tag, count, slots);
    if (static_cast<uint32_t>(index) < static_cast<uint32_t>(count) && (!slots || slots[index]))
        return index;
    return Ds_ArgIndexSlow(args, i, tag, count, slots);
}
// As Ds_ArgIndex, but an empty slot inside the pool passes (the destroy
// built-ins of lists and maps).
int32_t Ds_ArgIndexInRange(RValue* args, int i, uint32_t tag, int32_t count);

template <typename T>
inline int32_t Ds_ArgIndex(RValue* args, int i, uint32_t tag, const DsPool<T>& pool)
{
    return Ds_ArgIndex(args, i, tag, pool.count, reinterpret_cast<void* const*>(pool.slots));
}
template <typename T>
inline T* Ds_Arg(RValue* args, int i, uint32_t tag, const DsPool<T>& pool)
{
    const int32_t index = Ds_ArgIndex(args, i, tag, pool);
    return index < 0 ? nullptr : pool.slots[index];
}

// Result helpers.
inline void Ds_SetUndefined(RValue& result)
{
    result.FreeValue();
    result.v64 = 0;
    result.kind = VALUE_UNDEFINED;
}
inline void Ds_SetReal(RValue& result, double d)
{
    result.FreeValue();
    result.FromReal(d);
}
inline void Ds_SetBool(RValue& result, bool b)
{
    result.FreeValue();
    result.FromBool(b);
}
inline void Ds_SetHandle(RValue& result, uint32_t tag, int32_t index)
{
    result.FreeValue();
    result = RValue::Ref(tag, index);
}
// A copy of the stored value with its mark bits (the whole top byte) cleared.
inline void Ds_SetCopyUnmarked(RValue& result, const RValue& stored)
{
    result = stored;
    result.kind &= KIND_MASK;
}
// The writer's text (a memory-manager block or null) as the string result.
void Ds_SetWrittenText(RValue& result, char* text);
// The optional legacy flag of the read built-ins: a third argument > 0.
inline bool Ds_LegacyArg(int argc, RValue* args) { return argc >= 3 && Arg_GetInt32(args, 2) > 0; }
