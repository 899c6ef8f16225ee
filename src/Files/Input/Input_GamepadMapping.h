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

struct GamepadMapping {
    GamepadMapping* next = nullptr;
    std::string guid;  // the first field as written
    std::string name;
    int32_t platform = MAPPING_PLATFORM_WINDOWS;
    // Set while the mapping is in the database: pads only reference it.
    bool ownedByDatabase = false;
    GamepadBinding bindings[MAPPING_INPUT_COUNT];
};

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
// SDL's own lines, then "gamecontrollerdb.txt" and SDL_GAMECONTROLLERCONFIG.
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

// The value of one standard input from raw values: the bindings' shares
// added, kept within [lower limit, 1] (lower limit -1 for the four sticks).
float getMappedPadValueForMappingInput(const GamepadMapping& mapping, int32_t input, const float* axes,
                                       int32_t axisCount, const float* buttons, int32_t buttonCount,
                                       const int32_t* hats, int32_t hatCount);
