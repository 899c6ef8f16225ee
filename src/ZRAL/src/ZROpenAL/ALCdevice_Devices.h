// The concrete devices: the render device over the system's default
// endpoint, and the silent device that keeps time without hardware.
#pragma once

#include "ZRAL/src/ZROpenAL/ALCdevice.h"

class IAudioClient;
class IAudioRenderClient;

class ALCdevice_wasapi final : public ALCdevice_struct {
public:
    ~ALCdevice_wasapi() override;
    void OpenPlayback(const char* name) override;
    void StartPlayback() override;
    void StopPlayback() override;

    // The endpoint's buffer in frames (0 until opened).
    uint32_t BufferFrames() const { return m_bufferFrames; }

private:
    static void RenderThread(void* argument);
    void Render();
    void Release();

    void* m_thread = nullptr;
    IAudioClient* m_client = nullptr;
    IAudioRenderClient* m_render = nullptr;
    void* m_event = nullptr;
    uint32_t m_bufferFrames = 0;
};

// The timer thread that mixes in real time (and its scratch block) comes
// with the capture devices; until then the silent device keeps no time.
class ALCdevice_null final : public ALCdevice_struct {};
