// Argument lists of native-compiled functions and the with-block record
// that compiled code frees when an exception leaves a with-block.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

// One block of count value pointers followed by count values; pointer i
// points at value i of the same block.
struct ArgList {
    int32_t count = 0;
    void* block = nullptr;

    RValue** Pointers() const { return static_cast<RValue**>(block); }
    RValue* Values() const { return reinterpret_cast<RValue*>(static_cast<RValue**>(block) + count); }
};

// Parameters the caller did not pass read as undefined.
void ArgList_Build(ArgList* list, int32_t givenCount, int32_t declaredCount, RValue** given);
void ArgList_Release(ArgList* list);

// {saved self, saved other, instance list (owned), cursor}
struct WithBlockRecord {
    CInstance* savedSelf;
    CInstance* savedOther;
    CInstance** instanceList;
    CInstance** cursor;
};
void LocalBlock_Free(WithBlockRecord* record);
