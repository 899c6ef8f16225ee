/*
 * Notes each chunk load in the chunk log under its tag, with the body, length and image pointer,
 * and reports success without parsing a byte; the two font start-up steps leave just their names
 * in the call log.
 */
#include "Files/Graphics/Graphics_Load.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_ChunkLog.h"

bool Font_Load(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("FONT", body, length, image);
    return true;
}

bool UILayer_LoadUILRChunk(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("UILR", body, length, image);
    return true;
}

bool EffectsManager::LoadFEDS(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("FEDS", body, length, image);
    return true;
}

void Font_Init() { CallLog_Record("Font_Init"); }
void Font_InitSDFShaders() { CallLog_Record("Font_InitSDFShaders"); }
