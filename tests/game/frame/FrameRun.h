// The game's real frame loop in this process on a small level file built
// from the game's assets: the first room's start-up object goes on at once
// to a 640 x 480 level room with one view of the same size, the level's
// layers and its three placed objects. The entry routine runs on the GL
// device with the dummy audio driver, every step the same length; a
// callback runs before each frame, when the previous frame is finished
// (its pixels in the frame texture and on the window), reads and sets the
// game through the runtime's look-ups and types into the window through
// the window layer's desktop entry points.
#pragma once

#include "GameAssets.h"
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
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Main.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/Platform_Timing.h"
#include "Shim/Process/Process.h"
#include "Shim/User/User_WindowBackend.h"
#include "Win32/QuillforgeM.h"
#include "Win32/QuillforgeM_Steps.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace framerun {

using namespace qfl;

constexpr int kRoomLevel = 1;
constexpr int kWidth = 640, kHeight = 480;
constexpr uint32_t kFloor = 0x1c2418;  // 0xRRGGBB
constexpr unsigned kKeyE = 69;

// The level file into dir; its path, or empty with error set.
inline std::string WriteLevelGame(const std::string& dir, const std::string& displayName, std::string* error)
{
    GameAssets::GameRecipe game;
    if (!GameAssets::Load(QF_GAME_ASSET_DIR, &game, error))
        return {};
    game.displayName = displayName;
    game.windowWidth = kWidth;
    game.windowHeight = kHeight;
    GameAssets::RoomRecipe init = game.rooms.at(0);
    GameAssets::RoomRecipe level;
    level.index = 1;
    level.name = "rmLevelFrame";
    level.width = kWidth;
    level.height = kHeight;
    level.colour = kFloor;
    level.views = {{0, 0, 0, kWidth, kHeight}};
    int32_t depth = -400;
    for (const char* name : {"layUI", "layBullets", "layPlayer", "layMobs", "layPickups"}) {
        level.layers.push_back({name, "instances", depth, {}});
        depth += 100;
    }
    level.layers.push_back({"Instances", "instances", 100, {{"oSteadyDeltaTime", 0, 0}, {"oLevel1", 0, 0}}});
    level.layers.push_back({"layControl", "instances", 200, {{"oControl", 0, 0}}});
    level.layers.push_back({"Background", "background", 300, {}});
    game.rooms = {init, level};
    game.roomOrder = {0, 1};
    GameAssets::Settings settings;
    settings.soundSecondsCap = 0.01;
    std::vector<uint8_t> image;
    if (!GameAssets::Write(game, settings, &image, error))
        return {};
    const std::string file = dir + "/data.win";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    return file;
}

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

class FrameLoop {
public:
    // Before each frame, with the number of frames run in the level room
    // so far (0 before its first); false ends the run.
    std::function<bool(int levelFrames)> before;
    int stepMicros = 16667;
    std::vector<std::string> errors;
    int frames = 0, levelFrames = 0;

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

    // The entry routine on game with SDL's video driver named; its status.
    int Start(const std::string& game, const char* videoDriver)
    {
        setenv("SDL_VIDEODRIVER", videoDriver, 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("QF_GRAPHICS", "gl", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        unsetenv("QF_USER_BACKEND");
        unsetenv("QF_AUDIO");
        static std::string file;
        file = game;
        static const char* argv[] = {"quillforge", "-game", file.c_str(), "-normalprocesspriority"};
        Shim_SetCommandLineArgs(4, argv);
        Runner_SetCompiledLinkInit(CompiledLink_Init);
        static const GameServices services = {Variable_BuiltinGet, &MathEpsilon, Variable_GetOnValueOrId};
        SetServices(&services);
        Win_InstallDefaultSteps();
        s_run = this;
        s_step = Win_Steps().mainLoopStep;
        Win_Steps().mainLoopStep = Step;
        g_FrameWaitEnabled = false;
        Error_SetHook([](const char* text) {
            const std::string when = "after " + std::to_string(s_run->levelFrames) + " level frames: ";
            s_run->errors.push_back(when + (text ? text : ""));
        });
        const int status = WinMain(nullptr, nullptr, nullptr, 1);
        Error_SetHook(nullptr);
        s_run = nullptr;
        return status;
    }

private:
    static int Step()
    {
        FrameLoop& run = *s_run;
        ++run.frames;
        const bool inLevel = g_CurrentRoomIndex == kRoomLevel;
        // A run that never reaches the level, or whose script stops, ends.
        if (!run.ended && (run.frames > 600 || (inLevel && !run.before(run.levelFrames)))) {
            run.ended = true;
            Builtin("game_end");
        }
        run.levelFrames += inLevel;
        g_FrameTiming.deltaTime = run.stepMicros;
        return s_step();
    }

    int mouseX = 0, mouseY = 0;
    bool ended = false;
    static inline FrameLoop* s_run = nullptr;
    static inline int (*s_step)() = nullptr;
};

}  // namespace framerun
