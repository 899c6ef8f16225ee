// The combat rules through the real frame loop and the runtime's own
// built-ins: the level's waves made by instance_create_layer on its mobs
// layer, enemies chasing the player and pushed apart through the grid the
// controller fills, an explosion listing what its radius reaches with
// collision_circle_list (boxes, not centres), projectiles ending in the
// collision step and hurting by faction, a beam halving its damage along
// collision_line_list's order by distance, a grenade's fuse ending in one
// explosion made by its step, and a boss's gun pulsing by distance_to_object;
// grenades sliding, spinning and resting, bosses strafing in their band,
// pickups highlighted, taken with E and used, and the reward of a wave
// cleared early, each checked frame by frame against its rule from the
// state the frame before left. Every step is 1/60 s; each test is a run of
// the entry routine in a process of its own.
#include "FrameRun.h"
#include "Game_Strings.h"
#include "objects/Objects.h"
#include "scripts/GameScripts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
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

constexpr double kPi = 3.14159265358979323846;

double LengthX(double length, double dir) { return length * std::cos(dir * kPi / 180); }
double LengthY(double length, double dir) { return -length * std::sin(dir * kPi / 180); }
double Direction(double x1, double y1, double x2, double y2)
{
    const double d = std::atan2(-(y2 - y1), x2 - x1) * 180 / kPi;
    return d < 0 ? d + 360 : d;
}
// Degrees between two angles, whole turns left out.
double AngleGap(double a, double b)
{
    double d = std::fmod(a - b, 360);
    d = d > 180 ? d - 360 : d < -180 ? d + 360 : d;
    return std::fabs(d);
}
bool Near(double a, double b, double within = 1e-3) { return std::fabs(a - b) <= within; }
CInstance* InstanceOf(const RValue& v)
{
    return Builtin("instance_exists", {v}).AsReal() != 0 ? InstanceMap_Find(int32_t(v.AsReal())) : nullptr;
}

// The first rule a frame broke, with what it wanted and what it got.
struct Broken {
    std::string first;
    void Check(bool ok, int frame, const std::string& what, double want, double got)
    {
        if (ok || !first.empty())
            return;
        std::ostringstream out;
        out.precision(9);
        out << "after frame " << frame << ": " << what << " wanted " << want << ", got " << got;
        first = out.str();
    }
};

// A grenade's state after a frame.
struct GrenadeState {
    double x = 0, y = 0, h = 0, v = 0, angle = 0, life = 0;
    bool stopped = false;
};
GrenadeState ReadGrenade(CInstance* g)
{
    return {Num(g, var_x),      Num(g, var_y),           Num(g, var_h_speed), Num(g, var_v_speed),
            Num(g, var_image_angle), Num(g, var_life_timer), Truth(Get(g, var_has_stopped))};
}
struct Grenade {
    CInstance* instance = nullptr;
    int32_t id = -1;
    double friction = 0, spin = 0;  // the damping rate and the degrees a pixel
    GrenadeState last;
    int restedAfter = -1, goneAfter = -1;  // steps taken
    bool slidingAtTheEnd = false, blastWhereItLay = false;
};

// A boss's state after a frame.
struct BossState {
    double x = 0, y = 0, side = 0, strafeTimer = 0, strafeInterval = 0, target = 0, distanceTimer = 0,
           distanceInterval = 0;
};
BossState ReadBoss(CInstance* b)
{
    return {Num(b, var_x),
            Num(b, var_y),
            Num(b, var_strafe_direction),
            Num(b, var_strafe_timer),
            Num(b, var_strafe_interval),
            Num(b, var_target_distance),
            Num(b, var_distance_timer),
            Num(b, var_distance_interval)};
}
enum Regime { kApproach, kBand, kRetreat };
struct Boss {
    CInstance* instance = nullptr;
    BossState last;
    int regimes[3] = {0, 0, 0};  // frames moved in each
    Regime first = kBand;
    int flippedAfter = -1, retargetedAfter = -1;  // the first step that did each
    double endGap = NAN;                          // distance less target after the last step
};

