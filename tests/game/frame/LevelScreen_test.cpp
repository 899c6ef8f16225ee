// One level frame in a real window: a private Xvfb, SDL's x11 driver and
// Mesa's llvmpipe, the window read back with xwd after the frame. The scene
// is set through the runtime before the frame: an enemy at half health, a
// boss at full health, a beam, an explosion half through its life and the
// player, just hit, holding a gun with the mouse 200 px from it. Sample
// pixels are compared with what the objects draw there, within a small
// tolerance for the rasteriser.
#include "FrameRun.h"
#include "Smoke/Xvfb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using namespace framerun;

constexpr const char* kWindowName = "Quillforge screen";
constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    double r, g, b;
};
Rgb FromRgb(uint32_t c) { return {double(c >> 16), double((c >> 8) & 0xff), double(c & 0xff)}; }
// A script colour (0xBBGGRR).
Rgb FromScript(uint32_t c) { return {double(c & 0xff), double((c >> 8) & 0xff), double(c >> 16)}; }
Rgb Over(Rgb top, double alpha, Rgb under)
{
    return {top.r * alpha + under.r * (1 - alpha), top.g * alpha + under.g * (1 - alpha),
            top.b * alpha + under.b * (1 - alpha)};
}
Rgb Tint(Rgb sprite, Rgb blend)
{
    return {sprite.r * blend.r / 255, sprite.g * blend.g / 255, sprite.b * blend.b / 255};
}

// Where the frame's objects stood when it was drawn, in window pixels.
struct Scene {
    double enemyX = 0, enemyY = 0, enemyHp = 0, enemyMaxHp = 0, enemyHeight = 0;
    double bossX = 0, bossY = 0, bossHp = 0, bossMaxHp = 0, bossHeight = 0;
    double blastX = 0, blastY = 0, blastRadius = 0, blastFade = 0;
    double playerX = 0, playerY = 0, playerBlend = -1;
    double gunX = 0, gunY = 0, aim = 0, mouseX = 0, mouseY = 0, reticle = 0;
};

struct Probe {
    std::string what;
    double x, y;
    Rgb want;
};

void WritePpm(const std::string& file, const xvfb::XwdImage& image)
{
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (uint32_t p : image.pixels) {
        const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
        out.write(rgb, 3);
    }
}

