#include "Files/Extension/Extension_Load.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_ChunkLog.h"

bool Extension_Load(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("EXTN", body, length, image);
    return true;
}

void Extension_LoadDLLs() { CallLog_Record("Extension_LoadDLLs"); }
