// Controller mapping text: every line of the input parsed into the
// database, then each mapping written and read back, which must give the
// same bindings, and every standard input evaluated over small raw arrays.
#include "FuzzQuiet.h"
#include "Files/Input/Input_GamepadMapping.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void CheckRoundTrip(const GamepadMapping& m)
{
    const std::string line = GamepadMapping_ToString(m);
    GamepadMapping* again = GamepadMapping_Parse(line.c_str(), line.size());
    if (again == nullptr)
        __builtin_trap();
    for (int32_t i = 0; i < MAPPING_INPUT_COUNT; ++i) {
        const GamepadBinding& a = m.bindings[i];
        const GamepadBinding& b = again->bindings[i];
        if (a.kind != b.kind || (a.kind != BINDING_NONE && (a.index != b.index || a.flags != b.flags ||
                                                            (a.kind == BINDING_HAT && a.hatMask != b.hatMask))))
            __builtin_trap();
    }
    const float axes[4] = {-1.0f, -0.25f, 0.5f, 1.0f};
    const float buttons[3] = {0.0f, 0.5f, 1.0f};
    const int32_t hats[2] = {1, 12};
    for (int32_t i = 0; i < MAPPING_INPUT_COUNT; ++i) {
        const float v = getMappedPadValueForMappingInput(m, i, axes, 4, buttons, 3, hats, 2);
        if (!(v >= -1.0f && v <= 1.0f))
            __builtin_trap();
    }
    GamepadMapping_Delete(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Quiet();
    const char* text = reinterpret_cast<const char*>(data);
    GamepadMapping_ParseText(text, size);
    for (const GamepadMapping* m = GamepadMapping_First(); m; m = m->next)
        CheckRoundTrip(*m);
    if (GamepadMapping* whole = GamepadMapping_Parse(text, size)) {
        CheckRoundTrip(*whole);
        GamepadMapping_Delete(whole);
    }
    GamepadMapping_ClearDatabase();
    return 0;
}
