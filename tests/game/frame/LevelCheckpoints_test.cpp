// A short scripted level run in a real window (a private Xvfb, SDL's x11
// driver, Mesa's llvmpipe), the window read back with xwd at checkpoints
// and compared at sample pixels: the HUD with the player at full and half
// health, the splats an enemy's blood leaves after its droplets are gone,
// the reward screen after the first wave and the death frame against the
// frame before it. The level file is the game's 1280 x 720 window over a
// room of the same size; the script sets the game through the runtime.
#include "FrameRun.h"
#include "Smoke/Xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace framerun;

constexpr const char* kWindowName = "Quillforge checkpoints";
constexpr int kW = 1280, kH = 720;
// Per channel, what llvmpipe's rounding of a tinted opaque sprite may differ by.
constexpr double kRasterTolerance = 3;

struct Rgb {
    double r = 0, g = 0, b = 0;
    double Sum() const { return r + g + b; }
};
Rgb FromRgb(uint32_t c) { return {double(c >> 16), double((c >> 8) & 0xff), double(c & 0xff)}; }
// A script colour (0xBBGGRR).
Rgb FromScript(uint32_t c) { return {double(c & 0xff), double((c >> 8) & 0xff), double(c >> 16)}; }
bool Close(Rgb a, Rgb b, double tolerance)
{
    return std::fabs(a.r - b.r) <= tolerance && std::fabs(a.g - b.g) <= tolerance &&
           std::fabs(a.b - b.b) <= tolerance;
}
double Distance(Rgb a, Rgb b) { return std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)}); }

struct Box {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Box&) const = default;
    bool Holds(double px, double py, double margin = 0) const
    {
        return px >= x - margin && px < x + w + margin && py >= y - margin && py < y + h + margin;
    }
};
Box BoxOf(const RValue& element)
{
    auto at = [&element](const NameSlot& slot) { return MemberGet(element.obj, slot).AsReal(); };
    return {at(var_x), at(var_y), at(var_width), at(var_height)};
}
RValue Child(const RValue& element, int i)
{
    return Builtin("array_get", {MemberGet(element.obj, var_content), RValue::Real(i)});
}

struct Shot {
    xvfb::XwdImage image;
    Rgb At(double x, double y) const
    {
        const int ix = int(std::floor(x)), iy = int(std::floor(y));
        if (ix < 0 || iy < 0 || ix >= int(image.width) || iy >= int(image.height))
            return {-1000, -1000, -1000};
        return FromRgb(image.pixels[size_t(iy) * image.width + size_t(ix)]);
    }
    bool Inside(double x, double y) const { return x >= 0 && y >= 0 && x < image.width && y < image.height; }
};

// The window's pixels now, or a failure.
bool TakeShot(const std::string& display, const std::string& dir, Shot* out, std::string* failure)
{
    const std::string file = dir + "/shot.xwd";
    const std::string command = "env -u XAUTHORITY DISPLAY='" + display + "' xwd -silent -name '" + kWindowName +
                                "' > '" + file + "' 2>/dev/null";
    std::stringstream bytes;
    if (std::system(command.c_str()) == 0)
        bytes << std::ifstream(file, std::ios::binary).rdbuf();
    if (!xvfb::ReadXwd(bytes.str(), &out->image) || out->image.width != uint32_t(kW) ||
        out->image.height != uint32_t(kH)) {
        *failure = "no dump of the window";
        return false;
    }
    return true;
}

// Whether two shots hold the same pixels inside the boxes (and a few
// pixels around them).
bool SameOver(const Shot& a, const Shot& b, const std::vector<Box>& boxes)
{
    if (a.image.width != b.image.width || a.image.height != b.image.height)
        return false;
    for (const Box& box : boxes)
        for (double y = box.y - 4; y < box.y + box.h + 4; ++y)
            for (double x = box.x - 4; x < box.x + box.w + 4; ++x) {
                const Rgb p = a.At(x, y), q = b.At(x, y);
                if (p.r != q.r || p.g != q.g || p.b != q.b)
                    return false;
            }
    return true;
}

// The HUD's layout boxes at a checkpoint.
struct Hud {
    Box player, weapon, waves, hpBar, energyBar, waveCount, waveTimer;
};
Hud ReadHud()
{
    const RValue waves = GlobalRead(var_ui_waves);
    return {BoxOf(GlobalRead(var_ui_player_hud)), BoxOf(GlobalRead(var_ui_weapon)),  BoxOf(waves),
            BoxOf(GlobalRead(var_ui_hpbar)),      BoxOf(GlobalRead(var_ui_energybar)), BoxOf(Child(Child(waves, 0), 1)),
            BoxOf(Child(Child(waves, 1), 1))};
}

