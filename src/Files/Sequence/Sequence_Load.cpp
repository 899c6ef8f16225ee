#include "Files/Sequence/Sequence_Load.h"

#include "Files/Base/Base_ChunkLog.h"

bool Sequence_LoadSEQNChunk(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("SEQN", body, length, image);
    return true;
}

bool AnimCurve_LoadACRVChunk(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("ACRV", body, length, image);
    return true;
}