// A grenade's fuse and a boss's timers are set off the frame boundaries, so
// that the runtime's epsilon comparisons cannot go either way.
TEST(LevelCombat, GrenadesSlideSpinAndRestAndBossesStrafeInTheirBand)
{
    char pattern[] = "/tmp/qf_combat_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::string error;
    const std::string game = WriteLevelGame(dir, "Quillforge combat", &error);
    ASSERT_FALSE(game.empty()) << error;

    FrameLoop run;
    std::string failure;
    Broken broken;
    constexpr int kSteps = 125;
    // Far above the player and the bosses, so that their blasts reach
    // nothing: 1750 px/s and friction 5 rest before the fuse; about the
    // same speed at friction 2.5 slides on into it.
    const struct {
        double dx, dy, h, v, friction;
    } grenadeCases[] = {{-900, -1500, 1750, 0, 5}, {-900, -1300, 1500, -900, 2.5}};
    std::vector<Grenade> grenades;
    int blasts = -1;
    // Around the player: beyond the band, in it and inside it, target 200
    // and no changes; and one whose side flips after 0.505 s and whose
    // target moves after 0.255 s.
    const struct {
        double dx, dy, strafeInterval, distanceInterval;
    } bossCases[] = {{320, 0, 1e6, 1e6}, {0, -195, 1e6, 1e6}, {-120, 0, 1e6, 1e6}, {0, 240, 0.505, 0.255}};
    std::vector<Boss> bosses;
    double px = 0, py = 0;
    run.before = [&](int n) {
        const std::vector<CInstance*> levels = InstancesOf(oLevel1), players = InstancesOf(oPlayer);
        if (levels.empty() || players.empty()) {
            failure = "no level or player in frame " + std::to_string(n);
            return false;
        }
        CInstance* player = players[0];
        if (n == 0)
            return true;
        if (n == 1) {
            Set(levels[0], var_wave_pause, RValue::Bool(true));
            px = Num(player, var_x), py = Num(player, var_y);
            for (const auto& c : grenadeCases) {
                Grenade g;
                g.instance = Create(px + c.dx, py + c.dy, "layBullets", oBulletGrenade);
                if (!g.instance) {
                    failure = "no grenade made";
                    return false;
                }
                g.id = g.instance->i_id;
                g.friction = c.friction;
                g.spin = Num(g.instance, var_rotation_multiplier);
                SetNum(g.instance, var_friction, c.friction);
                SetNum(g.instance, var_h_speed, c.h);
                SetNum(g.instance, var_v_speed, c.v);
                SetNum(g.instance, var_life_timer, 0.25 * kDt);
                Set(g.instance, var_faction, RValue::Int64(1));
                g.last = ReadGrenade(g.instance);
                grenades.push_back(g);
            }
            for (const auto& c : bossCases) {
                Boss b;
                b.instance = Create(px + c.dx, py + c.dy, "layMobs", oEnemyBoss);
                if (!b.instance) {
                    failure = "no boss made";
                    return false;
                }
                SetNum(b.instance, var_strafe_interval, c.strafeInterval);
                SetNum(b.instance, var_distance_interval, c.distanceInterval);
                b.last = ReadBoss(b.instance);
                bosses.push_back(b);
            }
            return true;
        }
        // The frame just run took n - 1 steps of each since it was made.
        const int steps = n - 1;
        const double dt = GlobalRead(var_dt_steady).AsReal();
        broken.Check(Near(Num(player, var_x), px, 0) && Near(Num(player, var_y), py, 0), steps, "the player still",
                     px, Num(player, var_x));
        for (Grenade& g : grenades) {
            if (g.goneAfter >= 0)
                continue;
            const GrenadeState& was = g.last;
            const double life = was.life + dt;
            if (life >= 2) {  // the fuse: an explosion where it lay, and gone
                broken.Check(!Alive(g.instance, g.id), steps, "the grenade gone at its fuse", 0, 1);
                g.goneAfter = steps;
                g.slidingAtTheEnd = !was.stopped;
                for (CInstance* e : InstancesOf(oExplosion))
                    g.blastWhereItLay = g.blastWhereItLay || (Near(Num(e, var_x), was.x) && Near(Num(e, var_y), was.y) &&
                                                              Num(e, var_radius) == 80);
                continue;
            }
            if (!Alive(g.instance, g.id)) {
                broken.Check(false, steps, "the grenade alive before its fuse", 1, 0);
                g.goneAfter = steps;
                continue;
            }
            GrenadeState want = was;
            want.life = life;
            if (!was.stopped) {
                const double f = std::exp(-g.friction * dt);
                want.h = was.h * f, want.v = was.v * f;
                double s = std::sqrt(want.h * want.h + want.v * want.v);
                if (s < 10) {
                    want.stopped = true;
                    want.h = want.v = s = 0;
                }
                want.x = was.x + want.h * dt, want.y = was.y + want.v * dt;
                want.angle = was.angle + s * dt * g.spin;
            }
            const GrenadeState got = ReadGrenade(g.instance);
            broken.Check(got.stopped == want.stopped, steps, "the grenade at rest", want.stopped, got.stopped);
            broken.Check(Near(got.h, want.h, 1e-6) && Near(got.v, want.v, 1e-6), steps, "the grenade's speed", want.h,
                         got.h);
            broken.Check(Near(got.x, want.x), steps, "the grenade's x", want.x, got.x);
            broken.Check(Near(got.y, want.y), steps, "the grenade's y", want.y, got.y);
            broken.Check(AngleGap(got.angle, want.angle) <= 1e-3, steps, "the grenade's spin", want.angle, got.angle);
            if (got.stopped && !was.stopped)
                g.restedAfter = steps;
            g.last = got;
        }
        if (steps == 121)
            blasts = int(InstancesOf(oExplosion).size());
        for (Boss& b : bosses) {
            const BossState& was = b.last;
            const BossState got = ReadBoss(b.instance);
            // The side flips and the target moves when their timers reach
            // their intervals; a value too near either way is left alone.
            const double strafeTimer = was.strafeTimer + dt, distanceTimer = was.distanceTimer + dt;
            if (std::fabs(strafeTimer - was.strafeInterval) > 1e-4) {
                const bool flip = strafeTimer >= was.strafeInterval;
                broken.Check(got.side == (flip ? -was.side : was.side), steps, "the strafing side", flip ? -was.side : was.side,
                             got.side);
                broken.Check(Near(got.strafeTimer, flip ? 0 : strafeTimer, 1e-9), steps, "the strafe timer",
                             flip ? 0 : strafeTimer, got.strafeTimer);
                broken.Check(flip ? got.strafeInterval >= 2 && got.strafeInterval < 8 : got.strafeInterval == was.strafeInterval,
                             steps, "the strafe interval", was.strafeInterval, got.strafeInterval);
                if (flip && b.flippedAfter < 0)
                    b.flippedAfter = steps;
            }
            if (std::fabs(distanceTimer - was.distanceInterval) > 1e-4) {
                const bool move = distanceTimer >= was.distanceInterval;
                broken.Check(move ? got.target >= 200 && got.target < 400 : got.target == was.target, steps,
                             "the target distance", was.target, got.target);
                broken.Check(Near(got.distanceTimer, move ? 0 : distanceTimer, 1e-9), steps, "the distance timer",
                             move ? 0 : distanceTimer, got.distanceTimer);
                broken.Check(move ? got.distanceInterval >= 1 && got.distanceInterval < 6
                                  : got.distanceInterval == was.distanceInterval,
                             steps, "the distance interval", was.distanceInterval, got.distanceInterval);
                if (move && b.retargetedAfter < 0)
                    b.retargetedAfter = steps;
            }
            // 350 px/s to the side; 300 towards the player beyond the band
            // of 20 px round the target, away inside it.
            const double to = Direction(was.x, was.y, px, py);
            const double diff = std::hypot(px - was.x, py - was.y) - got.target;
            const double side = to + 90 * got.side;
            if (std::fabs(std::fabs(diff) - 20) > 1e-4) {
                const Regime regime = std::fabs(diff) <= 20 ? kBand : diff > 0 ? kApproach : kRetreat;
                const double speed = regime == kBand ? 0 : 300, angle = regime == kRetreat ? to + 180 : to;
                const double wantX = was.x + (LengthX(350, side) + LengthX(speed, regime == kBand ? 0 : angle)) * dt;
                const double wantY = was.y + (LengthY(350, side) + LengthY(speed, regime == kBand ? 0 : angle)) * dt;
                broken.Check(Near(got.x, wantX), steps, "the boss's x", wantX, got.x);
                broken.Check(Near(got.y, wantY), steps, "the boss's y", wantY, got.y);
                if (steps == 1)
                    b.first = regime;
                ++b.regimes[regime];
            }
            const double facing = Num(b.instance, var_image_angle);
            broken.Check(AngleGap(facing, Direction(got.x, got.y, px, py)) <= 1e-3, steps, "the boss facing the player",
                         Direction(got.x, got.y, px, py), facing);
            b.endGap = std::hypot(px - got.x, py - got.y) - got.target;
            b.last = got;
        }
        return steps < kSteps;
    };
    const int status = run.Start(game, "offscreen");
    std::system(("rm -rf '" + dir + "'").c_str());

    EXPECT_EQ(status, 0);
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_EQ(broken.first, "");

    // Each spins by 2 degrees a pixel, one way or the other. At friction 5
    // it rests after ln 175 / 5 s; at 2.5 it is still sliding at the 2 s
    // fuse, which ends both where they are in one explosion each.
    ASSERT_EQ(grenades.size(), 2u);
    for (const Grenade& g : grenades) {
        EXPECT_EQ(std::fabs(g.spin), 2);
        EXPECT_EQ(g.goneAfter, 120) << g.friction;
        EXPECT_TRUE(g.blastWhereItLay) << g.friction;
    }
    EXPECT_NEAR(grenades[0].restedAfter * kDt, std::log(175.0) / 5, 2 * kDt);
    EXPECT_FALSE(grenades[0].slidingAtTheEnd);
    EXPECT_EQ(grenades[1].restedAfter, -1);
    EXPECT_TRUE(grenades[1].slidingAtTheEnd);
    EXPECT_EQ(blasts, 2);

    // The first three start beyond, in and inside the band and end in it;
    // the fourth flips in its 31st step and retargets in its 16th.
    ASSERT_EQ(bosses.size(), 4u);
    const Regime firsts[] = {kApproach, kBand, kRetreat};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bosses[i].first, firsts[i]) << i;
        EXPECT_LE(std::fabs(bosses[i].endGap), 20 + 300 * kDt) << i;
        EXPECT_GT(bosses[i].regimes[kBand], 0) << i;
    }
    EXPECT_EQ(bosses[3].flippedAfter, 31);
    EXPECT_EQ(bosses[3].retargetedAfter, 16);
    EXPECT_EQ(bosses[0].flippedAfter, -1);
}

