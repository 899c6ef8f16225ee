#include "Files/Code/Code_ContextStack.h"

#include "Files/Code/Code_Array.h"
#include "Platform/MemoryManager.h"

ContextStackRecord g_ContextStack = {nullptr, 0, 0};

void ContextStack_Push(ZRObjectBase* object)
{
    // The stack feeds the array-ownership bookkeeping; without it nothing is kept.
    if (!CopyOnWriteArrays)
        return;
    ContextStackRecord& s = g_ContextStack;
    if (s.count == s.capacity) {
        const int32_t capacity = s.capacity ? s.capacity * 2 : 1;
        void* items = MemoryManager_Realloc(s.items, sizeof(ZRObjectBase*) * static_cast<uint64_t>(capacity),
                                            __FILE__, __LINE__, false);
        if (!items)
            return;  // the manager reported it; the store goes on with the old top
        s.items = static_cast<ZRObjectBase**>(items);
        s.capacity = capacity;
    }
    s.items[s.count++] = object;
}

int32_t ContextStack_Pop(int32_t n)
{
    ContextStackRecord& s = g_ContextStack;
    s.count = n >= s.count ? 0 : s.count - (n > 0 ? n : 0);
    return s.count;
}
