#include "Files/Sprite/Sprite_Load.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_ChunkLog.h"

bool Sprite_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("SPRT", body, length, image);
    return true;
}

bool EmbeddedImage_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("EMBI", body, length, image);
    return true;
}

bool TextureGroup_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLog_Record("TGIN", body, length, image);
    return true;
}

void EmbeddedImage_FindFallbackTexture() { CallLog_Record("EmbeddedImage_FindFallbackTexture"); }
void TextureGroup_ResolvePages() { CallLog_Record("TextureGroup_ResolvePages"); }
void TextureGroup_MarkInternal() { CallLog_Record("TextureGroup_MarkInternal"); }
