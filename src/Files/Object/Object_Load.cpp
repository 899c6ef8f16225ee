#include "Files/Object/Object_Load.h"

#include "Files/Base/Base_ChunkLog.h"

bool Object_Load(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("OBJT", body, length, image);
    return true;
}
