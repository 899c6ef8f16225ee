// Chunk readers of sprites, embedded images and texture groups, and the
// texture-page table that the loader's TXTR reader fills. Until the image
// decoders and the device exist the readers record the chunk
// (Base_ChunkLog.h) and accept it, and a page keeps its encoded data
// without a device texture. Main thread only.
#pragma once

#include <cstdint>

bool Sprite_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image);
bool EmbeddedImage_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image);
bool TextureGroup_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image);
// After the chunk loop: the fallback texture among the embedded images.
void EmbeddedImage_FindFallbackTexture();
// After TXTR: texture groups name their pages by id.
void TextureGroup_ResolvePages();
void TextureGroup_MarkInternal();

// One texture page.
struct TexturePage {
    const uint8_t* data;     // encoded image inside the game data, null: none
    uint32_t dataSize;
    uint32_t decodeFlags;    // bit 0 goes to the decoder
    bool hasDeviceTexture;
    uint32_t deviceFlags;    // 0x10: the device texture carries a page value
    uint32_t deviceValue;
    int32_t txtrIndex;
    uint32_t value04;        // the TXTR entry's word at 0x04
    uint32_t value14;        // and at 0x14
    int32_t width, height;   // stored twice, as the device reads them
    int32_t textureWidth, textureHeight;
    float texelWidth, texelHeight;  // 1/width, 1/height
};

// Makes a page of encoded image data (null: none); its id, -1 when the
// table cannot grow.
int32_t Texture_CreateFromImageData(const uint8_t* data, uint32_t size, uint32_t flags);
// Null for an unknown id.
TexturePage* Texture_GetPage(int32_t id);
int32_t Texture_PageCount();
void Texture_FreePages();
