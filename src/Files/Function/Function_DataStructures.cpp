// Registration of the ds built-ins, the release-mode swap of the grid
// accessors, the general built-ins, the container-argument rules and the
// pool services other subsystems use.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_DsBuiltins.h"
#include "Platform/MemoryManager.h"

#include <cstring>

void DataStructures_RegisterFunctions()
{
// Each row of the .inc becomes one Function_Add call: the name ds_exists registers the text
// "ds_exists" with the routine F_ds_exists.
#define DS_BUILTIN(name, argc) Function_Add(#name, F_##name, argc, true);
#include "Files/Function/Function_DataStructures.inc"
#undef DS_BUILTIN
    // A registration pass after a restart finds release mode as it was left.
    if (!g_DsGridChecks)
        DsGrid_SelectAccessors(true);
}

// Changes the check flag and both table entries together, so that they can't disagree. It replaces
// entries by name, which is why registration calls it only after the rows are in.
void DsGrid_SelectAccessors(bool releaseMode)
{
    DsGrid_SetChecks(!releaseMode);
    Function_Replace("ds_grid_get", releaseMode ? DsGrid_GetUnchecked : F_ds_grid_get);
    Function_Replace("ds_grid_set", releaseMode ? DsGrid_SetUnchecked : F_ds_grid_set);
}

// ---- Container arguments ----

namespace {

// A reference is refused when its high 32 bits hold another container's tag; numbers and other
// kinds pass and are left to the conversion.
bool RefusedKind(const RValue& v, uint32_t tag)
{
    switch (v.kind & KIND_MASK) {
    case VALUE_UNDEFINED:
    case VALUE_OBJECT: return true;
    case VALUE_REF: return static_cast<uint32_t>(static_cast<uint64_t>(v.v64) >> 32) != tag;
    default: return false;
    }
}

}  // namespace

int32_t Ds_ArgIndexSlow(RValue* args, int i, uint32_t tag, int32_t count, void* const* slots)
{
    if (RefusedKind(args[i], tag)) {
        Arg_GetRefIndex(args, i, tag, false);  // the type report
        return -1;
    }
    const int32_t index = Arg_GetRef(args, i, tag, count, slots, false, false);
    // The index is tested again here, so any answer other than -1 is within count and, where slots
    // are given, names a filled one.
    return index >= 0 && index < count && (!slots || slots[index]) ? index : -1;
}

int32_t Ds_ArgIndexInRange(RValue* args, int i, uint32_t tag, int32_t count)
{
    // Without a slot table only the range can be tested, not whether the slot is in use.
    return Ds_ArgIndex(args, i, tag, count, nullptr);
}

// Takes over text, which must come from the memory manager, and frees it once the string is made;
// null gives an empty string.
void Ds_SetWrittenText(RValue& result, char* text)
{
    result.FreeValue();
    Value_InitString(&result, text ? text : "");
    MemoryManager_Free(text);
}

// ---- General ----

void F_ds_set_precision(RValue&, CInstance*, CInstance*, int, RValue* args) { DsPrecision_Set(Arg_GetReal(args, 0)); }

namespace {

template <typename T>
bool LiveIn(const DsPool<T>& pool, uint32_t tag, uint32_t wantedTag, int32_t index)
{
    return tag == wantedTag && pool.Exists(index);
}

}  // namespace

void F_ds_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.FreeValue();
    // False is set first, so the early return below already has its answer.
    result.FromBool(false);
    if (argc < 2 || (args[0].kind & KIND_MASK) == VALUE_UNDEFINED)
        return;
    // Held until the routine returns, so it covers the pool lookups below.
    DsMutexScope lock;
    uint32_t tag = 0;
    int32_t index = 0;
    const bool isRef = (args[0].kind & KIND_MASK) == VALUE_REF;
    // A plain number has no tag, so the cases below supply the wanted one: 3 asked as a list tests
    // list 3, while a reference to map 3 asked as a list is false even if list 3 exists.
    if (isRef) {
        tag = static_cast<uint32_t>(static_cast<uint64_t>(args[0].v64) >> 32);
        index = static_cast<int32_t>(args[0].v64 & 0xFFFFFFFF);
    } else {
        index = Arg_GetInt32(args, 0);
    }
    bool exists = false;
    switch (Arg_GetInt32(args, 1)) {
    case DS_KIND_MAP: exists = LiveIn(DsMapPool, isRef ? tag : DS_TAG_MAP, DS_TAG_MAP, index); break;
    case DS_KIND_LIST: exists = LiveIn(DsListPool, isRef ? tag : DS_TAG_LIST, DS_TAG_LIST, index); break;
    case DS_KIND_STACK: exists = LiveIn(DsStackPool, isRef ? tag : DS_TAG_STACK, DS_TAG_STACK, index); break;
    case DS_KIND_QUEUE: exists = LiveIn(DsQueuePool, isRef ? tag : DS_TAG_QUEUE, DS_TAG_QUEUE, index); break;
    case DS_KIND_GRID: exists = LiveIn(DsGridPool, isRef ? tag : DS_TAG_GRID, DS_TAG_GRID, index); break;
    case DS_KIND_PRIORITY:
        exists = LiveIn(DsPriorityPool, isRef ? tag : DS_TAG_PRIORITY, DS_TAG_PRIORITY, index);
        break;
    default: break;
    }
    result.FromBool(exists);
}

// ---- Services ----

CDS_List* GetDsList(int32_t index)
{
    // Callers must be ready for null, which follows the report.
    if (CDS_List* list = DsListPool.Get(index))
        return list;
    Error_Report("Data structure with index does not exist.");
    return nullptr;
}
