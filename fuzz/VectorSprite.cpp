// The vector sprite readers over any bytes: the first byte picks SWF ('W')
// or SVG ('V', the second byte its version), the rest is the block. A block
// that is taken is drawn on the recording device, fringe on, directly and
// through the render cache, so every index the reader let through is used.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Files/Sprite/Sprite_Vector.h"
#include "Files/Sprite/Sprite_VectorCache.h"
#include "Shim/D3D11/D3D11_Null.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool setup = [] {
        Error_SetHook([](const char*) {});
        Console_SetSink([](unsigned char, const char*) {});
        ShimD3D11_ForceBackend("null");
        GR_Init(nullptr, 64, 64, 0);
        Graphics_API_SetSWFAA(true);
        Graphics_API_SetSVGAA(true);
        g_SpriteCull = false;
        return true;
    }();
    (void)setup;
    if (size < 2 || size > (1u << 20))
        return 0;
    // Word-aligned, as blocks are inside the game file.
    const size_t start = data[0] == 'V' ? 2 : 1;
    std::vector<uint32_t> block((size - start + 3) / 4 + 1, 0);
    std::memcpy(block.data(), data + start, size - start);
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
    const uint32_t length = uint32_t(size - start);
    CSprite* sprite = Sprite_Get(Sprite_AddEmpty("fuzz"));
    if (!sprite)
        return 0;
    bool loaded = false;
    if (data[0] == 'W') {
        loaded = sprite->LoadSWF(bytes, length, 0, 0);
        sprite->kind = SPRITE_KIND_SWF_VECTOR;
    } else if (data[0] == 'V') {
        loaded = sprite->LoadSVG(bytes, length, 0, 0, data[1] & 7);
        sprite->kind = SPRITE_KIND_SVG_VECTOR;
    }
    if (loaded && sprite->frameCount > 0) {
        for (int32_t limit : {0, 1 << 20}) {
            VectorSpriteCache_SetLimit(limit);
            for (int32_t f = 0; f < sprite->frameCount && f < 4; ++f)
                sprite->DrawExt(float(f), 10, 10, 1, 1, 30, 0xFFFFFF, 1);
        }
        VertexBuilder_Flush();
    }
    Sprite_FreeTable();
    return 0;
}