// A floating pickup's state after a frame; a gun pickup also slides.
struct PickupState {
    double x = 0, y = 0, h = 0, v = 0, angle = 0, bob = 0, offset = 0;
};
PickupState ReadPickup(CInstance* p)
{
    const bool slides = p->i_objectindex == oGunPickup;
    return {Num(p, var_x),
            Num(p, var_y),
            slides ? Num(p, var_h_speed) : 0,
            slides ? Num(p, var_v_speed) : 0,
            Num(p, var_image_angle),
            Num(p, var_bob_timer),
            Num(p, var_image_y_offset)};
}
struct Floating {
    CInstance* instance = nullptr;
    int32_t id = -1;
    PickupState last;
    bool capped = false;  // a step began above 1200 px/s
};
RValue Weapon(const NameSlot& name) { return VariableOf(GlobalRead(var_weapons), name, nullptr, nullptr); }
RValue Child(const RValue& element, int i)
{
    return Builtin("array_get", {MemberGet(element.obj, var_content), R(i)});
}
// The controller's weapon-UI refreshes, counted on their way to it.
int& Refreshes()
{
    static int count = 0;
    return count;
}
RValue& CountRefresh(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ++Refreshes();
    return control::updateWeaponUI(self, other, result, argc, args);
}
bool HoldsModifier(CInstance* gun, const RValue& modifier)
{
    const RValue slots = Get(gun, var_modifiers);
    const int n = int(Builtin("array_length", {slots}).AsReal());
    for (int i = 0; i < n; ++i) {
        const RValue slot = Builtin("array_get", {slots, R(i)});
        if (slot.Kind() == VALUE_OBJECT && slot.obj == modifier.obj)
            return true;
    }
    return false;
}

