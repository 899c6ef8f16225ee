// Controller mappings: which raw button, axis or hat of a device stands for
// each of the forty standard inputs, in the mapping text format
// ("GUID,name,key:value,..."), and the database of mappings the pads look
// their GUID up in. Mapping text is outside input (save area, bundle,
// environment, scripts): every number is checked, a line of any length and a
// text without a final line feed are read, and a bad line is logged and
// skipped. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The forty standard inputs, by their place in the key-name list.
enum MappingInput : int32_t {
    MAPPING_A, MAPPING_B, MAPPING_X, MAPPING_Y, MAPPING_LEFTSHOULDER, MAPPING_RIGHTSHOULDER,
    MAPPING_LEFTTRIGGER, MAPPING_RIGHTTRIGGER, MAPPING_GUIDE, MAPPING_START, MAPPING_LEFTSTICK,
    MAPPING_RIGHTSTICK, MAPPING_DPUP, MAPPING_DPDOWN, MAPPING_DPLEFT, MAPPING_DPRIGHT,
    MAPPING_LEFTX, MAPPING_LEFTX_POS, MAPPING_LEFTX_NEG, MAPPING_LEFTY, MAPPING_LEFTY_POS, MAPPING_LEFTY_NEG,
    MAPPING_RIGHTX, MAPPING_RIGHTX_POS, MAPPING_RIGHTX_NEG, MAPPING_RIGHTY, MAPPING_RIGHTY_POS,
    MAPPING_RIGHTY_NEG, MAPPING_BACK, MAPPING_MISC1, MAPPING_MISC2, MAPPING_MISC3, MAPPING_MISC4,
    MAPPING_PADDLE1, MAPPING_PADDLE2, MAPPING_PADDLE3, MAPPING_PADDLE4, MAPPING_TOUCHPAD, MAPPING_MISC5,
    MAPPING_MISC6,
    MAPPING_INPUT_COUNT
};
// The key name of an input ("a", "+leftx", ...), null outside 0..39.
const char* GamepadMapping_InputName(int32_t input);

enum GamepadBindingKind : int32_t { BINDING_NONE = 0, BINDING_AXIS = 1, BINDING_BUTTON = 2, BINDING_HAT = 3 };
constexpr int32_t BINDING_POSITIVE = 1;  // only the source axis's positive half
constexpr int32_t BINDING_NEGATIVE = 2;  // only its negative half
constexpr int32_t BINDING_INVERTED = 4;  // the source axis negated ('~')

struct GamepadBinding {
    int32_t kind = BINDING_NONE;
    int32_t index = -1;    // raw axis, button or hat number
    int32_t hatMask = -1;
    int32_t flags = 0;
};

// Platform codes of the "platform" field.
constexpr int32_t MAPPING_PLATFORM_WINDOWS = 0;
constexpr int32_t MAPPING_PLATFORM_MACOS = 1;
constexpr int32_t MAPPING_PLATFORM_ANDROID = 4;
constexpr int32_t MAPPING_PLATFORM_LINUX = 6;

// The standard layout's 28 buttons and 4 axes as a flat list of the
// bindings' shares, made once per mapping the first time a pad lays raw
// values out with it (the mapping never changes after its parse). Each
// output adds its terms in the order getMappedPadValueForMappingInput
// does, so both give the same bits.
constexpr int32_t MAPPED_BUTTONS = 28;
constexpr int32_t MAPPED_AXES = 4;
struct GamepadPlanTerm {
    GamepadBinding binding;
    int32_t input;  // whose range and hat sense the share takes
};
struct GamepadMappingPlan {
    // Outputs of one plain button binding ("a:b3") and of one plain axis
    // on a whole stick ("leftx:a0"), the common lines, read without the
    // general term walk; the rest as term lists. Outputs in none of the
    // three read 0.
    struct Direct {
        uint8_t output;
        int32_t index;
    };
    Direct directButtons[MAPPED_BUTTONS];
    int32_t directButtonCount = 0;
    Direct directAxes[MAPPED_AXES];
    int32_t directAxisCount = 0;
    struct Output {
        uint8_t output;
        uint8_t first;
        uint8_t count;
        float lower;
    } outputs[MAPPED_BUTTONS + MAPPED_AXES];
    int32_t outputCount = 0;
    GamepadPlanTerm terms[3 * (MAPPED_BUTTONS + MAPPED_AXES)];
    // The raw indices the mapping binds, for the masks.
    int32_t buttons[MAPPING_INPUT_COUNT];
    int32_t buttonCount = 0;
    int32_t axes[MAPPING_INPUT_COUNT];
    int32_t axisCount = 0;
    // The raw buttons and axes the mapping leaves unused, for the raw counts
    // they were last worked out for (a device's counts do not change).
    mutable int32_t unusedFor[2] = {-1, -1};
    mutable uint8_t unusedButtons[128];
    mutable int32_t unusedButtonCount = 0;
    mutable uint8_t unusedAxes[40];
    mutable int32_t unusedAxisCount = 0;
};

