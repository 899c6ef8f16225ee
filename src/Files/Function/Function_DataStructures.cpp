#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_DataStructures.h"

#include "Files/Code/Code_Args.h"

void DataStructures_RegisterFunctions()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}

void DsGrid_SelectAccessors(bool releaseMode)
{
    // The grid accessors are not registered yet; the grid's own checks (the
    // mixed-kind warning of its extremes) follow the mode already.
    g_DsGridChecks = !releaseMode;
}

void F_ds_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    bool exists = false;
    if (argc >= 2) {
        const int32_t index = args[0].Kind() == VALUE_REF ? static_cast<int32_t>(args[0].v64 & 0xFFFFFFFF)
                                                           : Arg_GetInt32(args, 0);
        switch (Arg_GetInt32(args, 1)) {
        case DS_KIND_MAP: exists = DsMapPool.Exists(index); break;
        case DS_KIND_LIST: exists = DsListPool.Exists(index); break;
        case DS_KIND_STACK: exists = DsStackPool.Exists(index); break;
        case DS_KIND_QUEUE: exists = DsQueuePool.Exists(index); break;
        case DS_KIND_GRID: exists = DsGridPool.Exists(index); break;
        case DS_KIND_PRIORITY: exists = DsPriorityPool.Exists(index); break;
        default: break;
        }
    }
    result.FreeValue();
    result.FromBool(exists);
}
