/*
 * Keeps the single link record that tells the runner about the game's native functions, and
 * answers lookups with null or the runner's own stack-trace head while no record exists.
 */
#include "Files/Code/Code_Link.h"

#include "Files/Code/Code_StackTrace.h"
#include "Platform/MemoryManager.h"

CompiledLinkRecord* g_pCompiledLink = nullptr;

CompiledLinkRecord* CompiledLink_Create()
{
    // A second call hands back the same record, so what was filled in stays.
    if (!g_pCompiledLink)
        g_pCompiledLink = static_cast<CompiledLinkRecord*>(
            MemoryManager_Alloc(sizeof(CompiledLinkRecord), "Files/Runner/Runner_Form", __LINE__, true));
    return g_pCompiledLink;
}

void CompiledLink_Free()
{
    MemoryManager_Free(g_pCompiledLink);
    // Cleared so that lookups stop reading the freed record and a later create allocates again.
    g_pCompiledLink = nullptr;
}

CompiledFunctionEntry* CompiledLink_GetFunction(int32_t index)
{
    const CompiledLinkRecord* link = g_pCompiledLink;
    if (!link || !link->compiledFunctions || index < 0 || index >= link->compiledFunctionCount)
        return nullptr;
    return &link->compiledFunctions[index];
}

StackTraceFrame* StackTrace_Head()
{
    // The game's code keeps the chain's head where its link record says.
    const CompiledLinkRecord* link = g_pCompiledLink;
    return link && link->stackTraceHead ? *link->stackTraceHead : StackTraceHead;
}
