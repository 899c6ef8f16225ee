#include "Files/Object/Object_Load.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_ChunkLog.h"

bool Object_Load(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("OBJT", body, length, image);
    return true;
}

bool Path_Load(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("PATH", body, length, image);
    return true;
}

// Path_Init and Path_Free belong to the path table (Files/Path/Path_Main.cpp).
