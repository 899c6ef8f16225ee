// The silent device: a timer thread that mixes whole blocks as the clock
// makes them due and drops them.
#include "Shim/WASAPI/WASAPI.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"
#include "ZRAL/src/ZROpenAL/ALCdevice_Devices.h"

ALCdevice_null::~ALCdevice_null()
{
    StopPlayback();
    ZRAL_FreeBlock(m_scratch);
}

void ALCdevice_null::StartPlayback()
{
    if (!m_thread)
        ZRAL_ThreadCreate(&m_thread, &ALCdevice_null::TimerThread, this);
}

void ALCdevice_null::StopPlayback()
{
    if (m_thread) {
        ZRAL_ThreadJoin(m_thread);
        m_thread = nullptr;
    }
}

void ALCdevice_null::TimerThread(void* argument) { static_cast<ALCdevice_null*>(argument)->Run(); }

void ALCdevice_null::Run()
{
    const int32_t frames = updateSize > 0 ? updateSize : 1600;
    const int32_t rate = frequency > 0 ? frequency : 48000;
    if (!m_scratch)
        m_scratch = ZRAL_Allocate(size_t(AL_FormatBytesPerSample(format) > 0 ? AL_FormatBytesPerSample(format) : 4) *
                                  size_t(channels > 0 ? channels : 1) * size_t(frames));
    // The block's time in whole microseconds: each block may start up to a
    // microsecond early, a drift of a block in about a day at 1600 frames.
    const int64_t blockStep = int64_t(frames) * 1000000 / rate * 1000;
    int64_t start = Device_ClockNow();
    while (!ZRAL_ThreadShouldStop(m_thread)) {
        int64_t due = int64_t(double(Device_ClockNow() - start) / 1e9 * rate);
        if (due < frames) {
            ZRAL_ThreadSleep(1);
            continue;
        }
        while (due >= frames && !ZRAL_ThreadShouldStop(m_thread)) {
            Device_MixSources(this, m_scratch, frames, true);
            if (ALCcontext* context = ALCcontext_Current())
                Device_AdvanceSources(context, frames);
            due -= frames;
            start += blockStep;
        }
    }
}
