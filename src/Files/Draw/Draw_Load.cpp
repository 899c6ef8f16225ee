/*
 * Hands the FEDS chunk unparsed to the log and reports success whatever its length.
 */
#include "Files/Draw/Draw_Load.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_ChunkLog.h"

bool EffectsManager::LoadFEDS(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("FEDS", body, length, image);
    return true;
}

