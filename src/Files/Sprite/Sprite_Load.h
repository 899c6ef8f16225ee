// Chunk readers of sprites, embedded images and texture groups. Until
// their tables exist the readers record the chunk (Base_ChunkLog.h) and
// accept it; the pages the TXTR reader makes are in Sprite_TexturePage.h.
// Main thread only.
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
