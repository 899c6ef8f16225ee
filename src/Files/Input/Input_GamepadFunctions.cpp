// The thirty gamepad built-ins and their registration, which also fills
// the mapping database. Every built-in takes the slot first; a slot outside
// the table leaves the preset result.
#include <cstring>
#include <string>

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/Input/Input_Gamepad.h"
#include "Files/Input/Input_GamepadMapping.h"

namespace {

// Converts the first script argument to a slot number and fetches that slot's pad. The result is
// null outside the table, so callers test it before use.
CGamepad* Slot(RValue* args) { return Gamepad_Get(Arg_GetInt32(args, 0)); }

// Script truth values here are the reals 1.0 and 0.0; only the option setter returns a real bool.
inline RValue Truth(bool b) { return RValue::Real(b ? 1.0 : 0.0); }

// Puts a string into the result. The old value is released first because the init call then writes
// a fresh string over it.
void SetText(RValue& result, const char* text)
{
    result.FreeValue();
    Value_InitString(&result, text);
}

// Answers whether the XInput library loaded, not whether a pad is attached; DirectInput has no say
// in it.
void F_GamepadIsSupported(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = Truth(XInput_IsLoaded());
}

// The size of the table, counting empty and disconnected slots too, so scripts can use it as the
// loop limit for slot numbers.
void F_GamepadGetDeviceCount(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue::Real(Gamepad_GetCount());
}

void F_GamepadIsConnected(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CGamepad* pad = Slot(args);
    result = Truth(pad && pad->IsConnected());
}

void F_GamepadGetDescription(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CGamepad* pad = Slot(args);
    SetText(result, pad ? pad->GetDescription() : "");
}

void F_GamepadGetButtonThreshold(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CGamepad* pad = Slot(args);
    result = RValue::Real(pad ? pad->GetThreshold() : 0.0);
}

// The result is set to 0 before anything can return early, so the success, bad slot and bad range
// paths all give the same value.
void F_GamepadSetButtonThreshold(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue::Real(0.0);
    CGamepad* pad = Slot(args);
    if (pad == nullptr)
        return;
    const double t = Arg_GetReal(args, 1);
    // Written as a negated in-range test so that NaN, which fails both comparisons, is rejected as
    // well. 0 and 1 are accepted; 1.5 reports the error and leaves the old threshold in place.
    if (!(t >= 0.0 && t <= 1.0)) {
        Error_Report("Button threshold is outside the accepted range");
        return;
    }
    pad->SetThreshold(float(t));
}

void F_GamepadGetAxisDeadzone(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CGamepad* pad = Slot(args);
    result = RValue::Real(pad ? pad->GetDeadZone() : 0.0);
}

// Same shape as the threshold setter. The limit of 1 matters to CGamepad::GetAxisValue, which
// divides by 1 - d and handles d = 1 as a separate case.
void F_GamepadSetAxisDeadzone(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue::Real(0.0);
    CGamepad* pad = Slot(args);
    if (pad == nullptr)
        return;
    const double d = Arg_GetReal(args, 1);
    if (!(d >= 0.0 && d <= 1.0)) {
        Error_Report("Axis dead zone is outside the accepted range");
        return;
    }
    pad->SetDeadZone(float(d));
}

// The pad itself reports 0 while disconnected, so 0 can mean a bad slot or an unplugged pad.
void F_GamepadButtonCount(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CGamepad* pad = Slot(args);
    result = RValue::Real(pad ? pad->GetButtonCount() : 0);
}

// The pad and its translated button for the reading built-ins (after the
// disabled warning); null outside the table.
const CGamepad* ButtonArgs(RValue* args, int32_t& button)
{
    // Comes before the slot lookup, so the missing library is reported even when the slot is
    // outside the table.
    Gamepad_WarnDisabled();
    const int32_t slot = Arg_GetInt32(args, 0);
    const CGamepad* pad = Gamepad_Get(slot);
    // Translation needs the slot as well as the constant, because the same constant maps to
    // different raw indices on XInput and DirectInput pads.
    if (pad)
        button = Gamepad_TranslateButton(slot, Arg_GetInt32(args, 1));
    return pad;
}

// The -1 is only a placeholder: ButtonArgs replaces it whenever it returns a pad, and without a
// pad the && stops before b is read.
void F_GamepadButtonCheck(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t b = -1;
    const CGamepad* pad = ButtonArgs(args, b);
    result = Truth(pad && pad->ButtonDown(b));
}

void F_GamepadButtonCheckPressed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t b = -1;
    const CGamepad* pad = ButtonArgs(args, b);
    result = Truth(pad && pad->ButtonPressed(b));
}

