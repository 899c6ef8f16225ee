#include "Files/Sound/Sound_Load.h"

#include "Files/Base/Base_ChunkLog.h"

bool Audio_LoadSONDChunk(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("SOND", body, length, image);
    return true;
}

bool Audio_LoadAUDOChunk(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("AUDO", body, length, image);
    return true;
}

bool Audio_LoadAGRPChunk(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("AGRP", body, length, image);
    return true;
}
