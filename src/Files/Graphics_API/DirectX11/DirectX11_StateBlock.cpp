#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"

#include "Files/Base/Base_Console.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Support/Support_Common.h"

#include <cstdio>
#include <cstring>

DeviceStateBlock g_DeviceStateBlock{};

namespace {

DeviceStateBlock s_saved{};
uint32_t s_lastClearColour = 0;
int32_t s_clearCount = 0;
bool s_removedReported = false;

}  // namespace

void RenderState_Init()
{
    g_DeviceStateBlock = DeviceStateBlock{};
    g_DeviceStateBlock.dirty = true;
}

void RenderState_Set(int32_t state, uint32_t value)
{
    if (state < 0 || state >= 38)
        return;
    g_DeviceStateBlock.render[state] = value;
    g_DeviceStateBlock.dirty = true;
}

void RenderState_SetSampler(int32_t stage, int32_t kind, uint32_t value)
{
    if (stage < 0 || stage >= 8 || kind < 0 || kind >= 10)
        return;
    g_DeviceStateBlock.sampler[stage * 10 + kind] = value;
    g_DeviceStateBlock.dirty = true;
}

void RenderState_MarkAllDirty() { g_DeviceStateBlock.dirty = true; }
void RenderState_SaveBlock() { s_saved = g_DeviceStateBlock; }

void RenderState_RestoreBlock()
{
    g_DeviceStateBlock = s_saved;
    g_DeviceStateBlock.dirty = true;
}

void GR_D3D_Clear(uint32_t colour, float /*depth*/, int32_t /*stencil*/, uint32_t flags)
{
    if (!GR_D3D_Context || flags == 0)
        return;
    ID3D11RenderTargetView* view = g_BackBufferView;
    if (const GRDeviceTarget* target = GR_GetColourTarget(0))
        view = target->view;
    RenderState_SaveBlock();
    s_lastClearColour = colour;
    ++s_clearCount;
    if ((flags & 1) && view) {
        const float rgba[4] = {float(colour & 0xff) / 255.0f, float((colour >> 8) & 0xff) / 255.0f,
                               float((colour >> 16) & 0xff) / 255.0f, float(colour >> 24) / 255.0f};
        GR_D3D_Context->ClearRenderTargetView(view, rgba);
    }
    // No depth-stencil targets exist yet: nothing to clear for flags 2 and 4.
    RenderState_RestoreBlock();
}

uint32_t GR_D3D_LastClearColour() { return s_lastClearColour; }
int32_t GR_D3D_ClearCount() { return s_clearCount; }
void GR_D3D_ResetClearCount() { s_clearCount = 0; }

void GR_D3D_ClearRemovedLatch() { s_removedReported = false; }

void GR_D3D_ReportFailure(int32_t result, const char* call, const char* file, int line)
{
    if (result >= 0 || s_removedReported)
        return;
    const char* name = file ? file : "";
    if (const char* slash = std::strrchr(name, '/'))
        name = slash + 1;
    if (const char* back = std::strrchr(name, '\\'))
        name = back + 1;
    WCHAR wide[512];
    char text[1024] = "";
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(result), 0, wide,
                       512, nullptr) > 0) {
        // The system texts are ASCII.
        size_t n = 0;
        for (; wide[n] && n + 1 < sizeof text; ++n)
            text[n] = char(wide[n]);
        text[n] = 0;
    }
    char message[2048];
    int length = text[0] ? std::snprintf(message, sizeof message, "Win32 function failed: HRESULT: 0x%x - %s\n\nCall: %s at line %d in file %s",
                                         unsigned(result), text, call ? call : "", line, name)
                         : std::snprintf(message, sizeof message, "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s",
                                         unsigned(result), call ? call : "", line, name);
    if (length < 0)
        return;
    if (result == DXGI_ERROR_DEVICE_REMOVED) {
        s_removedReported = true;
        // The shim's devices do not keep a removal reason other than removal.
        const uint32_t reason = uint32_t(DXGI_ERROR_DEVICE_REMOVED);
        std::snprintf(message + length, sizeof message - size_t(length), "\nDevice lost - reason: 0x%x\n", reason);
        g_DebugOutputConsole.Output("%s", message);
        return;
    }
    Common_MessageBoxUTF8(message);
}
