// The sound built-ins are thin forwards: audio_play_sound(snd, 0, false)
// called through the function table (argument reading, the request, the
// front end's guard and streamed-file check, ZRAL_AudioPlay) against
// ZRAL_AudioPlay called directly with the same request. Each iteration
// also frees its voice at once, the same way in both.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Sound.h"
#include "Files/Option/Option_Main.h"
#include "Files/Sound/Sound_Interface.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "Platform/Platform_Thread.h"
#include "ZRAL/src/Audio_Noise.h"
#include "ZRAL/src/ZRAL.h"

namespace {

std::vector<uint8_t> s_image;

// A u32 length, then a 0.1 s mono 16-bit WAV at 48 kHz.
void MakeImage()
{
    const uint32_t frames = 4800, dataBytes = frames * 2;
    s_image.assign(4 + 44 + dataBytes, 0);
    uint8_t* p = s_image.data();
    auto u32 = [&p](uint32_t v) { std::memcpy(p, &v, 4), p += 4; };
    auto u16 = [&p](uint16_t v) { std::memcpy(p, &v, 2), p += 2; };
    auto tag = [&p](const char* t) { std::memcpy(p, t, 4), p += 4; };
    u32(44 + dataBytes);
    tag("RIFF");
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(48000);
    u32(96000);
    u16(2);
    u16(16);
    tag("data");
    u32(dataBytes);
}

bool s_started = false;

void StartOnce()
{
    if (s_started)
        return;
    s_started = true;
    setenv("QF_AUDIO", "null", 0);
    Thread_SetMain();
    g_NoAudio = false;
    MakeImage();
    int32_t group = -1, id = -1;
    ZRAL_GroupCreate("audiogroup_default", "", &group);
    ZRAL_SoundDescriptor d = {"snd", nullptr, 101, 1.0f, 0, 0, 0.1f};
    ZRAL_AudioCreate(&d, &id);
    ZRAL_GroupSetAssetData(0, 0, s_image.data());
    Audio_Init();
    Sound_RegisterFunctions();
}

void FreeVoice(int32_t id) { Audio_StopSoundNoise(Audio_FindVoice(id), true); }

void BM_PlaySoundBuiltin(benchmark::State& state)
{
    StartOnce();
    const int32_t index = Code_FunctionFindBuiltin("audio_play_sound");
    RValue args[3] = {RValue::Ref(0x1000002, 0), RValue::Real(0), RValue::Real(0)};
    RValue* pointers[3] = {&args[0], &args[1], &args[2]};
    RValue result;
    for (auto _ : state) {
        Function_CallByIndex(nullptr, nullptr, result, 3, index, pointers);
        benchmark::DoNotOptimize(result.real);
        FreeVoice(int32_t(result.real));
    }
}
BENCHMARK(BM_PlaySoundBuiltin);

void BM_PlaySoundDirect(benchmark::State& state)
{
    StartOnce();
    AudioPlaySoundParams params;
    Audio_InitPlaySoundParams(&params);
    params.sound = 0;
    for (auto _ : state) {
        int32_t voice = -1;
        benchmark::DoNotOptimize(ZRAL_AudioPlay(&params, &voice));
        FreeVoice(voice);
    }
}
BENCHMARK(BM_PlaySoundDirect);

}  // namespace

// The audio threads stop before the process's statics go: the silent
// device's render thread records into one of them.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (s_started)
        Audio_Quit();
    return 0;
}
