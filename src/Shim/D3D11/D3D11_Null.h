// Scripting and recording of the headless device back end, for tests.
// Textures keep their contents on the CPU: clears, updates, copies,
// resolves and staging maps act on them (nothing draws).
// Every call is recorded as one line ("D3D11CreateDevice hardware 11.1",
// "ResizeBuffers 2 640x480 87 0x2", "Present 1 0x8", "SetFullscreenState 1",
// "ClearRenderTargetView 1 0 0 1", ...); a scripted failure answers the next
// calls whose line starts with its text. Monitors, outputs, rates, frame
// statistics and vertical-blank times are injected.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Shim/D3D11/D3D11.h"

struct ShimNullOutput {
    RECT desktop;
    HMONITOR monitor;
    const char16_t* name;  // "\\\\.\\DISPLAY1" when null
};

// Everything back to the start: no script, one output on the primary
// monitor of the window layer (0, 0, 1920, 1080), factory version 5 with
// tearing, multisampling up to 16 for both formats, composition at 60 Hz,
// frame statistics absent (GetFrameStatistics fails), vertical blanks of
// 16,667 us, virtual refresh on, recording on; the record emptied.
void ShimD3D11Null_Reset();
// The next `times` calls whose record line starts with prefix answer hr.
void ShimD3D11Null_Fail(const char* prefix, HRESULT hr, int times = 1);
std::vector<std::string> ShimD3D11Null_TakeCalls();
// Off: nothing is recorded (no allocation on any call); counts go on.
void ShimD3D11Null_SetRecording(bool on);
// What ShimVerticesOnProcessor answers (false after the reset), so that
// tests see the draw paths taken for a software renderer.
void ShimD3D11Null_SetVerticesOnProcessor(bool on);
// Calls made since the reset whose name (the line's first word) is name.
int ShimD3D11Null_CallCount(const char* name);

void ShimD3D11Null_SetOutputs(const ShimNullOutput* outputs, int count);
// 2, 5 or 1: which factory interfaces QueryInterface offers.
void ShimD3D11Null_SetFactoryVersion(int version);
void ShimD3D11Null_SetTearingSupported(bool on);
// Per sample count (2, 4, 8, 16) and format, the quality-level answer.
void ShimD3D11Null_SetMultisampleLevels(DXGI_FORMAT format, UINT samples, UINT levels);
void ShimD3D11Null_SetCompositionTiming(double refreshHz, double composeHz, HRESULT result = S_OK);
void ShimD3D11Null_SetFrameStatistics(const DXGI_FRAME_STATISTICS& stats, HRESULT result = S_OK);
// Each WaitForVBlank advances the fake clock (when it is on) by this much.
void ShimD3D11Null_SetVBlankMicroseconds(int64_t microseconds);
// The present with a sync interval waits for the next tick of a virtual
// refresh at the composition refresh rate, as a vertical-sync present would.
void ShimD3D11Null_SetVirtualRefresh(bool on);
// The full-screen state the swap chain reports.
void ShimD3D11Null_SetFullscreenState(bool on);

// Each Draw while recording: the topology, counts and the vertex bytes it
// read from the bound buffer (count x stride from offset + start x stride).
// A DrawIndexed is recorded as the list it draws: count indices, start 0,
// the vertices read in index order.
struct ShimNullDraw {
    int topology;
    UINT count, start, stride;
    std::vector<uint8_t> bytes;
};
std::vector<ShimNullDraw> ShimD3D11Null_TakeDraws();
// Each UpdateSubresource while recording: the buffer's id (1, 2, ... in
// creation order since the reset), its bind flags and the bytes written.
struct ShimNullUpload {
    int buffer;
    UINT bindFlags;
    std::vector<uint8_t> bytes;
};
std::vector<ShimNullUpload> ShimD3D11Null_TakeUploads();
// What GetDeviceRemovedReason answers (S_OK after the reset).
void ShimD3D11Null_SetRemovedReason(HRESULT reason);
// The descriptions of the last state objects asked for (failed ones too).
const D3D11_BLEND_DESC& ShimD3D11Null_LastBlendDesc();
const D3D11_DEPTH_STENCIL_DESC& ShimD3D11Null_LastDepthStencilDesc();
const D3D11_RASTERIZER_DESC& ShimD3D11Null_LastRasterizerDesc();
const D3D11_SAMPLER_DESC& ShimD3D11Null_LastSamplerDesc();

// What CheckFormatSupport answers for the format (by default every known
// format is a blendable, sampled 2D render target; unknown ones fail).
void ShimD3D11Null_SetFormatSupport(DXGI_FORMAT format, UINT support);

// Clears of render target views so far, and the colour of the last.
int ShimD3D11Null_ClearCount();
void ShimD3D11Null_LastClearColour(float colour[4]);