struct GamepadMapping {
    GamepadMapping* next = nullptr;
    std::string guid;  // the first field as written
    std::string name;
    int32_t platform = MAPPING_PLATFORM_WINDOWS;
    // Set while the mapping is in the database: pads only reference it.
    bool ownedByDatabase = false;
    GamepadBinding bindings[MAPPING_INPUT_COUNT];
    mutable std::unique_ptr<GamepadMappingPlan> plan;  // see GamepadMapping_Plan
};
// The plan of the mapping, made on first use.
const GamepadMappingPlan& GamepadMapping_Plan(const GamepadMapping& mapping);
// The standard inputs of the mapped layout's buttons 0-27 and axes 0-3.
// Owner Input; written only there.
extern const int32_t g_MappedButtonInputs[MAPPED_BUTTONS];
extern const int32_t g_MappedAxisInputs[MAPPED_AXES];

// A new mapping (not in the database) from one line, or null: a line with
// fewer than two commas logs "Unable to parse mapping string - %s\n". A
// field without ':' ends the line; a value whose letter is unknown or whose
// number does not parse logs "Unable to parse gamepad mapping value - %s"
// and leaves that binding as it was.
GamepadMapping* GamepadMapping_Parse(const char* line, size_t length);
GamepadMapping* GamepadMapping_Parse(const char* line);
// Every line of the text parsed into the front of the database (lines end
// at any run of CR and LF; empty lines and '#' lines are skipped); the
// number added. Null text adds nothing.
int32_t GamepadMapping_ParseText(const char* text, size_t length);
// The file from the save area, else the bundle, parsed as mapping text; 0
// when neither has it.
int32_t GamepadMapping_LoadFile(const char* name);
// The mapping line (ending with a comma); reading it back gives the same
// bindings.
std::string GamepadMapping_ToString(const GamepadMapping& mapping);
// Puts a mapping at the front of the database, which then owns it.
void GamepadMapping_Add(GamepadMapping* mapping);
// The lines the controller layer carries (SDL's own database, each as
// written); the number added.
int32_t GamepadMapping_AddBuiltIn();
// The built-in lines, then "gamecontrollerdb.txt" (save area, else bundle)
// and the SDL_GAMECONTROLLERCONFIG line.
void GamepadMapping_LoadDatabase();
// The first database mapping for the 16 GUID bytes (their 32 lower-case hex
// digits, compared ignoring case) whose platform is 0 or this platform's
// "Linux" (6), which SDL's own lines carry; null when none.
const GamepadMapping* GamepadMapping_FindByGuid(const uint8_t guid[16]);
// The database, front first.
const GamepadMapping* GamepadMapping_First();
// Frees every database mapping (shutdown, tests).
void GamepadMapping_ClearDatabase();
// Deletes a mapping the database does not own.
void GamepadMapping_Delete(GamepadMapping* mapping);

// mask[0..length) cleared, then 1 at every axis (button) index the mapping
// binds inside the mask.
void GamepadMapping_GetAxisMask(const GamepadMapping& mapping, uint8_t* mask, int32_t length);
void GamepadMapping_GetButtonMask(const GamepadMapping& mapping, uint8_t* mask, int32_t length);

