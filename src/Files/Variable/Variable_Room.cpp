// Room variables: the current room's number, size, caption, speed and
// persistence, the room order's ends, the transition setting, and whether
// views are on and which one draws; the eight views' own fields are Room's
// (Room_Views.h). Before the first room there is no current room: the room
// fields read -1 (the caption "") and their writes are ignored.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_GlobalState.h"
#include "Files/Code/Code_VariableConvert.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Room/Room_Commands.h"
#include "Files/Room/Room_Definition.h"
#include "Files/Room/Room_Main.h"
#include "Files/Variable/Variable_Global.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Timing.h"

#include <cstring>
#include <type_traits>

namespace {

constexpr uint32_t kRefRoom = 0x1000003;

// The getters and setters of one field of the current room or of a view,
// with the conversion its row names.
template <typename T>
bool OutField(RValue* out, const T& field)
{
    return Code_VariableOutReal(out, static_cast<double>(field));
}

template <auto Field>  // an int32_t member of CRoom or its CRoomInstances part
bool GetRoomInt(RValue* out)
{
    return g_pCurrentRoom ? OutField(out, g_pCurrentRoom->*Field) : Code_VariableOutReal(out, -1.0);
}
template <auto Field>  // an int32_t member of CRoom or its CRoomInstances part
bool SetRoomInt(RValue* value)
{
    if (g_pCurrentRoom)
        g_pCurrentRoom->*Field = Code_VariableRounded(Code_VariableToReal(value));
    return true;
}
template <auto Field>  // a bool member of CRoom or its CRoomInstances part
bool GetRoomFlag(RValue* out)
{
    return g_pCurrentRoom ? OutField(out, g_pCurrentRoom->*Field ? 1 : 0) : Code_VariableOutReal(out, -1.0);
}
template <auto Field>  // a bool member of CRoom or its CRoomInstances part
bool SetRoomFlag(RValue* value)
{
    if (g_pCurrentRoom)
        g_pCurrentRoom->*Field = Code_VariableTestRoundedAtLeast1(value);
    return true;
}

char* CopyCaption(const char* text)
{
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(MEM_ALLOC_NOZERO(n));
    if (copy != nullptr)
        std::memcpy(copy, text, n);
    return copy;
}

}  // namespace

bool Variable_Get_room(CInstance*, int32_t, RValue* out) { return Code_VariableOutRef(out, kRefRoom, g_CurrentRoomIndex); }
// The change happens at the end of the frame (or is reported there).
bool Variable_Set_room(CInstance*, int32_t, RValue* value)
{
    Command_RoomGoto(Arg_GetInt32(value, 0), g_TransitionKind);
    return true;
}
bool Variable_Get_room_first(CInstance*, int32_t, RValue* out) { return Code_VariableOutRef(out, kRefRoom, RoomOrder_First()); }
bool Variable_Get_room_last(CInstance*, int32_t, RValue* out) { return Code_VariableOutRef(out, kRefRoom, RoomOrder_Last()); }

bool Variable_Get_transition_kind(CInstance*, int32_t, RValue* out) { return Code_VariableOutReal(out, g_TransitionKind); }
// Room transitions are not supported: every write leaves 0.
bool SV_TransitionKind(CInstance*, int32_t, RValue*)
{
    g_DebugOutputConsole.Output(
        "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
    GameState_SetTransitionKind(0);
    return true;
}
bool Variable_Get_transition_steps(CInstance*, int32_t, RValue* out) { return Code_VariableOutReal(out, 0.0); }
bool Variable_Set_transition_steps(CInstance*, int32_t, RValue*) { return true; }

bool Variable_Get_room_width(CInstance*, int32_t, RValue* out) { return GetRoomInt<&CRoom::width>(out); }
bool Variable_Set_room_width(CInstance*, int32_t, RValue* value) { return SetRoomInt<&CRoom::width>(value); }
bool Variable_Get_room_height(CInstance*, int32_t, RValue* out) { return GetRoomInt<&CRoom::height>(out); }
bool Variable_Set_room_height(CInstance*, int32_t, RValue* value) { return SetRoomInt<&CRoom::height>(value); }

bool Variable_Get_room_caption(CInstance*, int32_t, RValue* out)
{
    const char* caption = g_pCurrentRoom ? g_pCurrentRoom->caption : nullptr;
    Value_InitString(out, caption ? caption : "");
    return true;
}
// Anything but a string leaves the room without a caption.
bool Variable_Set_room_caption(CInstance*, int32_t, RValue* value)
{
    if (g_pCurrentRoom == nullptr)
        return true;
    const char* text = value->Kind() == VALUE_STRING ? Value_StringText(value) : nullptr;
    char* copy = text ? CopyCaption(text) : nullptr;
    if (g_pCurrentRoom->caption != nullptr)
        MEM_FREE(g_pCurrentRoom->caption);
    g_pCurrentRoom->caption = copy;
    return true;
}

bool Variable_Get_room_speed(CInstance*, int32_t, RValue* out) { return Code_VariableOutReal(out, g_MainFrameClock.GetFps()); }
// The rate is the real value itself; only its rounded form is tested.
bool Variable_Set_room_speed(CInstance*, int32_t, RValue* value)
{
    const double rate = Code_VariableToReal(value);
    if (Code_VariableRounded(rate) <= 0) {
        Error_Report("Trying to set the room speed to a value <= 0.");
        return false;
    }
    g_MainFrameClock.SetFps(rate);
    return true;
}

bool Variable_Get_room_persistent(CInstance*, int32_t, RValue* out) { return GetRoomFlag<&CRoom::persistent>(out); }
bool Variable_Set_room_persistent(CInstance*, int32_t, RValue* value) { return SetRoomFlag<&CRoom::persistent>(value); }
bool Variable_Get_view_enabled(CInstance*, int32_t, RValue* out) { return GetRoomFlag<&CRoom::viewsEnabled>(out); }
bool Variable_Set_view_enabled(CInstance*, int32_t, RValue* value) { return SetRoomFlag<&CRoom::viewsEnabled>(value); }
// Whatever view the draw pass last set, -1 without a room.
bool Variable_Get_view_current(CInstance*, int32_t, RValue* out)
{
    return Code_VariableOutReal(out, g_pCurrentRoom ? g_ViewCurrent : -1);
}
