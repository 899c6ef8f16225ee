// Helpers for driving the game through its real entry routine and frame
// loop from a callback between frames: the runtime's look-ups (built-ins by
// name, the instances of an object, variables, stored methods), the set-up
// of a run, and input typed into the main window through the window
// layer's desktop entry points.
#pragma once

#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "objects/ObjectCode.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Function/Function_Math.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Object/Object_With.h"
#include "Files/Run/Run_Main.h"
#include "Files/Runner/Runner_Form.h"
#include "Shim/Process/Process.h"
#include "Shim/User/User_WindowBackend.h"
#include "Win32/QuillforgeM.h"
#include "Win32/QuillforgeM_Steps.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace gamedrive {

using namespace qfl;

// A built-in called by name with no self; undefined if there is none.
inline RValue Builtin(const char* name, std::vector<RValue> args = {})
{
    int32_t index = -1;
    if (!Function_Find(name, &index))
        return RValue::Undefined();
    std::vector<RValue*> pointers;
    for (RValue& a : args)
        pointers.push_back(&a);
    RValue result = RValue::Undefined();
    Function_CallByIndex(nullptr, nullptr, result, int(pointers.size()), index, pointers.data());
    return result;
}

// The instances of an object (and its children) as a with-block sees them.
inline std::vector<CInstance*> InstancesOf(int32_t object)
{
    std::vector<CInstance*> out;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    const RValue target = RValue::Real(object);
    WithRecord with;
    if (With_Begin(&with, &self, &other, &target) > 0) {
        do {
            out.push_back(self);
        } while (With_Next(&with, &self));
    }
    With_End(&with, &self, &other);
    return out;
}

struct Placed {
    CInstance* instance = nullptr;
    double x = 0, y = 0;
};

// The same instances with their positions.
inline std::vector<Placed> PlacesOf(int32_t object)
{
    std::vector<Placed> out;
    for (CInstance* i : InstancesOf(object))
        out.push_back({i, Get(i, var_x).AsReal(), Get(i, var_y).AsReal()});
    return out;
}

inline double Num(CInstance* i, const NameSlot& slot) { return Get(i, slot).AsReal(); }
inline double Num(const RValue& v, const NameSlot& slot) { return VariableOf(v, slot, nullptr, nullptr).AsReal(); }

// A method stored in an instance's variable, called with the instance as self.
inline RValue CallMethod(CInstance* i, const NameSlot& slot, std::vector<RValue> args = {})
{
    std::vector<RValue*> pointers;
    for (RValue& a : args)
        pointers.push_back(&a);
    RValue result = RValue::Undefined();
    Function_CallValue(i, nullptr, result, int(pointers.size()), Get(i, slot), pointers.data());
    return result;
}

inline CInstance* Create(double x, double y, const char* layer, int32_t object)
{
    RValue name;
    Value_MakeString(&name, layer);
    const RValue made =
        Builtin("instance_create_layer", {RValue::Real(x), RValue::Real(y), name, RValue::Real(object)});
    return InstanceMap_Find(int32_t(made.AsReal()));
}

// The view's top-left corner in the room: window pixels map 1:1 onto the
// room from there.
inline void ViewOrigin(double* x, double* y)
{
    const RValue camera = Builtin("view_get_camera", {RValue::Real(0)});
    *x = Builtin("camera_get_view_x", {camera}).AsReal();
    *y = Builtin("camera_get_view_y", {camera}).AsReal();
}

// Keys, the pointer and the left button into the game's main window;
// nothing while it has none.
struct WindowInput {
    int mouseX = 0, mouseY = 0;

    static ShimWindow* Window() { return ShimWindow_Find(Win_Steps().mainWindow()); }
    static void Key(unsigned key, bool down)
    {
        if (ShimWindow* w = Window())
            ShimWindow_OnKey(*w, key, 0, false, down);
    }
    void Pointer(int x, int y)
    {
        mouseX = x, mouseY = y;
        if (ShimWindow* w = Window())
            ShimWindow_OnMouseMove(*w, x, y);
    }
    void Button(bool down)
    {
        if (ShimWindow* w = Window())
            ShimWindow_OnButton(*w, 1, down, mouseX, mouseY);
    }
};

using StepRoutine = int (*)();

// The runtime made ready for the entry routine on game as program: SDL's
// video driver named, the dummy audio driver, the GL device, the game's
// compiled code, the default steps with step in the main loop's place and
// no frame wait; extra goes on the command line after the game. Answers the
// default main-loop step, which step runs.
inline StepRoutine PrepareRun(const char* program, const std::string& game, const char* videoDriver,
                              StepRoutine step, const std::vector<std::string>& extra = {})
{
    setenv("SDL_VIDEODRIVER", videoDriver, 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("QF_GRAPHICS", "gl", 1);
    unsetenv("QF_USER_BACKEND");
    unsetenv("QF_AUDIO");
    static std::vector<std::string> words;
    words = {program, "-game", game, "-normalprocesspriority"};
    words.insert(words.end(), extra.begin(), extra.end());
    static std::vector<const char*> argv;
    argv.clear();
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    Shim_SetCommandLineArgs(int(argv.size()), argv.data());
    Runner_SetCompiledLinkInit(CompiledLink_Init);
    static const GameServices services = {Variable_BuiltinGet, &MathEpsilon, Variable_GetOnValueOrId,
                                                   Variable_BuiltinSet};
    SetServices(&services);
    Win_InstallDefaultSteps();
    const StepRoutine defaultStep = Win_Steps().mainLoopStep;
    Win_Steps().mainLoopStep = step;
    Run_SetFrameWait(false);
    return defaultStep;
}

// Errors reported through the error hook appended to into.
inline void CollectErrors(std::vector<std::string>* into)
{
    static std::vector<std::string>* errors = nullptr;
    errors = into;
    Error_SetHook([](const char* text) { errors->push_back(text ? text : ""); });
}

}  // namespace gamedrive