// Logs a binding kind outside the four (a broken record).
void GamepadMapping_LogUnhandledKind(int32_t kind);

// The target range of each input's share: [-1, 1] for the four sticks,
// [-1, 0] for their negative halves, [0, 1] for the rest. A source reading
// u in 0..1 contributes lo + (hi - lo) * u.
constexpr bool GamepadMapping_IsStick(int32_t input)
{
    return input == MAPPING_LEFTX || input == MAPPING_LEFTY || input == MAPPING_RIGHTX || input == MAPPING_RIGHTY;
}
constexpr bool GamepadMapping_IsNegativeHalf(int32_t input)
{
    return input == MAPPING_LEFTX_NEG || input == MAPPING_LEFTY_NEG || input == MAPPING_RIGHTX_NEG ||
           input == MAPPING_RIGHTY_NEG;
}

// The share of one binding of the given input, added to sum. Inline: the
// mapped layout evaluates 32 inputs per device per frame.
inline void GamepadMapping_AddShare(const GamepadBinding& b, int32_t input, const float* axes, int32_t axisCount,
                                    const float* buttons, int32_t buttonCount, const int32_t* hats,
                                    int32_t hatCount, float& sum)
{
    float u;
    switch (b.kind) {
    case BINDING_NONE:
        return;
    case BINDING_AXIS: {
        if (b.index < 0 || b.index >= axisCount)
            return;
        const float g = (b.flags & BINDING_INVERTED) ? -axes[b.index] : axes[b.index];
        if (b.flags & BINDING_POSITIVE) {
            if (!(g >= 0.0f))
                return;
        } else if (b.flags & BINDING_NEGATIVE) {
            if (!(g <= 0.0f))
                return;
        } else if (!(g >= -1.0f && g <= 1.0f)) {
            return;
        }
        u = (g + 1.0f) * 0.5f;
        break;
    }
    case BINDING_BUTTON:
        if (b.index < 0 || b.index >= buttonCount)
            return;
        u = buttons[b.index];
        break;
    case BINDING_HAT: {
        if (b.index < 0 || b.index >= hatCount)
            return;
        const bool pressed = (hats[b.index] & b.hatMask) != 0;
        u = GamepadMapping_IsNegativeHalf(input) ? (pressed ? 0.0f : 1.0f) : (pressed ? 1.0f : 0.0f);
        break;
    }
    default:
        GamepadMapping_LogUnhandledKind(b.kind);
        return;
    }
    const bool negative = GamepadMapping_IsNegativeHalf(input);
    const float lo = negative || GamepadMapping_IsStick(input) ? -1.0f : 0.0f;
    const float hi = negative ? 0.0f : 1.0f;
    sum += lo + (hi - lo) * u;
}

// The value of one standard input from raw values: the bindings' shares
// added (for a stick its two halves, then the whole axis), kept within
// [lower limit, 1] (lower limit -1 for the four sticks).
inline float getMappedPadValueForMappingInput(const GamepadMapping& m, int32_t input, const float* axes,
                                              int32_t axisCount, const float* buttons, int32_t buttonCount,
                                              const int32_t* hats, int32_t hatCount)
{
    if (input < 0 || input >= MAPPING_INPUT_COUNT)
        return 0.0f;
    float sum = 0.0f;
    float lower = 0.0f;
    if (GamepadMapping_IsStick(input)) {
        GamepadMapping_AddShare(m.bindings[input + 1], input + 1, axes, axisCount, buttons, buttonCount, hats,
                                hatCount, sum);
        GamepadMapping_AddShare(m.bindings[input + 2], input + 2, axes, axisCount, buttons, buttonCount, hats,
                                hatCount, sum);
        lower = -1.0f;
    }
    GamepadMapping_AddShare(m.bindings[input], input, axes, axisCount, buttons, buttonCount, hats, hatCount, sum);
    return sum < lower ? lower : sum > 1.0f ? 1.0f : sum;
}
