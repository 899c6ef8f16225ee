// Scripting and recording of the headless audio back end, for tests. Every
// call of every object is recorded with its result; any step can be made to
// fail from its n-th call on; the mix format, period, buffer size and the
// padding answers are scripted; every released block is kept for reading
// back. The render thread calls in from its own thread, so all of this is
// under one lock and the readers return copies.
#pragma once

#include <cstdint>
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
// format; a 10 ms period; a 960-frame buffer; padding always the whole
// buffer (no frames free); records and blocks cleared.
void ShimWASAPINull_Reset();
// Calls of the step from the fromCall-th (0 = the first) on return hr.
void ShimWASAPINull_FailStep(ShimWASAPIStep step, uint32_t fromCall = 0, HRESULT hr = E_FAIL);
void ShimWASAPINull_SetMixFormat(const WAVEFORMATEXTENSIBLE& format);
void ShimWASAPINull_SetPeriod(REFERENCE_TIME period);
void ShimWASAPINull_SetBufferSize(UINT32 frames);
// Each GetCurrentPadding answers the next value of the script; once it is
// used up, the whole buffer.
void ShimWASAPINull_SetPadding(const std::vector<UINT32>& script);

std::vector<ShimWASAPICall> ShimWASAPINull_Calls();
std::vector<ShimWASAPIBlock> ShimWASAPINull_Blocks();
// Calls of one step so far.
uint32_t ShimWASAPINull_CallCount(ShimWASAPIStep step);
// Waits (real time) until the step has been called count times; false on time-out.
bool ShimWASAPINull_WaitForCalls(ShimWASAPIStep step, uint32_t count, uint32_t timeoutMs);
// Objects made and not yet released, of every kind.
int32_t ShimWASAPINull_LiveObjects();
