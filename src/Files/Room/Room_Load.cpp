#include "Files/Room/Room_Load.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_ChunkLog.h"

bool Room_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("ROOM", body, length, image);
    return true;
}

bool Background_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("BGND", body, length, image);
    return true;
}

bool Timeline_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("TMLN", body, length, image);
    return true;
}

bool TagManager_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("TAGS", body, length, image);
    return true;
}

void Background_ClearTable() { CallLog_Record("Background_ClearTable"); }
void CameraManager_Reset() { CallLog_Record("CameraManager_Reset"); }
