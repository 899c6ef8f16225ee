// The combat rules through the real frame loop and the runtime's own
// built-ins: the level's waves made by instance_create_layer on its mobs
// layer, enemies chasing the player and pushed apart through the grid the
// controller fills, an explosion listing what its radius reaches with
// collision_circle_list (boxes, not centres), projectiles ending in the
// collision step and hurting by faction, a beam halving its damage along
// collision_line_list's order by distance, a grenade's fuse ending in one
// explosion made by its step, and a boss's gun pulsing by distance_to_object.
// Every step is 1/60 s.
#include "FrameRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace {

using namespace framerun;

constexpr double kDt = 1.0 / 60;

RValue R(double v) { return RValue::Real(v); }
void SetNum(CInstance* i, const NameSlot& slot, double v) { Set(i, slot, R(v)); }
std::string LayerName(CInstance* i)
{
    const RValue name = Builtin("layer_get_name", {R(i->i_layer)});
    return name.Kind() == VALUE_STRING ? Value_StringText(&name) : "";
}
bool Alive(CInstance* i, int32_t id) { return i && Builtin("instance_exists", {R(id)}).AsReal() != 0; }
// An enemy on the mobs layer, its health 100.
CInstance* Enemy(double x, double y)
{
    CInstance* e = Create(x, y, "layMobs", oEnemy);
    if (e)
        SetNum(e, var_hp, 100);
    return e;
}

struct Wave {
    int count = -1, enemies = -1, bosses = -1;
    std::vector<std::string> layers;
    bool placed = true;  // every one on whole pixels 500 to 2500
};
struct Seen {
    std::string failure;
    std::vector<Wave> waves;
    // The chase: the lone enemy's step and the pushed pair's, against what
    // the gap before it gives.
    double alone = NAN, near = NAN, far = NAN, gap = NAN, drift = NAN, dt = NAN;
    // The explosion: health of an enemy whose box reaches into the radius,
    // of one whose box does not, and of the player inside it.
    double reached = NAN, missed = NAN, playerHp = NAN;
    // Projectiles: the player's and an enemy's, each fired at an enemy.
    bool aliveAfterOneStep = false;
    int ownGoneAfter = -1, enemyGoneAfter = -1;
    double ownTargetHp = NAN, enemyTargetHp = NAN;
    // The beams: the health of the nearer and the farther target, the
    // farther made first and then last.
    std::vector<std::pair<double, double>> beams;
    // The grenade at its fuse: its explosion, and the health of an enemy
    // whose box is inside its radius and of one whose box is not, then of
    // the first again after a second explode.
    bool grenadeGone = false;
    int blasts = -1;
    std::string blastLayer;
    double blastRadius = NAN;
    std::vector<double> grenadeHits;
    // An enemy of 40 health inside it: gone, and one more kill counted.
    bool killedGone = false;
    double kills = NAN;
    // The boss's shot timer after a step with the player's box 1590 px
    // from its box and after one at 1610 (centres 1638 and 1658 apart).
    std::vector<double> bossTimers;
};

