// The mixing thread beside the main thread's calls, for the thread sanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "ZRAL/src/AudioBus.h"
#include "ZRAL/src/AudioEmitter.h"
#include "ZRAL/src/ZROpenAL/ALCdevice_Devices.h"
#include "ZralTestSupport.h"

namespace {

// The silent device's timer thread mixes and advances at real-time pace
// (a 160-frame block every 3.3 ms) while the main thread plays, stops,
// changes gains and moves the listener, and sets a bus's gain and bypass.
TEST(ZralThreads, TheTimerThreadMixesBesideMainThreadCalls)
{
    ZralContextScope scope;
    std::vector<int16_t> samples(2 * 4800);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(i * 31);
    int32_t buffer = 0;
    zralGenBuffers(1, &buffer);
    zralBufferData(buffer, AL_FORMAT_STEREO16, samples.data(), int64_t(samples.size() * 2), 44100);
    int32_t sources[8] = {};
    zralGenSources(8, sources);
    for (int32_t name : sources)
        zralSourcei(name, AL_BUFFER, buffer);
    BusManager* buses = BusManager_Get();
    MixBus* bus = buses->FindBus(buses->CreateBus());
    AudioEmitter emitter;
    buses->SetEmitterBus(&emitter, bus);
    zralSourcePtr(sources[0], AL_SOURCE_BUS, bus);

    auto* device = new ALCdevice_null;
    device->updateSize = 160;
    ALCcontext_SetDevice(scope.context, device);
    device->StartPlayback();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        int32_t name = sources[i % 8];
        switch (i % 6) {
        case 0: zralSourcei(name, AL_BUFFER, buffer), zralSourcePlay(name); break;
        case 1: zralSourcef(name, AL_GAIN, float(i % 10) / 10.0f); break;
        case 2: Listener_Set3f(AL_POSITION, float(i % 7), 0, 0); break;
        case 3: zralSource3f(name, AL_POSITION, 0, float(i % 5), -1); break;
        case 4: bus->SetGain(double(i % 3)), bus->SetBypass(i % 2 == 0); break;
        case 5: if (i % 4 == 1) zralSourceStop(name); break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    zralcCloseDevice(device);
    ALCcontext_SetDevice(scope.context, nullptr);
    int32_t state = 0;
    zralGetSourcei(sources[0], AL_SOURCE_STATE, &state);
    EXPECT_NE(state, AL_INITIAL);
}

}  // namespace