TEST(LevelCombat, PickupsAreHighlightedTakenAndUsedAndAnEarlyClearOpensTheReward)
{
    char pattern[] = "/tmp/qf_combat_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::string error;
    const std::string game = WriteLevelGame(dir, "Quillforge combat", &error);
    ASSERT_FALSE(game.empty()) << error;

    FrameLoop run;
    std::string failure;
    Broken broken;
    auto fail = [&failure](const std::string& why) {
        if (failure.empty())
            failure = why;
        return false;
    };
    double px = 0, py = 0;
    bool rewardAtStart = false;
    // Modifier pickups: one 60 px right of the player, nearer than the
    // cannon the level lays 100 px above it; one exactly 128 px left and
    // one 128.5 px below.
    CInstance *modifier = nullptr, *atRange = nullptr, *pastRange = nullptr, *cannon = nullptr, *pistol = nullptr;
    RValue power;
    int32_t modifierId = -1, cannonId = -1, pistolId = -1;
    std::vector<Floating> floating;
    struct Highlights {
        bool modifier = false, atRange = false, pastRange = true, cannon = false;
    } highlights;
    // What each E did: the first with no gun, the cannon, the modifier, the
    // pistol over the cannon, a modifier the gun has no slot for; and the
    // weapon-UI refreshes of each.
    std::vector<int> refreshes;
    CInstance* refused = nullptr;
    int32_t refusedId = -1;
    bool refusedStays = false;
    bool modifierStaysWithoutAGun = false, noGunYet = false;
    bool cannonTaken = false, cannonGunWhereItLay = false, cannonGunIsTheCannon = false, cannonGunIsThePlayers = false;
    bool modifierTaken = false, modifierInTheGun = false;
    bool pistolTaken = false, heldGunGone = false, pistolGunWhereItLay = false, pistolIsThePistol = false,
         thrownIsTheCannon = false;
    CInstance* cannonGun = nullptr;
    int32_t cannonGunId = -1;
    // The reward of wave 3 cleared with 20 s left, then its click.
    RValue screen, offered;
    double offeredRarity = NAN;
    bool openedAtFive = false, heldWhileOpen = true, oneScreen = true;
    bool closedByTheClick = false, pickupAboveThePlayer = false, countdownRuns = false;
    struct Row {
        double wave, timer, rarity;  // rarity 0: none opens
    };
    const Row rows[] = {{1, 30, 1}, {2, 30, 1}, {4, 20, 2}, {8, 30, 4}, {9, 30, 5}, {13, 30, 5}, {4, 5.01, 0}};
    std::vector<double> rarities;
    constexpr int kReward = 60, kRows = kReward + 30;
    run.before = [&](int n) {
        const std::vector<CInstance*> levels = InstancesOf(oLevel1), players = InstancesOf(oPlayer);
        if (levels.empty() || players.empty())
            return fail("no level or player in frame " + std::to_string(n));
        CInstance* level = levels[0];
        CInstance* player = players[0];
        if (n == 0)
            return true;
        const double dt = GlobalRead(var_dt_steady).AsReal();
        // Every pickup floats; the gun pickups also slow, are capped and
        // spin 5 degrees a pixel by the speed before the cap.
        for (Floating& f : floating) {
            if (!Alive(f.instance, f.id))
                continue;
            const PickupState& was = f.last;
            const PickupState got = ReadPickup(f.instance);
            PickupState want = was;
            const bool slides = f.instance->i_objectindex == oGunPickup;
            want.bob = was.bob + dt * (slides ? 2 : 4);
            want.offset = std::sin(want.bob) * 4;
            if (slides) {
                const double k = std::exp(-4 * dt);
                want.h = was.h * k, want.v = was.v * k;
                const double s = std::hypot(want.h, want.v);
                if (s > 1200) {
                    want.h = want.h / s * 1200, want.v = want.v / s * 1200;
                    f.capped = true;
                }
                want.x = was.x + want.h * dt, want.y = was.y + want.v * dt;
                want.angle = was.angle + Num(f.instance, var_rotation_speed) * s * dt;
            }
            broken.Check(Near(got.bob, want.bob, 1e-9), n, "a pickup's bob phase", want.bob, got.bob);
            broken.Check(Near(got.offset, want.offset, 1e-6), n, "a pickup's float", want.offset, got.offset);
            broken.Check(Near(got.h, want.h, 1e-4) && Near(got.v, want.v, 1e-4), n, "a pickup's speed", want.h, got.h);
            broken.Check(Near(got.x, want.x) && Near(got.y, want.y), n, "a pickup's x", want.x, got.x);
            broken.Check(AngleGap(got.angle, want.angle) <= 1e-3, n, "a pickup's spin", want.angle, got.angle);
            f.last = got;
        }
        auto follow = [&floating](CInstance* p) {
            floating.push_back({p, p->i_id, ReadPickup(p)});
        };
        auto gunOf = [player] { return InstanceOf(Get(player, var_gun)); };
        switch (n) {
        case 1: case 2: case 3:
            // No enemy and 5 s on the timer: no reward before the first wave.
            rewardAtStart = rewardAtStart || Get(level, var_reward_screen).Kind() == VALUE_OBJECT;
            if (n < 3)
                break;
            Set(level, var_wave_pause, RValue::Bool(true));
            if (InstancesOf(oControl).empty())
                return fail("no controller");
            Set(InstancesOf(oControl)[0], var_updateWeaponUI,
                MethodValue(CountRefresh, reinterpret_cast<ZRObjectBase*>(InstancesOf(oControl)[0])));
            px = Num(player, var_x), py = Num(player, var_y);
            power = VariableOf(GlobalRead(var_modifiers), var_power, nullptr, nullptr);
            modifier = Create(px + 60, py, "layPickups", oModifierPickup);
            atRange = Create(px - 128, py, "layPickups", oModifierPickup);
            pastRange = Create(px, py + 128.5, "layPickups", oModifierPickup);
            if (!modifier || !atRange || !pastRange)
                return fail("no modifier pickup made");
            for (CInstance* p : {modifier, atRange, pastRange}) {
                Set(p, var_modifier, power);
                follow(p);
            }
            modifierId = modifier->i_id;
            if (InstancesOf(oGunPickup).size() != 1)
                return fail("not one cannon on the floor");
            cannon = InstancesOf(oGunPickup)[0];
            cannonId = cannon->i_id;
            follow(cannon);
            {  // far off, thrown at 3000 px/s
                CInstance* fast = Create(px - 400, py + 300, "layPickups", oGunPickup);
                if (!fast)
                    return fail("no gun pickup made");
                Set(fast, var_weapon_stats, Weapon(var_rusty_pistol));
                SetNum(fast, var_h_speed, 2400);
                SetNum(fast, var_v_speed, -1800);
                follow(fast);
            }
            break;
        // A key is seen in the frame after the one it is typed before: each
        // E is typed, let go the next frame, and its outcome read the frame
        // after that.
        case 5: case 7: case 9: case 11: case 13:
            FrameLoop::Key(kKeyE, false);
            break;
        case 4:
            highlights = {Truth(Get(modifier, var_is_highlighted)), Truth(Get(atRange, var_is_highlighted)),
                          Truth(Get(pastRange, var_is_highlighted)), Truth(Get(cannon, var_is_highlighted))};
            FrameLoop::Key(kKeyE, true);
            break;
        case 6:  // the modifier was nearest, but there is no gun to take it
            modifierStaysWithoutAGun = Alive(modifier, modifierId) && Alive(cannon, cannonId);
            noGunYet = gunOf() == nullptr;
            refreshes.push_back(Refreshes());
            SetNum(modifier, var_x, px + 1000);
            floating[0].last.x = px + 1000;
            FrameLoop::Key(kKeyE, true);
            break;
        case 8:  // the cannon: a gun where it lay, of its weapon, the player's
            cannonTaken = !Alive(cannon, cannonId);
            refreshes.push_back(Refreshes());
            cannonGun = gunOf();
            if (cannonGun) {
                cannonGunId = cannonGun->i_id;
                cannonGunWhereItLay = Num(cannonGun, var_x) == px && Num(cannonGun, var_y) == py - 100;
                cannonGunIsTheCannon = Num(cannonGun, var_base_damage) == Num(Weapon(var_omega_cannon), var_base_damage);
                const RValue faction = Get(cannonGun, var_faction);
                cannonGunIsThePlayers = faction.Kind() == VALUE_INT64 && faction.AsReal() == 1 &&
                                        Truth(Get(cannonGun, var_friendly_fire)) &&
                                        Num(cannonGun, var_owner) == Num(player, var_id);
            }
            SetNum(modifier, var_x, px + 60);
            floating[0].last.x = px + 60;
            FrameLoop::Key(kKeyE, true);
            break;
        case 10:  // the modifier into the gun
            modifierTaken = !Alive(modifier, modifierId);
            refreshes.push_back(Refreshes());
            modifierInTheGun = cannonGun && HoldsModifier(cannonGun, power);
            CallScript(createGunPickup, level, nullptr, {R(px + 40), R(py), Weapon(var_rusty_pistol)});
            for (CInstance* p : InstancesOf(oGunPickup))
                if (Num(p, var_x) == px + 40 && Num(p, var_y) == py)
                    pistol = p;
            if (!pistol)
                return fail("no pistol pickup made");
            pistolId = pistol->i_id;
            follow(pistol);
            FrameLoop::Key(kKeyE, true);
            break;
        case 12: {  // the pistol: the cannon thrown, the pistol in the hand
            pistolTaken = !Alive(pistol, pistolId);
            refreshes.push_back(Refreshes());
            heldGunGone = !Alive(cannonGun, cannonGunId);
            if (CInstance* gun = gunOf()) {
                pistolGunWhereItLay = Num(gun, var_x) == px + 40 && Num(gun, var_y) == py;
                pistolIsThePistol = Num(gun, var_base_damage) == Num(Weapon(var_rusty_pistol), var_base_damage) &&
                                    Get(gun, var_faction).AsReal() == 1 && Truth(Get(gun, var_friendly_fire));
            }
            // By id too: the thrown pickup may take the block of one gone.
            for (CInstance* p : InstancesOf(oGunPickup)) {
                const bool known = std::any_of(floating.begin(), floating.end(), [p](const Floating& f) {
                    return f.instance == p && f.id == p->i_id;
                });
                if (known)
                    continue;
                thrownIsTheCannon = Num(Get(p, var_weapon_stats), var_base_damage) ==
                                        Num(Weapon(var_omega_cannon), var_base_damage) &&
                                    std::hypot(Num(p, var_h_speed), Num(p, var_v_speed)) > 100;
                follow(p);
            }
            // A gun without a free slot: nearer than the thrown cannon.
            if (CInstance* gun = gunOf())
                Set(gun, var_modifiers, Builtin("array_create", {R(0)}));
            refused = Create(px - 40, py, "layPickups", oModifierPickup);
            if (!refused)
                return fail("no modifier pickup made");
            Set(refused, var_modifier, power);
            refusedId = refused->i_id;
            follow(refused);
            FrameLoop::Key(kKeyE, true);
            break;
        }
        case 14:
            refusedStays = Alive(refused, refusedId);
            refreshes.push_back(Refreshes());
            break;
        case 40:
            Set(level, var_wave_pause, RValue::Bool(false));
            SetNum(level, var_wave_count, 3);
            SetNum(level, var_wave_timer, 20);
            break;
        case 41:
            screen = Get(level, var_reward_screen);
            if (screen.Kind() != VALUE_OBJECT)
                return fail("no reward for wave 3 cleared with 20 s left");
            openedAtFive = Num(level, var_wave_timer) == 5 && Truth(Get(level, var_wave_pause));
            {
                const RValue key = str::oLevel1_gun;
                offered = CallMember(Child(screen, 0), var_getData, nullptr, {&key});
                offeredRarity = Num(offered, var_rarity);
            }
            break;
        case 50: {  // the weapon card's middle
            const RValue card = Child(screen, 0);
            auto at = [&card](const NameSlot& slot) { return MemberGet(card.obj, slot).AsReal(); };
            run.Pointer(int(at(var_x) + at(var_width) / 2), int(at(var_y) + at(var_height) / 2));
            break;
        }
        case 52:
            run.Button(true);
            break;
        case 54:
            run.Button(false);
            break;
        case kReward: {  // a gun pickup of the offered weapon 100 px above the player
            closedByTheClick = Truth(MemberGet(screen.obj, var_is_destroyed)) && !Truth(Get(level, var_wave_pause));
            for (CInstance* p : InstancesOf(oGunPickup)) {
                const RValue stats = Get(p, var_weapon_stats);
                pickupAboveThePlayer = pickupAboveThePlayer ||
                                       (stats.Kind() == VALUE_OBJECT && stats.obj == offered.obj &&
                                        Num(p, var_x) == Num(player, var_x) && Num(p, var_y) == Num(player, var_y) - 100);
            }
            const double timer = Num(level, var_wave_timer);
            countdownRuns = timer < 5 && timer > 4.8;
            break;
        }
        default:
            if (n > 41 && n < 52) {  // open: held at 5, and no second one
                heldWhileOpen = heldWhileOpen && Num(level, var_wave_timer) == 5;
                oneScreen = oneScreen && Get(level, var_reward_screen).obj == screen.obj;
            }
            if (n > kRows && n <= kRows + 2 * int(std::size(rows))) {
                // Two frames a row: the wave and the time left set, then what opened.
                const int i = n - kRows - 1;
                const Row& row = rows[i / 2];
                if (i % 2 == 0) {
                    for (CInstance* p : InstancesOf(oPickup))
                        Builtin("instance_destroy", {Get(p, var_id)});
                    SetNum(level, var_wave_count, row.wave);
                    SetNum(level, var_wave_timer, row.timer);
                    screen = Get(level, var_reward_screen);
                } else {
                    const RValue now = Get(level, var_reward_screen);
                    if (now.obj == screen.obj) {
                        rarities.push_back(0);
                    } else {
                        const RValue key = str::oLevel1_gun;
                        rarities.push_back(Num(CallMember(Child(now, 0), var_getData, nullptr, {&key}), var_rarity));
                        CallMethod(level, var_closeRewardScreen);
                    }
                }
            }
            if (n > kRows + 2 * int(std::size(rows)))
                return false;
            break;
        }
        return true;
    };
    const int status = run.Start(game, "offscreen");
    std::system(("rm -rf '" + dir + "'").c_str());

    EXPECT_EQ(status, 0);
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_EQ(broken.first, "");

    EXPECT_FALSE(rewardAtStart);
    // Highlighted within 128 px, the limit included.
    EXPECT_TRUE(highlights.modifier);
    EXPECT_TRUE(highlights.atRange);
    EXPECT_FALSE(highlights.pastRange);
    EXPECT_TRUE(highlights.cannon);
    // E takes the nearest: a modifier needs a gun; a gun pickup gives one.
    EXPECT_TRUE(modifierStaysWithoutAGun);
    EXPECT_TRUE(noGunYet);
    EXPECT_TRUE(cannonTaken);
    EXPECT_TRUE(cannonGunWhereItLay);
    EXPECT_TRUE(cannonGunIsTheCannon);
    EXPECT_TRUE(cannonGunIsThePlayers);
    EXPECT_TRUE(modifierTaken);
    EXPECT_TRUE(modifierInTheGun);
    EXPECT_TRUE(pistolTaken);
    EXPECT_TRUE(heldGunGone);
    EXPECT_TRUE(pistolGunWhereItLay);
    EXPECT_TRUE(pistolIsThePistol);
    EXPECT_TRUE(thrownIsTheCannon);
    EXPECT_TRUE(refusedStays);
    // None without a gun; the pistol's take refreshes twice (the drop too);
    // the refusal too.
    EXPECT_EQ(refreshes, (std::vector<int>{0, 1, 2, 4, 5}));
    // The fast one was capped; the thrown cannon slid.
    ASSERT_EQ(floating.size(), 8u);
    EXPECT_TRUE(floating[4].capped);
    EXPECT_FALSE(floating[6].capped);

    // The reward of wave 3 has rarity 2, holds the timer at 5 while open,
    // and its weapon card drops the weapon 100 px above the player.
    EXPECT_TRUE(openedAtFive);
    EXPECT_EQ(offeredRarity, 2);
    EXPECT_TRUE(heldWhileOpen);
    EXPECT_TRUE(oneScreen);
    EXPECT_TRUE(closedByTheClick);
    EXPECT_TRUE(pickupAboveThePlayer);
    EXPECT_TRUE(countdownRuns);
    // The rarity is half the wave rounded up, at most 5; 5 s or less left
    // opens none.
    std::vector<double> want;
    for (const Row& r : rows)
        want.push_back(r.rarity);
    EXPECT_EQ(rarities, want);
}

}  // namespace
