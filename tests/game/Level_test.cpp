// The level: its start and the waves, the boss every tenth, the timers and
// the reward of a wave cleared early.
#include "CombatGame.h"

#include "utilities/QuesselSimpleCamera.h"

namespace gametest {
namespace {

using namespace qfl;

// Runs the level's real Create and Step against live instances. The reward method is wrapped so
// that a test can read the rarity of each reward while the real screen still opens.
class Level : public CombatGame {
protected:
    void SetUp() override
    {
        CombatGame::SetUp();
        level = Make(oLevel1);
        level::Create(level, nullptr);
        // The real reward screen, its rarity noted on the way in.
        Rewards() = &rewards;
        // Step finds createReward through the instance's variable, so replacing the variable is
        // enough to come between them. The level is bound as self, as the real routine expects.
        SetVar(level, var_createReward, MethodValue(NoteReward, reinterpret_cast<ZRObjectBase*>(level)));
    }
    // A stored method is a plain function and cannot reach the fixture's members, so the list goes
    // through this static pointer. SetUp points it at the current test's vector, which has to
    // happen before a Step can give a reward.
    static std::vector<std::vector<double>>*& Rewards()
    {
        static std::vector<std::vector<double>>* rewards = nullptr;
        return rewards;
    }
    static RValue& NoteReward(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
    {
        Rewards()->push_back({Arg(argc, args, 0).AsReal()});
        return level::createReward(self, other, result, argc, args);
    }
    // Flags the enemies as destroyed, bosses included, so that the next case counts only what its
    // own wave spawned.
    void ClearEnemies()
    {
        for (CInstance* i : Live())
            if (ParentOf(i->i_objectindex) == oParentEnemy)
                i->m_Instflags |= INSTANCE_FLAG_DESTROYED;
    }
    CInstance* level = nullptr;
    std::vector<std::vector<double>> rewards;
};

TEST_F(Level, CreateMakesThePlayerLaysTheCannonAndSetsTheWaves)
{
    const std::vector<CInstance*> players = LiveOf(oPlayer);
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(LayerOf(players[0]), "layPlayer");
    EXPECT_EQ(Num(players[0], var_x), 1000);
    EXPECT_EQ(Num(players[0], var_y), 500);
    const std::vector<CInstance*> pickups = LiveOf(oGunPickup);
    ASSERT_EQ(pickups.size(), 1u);
    EXPECT_EQ(Num(pickups[0], var_y), 400);
    EXPECT_EQ(Get(Var(pickups[0], var_weapon_stats), var_name).Kind(), VALUE_STRING);
    EXPECT_EQ(Num(level, var_wave_timer), 5);
    EXPECT_EQ(Num(level, var_wave_time), 60);
    EXPECT_EQ(Num(level, var_wave_count), 0);
    EXPECT_FALSE(Truth(Var(level, var_wave_pause)));
    EXPECT_EQ(Num(level, var_reward_screen), -1);
    // The camera starts on the player.
    RValue camera = RValue::Undefined();
    getQuessCamera(nullptr, nullptr, camera, 0, nullptr);
    EXPECT_EQ(Member(camera.obj, var_x).AsReal(), 1000);
}

TEST_F(Level, EachWaveSpawnsFourPerWaveOrABossEveryTenth)
{
    struct Case {
        int wave, enemies, bosses;
    };
    // Four enemies per wave give 9 * 4 = 36 and 11 * 4 = 44; waves 10 and 20 bring a single boss
    // and no ordinary enemies.
    const Case cases[] = {{1, 4, 0}, {9, 36, 0}, {10, 0, 1}, {11, 44, 0}, {20, 0, 1}};
    for (const Case& c : cases) {
        ClearEnemies();
        // Step raises the count itself when the timer runs out, so it is set one below the wave
        // under test.
        SetVar(level, var_wave_count, R(c.wave - 1));
        SetVar(level, var_wave_timer, R(0.001));
        level::Step(level, nullptr);
        EXPECT_EQ(Num(level, var_wave_count), c.wave);
        EXPECT_EQ(CountOf(oEnemy), c.enemies) << c.wave;
        EXPECT_EQ(CountOf(oEnemyBoss), c.bosses) << c.wave;
        for (CInstance* e : LiveOf(c.bosses ? oEnemyBoss : oEnemy)) {
            EXPECT_EQ(LayerOf(e), "layMobs");
            // Places are whole numbers from 500 to 2500 on both axes.
            for (double v : {Num(e, var_x), Num(e, var_y)})
                ASSERT_TRUE(v >= 500 && v <= 2500 && v == std::floor(v)) << v;
        }
    }
    EXPECT_TRUE(rewards.empty());
}

TEST_F(Level, TheTimersGrowAndALongStepStartsTheWaveWithoutOvershoot)
{
    SetDt(1.0 / 60);
    // The first 5 s take 300 steps of 1/60; one more is allowed because repeated subtraction may
    // leave a tiny rest above zero.
    for (int i = 0; i < 301 && Num(level, var_wave_count) < 1; ++i)
        level::Step(level, nullptr);
    EXPECT_EQ(Num(level, var_wave_count), 1);
    // The timer takes the old wave_time of 60, and only then does wave_time grow by 10 to 70 for
    // the wave after.
    EXPECT_EQ(Num(level, var_wave_timer), 60);
    EXPECT_EQ(Num(level, var_wave_time), 70);
    // A step of 100 s overruns the 60 s left by 40. The surplus is dropped: just one wave starts,
    // and the timer reads the full 70, not 30.
    SetDt(100);
    level::Step(level, nullptr);
    EXPECT_EQ(Num(level, var_wave_count), 2);
    EXPECT_EQ(Num(level, var_wave_timer), 70);
    EXPECT_EQ(Num(level, var_wave_time), 80);
    EXPECT_TRUE(rewards.empty());  // enemies were alive
}

TEST_F(Level, AWaveClearedWithTimeLeftOpensOneRewardAndThePauseFreezesIt)
{
    // No reward before the first wave.
    level::Step(level, nullptr);
    EXPECT_TRUE(rewards.empty());
    SetVar(level, var_wave_count, R(3));
    SetVar(level, var_wave_timer, R(20));
    level::Step(level, nullptr);
    // Clearing the wave cuts the 20 s left down to 5, and the rarity for wave 3 is 3 / 2 rounded
    // up, 2.
    EXPECT_EQ(Num(level, var_wave_timer), 5);
    EXPECT_EQ(rewards, (std::vector<std::vector<double>>{{2}}));
    SetVar(level, var_wave_pause, RValue::Bool(true));
    // Without the pause, 600 steps would be ample to run the 5 s down; the timer must not move and
    // no second reward may open.
    for (int i = 0; i < 600; ++i)
        level::Step(level, nullptr);
    EXPECT_EQ(Num(level, var_wave_timer), 5);
    EXPECT_EQ(rewards.size(), 1u);
    // With 5 s or less left, none.
    SetVar(level, var_wave_pause, RValue::Bool(false));
    // Just above the limit: the step counts down before it compares, so the time left is no longer
    // over 5 when the reward is decided.
    SetVar(level, var_wave_timer, R(5.01));
    rewards.clear();
    level::Step(level, nullptr);
    EXPECT_TRUE(rewards.empty());
    // The rarity is half the wave, rounded up, at most 5: waves 1 and 2
    // give the first rarity, 9 and later the fifth.
    const struct {
        double wave, rarity;
    } rarities[] = {{1, 1}, {2, 1}, {8, 4}, {9, 5}, {13, 5}};
    for (const auto& r : rarities) {
        rewards.clear();
        SetVar(level, var_wave_count, R(r.wave));
        // Set again for each case, since the reward before it cut the timer to 5, too little for
        // another. Wave 13 shows the cap: 6.5 rounds up to 7 and is held at 5.
        SetVar(level, var_wave_timer, R(30));
        level::Step(level, nullptr);
        EXPECT_EQ(rewards, (std::vector<std::vector<double>>{{r.rarity}})) << "wave " << r.wave;
    }
}

}  // namespace
}  // namespace gametest
