#include "Files/Object/Object_Load.h"

#include "Files/Base/Base_ChunkLog.h"
#include "Files/Object/Object_Main.h"

int32_t g_InternalObjectIndex = -1;

bool Object_Load(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("OBJT", body, length, image);
    g_InternalObjectIndex = Object_AddName("__ZRInternalObject__");
    return true;
}
