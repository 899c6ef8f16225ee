/*
 * Translates between type names and tags by searching one table from its start; an unknown or null
 * name gives -1 and an unknown tag gives "unknown".
 */
#include "Files/Code/Code_ValueConvert.h"

#include <cstring>

const RefTypeEntry RefTypeTable[REF_TYPE_COUNT] = {
#include "Files/Code/Code_RefTypes.inc"
};

int64_t RefType_FromName(const char* name)
{
    if (!name)
        return -1;
    for (const RefTypeEntry& entry : RefTypeTable)
        if (std::strcmp(entry.name, name) == 0)
            return entry.tag;
    return -1;
}

const char* RefType_Name(uint32_t tag)
{
    for (const RefTypeEntry& entry : RefTypeTable)
        if (entry.tag == tag)
            return entry.name;
    return "unknown";
}