// The pixels along a bar's middle row that have the colour of its filled
// start (its first pixels, 3 in from its left end).
int FilledWidth(const Shot& shot, const Box& bar)
{
    const double y = bar.y + bar.h / 2;
    const Rgb fill = shot.At(bar.x + 3, y);
    int n = 0;
    for (double x = bar.x; x < bar.x + bar.w; ++x)
        n += Close(shot.At(x, y), fill, 24);
    return n;
}

// Pixels in a box that differ from the colour just outside its left edge.
int Marked(const Shot& shot, const Box& box)
{
    const Rgb ground = shot.At(box.x - 2, box.y + box.h / 2);
    int n = 0;
    for (double y = box.y; y < box.y + box.h; ++y)
        for (double x = box.x; x < box.x + box.w; ++x)
            n += Distance(shot.At(x, y), ground) > 48;
    return n;
}

void WritePpm(const std::string& file, const xvfb::XwdImage& image)
{
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (uint32_t p : image.pixels) {
        const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
        out.write(rgb, 3);
    }
}

TEST(LevelCheckpoints, HudDecalsRewardAndDeathOnScreen)
{
    if (!xvfb::OnPath("Xvfb") || !xvfb::OnPath("xwd"))
        GTEST_SKIP() << "Xvfb or xwd is missing: run scripts/deps.sh (as root) to install xvfb and x11-apps";
    char pattern[] = "/tmp/qf_checkpoints_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::string error;
    const std::string game = WriteLevelGame(dir, kWindowName, &error, kW, kH);
    ASSERT_FALSE(game.empty()) << error;
    xvfb::XServer server;
    std::string why;
    const std::string display = server.Start(&why);
    ASSERT_FALSE(display.empty()) << why;
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("XAUTHORITY");

    FrameLoop run;
    run.frameLimit = 1200;
    std::string failure;
    auto fail = [&failure](const std::string& why) {
        if (failure.empty())
            failure = why;
        return false;
    };
    // What the checkpoints saw.
    Shot full, half, splatsAtOnce, splatsLater, reward, beforeDeath, death;
    Hud hudFull, hudHalf;
    double hpFull = -1, hpHalf = -1;
    std::vector<std::pair<double, double>> stops;        // where droplets stamped
    std::map<CInstance*, std::pair<double, double>> drops;  // each droplet's next position
    Box weaponCard, modifierCard;
    std::vector<Box> cardContent, settledBoxes;
    double rewardWave = -1;
    int rewardFrames = 0;
    double playerX = 0, playerY = 0;
    int deathScreens = -1;
    double textWidth = -1, textHeight = -1;
    enum class Step { Gun, Hud, Blood, Settle, Reward, Calm, Death, Done } step = Step::Gun;
    int since = 0;
    auto go = [&step, &since](Step next) {
        step = next;
        since = 0;
    };

    run.before = [&](int n) {
        ++since;
        const std::vector<CInstance*> players = InstancesOf(oPlayer);
        const std::vector<CInstance*> levels = InstancesOf(oLevel1);
        if (players.empty() || levels.empty())
            return fail("no player or level object at level frame " + std::to_string(n));
        CInstance* player = players[0];
        CInstance* level = levels[0];
        switch (step) {
        case Step::Gun:
            // The cannon lies 100 px above the start; the pointer stays clear
            // of the HUD and the middle.
            if (n == 1)
                run.Pointer(100, 650);
            if (n == 2)
                FrameLoop::Key(kKeyE, true);
            if (n == 3)
                FrameLoop::Key(kKeyE, false);
            if (n == 12)
                go(Step::Hud);
            break;
        case Step::Hud:
            if (since == 1) {
                hpFull = Num(player, var_hp);
                hudFull = ReadHud();
                if (!TakeShot(display, dir, &full, &failure))
                    return false;
                Set(player, var_hp, RValue::Real(50));
            }
            if (since == 12) {
                hpHalf = Num(player, var_hp);
                hudHalf = ReadHud();
                if (!TakeShot(display, dir, &half, &failure))
                    return false;
                // An enemy down left, hit from its right: its blood flies left.
                CInstance* enemy = Create(420, 560, "layMobs", oEnemy);
                if (!enemy)
                    return fail("no enemy made");
                CallMethod(enemy, var_takeDamage,
                           {RValue::Real(20), RValue::Real(Num(enemy, var_x) + 100), RValue::Real(Num(enemy, var_y)),
                            RValue::Real(0)});
                go(Step::Blood);
            }
            break;
        case Step::Blood: {
            // The enemy goes at once (no death of its own: no drops); each
            // droplet's stamp is where its last step moves it.
            if (since == 1)
                for (CInstance* e : InstancesOf(oParentEnemy))
                    Builtin("instance_destroy", {Get(e, var_id)});
            std::map<CInstance*, std::pair<double, double>> now;
            const double dt = GlobalRead(var_dt_steady).AsReal();
            for (CInstance* b : InstancesOf(oBlood)) {
                const double f = std::exp(-Num(b, var_friction) * dt);
                now[b] = {Num(b, var_x) + Num(b, var_h_speed) * f * dt, Num(b, var_y) + Num(b, var_v_speed) * f * dt};
            }
            for (const auto& [drop, at] : drops)
                if (!now.count(drop))
                    stops.push_back(at);
            drops = now;
            if (since > 2 && now.empty()) {
                if (!TakeShot(display, dir, &splatsAtOnce, &failure))
                    return false;
                go(Step::Settle);
            }
            if (since > 600)
                return fail("the droplets did not stop");
            break;
        }
        case Step::Settle:
            if (since == 30) {
                if (!TakeShot(display, dir, &splatsLater, &failure))
                    return false;
                // The first wave now.
                Set(level, var_wave_timer, RValue::Real(0.02));
                go(Step::Reward);
            }
            break;
        case Step::Reward: {
            const double wave = Num(level, var_wave_count);
            const std::vector<CInstance*> enemies = InstancesOf(oParentEnemy);
            if (wave >= 1 && !enemies.empty())
                for (CInstance* e : enemies)
                    CallMethod(e, var_takeDamage,
                               {RValue::Real(1e6), RValue::Real(Num(e, var_x)), RValue::Real(Num(e, var_y) + 1),
                                RValue::Real(0)});
            const RValue screen = Get(level, var_reward_screen);
            // The cards are read once the kills have left nothing that moves
            // under or over them (droplets, pickups bobbing with the clock,
            // the enemies themselves) and two frames in a row show the same
            // layout and the same pixels over both cards: how many frames
            // that takes depends on the frame times, so on the load.
            if (screen.Kind() == VALUE_OBJECT) {
                ++rewardFrames;
                for (CInstance* p : InstancesOf(oPickup))
                    Builtin("instance_destroy", {Get(p, var_id)});
                const bool quiet = InstancesOf(oParentEnemy).empty() && InstancesOf(oBlood).empty();
                if (rewardFrames >= 6 && quiet) {
                    const RValue a = Child(screen, 0), b = Child(screen, 1);
                    std::vector<Box> boxes = {BoxOf(a), BoxOf(b)};
                    for (const RValue& card : {a, b})
                        for (int i = 0; i < 4; ++i)
                            boxes.push_back(BoxOf(Child(card, i)));
                    Shot now;
                    if (!TakeShot(display, dir, &now, &failure))
                        return false;
                    if (settledBoxes == boxes && SameOver(now, reward, {boxes[0], boxes[1]})) {
                        rewardWave = wave;
                        weaponCard = boxes[0];
                        modifierCard = boxes[1];
                        cardContent.assign(boxes.begin() + 2, boxes.end());
                        CallMethod(level, var_closeRewardScreen);
                        go(Step::Calm);
                        break;
                    }
                    settledBoxes = boxes;
                    reward = now;
                }
                if (rewardFrames > 240)
                    return fail("the reward cards did not settle in 240 frames");
            }
            if (since > 600)
                return fail("no reward screen after the first wave");
            break;
        }
        case Step::Calm:
            // No more waves; what the kills left settles. The health bar
            // empties and the gun is dropped before the frame before death,
            // so that the death changes neither the HUD nor throws a gun.
            Set(level, var_wave_pause, RValue::Bool(true));
            if (since == 1) {
                Set(player, var_hp, RValue::Real(0.001));
                CallMethod(player, var_dropGun);
            }
            // Pickups bob with the clock: none may lie there at the death.
            if (since == 2)
                for (CInstance* p : InstancesOf(oPickup))
                    Builtin("instance_destroy", {Get(p, var_id)});
            if (since > 30 && InstancesOf(oBlood).empty() && InstancesOf(oParentEnemy).empty()) {
                if (!TakeShot(display, dir, &beforeDeath, &failure))
                    return false;
                playerX = Num(player, var_x);
                playerY = Num(player, var_y);
                CallMethod(player, var_takeDamage,
                           {RValue::Real(1000), RValue::Real(playerX + 100), RValue::Real(playerY), RValue::Real(0)});
                go(Step::Death);
            }
            if (since > 600)
                return fail("the level did not settle");
            break;
        case Step::Death:
            deathScreens = int(InstancesOf(oDeathScreen).size());
            // The message's size in the font it was drawn with, unscaled.
            if (deathScreens == 1) {
                const RValue text = Get(InstancesOf(oDeathScreen)[0], var_text);
                textWidth = Builtin("string_width", {text}).AsReal();
                textHeight = Builtin("string_height", {text}).AsReal();
            }
            if (!TakeShot(display, dir, &death, &failure))
                return false;
            go(Step::Done);
            return false;
        case Step::Done: return false;
        }
        return true;
    };
    const int status = run.Start(game, "x11");
    std::system(("rm -rf '" + dir + "'").c_str());
    EXPECT_EQ(status, 0);
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(run.errors.empty()) << run.errors.front() << " (at step " << int(step) << ", " << since << ")";
    ASSERT_EQ(step, Step::Done);

    if (const char* out = std::getenv("QF_SCREEN_PPM_DIR"))
        for (const auto& [name, shot] :
             {std::pair{"full", &full}, {"half", &half}, {"splats", &splatsAtOnce}, {"later", &splatsLater},
              {"reward", &reward}, {"before", &beforeDeath}, {"death", &death}})
            WritePpm(std::string(out) + "/" + name + ".ppm", shot->image);
    const Rgb floor = FromRgb(kFloor);
    // ---- The HUD: three panels along the top, player, weapon, wave ----
    EXPECT_EQ(hpFull, 100);
    EXPECT_EQ(hpHalf, 50);
    const Box panels[] = {hudFull.player, hudFull.weapon, hudFull.waves};
    for (int i = 0; i < 3; ++i) {
        const Box& p = panels[i];
        EXPECT_LT(p.y, 40) << "panel " << i;
        EXPECT_GT(p.w, 32) << "panel " << i;
        if (i > 0) {
            EXPECT_GE(p.x, panels[i - 1].x + panels[i - 1].w) << "panel " << i;
        }
        // Its half-white backdrop over the floor, inside its padding; floor below the panels.
        EXPECT_GT(full.At(p.x + 4, p.y + 4).Sum(), floor.Sum() + 60) << "panel " << i;
        EXPECT_TRUE(Close(full.At(p.x + p.w / 2, p.y + p.h + 24), floor, 4)) << "below panel " << i;
    }
    // The health bar at full health filled about twice as far as at half.
    const int filledFull = FilledWidth(full, hudFull.hpBar), filledHalf = FilledWidth(half, hudHalf.hpBar);
    EXPECT_GT(filledFull, 40);
    EXPECT_NEAR(double(filledFull) / std::max(1, filledHalf), 2.0, 0.2) << filledFull << " / " << filledHalf;
    // The energy bar's fill is cyan.
    const Rgb energy = full.At(hudFull.energyBar.x + 3, hudFull.energyBar.y + hudFull.energyBar.h / 2);
    EXPECT_TRUE(Close(energy, FromScript(16776960), 8)) << energy.r << "," << energy.g << "," << energy.b;
    // The wave panel's two texts draw something in their boxes.
    EXPECT_GT(Marked(full, hudFull.waveCount), 10);
    EXPECT_GT(Marked(full, hudFull.waveTimer), 10);

    // ---- Decals: the splats stay where the droplets stopped ----
    int onScreen = 0, splatted = 0, stayed = 0;
    for (const auto& [x, y] : stops) {
        if (!splatsAtOnce.Inside(x, y) || hudFull.player.Holds(x, y, 8) || hudFull.weapon.Holds(x, y, 8))
            continue;
        ++onScreen;
        splatted += Distance(splatsAtOnce.At(x, y), floor) > 24;
        stayed += Distance(splatsLater.At(x, y), floor) > 24;
    }
    EXPECT_GE(stops.size(), 5u);
    EXPECT_GE(onScreen, 3);
    EXPECT_EQ(splatted, onScreen);
    EXPECT_EQ(stayed, onScreen);

    // ---- The reward screen after wave 1 ----
    EXPECT_EQ(rewardWave, 1);
    const struct {
        const char* name;
        Box card;
        uint32_t colour;
    } cards[] = {{"weapon", weaponCard, 11842740}, {"modifier", modifierCard, 7595775}};
    EXPECT_LT(weaponCard.x + weaponCard.w, modifierCard.x + 1);
    EXPECT_NEAR(weaponCard.y, modifierCard.y, 0.5);
    // Side by side about the middle.
    EXPECT_NEAR((weaponCard.x + modifierCard.x + modifierCard.w) / 2, kW / 2.0, 2);
    EXPECT_NEAR(weaponCard.y + weaponCard.h / 2, kH / 2.0, 2);
    for (const auto& c : cards) {
        EXPECT_EQ(c.card.w, 200) << c.name;
        EXPECT_EQ(c.card.h, 200) << c.name;
        // The card's panel sprite is opaque white: the card shows its colour
        // as given, whatever lies under it.
        const Rgb want = FromScript(c.colour);
        // Its colour near its centre away from the icon and texts, and at
        // its corners; not just outside it.
        std::vector<std::pair<double, double>> points = {{c.card.x + 3, c.card.y + 3},
                                                         {c.card.x + c.card.w - 4, c.card.y + 3},
                                                         {c.card.x + 3, c.card.y + c.card.h - 4},
                                                         {c.card.x + c.card.w - 4, c.card.y + c.card.h - 4}};
        for (double dy = 0; dy < c.card.h / 2 && points.size() < 5; dy += 2)
            for (double y : {c.card.y + c.card.h / 2 + dy, c.card.y + c.card.h / 2 - dy})
                if (points.size() < 5 && std::none_of(cardContent.begin(), cardContent.end(), [&](const Box& b) {
                        return b.Holds(c.card.x + c.card.w / 2, y, 3);
                    }))
                    points.push_back({c.card.x + c.card.w / 2, y});
        EXPECT_EQ(points.size(), 5u) << c.name << ": no point near its centre away from its content";
        for (const auto& [x, y] : points) {
            const Rgb got = reward.At(x, y);
            EXPECT_TRUE(Close(got, want, kRasterTolerance))
                << c.name << " card at (" << x << ", " << y << "): got (" << got.r << ", " << got.g << ", " << got.b
                << ")";
        }
        for (const auto& [x, y] : {std::pair{c.card.x - 4, c.card.y + 3}, std::pair{c.card.x + 3, c.card.y - 4},
                                   std::pair{c.card.x + c.card.w + 3, c.card.y + c.card.h - 4}})
            EXPECT_FALSE(Close(reward.At(x, y), want, 6)) << c.name << " card's colour outside it at " << x << ", " << y;
    }

    // ---- The death frame ----
    EXPECT_EQ(deathScreens, 1);
    // The text: the box of its bright pixels, in the middle of the GUI.
    double left = kW, right = -1, top = kH, bottom = -1;
    int white = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Rgb p = death.At(x, y);
            if (std::min({p.r, p.g, p.b}) >= 128) {
                left = std::min(left, double(x)), right = std::max(right, double(x));
                top = std::min(top, double(y)), bottom = std::max(bottom, double(y));
                white += Close(p, FromRgb(0xFFFFFF), 8);
            }
        }
    EXPECT_GT(white, 100);
    EXPECT_NEAR((left + right) / 2, kW / 2.0, 24);
    EXPECT_NEAR((top + bottom) / 2, kH / 2.0, 24);
    // At twice the font's size (its ink a little inside its advance and lines).
    EXPECT_NEAR(right - left + 1, 2 * textWidth, 0.05 * 2 * textWidth) << textWidth;
    EXPECT_NEAR(bottom - top + 1, 2 * textHeight, 0.2 * 2 * textHeight) << textHeight;
    // Outside it, every pixel at most about a third as bright as before the
    // death, but where the death itself draws: the player's red flash and
    // its last droplet, around where it stood.
    const Box text{left - 3, top - 3, right - left + 7, bottom - top + 7};
    const Box dying{playerX - 48, playerY - 48, 96, 96};
    int brighter = 0;
    std::string firstBrighter;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (text.Holds(x, y) || dying.Holds(x, y))
                continue;
            const double now = death.At(x, y).Sum(), then = beforeDeath.At(x, y).Sum();
            if (now > then / 3 + 9) {
                if (brighter++ == 0)
                    firstBrighter = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(now) +
                                    " after " + std::to_string(then);
            }
        }
    EXPECT_EQ(brighter, 0) << "first at " << firstBrighter;
}

}  // namespace
