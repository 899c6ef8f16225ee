// Restarts in one process keep nothing of the run before: the game played
// through its real entry routine on its built data file (the headless window
// back end, the GL device on SDL's offscreen driver, SDL's disk audio
// driver). Each round enters the level, fights a little (blood, decals,
// explosions, sounds), then restarts with game_restart; after each restart,
// at the same frame of the level, the driver notes the memory manager's
// figures and the device's texture and surface counts. The rounds after the
// first must leave them where the first left them. The fights' mix, as the
// disk driver received it, has no sample beyond full scale: six enemies
// killed at once spill hundreds of drops, each with its splat.
#include "game/GameDrive.h"

#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Main.h"
#include "Platform/MemoryManager_Stats.h"
#include "Platform/Platform_Timing.h"
#include "ZRAL/src/ZROpenAL/ALlimiter.h"
#include "Win32/QuillforgeM_Functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace qfl;
using gamedrive::Builtin;

constexpr int kRoomLevel = 1, kRoomPrepare = 2;
constexpr int kRounds = 4;
constexpr int kLevelFrames = 60;  // per round, before the restart
constexpr int kFrameLimit = 4000;

struct Sample {
    int64_t used = 0, pooled = 0;
    int32_t textures = 0, surfaces = 0;
};

struct Driver : gamedrive::WindowInput {
    int frames = 0, levelFrames = 0, restarts = 0;
    bool keyHeld = false;
    std::vector<Sample> samples;  // one per round, at the same level frame
    std::vector<std::string> errors;

    void Step()
    {
        ++frames;
        if (frames > kFrameLimit) {
            Builtin("game_end");
            return;
        }
        const bool inLevel = g_CurrentRoomIndex == kRoomLevel;
        levelFrames = inLevel ? levelFrames + 1 : 0;
        // Any key leaves the preparation room; let go once in the level.
        const bool wantKey = g_CurrentRoomIndex == kRoomPrepare;
        if (wantKey != keyHeld) {
            Key(32, wantKey);
            keyHeld = wantKey;
        }
        if (!inLevel)
            return;
        if (levelFrames == 10) {
            // A fight's leavings without waiting for a wave: enemies killed
            // at once leave blood and splats, an explosion a scorch, each
            // with its sounds.
            const std::vector<gamedrive::Placed> players = gamedrive::PlacesOf(oPlayer);
            const double x = players.empty() ? 1500 : players[0].x, y = players.empty() ? 1500 : players[0].y;
            for (int i = 0; i < 6; ++i) {
                CInstance* enemy = gamedrive::Create(x + 200 + 40 * i, y + 150, "layMobs", oEnemy);
                if (enemy)
                    gamedrive::CallMethod(enemy, var_takeDamage, {RValue::Real(200), RValue::Real(x), RValue::Real(y)});
            }
            gamedrive::Create(x - 200, y - 150, "layBullets", oExplosion);
        }
        if (levelFrames == 20 && std::getenv("QF_RUN_TRACE"))
            std::fprintf(stderr, "blood %zu explosions %zu enemies %zu\n", gamedrive::InstancesOf(oBlood).size(),
                         gamedrive::InstancesOf(oExplosion).size(), gamedrive::InstancesOf(oEnemy).size());
        if (levelFrames == kLevelFrames) {
            if (restarts > 0) {
                Sample s;
                Debug_GetMemoryStats(&s.used, &s.pooled, nullptr);
                s.textures = GR_GetDeviceCounters().texturesLive;
                s.surfaces = GR_Surface_Count();
                samples.push_back(s);
                std::printf("round %d: used %lld pooled %lld textures %d surfaces %d\n", restarts, (long long)s.used,
                            (long long)s.pooled, s.textures, s.surfaces);
            }
            if (restarts == kRounds) {
                Builtin("game_end");
                return;
            }
            ++restarts;
            Builtin("game_restart");
        }
    }
};

// The game's randomize, followed by a fixed seed: every round plays alike,
// so the rounds' heaps differ only by what a restart keeps.
BuiltinRoutine s_randomize = nullptr;
void SeededRandomize(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    s_randomize(result, self, other, argc, args);
    Builtin("random_set_seed", {RValue::Real(7)});
}
void SeededRegistrar()
{
    InitQFLFunctions();
    int32_t index = -1;
    if (Function_Find("randomize", &index))
        s_randomize = std::exchange(g_FunctionTable.records[index].routine, SeededRandomize);
}

Driver* s_driver = nullptr;
int (*s_step)() = nullptr;

int DrivenStep()
{
    s_driver->Step();
    Timing_SetDeltaTime(16667);
    return s_step();
}

TEST(GameRestarts, RestartsLeaveMemoryWhereTheFirstLeftIt)
{
    const std::string game = std::string(QF_GAME_DATA_DIR) + "/data.win";
    Driver driver;
    s_driver = &driver;
    s_step = gamedrive::PrepareRun("quillforge", game, "offscreen", DrivenStep);
    Runner_SetBuiltinRegistrar(SeededRegistrar);
    const std::string mix = std::string(QF_GAME_RUN_DIR) + "/restarts_mix.raw";
    std::filesystem::create_directories(QF_GAME_RUN_DIR);
    std::filesystem::remove(mix);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", mix.c_str(), 1);
    OutputLimiter_ResetFigures();
    gamedrive::CollectErrors(&driver.errors);
    const int status = WinMain(nullptr, nullptr, nullptr, 1);
    Error_SetHook(nullptr);

    // Float stereo, as the device got it.
    {
        std::ifstream in(mix, std::ios::binary);
        std::vector<float> samples(1 << 16);
        size_t count = 0, beyond = 0, loud = 0;
        while (in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * sizeof(float))) ||
               in.gcount() > 0) {
            const size_t n = size_t(in.gcount()) / sizeof(float);
            for (size_t i = 0; i < n; ++i) {
                beyond += !(std::fabs(samples[i]) <= 1.0f);
                loud += std::fabs(samples[i]) > 0.5f;
            }
            count += n;
        }
        const LimiterFigures limiter = OutputLimiter_Figures();
        std::printf("mix: %zu samples, %zu above half scale; limiter: %llu of %llu frames turned down, lowest gain "
                    "%.4f\n",
                    count, loud, (unsigned long long)limiter.framesLimited, (unsigned long long)limiter.frames,
                    double(limiter.lowestGain));
        std::filesystem::remove(mix);
        EXPECT_GT(count, 48000u) << "the disk driver wrote no mix";
        EXPECT_LT(limiter.lowestGain, 1.0f) << "the fights never went past full scale: nothing was tested";
        EXPECT_EQ(beyond, 0u);
    }

    EXPECT_EQ(status, 0);
    ASSERT_TRUE(driver.errors.empty()) << driver.errors.front();
    ASSERT_EQ(driver.samples.size(), size_t(kRounds)) << "the rounds did not all reach the level";
    const Sample& first = driver.samples.front();
    for (size_t i = 1; i < driver.samples.size(); ++i) {
        const Sample& s = driver.samples[i];
        SCOPED_TRACE("round " + std::to_string(i + 1));
        EXPECT_EQ(s.textures, first.textures);
        EXPECT_EQ(s.surfaces, first.surfaces);
        // The heap moves by up to a megabyte between rounds (the C heap's
        // free lists, the GL driver's own blocks); the HUD's surface that
        // a restart kept was 6 MB a round.
        EXPECT_LT(s.used + s.pooled, first.used + first.pooled + (2 << 20))
            << "used " << s.used << " pooled " << s.pooled << " after the first restart used " << first.used
            << " pooled " << first.pooled;
    }
}

}  // namespace
