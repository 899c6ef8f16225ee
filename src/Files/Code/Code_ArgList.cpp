/*
 * Builds the argument list of a call in one allocated block, value pointers in front and the
 * values they point at behind, and releases it again; it also frees the instance list of a
 * with-block record.
 */
#include "Files/Code/Code_ArgList.h"

#include "Files/Code/Code_Value.h"

#include <cstring>

void ArgList_Build(ArgList* list, int32_t givenCount, int32_t declaredCount, RValue** given)
{
    const int32_t n = givenCount > 0 ? givenCount : 0;
    // The larger of the two counts, not below 0: 2 given and 3 declared make 3 entries, the last
    // one undefined.
    const int32_t count = n > declaredCount ? n : (declaredCount > 0 ? declaredCount : 0);
    list->count = count;
    list->block = count ? Runtime_Alloc(static_cast<uint64_t>(count) * (sizeof(RValue*) + sizeof(RValue))) : nullptr;
    if (!list->block) {
        list->count = 0;
        return;
    }
    RValue** pointers = list->Pointers();
    RValue* values = list->Values();
    for (int32_t i = 0; i < count; ++i) {
        RValue* v = &values[i];
        if (i < n) {
            v->InitCopy(*given[i]);
        } else {
            v->v64 = 0;
            v->flags = 0;
            v->kind = VALUE_UNDEFINED;
        }
        pointers[i] = v;
    }
}

void ArgList_Release(ArgList* list)
{
    // Values() is worked out from block and count, so both must stay as they are until the values
    // are freed.
    RValue* values = list->Values();
    for (int32_t i = 0; i < list->count; ++i) {
        values[i].FreeValue();
        values[i].v64 = 0;
        values[i].flags = 0;
        values[i].kind = VALUE_UNDEFINED;
    }
    Runtime_Free(list->block);
    list->block = nullptr;
    list->count = 0;
}

void LocalBlock_Free(WithBlockRecord* record)
{
    if (!record)
        return;
    Runtime_Free(record->instanceList);
    record->instanceList = nullptr;
}