TEST(LevelScreen, TheLevelFrameShowsWhatItsObjectsDraw)
{
    if (!xvfb::OnPath("Xvfb") || !xvfb::OnPath("xwd"))
        GTEST_SKIP() << "Xvfb or xwd is missing: run scripts/deps.sh (as root) to install xvfb and x11-apps";
    char pattern[] = "/tmp/qf_screen_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::string error;
    const std::string game = WriteLevelGame(dir, kWindowName, &error);
    ASSERT_FALSE(game.empty()) << error;
    xvfb::XServer server;
    std::string why;
    const std::string display = server.Start(&why);
    ASSERT_FALSE(display.empty()) << why;
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("XAUTHORITY");

    FrameLoop run;
    Scene scene;
    xvfb::XwdImage dump;
    std::string failure;
    constexpr int kScene = 40;
    double aimX = 0, aimY = 0;
    run.before = [&](int n) {
        const std::vector<CInstance*> players = InstancesOf(oPlayer);
        if (players.empty()) {
            failure = "no player";
            return false;
        }
        CInstance* player = players[0];
        if (n == 2)
            FrameLoop::Key(kKeyE, true);
        if (n == 3)
            FrameLoop::Key(kKeyE, false);
        double ox = 0, oy = 0;
        ViewOrigin(&ox, &oy);
        CInstance* gun = InstanceMap_Find(int32_t(Get(player, var_gun).AsReal()));
        // The mouse up and to the right; once the gun has nearly settled
        // there, moved along the same line to 200 px from it.
        if (n >= 5 && !gun) {
            failure = "the player took no gun";
            return false;
        }
        if (n == 5) {
            aimX = Num(player, var_x) + 200;
            aimY = Num(player, var_y) - 60;
            run.Pointer(int(std::lround(aimX - ox)), int(std::lround(aimY - oy)));
        }
        if (n == kScene - 8) {
            const double gx = Num(gun, var_x), gy = Num(gun, var_y);
            const double d = std::hypot(aimX - gx, aimY - gy);
            run.Pointer(int(std::lround(gx + (aimX - gx) * 200 / d - ox)),
                        int(std::lround(gy + (aimY - gy) * 200 / d - oy)));
        }
        if (n == kScene) {
            CInstance* enemy = Create(140, 180, "layMobs", oEnemy);
            CInstance* boss = Create(120, 380, "layMobs", oEnemyBoss);
            CInstance* beam = Create(200, 300, "layBullets", oBulletBeam);
            CInstance* blast = Create(520, 390, "layBullets", oExplosion);
            if (!enemy || !boss || !beam || !blast) {
                failure = "an instance was not made";
                return false;
            }
            Set(enemy, var_hp, RValue::Real(Num(enemy, var_max_hp) / 2));
            // Drawn, not hitting: its hit test done, its life longer than the frame.
            const std::pair<const NameSlot*, double> line[] = {
                {&var_start_x, 200}, {&var_start_y, 300}, {&var_end_x, 600}, {&var_end_y, 300}, {&var_lifetime, 10}};
            for (const auto& [slot, value] : line)
                Set(beam, *slot, RValue::Real(value));
            Set(beam, var_hit_recorded, RValue::Bool(true));
            // Its step adds this frame's dt: drawn at 0.15 s.
            Set(blast, var_life_timer, RValue::Real(0.15 - GlobalRead(var_dt_steady).AsReal()));
            // A hit from the right: the player turns red, its blood flies left.
            CallMethod(player, var_takeDamage,
                       {RValue::Real(10), RValue::Real(Num(player, var_x) + 100), RValue::Real(Num(player, var_y)),
                        RValue::Real(0)});
        }
        if (n == kScene + 1) {
            // What the frame drew from.
            CInstance* enemy = InstancesOf(oEnemy).at(0);
            CInstance* boss = InstancesOf(oEnemyBoss).at(0);
            CInstance* blast = InstancesOf(oExplosion).at(0);
            scene.enemyX = Num(enemy, var_x) - ox;
            scene.enemyY = Num(enemy, var_y) - oy;
            scene.enemyHp = Num(enemy, var_hp);
            scene.enemyMaxHp = Num(enemy, var_max_hp);
            scene.enemyHeight = Num(enemy, var_sprite_height);
            scene.bossX = Num(boss, var_x) - ox;
            scene.bossY = Num(boss, var_y) - oy;
            scene.bossHp = Num(boss, var_hp);
            scene.bossMaxHp = Num(boss, var_max_hp);
            scene.bossHeight = Num(boss, var_sprite_height);
            scene.blastX = Num(blast, var_x) - ox;
            scene.blastY = Num(blast, var_y) - oy;
            scene.blastRadius = Num(blast, var_current_radius);
            scene.blastFade = 1 - Num(blast, var_life_timer) / Num(blast, var_lifetime);
            scene.playerX = Num(player, var_x) - ox;
            scene.playerY = Num(player, var_y) + Num(player, var_image_y_offset) - oy;
            scene.playerBlend = Num(player, var_image_blend);
            scene.gunX = Num(gun, var_x) - ox;
            scene.gunY = Num(gun, var_y) - oy;
            scene.aim = Num(gun, var_image_angle);
            scene.mouseX = Builtin("window_mouse_get_x").AsReal();
            scene.mouseY = Builtin("window_mouse_get_y").AsReal();
            const double cone = 2 * Num(gun, var_bullet_spread) +
                                (Num(gun, var_bullet_count) > 1 ? (Num(gun, var_bullet_count) - 1) *
                                                                      Num(gun, var_multishot_angle)
                                                                : 0);
            const double distance = std::hypot(scene.mouseX - scene.gunX, scene.mouseY - scene.gunY);
            scene.reticle = std::max(10.0, distance * std::tan(cone / 2 * kPi / 180));
            const std::string file = dir + "/shot.xwd";
            const std::string command = "env -u XAUTHORITY DISPLAY='" + display + "' xwd -silent -name '" +
                                        kWindowName + "' > '" + file + "' 2>/dev/null";
            std::stringstream bytes;
            if (std::system(command.c_str()) == 0)
                bytes << std::ifstream(file, std::ios::binary).rdbuf();
            if (!xvfb::ReadXwd(bytes.str(), &dump))
                failure = "no dump of the window";
            return false;
        }
        return true;
    };
    const int status = run.Start(game, "x11");
    std::system(("rm -rf '" + dir + "'").c_str());
    EXPECT_EQ(status, 0);
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(run.errors.empty()) << run.errors.front();
    ASSERT_EQ(dump.width, uint32_t(kWidth));
    ASSERT_EQ(dump.height, uint32_t(kHeight));
    if (const char* file = std::getenv("QF_SCREEN_PPM")) {
        WritePpm(file, dump);
        std::fprintf(stderr, "player %g,%g gun %g,%g aim %g mouse %g,%g reticle %g\n", scene.playerX, scene.playerY,
                     scene.gunX, scene.gunY, scene.aim, scene.mouseX, scene.mouseY, scene.reticle);
    }

    // The state the frame was drawn from.
    EXPECT_EQ(scene.enemyHp * 2, scene.enemyMaxHp);
    EXPECT_EQ(scene.bossHp, scene.bossMaxHp);
    EXPECT_NEAR(scene.blastRadius, 40, 1e-9);
    EXPECT_NEAR(scene.blastFade, 0.5, 1e-9);
    EXPECT_EQ(scene.playerBlend, 255);
    EXPECT_NEAR(std::hypot(scene.mouseX - scene.gunX, scene.mouseY - scene.gunY), 200, 2);

    const Rgb floor = FromRgb(kFloor), grey = FromRgb(0xC8C8C8), white = FromRgb(0xFFFFFF);
    const Rgb red = FromScript(255), green = FromScript(65280);
    std::vector<Probe> probes;
    // The enemy's bar: red right of its middle, green left of it, over
    // the Part's rectangle; none over the boss. Its sprite tinted green,
    // the boss's dark grey (away from the boss's gun, which points at the
    // player, up and right of it).
    const double barTop = scene.enemyY - scene.enemyHeight / 2 - 10;
    probes.push_back({"enemy bar, right half", scene.enemyX + 8, barTop + 2, red});
    probes.push_back({"enemy bar, left half", scene.enemyX - 8, barTop + 2, green});
    probes.push_back({"above the enemy bar", scene.enemyX, barTop - 3, floor});
    probes.push_back({"enemy bar's right end", scene.enemyX + 19, barTop + 2, floor});
    probes.push_back({"enemy", scene.enemyX, scene.enemyY, Tint(grey, FromScript(32768))});
    probes.push_back({"enemy, lower left", scene.enemyX - 8, scene.enemyY + 5, Tint(grey, FromScript(32768))});
    const double bossBar = scene.bossY - scene.bossHeight / 2 - 8;
    probes.push_back({"no bar over the boss, left", scene.bossX - 8, bossBar, floor});
    probes.push_back({"no bar over the boss, right", scene.bossX + 8, bossBar, floor});
    // The boss's facets, lit from the upper left.
    const Rgb bossTint = FromScript(4210752);
    probes.push_back({"boss, upper left facet", scene.bossX - 12, scene.bossY - 8, Tint(FromRgb(0xD9D9D9), bossTint)});
    probes.push_back({"boss, lower left facet", scene.bossX - 12, scene.bossY + 8, Tint(grey, bossTint)});
    probes.push_back({"boss, lower right facet", scene.bossX + 12, scene.bossY + 8, Tint(FromRgb(0x848484), bossTint)});
    // The beam: red on its line, nothing 8 px off it.
    for (double x : {240.0, 420.0, 580.0}) {
        probes.push_back({"beam", x, 300, red});
        probes.push_back({"above the beam", x, 292, floor});
        probes.push_back({"below the beam", x, 308, floor});
    }
    // The explosion: its ring orange at a quarter over the floor, its disc
    // yellow at 0.15 over that.
    const Rgb ring = Over(FromScript(4235519), scene.blastFade * 0.5, floor);
    const Rgb disc = Over(FromScript(65535), scene.blastFade * 0.3, ring);
    for (double turn = 0; turn < 360; turn += 45) {
        const double c = std::cos(turn * kPi / 180), s = std::sin(turn * kPi / 180);
        probes.push_back({"explosion ring", scene.blastX + 34 * c, scene.blastY + 34 * s, ring});
        probes.push_back({"explosion disc", scene.blastX + 18 * c, scene.blastY + 18 * s, disc});
        probes.push_back({"outside the explosion", scene.blastX + 46 * c, scene.blastY + 46 * s, floor});
    }
    probes.push_back({"explosion centre", scene.blastX, scene.blastY, disc});
    // The player's body drawn red after the hit, on its left half (the gun
    // points right), above and below its shoulder pad.
    probes.push_back({"player", scene.playerX - 9, scene.playerY - 9, Tint(grey, red)});
    probes.push_back({"player", scene.playerX - 9, scene.playerY + 9, Tint(grey, red)});

    auto at = [&dump](double x, double y) {
        const int ix = int(std::floor(x)), iy = int(std::floor(y));
        if (ix < 0 || iy < 0 || ix >= int(dump.width) || iy >= int(dump.height))
            return Rgb{-1000, -1000, -1000};
        return FromRgb(dump.pixels[size_t(iy) * dump.width + size_t(ix)]);
    };
    auto close = [](Rgb a, Rgb b, double tolerance) {
        return std::fabs(a.r - b.r) <= tolerance && std::fabs(a.g - b.g) <= tolerance &&
               std::fabs(a.b - b.b) <= tolerance;
    };
    for (const Probe& p : probes) {
        const Rgb got = at(p.x, p.y);
        EXPECT_TRUE(close(got, p.want, 4)) << p.what << " at (" << p.x << ", " << p.y << "): got (" << got.r << ", "
                                           << got.g << ", " << got.b << "), want (" << p.want.r << ", " << p.want.g
                                           << ", " << p.want.b << ")";
    }
    // The reticle: a white piece at each quarter turn from the aim, at its
    // radius from the mouse, and nothing white between them.
    for (double turn : {0.0, 90.0, 180.0, -90.0}) {
        const double a = (scene.aim + turn) * kPi / 180;
        const double x = scene.mouseX + scene.reticle * std::cos(a), y = scene.mouseY - scene.reticle * std::sin(a);
        int near = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                near += close(at(x + dx, y + dy), white, 16);
        EXPECT_GE(near, 3) << "reticle piece at " << turn << " degrees, (" << x << ", " << y << ")";
    }
    int inside = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            inside += close(at(scene.mouseX + dx, scene.mouseY + dy), white, 16);
    EXPECT_EQ(inside, 0) << "white inside the reticle";
}

}  // namespace
