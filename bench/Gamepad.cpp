// Pad reads and the mapped layout. GetAxisValue with a dead zone against
// the same arithmetic on a plain float array (four axes a round); the
// DirectInput mapped layout of 28 buttons and 4 axes against reading the
// same raw values by index. Both sides of the second pair hand their
// result to the pad, so the difference is the layout's own work.
#include <cmath>
#include <string>

#include "Files/Input/Input_DInput.h"
#include "Files/Input/Input_Gamepad.h"
#include "Files/Input/Input_GamepadMapping.h"

#include <benchmark/benchmark.h>

namespace {

// With the dead zone of 0.2 used below, the first value falls inside it and the other three
// outside, with both signs present, so each branch of the arithmetic is taken.
const float kAxes[4] = {0.1f, -0.6f, 0.35f, -0.95f};

void BM_GamepadAxisValue(benchmark::State& state)
{
    CGamepad pad(16, 4);
    pad.SetDeadZone(0.2f);
    // Null for the buttons: only the axes are supplied, once, before timing starts.
    pad.UpdateValues(nullptr, kAxes);
    int32_t axis = 0;
    for (auto _ : state) {
        // The variable stays 0, but the compiler must assume it may have changed, so it cannot
        // fold the sum into a constant. The mask with 3 keeps the index within the four axes.
        benchmark::DoNotOptimize(axis);
        float sum = 0.0f;
        for (int32_t i = 0; i < 4; ++i)
            sum += pad.GetAxisValue((axis + i) & 3);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_GamepadAxisValue);

void BM_PlainAxisDeadZone(benchmark::State& state)
{
    float axes[4] = {kAxes[0], kAxes[1], kAxes[2], kAxes[3]};
    float d = 0.2f;
    int32_t axis = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(axis);
        benchmark::DoNotOptimize(d);
        float sum = 0.0f;
        for (int32_t i = 0; i < 4; ++i) {
            const float v = axes[(axis + i) & 3];
            const float a = std::fabs(v);
            // Rescales what lies beyond the dead zone to start at 0 and still reach 1. For -0.6
            // with d = 0.2: a is 0.6, (0.6 - 0.2) / 0.8 = 0.5, and the next line restores the
            // sign, giving -0.5. For 0.1 the result is 0.
            const float f = a < d ? 0.0f : (a - d) / (1.0f - d);
            sum += v >= 0.0f ? f : -f;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainAxisDeadZone);

struct Raw {
    float buttons[28];
    float axes[4];
    int32_t hats[1] = {0};
    Raw()
    {
        // Odd buttons read 1 and even ones 0, so a wrong index by one would change the value.
        for (int32_t i = 0; i < 28; ++i)
            buttons[i] = float(i & 1);
        for (int32_t i = 0; i < 4; ++i)
            axes[i] = kAxes[i];
    }
};

GamepadMapping* AllInputs()
{
    std::string line = "03000000341200007856000010010000,Bench";
    const char* const buttons[28] = {"a",       "b",        "x",        "y",       "leftshoulder", "rightshoulder",
                                     "lefttrigger", "righttrigger", "back", "start", "leftstick",   "rightstick",
                                     "dpup",    "dpdown",   "dpleft",   "dpright", "guide",        "misc1",
                                     "misc2",   "misc3",    "misc4",    "paddle1", "paddle2",      "paddle3",
                                     "paddle4", "touchpad", "misc5",    "misc6"};
    // Appends target:source pairs in reverse order, from a:b27 to misc6:b0, so that the layout is
    // not a straight copy. BM_DirectIndexedReads fills its index table with the same 27 - i.
    for (int32_t i = 0; i < 28; ++i)
        line += "," + std::string(buttons[i]) + ":b" + std::to_string(27 - i);
    line += ",leftx:a0,lefty:a1,rightx:a2,righty:a3";
    return GamepadMapping_Parse(line.c_str());
}

void BM_DInputApplyMapping(benchmark::State& state)
{
    Raw raw;
    GamepadMapping* mapping = AllInputs();
    CGamepad pad(28, 4);
    for (auto _ : state) {
        // Forces the raw values to be read again each round, although nothing here changes them.
        benchmark::DoNotOptimize(raw.buttons);
        DInput_ApplyMapping(&pad, *mapping, raw.axes, 4, raw.buttons, 28, raw.hats, 1);
        benchmark::DoNotOptimize(pad.GetButtonValue(3));
    }
    // The mapping from AllInputs belongs to the caller, and is released only after the last round
    // has used it.
    GamepadMapping_Delete(mapping);
}
BENCHMARK(BM_DInputApplyMapping);

void BM_DirectIndexedReads(benchmark::State& state)
{
    Raw raw;
    int32_t buttonIndex[28], axisIndex[4];
    for (int32_t i = 0; i < 28; ++i)
        buttonIndex[i] = 27 - i;
    for (int32_t i = 0; i < 4; ++i)
        axisIndex[i] = i;
    CGamepad pad(28, 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(raw.buttons);
        // Gathered into local arrays first, because UpdateValues takes whole arrays; their sizes
        // match the 28 buttons and 4 axes the pad was built with.
        float buttons[28], axes[4];
        for (int32_t i = 0; i < 28; ++i)
            buttons[i] = raw.buttons[buttonIndex[i]];
        for (int32_t i = 0; i < 4; ++i)
            axes[i] = raw.axes[axisIndex[i]];
        pad.UpdateValues(buttons, axes);
        benchmark::DoNotOptimize(pad.GetButtonValue(3));
    }
}
BENCHMARK(BM_DirectIndexedReads);

}  // namespace

BENCHMARK_MAIN();
