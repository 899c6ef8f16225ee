// Text elements of layers and the text blocks that text elements and text
// tracks of sequences draw, with stencil clipping of overflowing text.
#pragma once

#include <cstdint>

struct CLayer;
struct CLayerTextElement;
struct FontEffects;

// Nine render states (stencil ref, stencil enable, stencil func, stencil
// pass, colour write mask, z write, alpha test enable, alpha ref, alpha
// func), each a value or DRAW_STATE_UNCHANGED.
constexpr int DRAW_STATE_BLOCK_SIZE = 9;
constexpr uint32_t DRAW_STATE_UNCHANGED = 0xCAFEBABEu;
struct DrawStateBlock {
    uint32_t values[DRAW_STATE_BLOCK_SIZE];
};
// Sets, in order, every state of the block that is not DRAW_STATE_UNCHANGED.
void Draw_ApplyStateBlock(const DrawStateBlock& block);
// State blocks held by a text block being drawn (0 between blocks).
int32_t Draw_TextClipBlockCount();
// Text blocks drawn clipped so far (checks).
int32_t Draw_TextClipsDrawn();

// The text laid out against its frame and drawn at (0, 0) through the world
// matrix, with its font, colour (0xBBGGRR) and alpha; the drawing font,
// colour and alpha are restored after. With wrap set, text larger than its
// frame by more than 2 units either way is clipped to the frame.
void Draw_TextBlock(const char* text, int32_t font, uint32_t colour, float alpha, float frameWidth,
                    float frameHeight, uint32_t alignment, bool wrap, int32_t breakMode, float charSpacing,
                    float lineSpacing, float paragraphSpacing, const FontEffects* effects, bool baseline);
