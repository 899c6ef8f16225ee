// Chunk readers of sprites, embedded images and texture groups; the pages
// the TXTR reader makes are in Sprite_TexturePage.h.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// SPRT, EMBI and TGIN: every offset, list and string is checked against the
// image; a bad one fails the load naming the chunk and offset. A version
// they do not know leaves their table empty.
// SPRT fills the sprite table; game-file sprites point into the image.
bool Sprite_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize);
bool EmbeddedImage_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize);
bool TextureGroup_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize);
// After the chunk loop: the fallback texture among the embedded images.
void EmbeddedImage_FindFallbackTexture();
// After TXTR: page lists turn TXTR entry numbers into page indices.
void TextureGroup_ResolvePages(const int32_t* pageIds, size_t count);
void TextureGroup_MarkInternal();
