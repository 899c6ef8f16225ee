#include "Files/Code/Code_Link.h"

#include "Files/Code/Code_Function.h"
#include "Platform/MemoryManager.h"

CompiledLinkRecord* g_pCompiledLink = nullptr;

CompiledLinkRecord* CompiledLink_Create()
{
    if (!g_pCompiledLink)
        g_pCompiledLink = static_cast<CompiledLinkRecord*>(
            MemoryManager_Alloc(sizeof(CompiledLinkRecord), "Files/Runner/Runner_Form", __LINE__, true));
    return g_pCompiledLink;
}

void CompiledLink_Free()
{
    MemoryManager_Free(g_pCompiledLink);
    g_pCompiledLink = nullptr;
}

CompiledFunctionEntry* CompiledLink_GetFunction(int32_t index)
{
    const CompiledLinkRecord* link = g_pCompiledLink;
    if (!link || !link->compiledFunctions || index < 0 || index >= link->compiledFunctionCount)
        return nullptr;
    return &link->compiledFunctions[index];
}

int32_t CompiledLink_BindFunctions(CompiledLinkRecord* record)
{
    if (!record)
        return 0;
    int32_t unresolved = 0;
    if (record->functionSlots) {
        for (NameSlot** slot = record->functionSlots; *slot; ++slot) {
            int32_t index = -1;
            Function_Find((*slot)->name, &index);
            (*slot)->id = index;
            if (index < 0)
                ++unresolved;
        }
    }
    if (record->compiledFunctions) {
        for (int32_t i = 0; i < record->compiledFunctionCount; ++i) {
            CompiledFunctionEntry& entry = record->compiledFunctions[i];
            int32_t index = -1;
            if (entry.slot && Function_Find(entry.name, &index) && index > 0)
                entry.slot->id = index;
        }
    }
    return unresolved;
}
