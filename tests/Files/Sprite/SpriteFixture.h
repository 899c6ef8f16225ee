// Sprites with hand-made bitmaps and masks for the mask and collision tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Files/Graphics_API/DirectX11/DirectX11_Bitmap32.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"

struct SpriteFixture : testing::Test {
    void SetUp() override { Sprite_FreeTable(); }
    void TearDown() override { Sprite_FreeTable(); }

    // A bitmap sprite of w x h with its box (inclusive) and frame count.
    static CSprite* Make(int32_t w, int32_t h, float l, float t, float r, float b, int32_t frames = 1)
    {
        CSprite* s = Sprite_Get(Sprite_AddEmpty(nullptr));
        s->width = w;
        s->height = h;
        s->frameCount = frames;
        s->bboxLeft = l;
        s->bboxTop = t;
        s->bboxRight = r;
        s->bboxBottom = b;
        s->maskKind = SPRITE_COLLISION_PRECISE;
        return s;
    }
    // count owned run-time masks, all bits clear.
    static void AddMasks(CSprite* s, int32_t count)
    {
        s->FreeMasks();
        s->masks = static_cast<FrameMask*>(MEM_ALLOC(size_t(count) * sizeof(FrameMask)));
        for (int32_t i = 0; i < count; ++i) {
            s->masks[i].size = s->MaskSize();
            s->masks[i].bits = static_cast<uint8_t*>(MEM_ALLOC(size_t(s->MaskSize())));
        }
        s->maskCount = count;
        s->masksBuilt = true;
    }
    // Sets frame pixel (x, y) of mask m solid.
    static void Solid(CSprite* s, int32_t m, int32_t x, int32_t y)
    {
        const int32_t c = x - int32_t(s->bboxLeft), r = y - int32_t(s->bboxTop);
        s->masks[m].bits[r * s->MaskRowBytes() + (c >> 3)] |= uint8_t(0x80 >> (c & 7));
    }
    // Every pixel of the box solid.
    static void Fill(CSprite* s, int32_t m)
    {
        std::memset(s->masks[m].bits, 0xFF, size_t(s->MaskSize()));
    }
    static bool Bit(const CSprite* s, const uint8_t* mask, int32_t x, int32_t y)
    {
        const int32_t c = x - int32_t(s->bboxLeft), r = y - int32_t(s->bboxTop);
        return (mask[r * s->MaskRowBytes() + (c >> 3)] & (0x80 >> (c & 7))) != 0;
    }
    // A fully solid sprite of w x h with origin 0.
    static CSprite* SolidSprite(int32_t w, int32_t h)
    {
        CSprite* s = Make(w, h, 0, 0, float(w - 1), float(h - 1));
        AddMasks(s, 1);
        Fill(s, 0);
        return s;
    }
};
