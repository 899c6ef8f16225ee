#include "Files/Particle/Particle_Load.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_ChunkLog.h"

bool Particle_LoadPSEMChunk(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("PSEM", body, length, image);
    return true;
}

bool Particle_LoadPSYSChunk(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("PSYS", body, length, image);
    return true;
}

void Particle_RegisterShapeNames() { CallLog_Record("Particle_RegisterShapeNames"); }
