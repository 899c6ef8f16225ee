// The secure-save key check. The machine tag itself is made with the secure
// ds built-ins; until they exist this file is linked by no one.
#include "Files/Function/Function_DataStructures.h"
#include "Platform/MemoryManager.h"

bool DsSecure_KeyMatches(const char* text)
{
    char* tag = DsMap_MachineTag();
    const bool match = DsSecure_KeysMatch(text, tag);
    MemoryManager_Free(tag);
    return match;
}
