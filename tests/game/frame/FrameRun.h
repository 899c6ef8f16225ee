// The game's real frame loop in this process on a small level file built
// from the game's assets: the first room's start-up object goes on at once
// to a level room (640 x 480 unless asked) with one view and a window of
// the same size, the level's layers and its three placed objects. The
// entry routine runs on the GL device with the dummy audio driver, every
// step the same length; a callback runs before each frame, when the
// previous frame is finished (its pixels in the frame texture and on the
// window), reads and sets the game through the runtime's look-ups and
// types into the window through the window layer's desktop entry points.
#pragma once

#include "GameAssets.h"
#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "game/GameDrive.h"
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
using namespace gamedrive;

constexpr int kRoomLevel = 1;
constexpr int kWidth = 640, kHeight = 480;
constexpr uint32_t kFloor = 0x1c2418;  // 0xRRGGBB
constexpr unsigned kKeyE = 69;

// The level file into dir; its path, or empty with error set.
inline std::string WriteLevelGame(const std::string& dir, const std::string& displayName, std::string* error,
                                  int width = kWidth, int height = kHeight)
{
    GameAssets::GameRecipe game;
    if (!GameAssets::Load(QF_GAME_ASSET_DIR, &game, error))
        return {};
    game.displayName = displayName;
    game.windowWidth = width;
    game.windowHeight = height;
    GameAssets::RoomRecipe init = game.rooms.at(0);
    GameAssets::RoomRecipe level;
    level.index = 1;
    level.name = "rmLevelFrame";
    level.width = width;
    level.height = height;
    level.colour = kFloor;
    level.views = {{0, 0, 0, width, height}};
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

class FrameLoop : public WindowInput {
public:
    // Before each frame, with the number of frames run in the level room
    // so far (0 before its first); false ends the run.
    std::function<bool(int levelFrames)> before;
    int stepMicros = 16667;
    int frameLimit = 600;  // frames in all, the first room's included
    std::vector<std::string> errors;
    int frames = 0, levelFrames = 0;

    // The entry routine on game with SDL's video driver named; its status.
    int Start(const std::string& game, const char* videoDriver)
    {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        s_step = PrepareRun("quillforge", game, videoDriver, Step);
        s_run = this;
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
        if (!run.ended && (run.frames > run.frameLimit || (inLevel && !run.before(run.levelFrames)))) {
            run.ended = true;
            Builtin("game_end");
        }
        run.levelFrames += inLevel;
        Timing_SetDeltaTime(run.stepMicros);
        return s_step();
    }

    bool ended = false;
    static inline FrameLoop* s_run = nullptr;
    static inline int (*s_step)() = nullptr;
};

}  // namespace framerun
