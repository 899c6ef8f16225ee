// Scripting and recording of the headless audio back end, for tests. The
// capture side lists scripted endpoints and plays back scripted packets. Every
// call of every object is recorded with its result; any step can be made to
// fail from its n-th call on; the mix format, period, buffer size and the
// padding answers are scripted; every released block is kept for reading
// back. The render thread calls in from its own thread, so all of this is
// under one lock and the readers return copies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Shim/WASAPI/WASAPI.h"

enum class ShimWASAPIStep : uint8_t {
    GetDefaultAudioEndpoint,
    Activate,
    GetMixFormat,
    GetDevicePeriod,
    Initialize,
    GetBufferSize,
    SetEventHandle,
    GetService,
    GetCurrentPadding,
    GetBuffer,
    ReleaseBuffer,
    Start,
    Stop,
    IsFormatSupported,
    EnumAudioEndpoints,
    GetCount,
    Item,
    GetId,
    OpenPropertyStore,
    GetNextPacketSize,
    CaptureGetBuffer,
    CaptureReleaseBuffer,
    Count
};
const char* ShimWASAPINull_StepName(ShimWASAPIStep step);

struct ShimWASAPICall {
    ShimWASAPIStep step;
    UINT32 frames;  // GetBuffer, ReleaseBuffer: the frames asked; GetCurrentPadding: the answer
    DWORD flags;    // ReleaseBuffer
    HRESULT result;
};

struct ShimWASAPIBlock {
    UINT32 frames;
    DWORD flags;
    std::vector<BYTE> bytes;  // frames x block align, as the writer left them
};

// Back to the defaults: no failures; an extensible float stereo 48 kHz mix
// format; a 10 ms period; an event handed to a client ending its waits
// every 1 ms; a 960-frame buffer; padding always the whole buffer (no frames
// free); records and blocks cleared.
void ShimWASAPINull_Reset();
// Calls of the step from the fromCall-th (0 = the first) on return hr.
void ShimWASAPINull_FailStep(ShimWASAPIStep step, uint32_t fromCall = 0, HRESULT hr = E_FAIL);
void ShimWASAPINull_SetMixFormat(const WAVEFORMATEXTENSIBLE& format);
void ShimWASAPINull_SetPeriod(REFERENCE_TIME period);
// How often an event handed over by SetEventHandle ends its waits by itself,
// for events handed over from now on.
void ShimWASAPINull_SetEventPeriod(int64_t nanoseconds);
void ShimWASAPINull_SetBufferSize(UINT32 frames);
// Each GetCurrentPadding answers the next value of the script; once it is
// used up, the whole buffer.
void ShimWASAPINull_SetPadding(const std::vector<UINT32>& script);

std::vector<ShimWASAPICall> ShimWASAPINull_Calls();
std::vector<ShimWASAPIBlock> ShimWASAPINull_Blocks();
// A capture packet: frames of the endpoint's format (frames x block align
// bytes, or none with the silent flag).
struct ShimWASAPIPacket {
    UINT32 frames;
    DWORD flags;
    std::vector<BYTE> bytes;
};
// Capture endpoints by friendly name (ids "capture-0", "capture-1", ...); an
// empty name makes the property read fail. None by default.
void ShimWASAPINull_SetCaptureDevices(const std::vector<std::string>& names);
// The one format the capture endpoints take: asked for another, they answer
// S_FALSE with this one. By default 16 kHz mono float (extensible).
void ShimWASAPINull_SetCaptureFormat(const WAVEFORMATEXTENSIBLE& format);
void ShimWASAPINull_QueueCapturePackets(const std::vector<ShimWASAPIPacket>& packets);
size_t ShimWASAPINull_PendingCapturePackets();
// The render endpoint goes away: registered clients hear a default change.
void ShimWASAPINull_RemoveRenderDevice();

// Calls of one step so far.
uint32_t ShimWASAPINull_CallCount(ShimWASAPIStep step);
// Waits (real time) until the step has been called count times; false on time-out.
bool ShimWASAPINull_WaitForCalls(ShimWASAPIStep step, uint32_t count, uint32_t timeoutMs);
// Objects made and not yet released, of every kind.
int32_t ShimWASAPINull_LiveObjects();
