// Shots through the real frame loop on the offscreen GL window: bullets the
// gun makes in its Step take their first step in the next frame, the
// muzzle flash drawn in the Step never reaches the frame (the room's clear
// comes after it), and a beam is drawn in the frames before its lifetime
// ends in a step: one frame at 1/60 s, two at 1/200 s, hitting once.
#include "FrameRun.h"

#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

namespace {

using namespace framerun;

// A drawing built-in recorded, then drawn by its own routine.
struct Recorded {
    int frame;
    std::string name;
    double a, colour, alpha;  // a: the width of a line, the argument of draw_set_alpha
};
std::vector<Recorded> s_recorded;
int s_frame = -1;
BuiltinRoutine s_line = nullptr, s_circle = nullptr, s_alpha = nullptr;

double DrawColour() { return Builtin("draw_get_colour").AsReal(); }
// The alpha as last set: draw_get_alpha answers it in 1/255 steps.
double s_alphaSet = 1;

BuiltinRoutine Wrap(const char* name, BuiltinRoutine routine)
{
    int32_t index = -1;
    const char* found = nullptr;
    BuiltinRoutine old = nullptr;
    int32_t argc = 0;
    if (Function_Find(name, &index))
        Function_GetInfo(index, &found, &old, &argc);
    Function_Replace(name, routine);
    return old;
}

void InstallRecorders()
{
    s_line = Wrap("draw_line_width", [](RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
        s_recorded.push_back({s_frame, "line", argc > 4 ? args[4].AsReal() : 1, DrawColour(), s_alphaSet});
        s_line(result, self, other, argc, args);
    });
    s_circle = Wrap("draw_circle", [](RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
        s_recorded.push_back({s_frame, "circle", argc > 2 ? args[2].AsReal() : 0, DrawColour(), s_alphaSet});
        s_circle(result, self, other, argc, args);
    });
    s_alpha = Wrap("draw_set_alpha", [](RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
        s_alphaSet = argc > 0 ? args[0].AsReal() : 0;
        s_recorded.push_back({s_frame, "alpha", s_alphaSet, DrawColour(), s_alphaSet});
        s_alpha(result, self, other, argc, args);
    });
}

// The finished frame's pixels: how many are the flash's yellow, how many
// the floor's colour.
struct FramePixels {
    int yellow = -1, floor = -1;
};
FramePixels ReadFrame()
{
    FramePixels out;
    int32_t format = 0;
    auto* rows = static_cast<uint8_t*>(GR_ReadBackbufferPixels(0, 0, kWidth, kHeight, &format));
    if (!rows)
        return out;
    out.yellow = out.floor = 0;
    auto near = [](int a, int b) { return std::abs(a - b) <= 4; };
    for (int i = 0; i < kWidth * kHeight; ++i) {
        const uint8_t* p = rows + size_t(i) * 4;
        out.yellow += near(p[0], 255) && near(p[1], 255) && near(p[2], 0);
        out.floor += near(p[0], kFloor >> 16) && near(p[1], (kFloor >> 8) & 0xff) && near(p[2], kFloor & 0xff);
    }
    MEM_FREE(rows);
    return out;
}

RValue Weapon(const NameSlot& key) { return VariableOf(GlobalRead(var_weapons), key, nullptr, nullptr); }

// What the run saw, for the checks after it.
struct Seen {
    std::string failure;
    bool gunTaken = false;
    // The projectile: how many after the firing frame, where it stood
    // against where it was made, and the next frame's move.
    int projectiles = -1;
    double standX = NAN, standY = NAN, moveX = NAN, moveY = NAN, expectX = NAN, expectY = NAN;
    FramePixels shotFrame;
    int flashes = -1;
    // The beam at each step length: the frame it was made in, the first
    // frame with none left, the target's health before and after, its damage.
    struct Beam {
        int micros, firedIn = -1;
        int aliveAfterFiring = -1;
        double hpBefore = NAN, hpAfter = NAN, damage = NAN;
        bool hpUntouched = false;
        int destroyedBy = -1;  // the first frame after which no beam is left
    };
    std::vector<Beam> beams;
};

TEST(LevelFrame, BulletsStepFromTheNextFrameTheFlashIsClearedAndABeamIsDrawnUntilItsLifetime)
{
    char pattern[] = "/tmp/qf_frame_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::string error;
    const std::string game = WriteLevelGame(dir, "Quillforge frame", &error);
    ASSERT_FALSE(game.empty()) << error;

    FrameLoop run;
    Seen seen;
    seen.beams = {{16667}, {5000}};
    CInstance* target = nullptr;
    // Each phase aims at the mouse 200 px from the player, waits for the
    // gun to turn there and holds the button until the bullet is there:
    // the frame before is the one in which the gun fired.
    constexpr int kShot = 6, kPhase = 40;
    int phase = 0, phaseStart = kShot, firedIn = -1;
    bool pressed = false;
    double lastAim = NAN;
    auto fail = [&seen](const std::string& why) {
        if (seen.failure.empty())
            seen.failure = why;
        return false;
    };
    run.before = [&](int n) {
        s_frame = n;
        if (n == 0)
            InstallRecorders();
        const std::vector<CInstance*> players = InstancesOf(oPlayer);
        if (players.empty())
            return fail("no player in frame " + std::to_string(n));
        CInstance* player = players[0];
        const double px = Num(player, var_x), py = Num(player, var_y);
        double ox = 0, oy = 0;
        ViewOrigin(&ox, &oy);
        // The cannon the level lays above the start.
        if (n == 2)
            FrameLoop::Key(kKeyE, true);
        if (n == 3)
            FrameLoop::Key(kKeyE, false);
        if (n < kShot)
            return true;
        CInstance* gun = InstanceMap_Find(int32_t(Get(player, var_gun).AsReal()));
        if (!gun)
            return fail("no gun in frame " + std::to_string(n));
        seen.gunTaken = true;
        const double aimX = phase == 0 ? px + 200 : px - 200;
        if (n == phaseStart) {
            run.Pointer(int(std::lround(aimX - ox)), int(std::lround(py - oy)));
            if (phase == 0) {
                CallMethod(gun, var_setStats, {Weapon(var_rusty_pistol)});
            } else if (phase == 1) {
                CallMethod(gun, var_setStats, {Weapon(var_rail_gun)});
                // On the beam's line: under the mouse.
                target = Create(aimX, py, "layMobs", oEnemy);
                if (!target)
                    return fail("no enemy made");
            }
            pressed = false;
            firedIn = -1;
        }
        const int since = n - phaseStart;
        const double aim = Num(gun, var_image_angle);
        if (!pressed && since >= 2 && std::fabs(aim - lastAim) < 0.05) {
            if (phase >= 1) {
                Seen::Beam& beam = seen.beams[size_t(phase - 1)];
                run.stepMicros = beam.micros;
                // Back under the mouse and at rest, wherever the last hit put it.
                Set(target, var_x, RValue::Real(aimX));
                Set(target, var_y, RValue::Real(py));
                Set(target, var_knockback_x, RValue::Real(0));
                Set(target, var_knockback_y, RValue::Real(0));
                beam.hpBefore = Num(target, var_hp);
            }
            Set(gun, var_fire_timer, RValue::Real(0));
            run.Button(true);
            pressed = true;
        }
        lastAim = aim;
        if (since > kPhase - 3 && firedIn < 0)
            return fail("no shot in phase " + std::to_string(phase));

        // A pistol shot to the right.
        if (phase == 0) {
            const std::vector<CInstance*> shots = InstancesOf(oBulletProjectile);
            if (firedIn < 0 && !shots.empty()) {
                firedIn = n - 1;
                run.Button(false);
                seen.shotFrame = ReadFrame();
                seen.flashes = 0;
                for (const Recorded& r : s_recorded)
                    seen.flashes += r.frame == firedIn && r.name == "circle" && r.colour == 65535;
                seen.projectiles = int(shots.size());
                CInstance* s = shots[0];
                seen.standX = Num(s, var_x) - Num(s, var_xstart);
                seen.standY = Num(s, var_y) - Num(s, var_ystart);
            } else if (firedIn >= 0 && n == firedIn + 2 && shots.size() == 1) {
                CInstance* s = shots[0];
                seen.moveX = Num(s, var_x) - Num(s, var_xstart);
                seen.moveY = Num(s, var_y) - Num(s, var_ystart);
                const double dt = GlobalRead(var_dt_steady).AsReal();
                seen.expectX = Num(s, var_h_speed) * dt;
                seen.expectY = Num(s, var_v_speed) * dt;
            }
        }

        // The rail gun's beam to the left, through the enemy, at each step length.
        if (phase >= 1) {
            Seen::Beam& beam = seen.beams[size_t(phase - 1)];
            const std::vector<CInstance*> beams = InstancesOf(oBulletBeam);
            if (firedIn < 0 && !beams.empty()) {
                firedIn = beam.firedIn = n - 1;
                run.Button(false);
                beam.aliveAfterFiring = int(beams.size());
                beam.damage = Num(beams[0], var_damage);
                // Not hit before its first step.
                beam.hpUntouched = Num(target, var_hp) == beam.hpBefore;
            } else if (firedIn >= 0 && beam.destroyedBy < 0 && beams.empty()) {
                beam.destroyedBy = n - 1;
            }
            if (since == kPhase - 1)
                beam.hpAfter = Num(target, var_hp);
        }
        if (since == kPhase - 1) {
            ++phase;
            phaseStart = n + 1;
        }
        return phase <= int(seen.beams.size());
    };
    const int status = run.Start(game, "offscreen");
    std::system(("rm -rf '" + dir + "'").c_str());

    EXPECT_EQ(status, 0);
    ASSERT_EQ(seen.failure, "");
    ASSERT_TRUE(run.errors.empty()) << run.errors.front();
    ASSERT_TRUE(seen.gunTaken);

    // Made in the gun's Step, the projectile stood at its start through
    // that frame's remaining passes and moved in the next frame's step.
    ASSERT_EQ(seen.projectiles, 1);
    EXPECT_EQ(seen.standX, 0);
    EXPECT_EQ(seen.standY, 0);
    EXPECT_NEAR(seen.moveX, seen.expectX, 1e-3);
    EXPECT_NEAR(seen.moveY, seen.expectY, 1e-3);
    EXPECT_GT(std::hypot(seen.moveX, seen.moveY), 30);
    // The flash was drawn in that frame's Step, yet the frame shows the
    // floor and not one yellow pixel.
    EXPECT_GE(seen.flashes, 1);
    EXPECT_GT(seen.shotFrame.floor, kWidth * kHeight / 2);
    EXPECT_EQ(seen.shotFrame.yellow, 0);

    // Each beam: drawn as a red core of width 4 and a halo of 8 at alpha
    // 0.3, the alpha back to 1 after, in the frames up to its destroying
    // step (its lifetime 0.01 s: one step at 1/60, two at 1/200); it hits
    // once, in its first step.
    for (const Seen::Beam& beam : seen.beams) {
        SCOPED_TRACE(beam.micros);
        ASSERT_GE(beam.firedIn, 0);
        EXPECT_EQ(beam.aliveAfterFiring, 1);
        const int lastDrawn = beam.micros == 16667 ? beam.firedIn : beam.firedIn + 1;
        EXPECT_EQ(beam.destroyedBy, lastDrawn + 1);
        std::map<int, std::vector<std::string>> drawn;
        for (size_t i = 0; i < s_recorded.size(); ++i) {
            const Recorded& r = s_recorded[i];
            if (r.name != "line" || r.frame < beam.firedIn || r.frame >= beam.firedIn + 8)
                continue;
            char text[64];
            std::snprintf(text, sizeof text, "line %g colour %g alpha %g", r.a, r.colour, r.alpha);
            drawn[r.frame].push_back(text);
            // The halo's alpha is set back before anything else is drawn.
            if (r.a == 8) {
                for (size_t j = i + 1; j < s_recorded.size(); ++j)
                    if (s_recorded[j].name == "alpha") {
                        std::snprintf(text, sizeof text, "then alpha %g", s_recorded[j].a);
                        drawn[r.frame].push_back(text);
                        break;
                    }
            }
        }
        std::map<int, std::vector<std::string>> expected;
        for (int f = beam.firedIn; f <= lastDrawn; ++f)
            expected[f] = {"line 4 colour 255 alpha 1", "line 8 colour 255 alpha 0.3", "then alpha 1"};
        EXPECT_EQ(drawn, expected);
        EXPECT_TRUE(beam.hpUntouched);
        EXPECT_EQ(beam.damage, 35);  // the rail gun's
        EXPECT_EQ(beam.hpBefore - beam.hpAfter, beam.damage);
    }
}

}  // namespace
