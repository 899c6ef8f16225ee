#include "Files/Shader/Shader_Load.h"

#include "Files/Base/Base_ChunkLog.h"

bool Shader_LoadSHDRChunk(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("SHDR", body, length, image);
    return true;
}
