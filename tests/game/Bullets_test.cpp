// Bullets and the explosion: the beam's one hit test and its halving, the
// projectile's hit by faction, the grenade's slide, spin and fuse, and the
// explosion's single effect, faction rule and growth.
#include "CombatGame.h"

namespace gametest {
namespace {

using namespace qfl;

// Length of one step at the default rate. The tests multiply step counts by it to get seconds, so
// it has to agree with the step length the game uses when SetDt has not been called.
constexpr double kDt = 1.0 / 60;

class Bullets : public CombatGame {
protected:
    CInstance* Enemy(double x, double y)
    {
        CInstance* e = Spawn(oEnemy, x, y);
        return e;
    }
    // A horizontal beam from (100, 300) to (700, 300). Faction is stored as an int64 and the other
    // values as reals. Lifetime and width keep the values the beam gets at spawn, and the tests
    // below rely on those.
    CInstance* Beam(double faction, double damage)
    {
        CInstance* b = Spawn(oBulletBeam, 100, 300);
        SetVar(b, var_faction, RValue::Int64(int64_t(faction)));
        SetVar(b, var_damage, R(damage));
        SetVar(b, var_end_x, R(700));
        SetVar(b, var_end_y, R(300));
        return b;
    }
};

TEST_F(Bullets, ABeamHalvesItsDamageFromEachListedTargetToTheNext)
{
    CInstance* player = Spawn(oPlayer, 600, 300);
    CInstance* e[3] = {Enemy(200, 300), Enemy(300, 300), Enemy(400, 300)};
    struct Case {
        double faction;
        std::vector<CInstance*> listed;
        double enemyHp[3], playerHp;
    };
    // With damage 40 the listed targets are due 40, 20 and 10, which leaves 60, 80 and 90 of 100
    // hp. In the second case the enemies use up the 40 and the 20 without losing hp, so the player
    // loses only 10.
    const Case cases[] = {
        {1, {e[0], e[1], e[2]}, {60, 80, 90}, 100},
        // The boss's beam counts the two enemies it may not hurt.
        {2, {e[0], e[1], player}, {100, 100, 100}, 90},
    };
    for (const Case& c : cases) {
        // The same four instances serve both cases, so hp is put back first, and invulnerability
        // is cleared so that it cannot swallow the player's hit.
        for (CInstance* i : e)
            SetVar(i, var_hp, R(100));
        SetVar(player, var_hp, R(100));
        SetVar(player, var_invulnerable, RValue::Bool(false));
        // The beam works through this list in the order given, so the order here decides who takes
        // the full damage and who takes a half or a quarter.
        Combat().hits = c.listed;
        Combat().queries.clear();
        CInstance* beam = Beam(c.faction, 40);
        beam::Step(beam, nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Num(e[i], var_hp), c.enemyHp[i]) << c.faction << " " << i;
        EXPECT_EQ(Num(player, var_hp), c.playerHp) << c.faction;
        // From start to end, both objects, imprecise, itself excluded, nearest first.
        ASSERT_EQ(Combat().queries.size(), 1u);
        // The recorded arguments of the query, in call order. The ordered flag in the last slot
        // matters most: without nearest first, the halving would favour arbitrary targets.
        const std::vector<RValue>& q = Combat().queries[0];
        EXPECT_EQ(q[0].AsReal(), 100);
        EXPECT_EQ(q[2].AsReal(), 700);
        EXPECT_EQ(CallBuiltin("array_length", {q[4]}).AsReal(), 2);
        EXPECT_EQ(CallBuiltin("array_get", {q[4], R(0)}).AsReal(), oParentEnemy);
        EXPECT_EQ(CallBuiltin("array_get", {q[4], R(1)}).AsReal(), oPlayer);
        EXPECT_FALSE(Truth(q[5]));
        EXPECT_TRUE(Truth(q[6]));
        EXPECT_TRUE(Truth(q[8]));
    }
}

TEST_F(Bullets, ABeamHitsOnceInItsFirstStepAndLivesUntilItsLifetime)
{
    CInstance* target = Enemy(300, 300);
    Combat().hits = {target};
    // At 1/60 s: hit and gone in the first step.
    CInstance* beam = Beam(1, 10);
    // One step of 1/60 s, about 0.0167, already passes the 0.01 lifetime, so the hit has to happen
    // in the same step that destroys the beam.
    beam::Step(beam, nullptr);
    EXPECT_TRUE(Destroyed(beam));
    EXPECT_EQ(Num(target, var_hp), 90);
    // At 1/200 s: hit in the first step, destroyed when life_timer reaches 0.01.
    SetDt(1.0 / 200);
    beam = Beam(1, 10);
    Combat().queries.clear();
    // Two steps of 0.005 s make up the 0.01 lifetime. The second one must not query again: hp goes
    // from 90 to 80, where a repeated hit would leave 70.
    beam::Step(beam, nullptr);
    EXPECT_FALSE(Destroyed(beam));
    beam::Step(beam, nullptr);
    EXPECT_TRUE(Destroyed(beam));
    EXPECT_EQ(Combat().queries.size(), 1u);
    EXPECT_EQ(Num(target, var_hp), 80);
    // Drawn as a red core of its width and a faint halo twice as wide.
    Effects().draws.clear();
    // The beam is already marked destroyed, but its variables can still be read, so Draw can be
    // called directly. Its last entry puts alpha back to 1 so that later drawing is not left
    // faint.
    beam::Draw(beam, nullptr);
    EXPECT_EQ(Effects().draws, (std::vector<std::string>{"colour 255", "line 4", "alpha 0.3", "line 8", "alpha 1"}));
    ASSERT_EQ(Combat().lines.size(), 2u);
    EXPECT_EQ(Combat().lines[0], (std::vector<double>{100, 300, 700, 300, 4}));
}

TEST_F(Bullets, AProjectileHurtsByFactionFromWhereItWasFiredAndEndsEitherWay)
{
    std::vector<std::vector<double>> hits;
    struct Case {
        bool friendly, targetGone;
        bool hurt;
    };
    // The shot shares the player's faction, so only friendly fire lets it hurt. The third case
    // would hurt too, but its target is already destroyed when the collision runs.
    const Case cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    for (const Case& c : cases) {
        hits.clear();
        CInstance* player = Spawn(oPlayer, 400, 400);
        SetVar(player, var_takeDamage, Recording(&hits));
        // Spawned at (50, 60) and moved next to the player below. The hit must report (50, 60),
        // which shows that the origin is kept from the spawn and not read from the position at
        // impact.
        CInstance* shot = Spawn(oBulletProjectile, 50, 60);
        SetVar(shot, var_faction, RValue::Int64(1));
        SetVar(shot, var_friendly_fire, RValue::Bool(c.friendly));
        SetVar(shot, var_damage, R(12));
        SetVar(shot, var_knockback, R(200));
        SetVar(shot, var_x, R(395));
        SetVar(shot, var_y, R(398));
        if (c.targetGone)
            player->m_Instflags |= INSTANCE_FLAG_DESTROYED;
        projectile::CollisionPlayer(shot, player);
        EXPECT_TRUE(Destroyed(shot));
        ASSERT_EQ(hits.size(), c.hurt ? 1u : 0u) << c.friendly << c.targetGone;
        if (c.hurt) {
            // takeDamage receives the damage, the origin's x and y, then the knockback.
            EXPECT_EQ(hits[0], (std::vector<double>{12, 50, 60, 200}));
        }
    }
}

TEST_F(Bullets, AProjectileFliesAndEndsAtItsLifetime)
{
    CInstance* shot = Spawn(oBulletProjectile, 0, 0);
    EXPECT_EQ(Var(shot, var_faction).Kind(), VALUE_INT64);
    // -4 is GameMaker's noone: a fresh projectile has no owner until its shooter sets one.
    EXPECT_EQ(Num(shot, var_owner), -4);
    SetVar(shot, var_h_speed, R(0));
    SetVar(shot, var_v_speed, R(-600));
    SetVar(shot, var_lifetime, R(0.5));
    // 29 steps come to about 0.483 s, just short of the 0.5 s lifetime; the 30th step reaches it.
    for (int i = 0; i < 29; ++i)
        projectile::Step(shot, nullptr);
    EXPECT_FALSE(Destroyed(shot));
    EXPECT_NEAR(Num(shot, var_y), -600 * 29 * kDt, 1e-3);
    // Negative y points up the screen, and GameMaker angles run anticlockwise from the right, so
    // upward flight is 90 degrees.
    EXPECT_NEAR(Num(shot, var_image_angle), 90, 1e-9);
    projectile::Step(shot, nullptr);
    EXPECT_TRUE(Destroyed(shot));
}

TEST_F(Bullets, AGrenadeSlidesSpinsRestsAndExplodesAtItsFuse)
{
    struct Case {
        double friction;
        bool stillSliding;
    };
    // The two ends of the friction range checked below. From speed 1750, friction 2.5 would need
    // about 2.07 s to come to rest, longer than the 2 s fuse, while 5 needs about 1.03 s.
    for (const Case c : {Case{2.5, true}, Case{5, false}}) {
        CInstance* g = Spawn(oBulletGrenade, 500, 500);
        const double multiplier = Num(g, var_rotation_multiplier);
        EXPECT_TRUE(multiplier == 2 || multiplier == -2);
        const double friction = Num(g, var_friction);
        EXPECT_TRUE(friction >= 2.5 && friction < 5);
        SetVar(g, var_friction, R(c.friction));
        SetVar(g, var_h_speed, R(1750));
        SetVar(g, var_owner, R(4242));
        SetVar(g, var_faction, RValue::Int64(1));
        SetVar(g, var_friendly_fire, RValue::Bool(true));
        SetVar(g, var_knockback, R(150));
        SetVar(g, var_explosion_radius, R(120));
        SetVar(g, var_explosion_damage, R(45));
        int restedAt = -1;
        double angleAtRest = 0;
        int steps = 0;
        // The cap of 200 steps keeps a grenade that never explodes from hanging the test; the step
        // count check then fails instead.
        while (!Destroyed(g) && steps < 200) {
            grenade::Step(g, nullptr);
            ++steps;
            // Records only the first step at rest. From then on the angle must stay frozen, while
            // -1 means the grenade was still sliding when it blew up.
            if (restedAt < 0 && Truth(Var(g, var_has_stopped))) {
                restedAt = steps;
                angleAtRest = Num(g, var_image_angle);
            }
            if (restedAt > 0 && !Destroyed(g)) {
                EXPECT_EQ(Num(g, var_image_angle), angleAtRest);
            }
        }
        // Gone in the step life_timer reaches the 2 s fuse.
        EXPECT_EQ(steps, 120) << c.friction;
        EXPECT_EQ(restedAt < 0, c.stillSliding);
        if (!c.stillSliding) {
            // Speed decays as exp(-friction * t), so falling from 1750 to 10, a factor of 175,
            // takes ln(175) / 5 seconds. Two steps of tolerance cover the stepwise decay.
            EXPECT_NEAR(restedAt * kDt, std::log(175.0) / 5, 2 * kDt);
        }
        const std::vector<CInstance*> blasts = LiveOf(oExplosion);
        ASSERT_EQ(blasts.size(), 1u);
        CInstance* e = blasts[0];
        EXPECT_EQ(LayerOf(e), "layBullets");
        EXPECT_EQ(Num(e, var_radius), 120);
        EXPECT_EQ(Num(e, var_damage), 45);
        EXPECT_EQ(Num(e, var_owner), 4242);
        EXPECT_EQ(Num(e, var_faction), 1);
        EXPECT_TRUE(Truth(Var(e, var_friendly_fire)));
        EXPECT_EQ(Num(e, var_knockback), 150);
        // The blast has already gone off by the time the grenade's step returns, so the values
        // checked above must be handed over before it explodes.
        EXPECT_TRUE(Truth(Var(e, var_has_exploded)));
        // Removes this blast so that the next case again finds exactly one live explosion.
        e->m_Instflags |= INSTANCE_FLAG_DESTROYED;
    }
}

class Explosion : public CombatGame {};

TEST_F(Explosion, ExplodingTwiceHurtsOncePlaysOneSoundAndStampsOneDecal)
{
    CInstance* enemy = Spawn(oEnemy, 520, 500);
    CInstance* player = Spawn(oPlayer, 480, 500);
    Combat().hits = {enemy, player};
    CInstance* e = Spawn(oExplosion, 500, 500);
    // Set before exploding because the decal takes its colour from the explosion, as the last
    // decal value shows.
    SetVar(e, var_image_blend, R(0x123456));
    Method(e, var_explode);
    Method(e, var_explode);
    // One blast takes 30 from each target; a second would leave 40. Both lose the same amount, so
    // unlike the beam, the order of the targets does not matter.
    EXPECT_EQ(Num(enemy, var_hp), 70);
    EXPECT_EQ(Num(player, var_hp), 70);
    // One explosion sound (the enemy's hit sound aside).
    std::vector<std::vector<RValue>> blasts;
    for (const auto& s : PlayedSounds())
        if (int32_t(s[0].v64) == 1)
            blasts.push_back(s);
    ASSERT_EQ(blasts.size(), 1u);
    EXPECT_EQ(blasts[0][1].AsReal(), 500);
    ASSERT_EQ(Combat().decals.size(), 1u);
    const std::vector<double>& d = Combat().decals[0];
    ASSERT_EQ(d.size(), 8u);
    EXPECT_EQ(d[0], 21);
    EXPECT_EQ(d[1], 0);
    EXPECT_EQ(d[2], 500);
    EXPECT_EQ(d[3], 500);
    EXPECT_TRUE(d[4] >= 1 && d[4] < 1.5);
    EXPECT_TRUE(d[5] >= 1 && d[5] < 1.5);
    // The two values share a range but must differ, so using one random number for both would fail
    // here.
    EXPECT_NE(d[4], d[5]);
    EXPECT_TRUE(d[6] >= 0 && d[6] < 360);
    EXPECT_EQ(d[7], 0x123456);
    // The circle query: its radius, both objects, unordered.
    ASSERT_EQ(Combat().queries.size(), 1u);
    EXPECT_EQ(Combat().queries[0][2].AsReal(), 80);
    EXPECT_FALSE(Truth(Combat().queries[0][7]));
}

TEST_F(Explosion, TheFactionRuleDecidesWhoIsHurt)
{
    struct Case {
        int64_t faction;
        bool friendly;
        bool playerHurt, enemyHurt, neutralHurt;
    };
    // A target is hurt when its faction differs from the explosion's or when friendly fire is on.
    // The player is 1, enemies are 2, and faction 0 matches nobody, so it hurts all three.
    const Case cases[] = {
        {0, false, true, true, true},
        {1, false, false, true, true},
        {1, true, true, true, true},
        {2, false, true, false, true},
    };
    for (const Case& c : cases) {
        CInstance* player = Spawn(oPlayer, 480, 500);
        CInstance* enemy = Spawn(oEnemy, 520, 500);
        // An enemy object with faction 3, which shows that the faction variable decides and not
        // the object type.
        CInstance* neutral = Spawn(oEnemy, 500, 520);
        SetVar(neutral, var_faction, RValue::Int64(3));
        Combat().hits = {player, enemy, neutral};
        CInstance* e = Spawn(oExplosion, 500, 500);
        SetVar(e, var_faction, RValue::Int64(c.faction));
        SetVar(e, var_friendly_fire, RValue::Bool(c.friendly));
        Method(e, var_explode);
        EXPECT_EQ(Num(player, var_hp) < 100, c.playerHurt) << c.faction << c.friendly;
        EXPECT_EQ(Num(enemy, var_hp) < 100, c.enemyHurt) << c.faction << c.friendly;
        EXPECT_EQ(Num(neutral, var_hp) < 100, c.neutralHurt) << c.faction << c.friendly;
    }
}

TEST_F(Explosion, ATargetKilledEarlierInTheListIsSkipped)
{
    CInstance* enemy = Spawn(oEnemy, 520, 500);
    SetVar(enemy, var_hp, R(10));
    // The same enemy listed twice. The first hit takes 10 hp to -20 and destroys it; a second
    // would leave -50 and could count another kill.
    Combat().hits = {enemy, enemy};
    CInstance* e = Spawn(oExplosion, 500, 500);
    Method(e, var_explode);
    EXPECT_TRUE(Destroyed(enemy));
    EXPECT_EQ(Num(enemy, var_hp), -20);
    EXPECT_EQ(Get(Global(var_statistics), var_kills).AsReal(), 1);
}

TEST_F(Explosion, ItGrowsToJustUnderItsDrawnMaximumAndEndsAtItsLifetime)
{
    CInstance* e = Spawn(oExplosion, 500, 500);
    // Larger than the drawn maximum of 80, so the final size shows that the visible circle is
    // capped whatever the damage radius.
    SetVar(e, var_radius, R(300));
    double last = 0;
    int steps = 0;
    while (!Destroyed(e) && steps < 100) {
        explosion::Step(e, nullptr);
        ++steps;
        // Read only while the explosion lives, so last holds the size after step 17 of 18: 80 * 17
        // / 18, about 75.6.
        if (!Destroyed(e))
            last = Num(e, var_current_radius);
    }
    EXPECT_EQ(steps, 18);
    EXPECT_NEAR(last, 80 * 17 / 18.0, 1e-6);
    // Half its life: the ring at alpha 0.25 in orange, the disc at 0.15 in yellow.
    SetVar(e, var_life_timer, R(0.15));
    SetVar(e, var_current_radius, R(40));
    Effects().draws.clear();
    explosion::Draw(e, nullptr);
    EXPECT_EQ(Effects().draws, (std::vector<std::string>{"alpha 0.25", "colour " + Number(R(4235519)),
                                                         "circle 500 500 40 0", "alpha 0.15", "colour 65535",
                                                         "circle 500 500 28 0", "alpha 1"}));
}

}  // namespace
}  // namespace gametest