void F_GamepadButtonCheckReleased(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t b = -1;
    const CGamepad* pad = ButtonArgs(args, b);
    result = Truth(pad && pad->ButtonReleased(b));
}

// Returns the amount as a real instead of a yes or no, with 0 when the slot has no pad.
void F_GamepadButtonValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t b = -1;
    const CGamepad* pad = ButtonArgs(args, b);
    result = RValue::Real(pad ? pad->GetButtonValue(b) : 0.0);
}

void F_GamepadAxisCount(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CGamepad* pad = Slot(args);
    result = RValue::Real(pad ? pad->GetAxisCount() : 0);
}

void F_GamepadAxisValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Gamepad_WarnDisabled();
    const int32_t slot = Arg_GetInt32(args, 0);
    const CGamepad* pad = Gamepad_Get(slot);
    // The axis goes through translation first, then the dead zone. With a dead zone of 0.2, a raw
    // -0.6 gives -(0.6 - 0.2) / 0.8 = -0.5, and a raw 0.1 gives 0.
    result = RValue::Real(pad ? pad->GetAxisValue(Gamepad_TranslateAxis(slot, Arg_GetInt32(args, 1))) : 0.0);
}

void F_GamepadHatValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Gamepad_WarnDisabled();
    const CGamepad* pad = Slot(args);
    // The hat index is passed on as it is; unlike buttons and axes, hats have no script constants
    // to translate.
    result = RValue::Real(pad ? pad->GetHatValue(Arg_GetInt32(args, 1)) : 0);
}

void F_GamepadHatCount(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CGamepad* pad = Slot(args);
    result = RValue::Real(pad ? pad->GetHatCount() : 0);
}

void F_GamepadRemoveMapping(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue::Real(0.0);
    if (CGamepad* pad = Slot(args))
        pad->RemoveMapping();
}

// Gives this one pad a private mapping. The line does not enter the database, so other pads with
// the same GUID keep theirs.
void F_GamepadTestMapping(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue::Real(0.0);
    if (CGamepad* pad = Slot(args))
        pad->SetMappingFromString(Arg_GetString(args, 1));
}

// Three outcomes share one string result: an error text for a bad slot, "no mapping" for a pad
// without one, or the mapping line itself.
void F_GamepadGetMapping(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CGamepad* pad = Slot(args);
    if (pad == nullptr)
        return SetText(result, "device index out of range");
    // Held in a local so that the pointer from c_str() stays valid through the SetText call.
    const std::string line = pad->GetMappingString();
    SetText(result, pad->GetMapping() ? line.c_str() : "no mapping");
}

void F_GamepadGetGuid(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CGamepad* pad = Slot(args);
    if (pad == nullptr)
        return SetText(result, "device index out of range");
    SetText(result, pad->GetGuid() ? pad->GetGuid() : "none");
}

// No range check is needed here, since SetVibration clamps each side to 0..1.
void F_GamepadSetVibration(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Gamepad_WarnDisabled();
    result = RValue::Real(0.0);
    if (CGamepad* pad = Slot(args))
        pad->SetVibration(float(Arg_GetReal(args, 1)), float(Arg_GetReal(args, 2)));
}

