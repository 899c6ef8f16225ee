#include "Files/Path/Path_Load.h"

#include "Files/Base/Base_ChunkLog.h"

bool Path_Load(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("PATH", body, length, image);
    return true;
}