TEST(LevelCombat, WavesChaseExplosionsProjectilesAndBeamsOnTheRealRuntime)
{
    char pattern[] = "/tmp/qf_combat_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::string error;
    const std::string game = WriteLevelGame(dir, "Quillforge combat", &error);
    ASSERT_FALSE(game.empty()) << error;

    FrameLoop run;
    Seen seen;
    auto fail = [&seen](const std::string& why) {
        if (seen.failure.empty())
            seen.failure = why;
        return false;
    };
    auto destroyAll = [](int32_t object) { Builtin("instance_destroy", {R(object)}); };
    auto wave = [](int count) {
        Wave w;
        w.count = count;
        w.enemies = int(InstancesOf(oEnemy).size());
        w.bosses = int(InstancesOf(oEnemyBoss).size());
        for (const Placed& p : PlacesOf(oParentEnemy)) {
            w.layers.push_back(LayerName(p.instance));
            for (double v : {p.x, p.y})
                w.placed = w.placed && v >= 500 && v <= 2500 && v == std::floor(v);
        }
        return w;
    };
    CInstance *a = nullptr, *b = nullptr, *c = nullptr, *own = nullptr, *foe = nullptr;
    CInstance *ownTarget = nullptr, *enemyTarget = nullptr, *nearer = nullptr, *farther = nullptr;
    CInstance *grenade = nullptr, *reached = nullptr, *missed = nullptr, *killed = nullptr, *boss = nullptr;
    int32_t ownId = -1, foeId = -1, grenadeId = -1, killedId = -1;
    double kills = 0;
    double ax = 0, bx = 0, cx = 0;
    run.before = [&](int n) {
        const std::vector<CInstance*> levels = InstancesOf(oLevel1), players = InstancesOf(oPlayer);
        if (levels.empty() || players.empty())
            return fail("no level or player in frame " + std::to_string(n));
        CInstance* level = levels[0];
        CInstance* player = players[0];
        const double px = Num(player, var_x), py = Num(player, var_y);
        switch (n) {
        case 2:  // the first wave's timer runs out in the next step
            SetNum(level, var_wave_count, 0);
            SetNum(level, var_wave_timer, 0.001);
            break;
        case 3:  // and a boss on the tenth
            seen.waves.push_back(wave(int(Num(level, var_wave_count))));
            destroyAll(oParentEnemy);
            SetNum(level, var_wave_count, 9);
            SetNum(level, var_wave_timer, 0.001);
            break;
        case 4:
            seen.waves.push_back(wave(int(Num(level, var_wave_count))));
            destroyAll(oParentEnemy);
            Set(level, var_wave_pause, RValue::Bool(true));
            break;
        case 6:  // b 32 px behind a on the player's right, c alone on its left
            a = Enemy(px + 200, py);
            b = Enemy(px + 232, py);
            c = Enemy(px - 200, py);
            if (!a || !b || !c)
                return fail("no enemy made");
            break;
        case 9:  // the grid has them since the controller's last step
            ax = Num(a, var_x), bx = Num(b, var_x), cx = Num(c, var_x);
            break;
        case 10:
            seen.dt = GlobalRead(var_dt_steady).AsReal();
            seen.gap = bx - ax;
            seen.near = Num(a, var_x) - ax;
            seen.far = Num(b, var_x) - bx;
            seen.alone = Num(c, var_x) - cx;
            seen.drift = std::fabs(Num(a, var_y) - py) + std::fabs(Num(b, var_y) - py) + std::fabs(Num(c, var_y) - py);
            destroyAll(oParentEnemy);
            break;
        case 12: {  // radius 80 round (px + 40, py): boxes 28 px wide at 90 and 100 from it
            reached = Enemy(px + 130, py);
            missed = Enemy(px + 140, py);
            CInstance* blast = Create(px + 40, py, "layBullets", oExplosion);
            if (!reached || !missed || !blast)
                return fail("no explosion made");
            Set(blast, var_faction, RValue::Int64(1));
            CallMethod(blast, var_explode);
            seen.reached = Num(reached, var_hp);
            seen.missed = Num(missed, var_hp);
            seen.playerHp = Num(player, var_hp);
            destroyAll(oParentEnemy);
            destroyAll(oExplosion);
            break;
        }
        case 14: {  // 50 px short of their targets, 600 px a second
            ownTarget = Enemy(px + 250, py);
            enemyTarget = Enemy(px - 250, py);
            own = Create(px + 200, py, "layBullets", oBulletProjectile);
            foe = Create(px - 200, py, "layBullets", oBulletProjectile);
            if (!ownTarget || !enemyTarget || !own || !foe)
                return fail("no projectile made");
            ownId = own->i_id, foeId = foe->i_id;
            const struct {
                CInstance* shot;
                int64_t faction;
                double speed;
            } shots[] = {{own, 1, 600}, {foe, 2, -600}};
            for (const auto& s : shots) {
                Set(s.shot, var_faction, RValue::Int64(s.faction));
                SetNum(s.shot, var_damage, 12);
                SetNum(s.shot, var_h_speed, s.speed);
            }
            break;
        }
        case 15:
            seen.aliveAfterOneStep = Alive(own, ownId) && Alive(foe, foeId);
            break;
        case 16: case 17: case 18: case 19: case 20: case 21:
            if (seen.ownGoneAfter < 0 && !Alive(own, ownId))
                seen.ownGoneAfter = n - 14;
            if (seen.enemyGoneAfter < 0 && !Alive(foe, foeId))
                seen.enemyGoneAfter = n - 14;
            if (n == 21) {
                seen.ownTargetHp = Num(ownTarget, var_hp);
                seen.enemyTargetHp = Num(enemyTarget, var_hp);
                destroyAll(oParentEnemy);
            }
            break;
        case 22:
        case 24: {  // from beyond the player's box to the right through both
            const bool fartherFirst = n == 22;
            farther = fartherFirst ? Enemy(px + 260, py) : nullptr;
            nearer = Enemy(px + 200, py);
            if (!fartherFirst)
                farther = Enemy(px + 260, py);
            CInstance* beam = Create(px, py, "layBullets", oBulletBeam);
            if (!farther || !nearer || !beam)
                return fail("no beam made");
            Set(beam, var_faction, RValue::Int64(1));
            SetNum(beam, var_damage, 40);
            SetNum(beam, var_start_x, px + 40);
            SetNum(beam, var_start_y, py);
            SetNum(beam, var_end_x, px + 400);
            SetNum(beam, var_end_y, py);
            break;
        }
        case 23:
        case 25:
            seen.beams.push_back({Num(nearer, var_hp), Num(farther, var_hp)});
            destroyAll(oParentEnemy);
            break;
        case 26: {  // at rest 150 px above the player, its fuse out in the next step
            grenade = Create(px, py - 150, "layBullets", oBulletGrenade);
            reached = Enemy(px + 125, py - 150);
            missed = Enemy(px + 145, py - 150);
            killed = Enemy(px - 125, py - 150);
            if (!grenade || !reached || !missed || !killed)
                return fail("no grenade made");
            SetNum(killed, var_hp, 40);
            grenadeId = grenade->i_id, killedId = killed->i_id;
            kills = Num(GlobalRead(var_statistics), var_kills);
            Set(grenade, var_faction, RValue::Int64(1));
            SetNum(grenade, var_explosion_radius, 120);
            SetNum(grenade, var_explosion_damage, 45);
            SetNum(grenade, var_h_speed, 0);
            SetNum(grenade, var_v_speed, 0);
            SetNum(grenade, var_life_timer, Num(grenade, var_grenade_lifetime) - 0.5 * kDt);
            break;
        }
        case 27: {
            seen.grenadeGone = !Alive(grenade, grenadeId);
            const std::vector<CInstance*> blasts = InstancesOf(oExplosion);
            seen.blasts = int(blasts.size());
            if (blasts.size() == 1) {
                CInstance* blast = blasts[0];
                seen.blastLayer = LayerName(blast);
                seen.blastRadius = Num(blast, var_radius);
                seen.grenadeHits = {Num(reached, var_hp), Num(missed, var_hp)};
                // Once only.
                CallMethod(blast, var_explode);
                seen.grenadeHits.push_back(Num(reached, var_hp));
            }
            seen.killedGone = !Alive(killed, killedId);
            seen.kills = Num(GlobalRead(var_statistics), var_kills) - kills;
            destroyAll(oParentEnemy);
            break;
        }
        case 28:  // a boss standing still on the player's left, its gun ready
        case 29:
            if (n == 28) {
                boss = Create(px, py, "layMobs", oEnemyBoss);
                if (!boss)
                    return fail("no boss made");
                SetNum(boss, var_approach_speed, 0);
                SetNum(boss, var_strafe_speed, 0);
            } else {
                seen.bossTimers.push_back(Num(boss, var_shoot_timer));
            }
            SetNum(boss, var_x, px - (n == 28 ? 1638 : 1658));
            SetNum(boss, var_y, py);
            SetNum(boss, var_shoot_timer, -100);
            break;
        case 30:
            seen.bossTimers.push_back(Num(boss, var_shoot_timer));
            return false;
        default:
            break;
        }
        return true;
    };
    const int status = run.Start(game, "offscreen");
    std::system(("rm -rf '" + dir + "'").c_str());

    EXPECT_EQ(status, 0);
    ASSERT_EQ(seen.failure, "");
    ASSERT_TRUE(run.errors.empty()) << run.errors.front();

    // Four enemies a wave, a boss alone on the tenth, on the mobs layer.
    ASSERT_EQ(seen.waves.size(), 2u);
    const struct {
        int count, enemies, bosses;
    } waves[] = {{1, 4, 0}, {10, 0, 1}};
    for (size_t i = 0; i < 2; ++i) {
        const Wave& w = seen.waves[i];
        EXPECT_EQ(w.count, waves[i].count);
        EXPECT_EQ(w.enemies, waves[i].enemies) << w.count;
        EXPECT_EQ(w.bosses, waves[i].bosses) << w.count;
        EXPECT_EQ(w.layers, std::vector<std::string>(size_t(waves[i].enemies + waves[i].bosses), "layMobs"));
        EXPECT_TRUE(w.placed) << w.count;
    }

    // 100 px a second at the player; within 64 px of another, pushed away
    // by up to 1000 px a second, less the farther apart. They step in the
    // order they were made: b's push is from where a has just gone. The
    // positions are single precision.
    const double dt = seen.dt;
    EXPECT_NEAR(dt, kDt, 1e-5);
    EXPECT_NEAR(seen.alone, 100 * dt, 1e-3);
    ASSERT_GT(seen.gap, 0);
    ASSERT_LT(seen.gap, 64);
    const double push = 1000 * (1 - seen.gap / 64);
    EXPECT_NEAR(seen.near, -(100 + push) * dt, 1e-3);
    const double pushAfter = 1000 * (1 - (seen.gap - seen.near) / 64);
    EXPECT_NEAR(seen.far, (pushAfter - 100) * dt, 1e-3);
    EXPECT_NEAR(seen.drift, 0, 1e-9);

    // The box 14 px short of the centre reaches in at 90, not at 100; the
    // player's own faction spares it.
    EXPECT_EQ(seen.reached, 70);
    EXPECT_EQ(seen.missed, 100);
    EXPECT_EQ(seen.playerHp, 100);

    // Their boxes 33 px apart close by 10 + 5/3 px a step: they touch in
    // the third step, and each ends on the enemy it reaches there; only the
    // player's hurts it.
    EXPECT_TRUE(seen.aliveAfterOneStep);
    EXPECT_EQ(seen.ownGoneAfter, 3);
    EXPECT_EQ(seen.enemyGoneAfter, 3);
    EXPECT_EQ(seen.ownTargetHp, 88);
    EXPECT_EQ(seen.enemyTargetHp, 100);

    // The nearer target first, whatever the order they were made in.
    EXPECT_EQ(seen.beams, (std::vector<std::pair<double, double>>{{60, 80}, {60, 80}}));

    // The fuse ends the grenade in one explosion of its own radius and
    // damage on the bullets layer; exploding again hurts no more.
    EXPECT_TRUE(seen.grenadeGone);
    ASSERT_EQ(seen.blasts, 1);
    EXPECT_EQ(seen.blastLayer, "layBullets");
    EXPECT_EQ(seen.blastRadius, 120);
    EXPECT_EQ(seen.grenadeHits, (std::vector<double>{55, 100, 55}));
    EXPECT_TRUE(seen.killedGone);
    EXPECT_EQ(seen.kills, 1);

    // Its gun pulses, the timer back at the half-second interval, while
    // the boxes are less than 1600 px apart, whatever the centres are.
    ASSERT_EQ(seen.bossTimers.size(), 2u);
    EXPECT_EQ(seen.bossTimers[0], 0.5);
    EXPECT_LT(seen.bossTimers[1], -100);
}

}  // namespace