void F_GamepadEnumerate(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue::Real(0.0); }

// Takes the mapping text as its first argument, not a slot. Once added, the mapping belongs to the
// database and is found ahead of older entries with the same GUID. No pad is touched here.
void F_GamepadAddHardwareMappingFromString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue::Real(0.0);
    // The parse logs a line it cannot read.
    if (GamepadMapping* m = GamepadMapping_Parse(Arg_GetString(args, 0)))
        GamepadMapping_Add(m);
}

void F_GamepadAddHardwareMappingFromFile(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The result is the number of mappings added, 0 when the file cannot be read.
    result = RValue::Real(GamepadMapping_LoadFile(Arg_GetString(args, 0)));
}

// Joins the whole database, newest entry first, one mapping per line. GamepadMapping_ParseText can
// read this text back.
void F_GamepadGetHardwareMappings(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    std::string all;
    for (const GamepadMapping* m = GamepadMapping_First(); m; m = m->next) {
        all += GamepadMapping_ToString(*m);
        all += '\n';
    }
    SetText(result, all.c_str());
}

// No light bar on this platform.
void F_GamepadSetColour(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Gamepad_WarnDisabled();
    result = RValue::Real(0.0);
}

// False both for a bad slot, which is silent, and for a failed option, which is logged.
void F_GamepadSetOption(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Gamepad_WarnDisabled();
    result = RValue::Bool(false);
    const int32_t slot = Arg_GetInt32(args, 0);
    CGamepad* pad = Gamepad_Get(slot);
    if (pad == nullptr)
        return;
    // A name argument that is not a string becomes null and takes the failure path; the log then
    // prints an empty name, as %s must not get a null pointer.
    const char* name = (args[1].kind & KIND_MASK) == VALUE_STRING ? Value_StringText(&args[1]) : nullptr;
    if (name && pad->SetOption(name, args[2])) {
        result = RValue::Bool(true);
        return;
    }
    g_OutputConsole.Output("Failed to set option '%s' for gamepad %d.\n", name ? name : "", slot);
}

void F_GamepadGetOption(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Gamepad_WarnDisabled();
    result.FreeValue();
    // Undefined is the answer for a bad slot or an unknown option. It also leaves nothing to
    // release in the result before the copy below initialises it.
    result = RValue::Undefined();
    const int32_t slot = Arg_GetInt32(args, 0);
    CGamepad* pad = Gamepad_Get(slot);
    if (pad == nullptr)
        return;
    const char* name = (args[1].kind & KIND_MASK) == VALUE_STRING ? Value_StringText(&args[1]) : nullptr;
    if (GamepadOption* option = pad->FindOption(name)) {
        Value_CopyInit(&result, &option->value);
        return;
    }
    g_OutputConsole.Output("Could not get option '%s' for gamepad %d.\n", name ? name : "", slot);
}

struct Row {
    const char* name;
    int32_t argc;
    BuiltinRoutine routine;
};
// The rows come from the include file. Their order is both the order of registration and the index
// used by Gamepad_FunctionName.
const Row kRows[] = {
#include "Files/Input/Input_GamepadFunctions.inc"
};

}  // namespace

// Also fills the mapping database, so it has to run before pads receive their GUIDs: SetGuid looks
// the mapping up at that moment.
void Gamepad_RegisterFunctions()
{
    for (const Row& row : kRows)
        Function_Add(row.name, row.routine, row.argc, true);
    GamepadMapping_LoadDatabase();
}

int32_t Gamepad_FunctionCount() { return int32_t(sizeof kRows / sizeof kRows[0]); }

// Returns null for an index outside the table and then leaves *argc untouched. argc may be null
// when only the name is wanted.
const char* Gamepad_FunctionName(int32_t i, int32_t* argc)
{
    if (i < 0 || i >= Gamepad_FunctionCount())
        return nullptr;
    if (argc)
        *argc = kRows[i].argc;
    return kRows[i].name;
}
