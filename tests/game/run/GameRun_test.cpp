// The game played end to end in this process: the real entry routine and
// frame loop on the game's built data file, the headless window back end,
// the GL device on SDL's offscreen driver, the dummy audio driver, every
// step 16,667 us long. A scripted driver runs before each frame: it reads
// the game through the runtime's look-ups and injects keys, the pointer and
// the left button through the window layer's desktop entry points (the
// window is SDL's, on the offscreen driver, as the GL device needs one).
//
// The script: boot reaches the preparation room through the first room; a
// held key enters the level (the pointer hidden); E takes the cannon laid
// above the start (the weapon panel shows its 6 slots); with the button held
// over each HUD panel the player fires except over the weapon panel; the
// driver keeps the nearest enemy in its grenades' reach, aims at it and
// fires until the wave is gone; the reward opens, it clicks the modifier
// card and takes the modifier with E; further reward screens are clicked on
// a card's picture, texts and padding; it stands still until a wave kills
// it and the death screen shows the kills; Escape reaches game_end under
// the death screen; Space restarts through the first room with 0 kills, to
// a level with no decals, a new HUD and the view on the player; in the
// level again Escape ends the run through the shutdown with status 0. From
// each HUD's second step on, its bars and wave texts show their variables.
//
// The run is seeded (the seed fixed after the game's randomize) and records
// its input with "-record"; each frame it notes a hash of the game's state
// (room, every instance's position, the player's and enemies' hp, the
// kills). A second test, run after it in its own process, replays the
// recording with "-playback" and no driver, repeating only the driver's
// direct calls (the reward screens it opens, the pickups it takes away,
// game_end counted) at their frames, and must meet the same states.
#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "game/GameDrive.h"
#include "objects/ObjectCode.h"
#include "objects/Objects.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Function/Function_Math.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_With.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Main.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Object/Object_Table.h"
#include "Platform/Platform_Timing.h"
#include "Shim/Process/Process.h"
#include "Shim/User/User_WindowBackend.h"
#include "Shim/User/null/User_WindowNull.h"
#include "Win32/QuillforgeM.h"
#include "Win32/QuillforgeM_Functions.h"
#include "Win32/QuillforgeM_Steps.h"
#include "utilities/QuesselSimpleCamera.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace qfl;

constexpr int kRoomLevel = 1, kRoomPrepare = 2;
constexpr unsigned kKeyW = 87, kKeyA = 65, kKeyS = 83, kKeyD = 68, kKeyE = 69, kKeySpace = 32, kKeyEscape = 27,
                   kKeyShift = 16;
constexpr int kStepMicros = 16667;
constexpr int kFrameLimit = 16000;
constexpr int kRewardLimit = 12000;  // steps until the first reward opens

using gamedrive::Builtin;
using gamedrive::ViewOrigin;
using Instance = gamedrive::Placed;

// The instances of an object (and its children) with their positions.
std::vector<Instance> InstancesOf(int32_t object) { return gamedrive::PlacesOf(object); }

int Length(const RValue& array) { return int(Builtin("array_length", {array}).AsReal()); }

// The modifiers a gun holds (its slots that are not -4).
int ModifiersOf(const RValue& gun)
{
    const RValue modifiers = VariableOf(gun, var_modifiers, nullptr, nullptr);
    int n = 0;
    for (int i = 0; i < Length(modifiers); ++i)
        n += Builtin("array_get", {modifiers, RValue::Real(i)}).Kind() == VALUE_OBJECT;
    return n;
}

RValue Child(const RValue& element, int i)
{
    return Builtin("array_get", {MemberGet(element.obj, var_content), RValue::Real(i)});
}

// An element's centre in GUI pixels (its layout box is absolute).
void CentreOf(const RValue& element, int* x, int* y)
{
    auto at = [&element](const NameSlot& slot) { return MemberGet(element.obj, slot).AsReal(); };
    *x = int(at(var_x) + at(var_width) / 2);
    *y = int(at(var_y) + at(var_height) / 2);
}

// The pointer hidden all the way down: the runtime's cursor, the window
// layer's (none) and SDL's.
bool PointerHidden()
{
    return GR_Window_GetCursor() == -1 && GetCursor() == nullptr && SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE;
}

int DecalRegions() { return Length(MemberGet(GlobalRead(var_decals).obj, var___regions)); }

// How far the view's centre is from the player, and whether view 0 shows
// the camera that the camera singleton drives.
struct ViewCheck {
    double offset = -1;
    double singletonCamera = -1, viewCamera = -1;
};
ViewCheck CheckView(const Instance& player)
{
    RValue singleton = RValue::Undefined();
    getQuessCamera(nullptr, nullptr, singleton, 0, nullptr);
    ViewCheck v;
    v.singletonCamera = MemberGet(singleton.obj, var_camera_view).AsReal();
    const RValue camera = Builtin("view_get_camera", {RValue::Real(0)});
    v.viewCamera = camera.AsReal();
    const double cx = Builtin("camera_get_view_x", {camera}).AsReal() +
                      Builtin("camera_get_view_width", {camera}).AsReal() / 2;
    const double cy = Builtin("camera_get_view_y", {camera}).AsReal() +
                      Builtin("camera_get_view_height", {camera}).AsReal() / 2;
    v.offset = std::hypot(cx - player.x, cy - player.y);
    return v;
}

// game_end while Escape is tried under the death screen: counted, not run.
int s_gameEnds = 0;
BuiltinRoutine s_gameEnd = nullptr;  // the runtime's game_end, the row the game calls
void CountGameEnd(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ++s_gameEnds;
    result = RValue::Undefined();
}

// What the driver does to the game other than through input, by frame, so
// that a replay of its input can do the same: open a reward screen of a
// rarity ('R'), destroy an instance by id ('D'), count game_end instead of
// running it ('C') and run it again ('E'), mark the HUD's root ('M').
struct Action {
    int frame;
    char kind;
    double arg;
};

void Perform(const Action& a)
{
    BuiltinRoutine& gameEnd = g_FunctionTable.records[fn_game_end.id].routine;
    switch (a.kind) {
    case 'R': {
        CInstance* owner = InstancesOf(oLevel1).at(0).instance;
        RValue result = RValue::Undefined();
        RValue rarity = RValue::Real(a.arg);
        RValue* args[] = {&rarity};
        level::createReward(owner, owner, result, 1, args);
        break;
    }
    case 'D': Builtin("instance_destroy", {RValue::Real(a.arg)}); break;
    case 'C':
        s_gameEnds = 0;
        s_gameEnd = std::exchange(gameEnd, CountGameEnd);
        break;
    case 'E': gameEnd = s_gameEnd; break;
    case 'M': SetMember(GlobalRead(var_game_ui).obj, var_data, RValue::Real(1)); break;
    default: break;
    }
}

// The game's state after a frame: the room, every instance's object, id
// and position, the player's and the enemies' hp, the kills.
uint64_t StateHash()
{
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](double v) {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i) {
            h ^= (bits >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    };
    mix(g_CurrentRoomIndex);
    for (CInstance* i : gamedrive::InstancesOf(INSTANCE_TARGET_ALL)) {
        mix(i->i_objectindex);
        mix(i->i_id);
        mix(i->i_x);
        mix(i->i_y);
    }
    for (int32_t object : {int32_t(oPlayer), int32_t(oParentEnemy)})
        for (CInstance* i : gamedrive::InstancesOf(object))
            mix(Get(i, var_hp).AsReal());
    const RValue statistics = GlobalRead(var_statistics);
    if (statistics.Kind() == VALUE_OBJECT)
        mix(VariableOf(statistics, var_kills, nullptr, nullptr).AsReal());
    return h;
}

// The game's randomize, followed by a fixed seed: every run plays the same.
constexpr double kSeed = 96;
BuiltinRoutine s_randomize = nullptr;
void SeededRandomize(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    s_randomize(result, self, other, argc, args);
    Builtin("random_set_seed", {RValue::Real(kSeed)});
}
// The built-ins registered as start-up does, the seeded randomize in its row.
void SeededRegistrar()
{
    InitQFLFunctions();
    int32_t index = -1;
    if (Function_Find("randomize", &index))
        s_randomize = std::exchange(g_FunctionTable.records[index].routine, SeededRandomize);
}

// The recording and the trail the driven run leaves for the replay.
std::string RunFile(const char* name) { return std::string(QF_GAME_RUN_DIR) + "/" + name; }

// Each frame's state before its step, and the room it was in.
struct TrailPoint {
    uint64_t hash;
    int room;
};
std::vector<TrailPoint> s_trail;

// The entry routine runs once a process; ctest runs each test alone.
bool s_ran = false;

// The panels the button is held over, in the HUD's order.
struct HoverCase {
    const NameSlot* panel;
    const char* name;
};
const HoverCase kHoverCases[] = {{&var_ui_player_hud, "player"}, {&var_ui_weapon, "weapon"}, {&var_ui_waves, "waves"}};
constexpr int kHoverFrames = 8;

// Where a reward screen is clicked: a card (0 weapon, 1 modifier) and its
// child (0 picture, 1 name, 2 divider, 3 description; -1 the card's own
// padding, inside its corner).
struct ClickCase {
    int card, child;
};
const ClickCase kClickCases[] = {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, -1}};
constexpr int kClickFrames = 20;

// The HUD's bound elements and the variables they show.
struct Binding {
    const char* name;
    RValue element;
    CInstance* source;
    const NameSlot* variable;
};

enum class Phase {
    Boot, Prepare, TakeCannon, Hover, Fight, Reward, TakeModifier, Clicks, Die, Restart, SecondLevel, Quit, Done
};

struct Driver : gamedrive::WindowInput {
    Driver() { mouseX = 640, mouseY = 360; }
    Phase phase = Phase::Boot;
    int frames = 0, phaseFrames = 0;
    std::vector<int> rooms;  // each room entered, in order
    std::vector<unsigned> held;
    bool buttonHeld = false;
    bool retreating = false;
    // What the run saw.
    int weaponCells = -1;
    int modifiersAtStart = -1, modifiersAfterReward = -1, cellsAfterReward = -1, filledAfterReward = -1;
    double rewardWave = -1;
    int killsAtDeath = -1;
    std::string deathText;
    double killsAfterRestart = -1;
    bool hiddenInLevel = false, shownOnReward = false, hiddenAfterReward = false;
    std::vector<double> sizes;  // window width and height, display width, GUI width and height
    std::vector<std::string> hover;   // per panel: "name isInteracting is_firing"
    std::vector<std::string> clicks;  // per click case: see Clicks
    std::vector<CInstance*> pickupsBefore;
    std::vector<std::pair<double, double>> playerTrail;  // where the player stood around a click
    int decalsAtDeath = -1, escapesUnderDeath = -1, decalsAfterRestart = -1, weaponCellsAfterRestart = -1;
    bool hudMarkedAfterRestart = true;
    ViewCheck firstView, secondView;
    int levelFrames = 0;  // in the current visit of the level room
    // The HUD against its variables: the values the last frame saw, and per
    // binding the frames it showed neither the value now nor that one, and
    // the values it went through.
    std::vector<double> hudPrevious;
    std::map<std::string, int> hudMismatches;
    std::map<std::string, std::set<double>> hudValues;
    std::vector<std::string> errors;
    std::string failure;
    std::vector<Action> actions;

    void Act(char kind, double arg = 0)
    {
        actions.push_back({frames, kind, arg});
        Perform(actions.back());
    }

    void Hold(std::vector<unsigned> keys)
    {
        for (unsigned k : held)
            if (std::find(keys.begin(), keys.end(), k) == keys.end())
                Key(k, false);
        for (unsigned k : keys)
            if (std::find(held.begin(), held.end(), k) == held.end())
                Key(k, true);
        held = keys;
    }
    void Button(bool down)
    {
        if (down == buttonHeld)
            return;
        buttonHeld = down;
        WindowInput::Button(down);
    }
    void Go(Phase next)
    {
        if (std::getenv("QF_RUN_TRACE"))
            std::fprintf(stderr, "frame %d room %d: phase %d -> %d\n", frames, g_CurrentRoomIndex, int(phase),
                         int(next));
        phase = next;
        phaseFrames = 0;
    }
    void Fail(const std::string& why)
    {
        if (failure.empty())
            failure = why + " (frame " + std::to_string(frames) + ")";
        Go(Phase::Quit);
    }

    void CheckHud(const std::vector<Instance>& players);
    void Step();
};

void Driver::CheckHud(const std::vector<Instance>& players)
{
    const std::vector<Instance> levels = InstancesOf(oLevel1);
    if (g_CurrentRoomIndex != kRoomLevel || players.empty() || levels.empty() ||
        GlobalRead(var_game_ui).Kind() != VALUE_OBJECT) {
        hudPrevious.clear();
        return;
    }
    const RValue waves = GlobalRead(var_ui_waves);
    const Binding bindings[] = {
        {"hp", GlobalRead(var_ui_hpbar), players[0].instance, &var_hp},
        {"dash_energy", GlobalRead(var_ui_energybar), players[0].instance, &var_dash_energy},
        {"wave_count", Child(Child(waves, 0), 1), levels[0].instance, &var_wave_count},
        {"wave_timer", Child(Child(waves, 1), 1), levels[0].instance, &var_wave_timer},
    };
    std::vector<double> now;
    for (size_t i = 0; i < std::size(bindings); ++i) {
        const Binding& b = bindings[i];
        const double value = Get(b.source, *b.variable).AsReal();
        const RValue shown = MemberGet(b.element.obj, var_value);
        // The HUD's update runs in the controller's step, before or after
        // the step that changes the variable.
        const bool numeric = shown.Kind() == VALUE_REAL || shown.Kind() == VALUE_INT64 || shown.Kind() == VALUE_INT32;
        const bool ok = numeric && (shown.AsReal() == value ||
                                    (i < hudPrevious.size() && shown.AsReal() == hudPrevious[i]));
        // A new HUD's first step comes before its first layout, which makes
        // its elements visible: it binds from its second step on.
        if (!ok && levelFrames > 2)
            ++hudMismatches[b.name];
        hudValues[b.name].insert(value);
        now.push_back(value);
    }
    hudPrevious = now;
}

Driver* s_driver = nullptr;
int (*s_step)() = nullptr;

void Driver::Step()
{
    ++frames;
    ++phaseFrames;
    if (rooms.empty() || rooms.back() != g_CurrentRoomIndex)
        rooms.push_back(g_CurrentRoomIndex);
    if (frames > kFrameLimit && phase != Phase::Quit && phase != Phase::Done)
        Fail("no end within the frame limit");
    const std::vector<Instance> players = InstancesOf(oPlayer);
    levelFrames = g_CurrentRoomIndex == kRoomLevel ? levelFrames + 1 : 0;
    CheckHud(players);
    if (std::getenv("QF_RUN_TRACE") && frames % 300 == 0) {
        const std::vector<Instance> levels = InstancesOf(oLevel1);
        std::fprintf(stderr, "frame %d room %d phase %d player %s hp %g enemies %zu wave %g timer %g mouse %d,%d %s\n",
                     frames, g_CurrentRoomIndex, int(phase),
                     players.empty() ? "-" : (std::to_string(players[0].x) + "," + std::to_string(players[0].y)).c_str(),
                     players.empty() ? -1 : Get(players[0].instance, var_hp).AsReal(), InstancesOf(oParentEnemy).size(),
                     levels.empty() ? -1 : Get(levels[0].instance, var_wave_count).AsReal(),
                     levels.empty() ? -1 : Get(levels[0].instance, var_wave_timer).AsReal(), mouseX, mouseY,
                     buttonHeld ? "fire" : "");
        for (const Instance& e : InstancesOf(oParentEnemy))
            std::fprintf(stderr, "  enemy %g,%g hp %g\n", e.x, e.y, Get(e.instance, var_hp).AsReal());
    }
    switch (phase) {
    case Phase::Boot:
        if (g_CurrentRoomIndex == kRoomPrepare)
            Go(Phase::Prepare);
        break;
    case Phase::Prepare:
        // A held key goes on to the level in that step.
        Hold({kKeyW});
        if (g_CurrentRoomIndex == kRoomLevel) {
            Hold({});
            hiddenInLevel = PointerHidden();
            for (const char* name : {"window_get_width", "window_get_height", "display_get_width",
                                     "display_get_gui_width", "display_get_gui_height"})
                sizes.push_back(Builtin(name, {}).AsReal());
            Go(Phase::TakeCannon);
        }
        break;
    case Phase::TakeCannon: {
        if (players.empty())
            break;
        if (phaseFrames == 2)
            Hold({kKeyE});
        if (phaseFrames == 3)
            Hold({});
        const RValue gun = Get(players[0].instance, var_gun);
        if (phaseFrames > 4 && Builtin("instance_exists", {gun}).AsReal() > 0.5) {
            weaponCells = Length(MemberGet(GlobalRead(var_ui_weapon).obj, var_content));
            modifiersAtStart = ModifiersOf(gun);
            Go(Phase::Hover);
        }
        if (phaseFrames > 60)
            Fail("the cannon was not taken");
        break;
    }
    case Phase::Hover: {
        // The button held over each panel in turn; what the player made of
        // it is read in the frame after the hold's last step.
        if (players.empty()) {
            Fail("the player died before the fight");
            break;
        }
        const int k = (phaseFrames - 1) / kHoverFrames, r = (phaseFrames - 1) % kHoverFrames;
        if (k == int(std::size(kHoverCases))) {
            firstView = CheckView(players[0]);
            // A dash, so that the energy bar has something to follow.
            Key(kKeyShift, true);
            Key(kKeyShift, false);
            Go(Phase::Fight);
            break;
        }
        const HoverCase& c = kHoverCases[k];
        if (r == 0) {
            int x = 0, y = 0;
            CentreOf(GlobalRead(*c.panel), &x, &y);
            Pointer(x, y);
        }
        if (r == 1)
            Button(true);
        if (r == kHoverFrames - 1) {
            const bool interacting = Truth(CallMember(GlobalRead(var_game_ui), var_isInteracting, nullptr));
            const RValue gun = Get(players[0].instance, var_gun);
            const bool firing = Truth(VariableOf(gun, var_is_firing, nullptr, nullptr));
            hover.push_back(std::string(c.name) + " " + std::to_string(interacting) + " " + std::to_string(firing));
            Button(false);
        }
        break;
    }
    case Phase::Fight: {
        if (players.empty()) {
            Fail("the player died in the fight");
            break;
        }
        const RValue screen = Get(InstancesOf(oLevel1)[0].instance, var_reward_screen);
        if (screen.Kind() != VALUE_OBJECT && frames > kRewardLimit) {
            Fail("no reward within 12,000 steps");
            break;
        }
        if (screen.Kind() == VALUE_OBJECT) {
            Hold({});
            Button(false);
            rewardWave = Get(InstancesOf(oLevel1)[0].instance, var_wave_count).AsReal();
            Go(Phase::Reward);
            break;
        }
        const Instance& p = players[0];
        const std::vector<Instance> enemies = InstancesOf(oParentEnemy);
        if (enemies.empty()) {
            Hold({});
            Button(false);
            break;
        }
        const Instance* nearest = &enemies[0];
        double best = 1e30;
        for (const Instance& e : enemies) {
            const double d = std::hypot(e.x - p.x, e.y - p.y);
            if (d < best)
                best = d, nearest = &e;
        }
        double vx = 0, vy = 0;
        std::vector<unsigned> keys;
        // The grenades rest 350-695 px from the muzzle and go off 2 s later,
        // when an enemy walking in at 100 px/s is 200 px nearer: stand and
        // fire while the nearest is 420-1000 px away; from under 300 px walk
        // off (away from all that are near, back towards the middle near
        // the room's edge) until it is 800 px away again.
        if (best < 300)
            retreating = true;
        if (best > 800)
            retreating = false;
        if (retreating) {
            for (const Instance& e : enemies) {
                const double d = std::max(1.0, std::hypot(e.x - p.x, e.y - p.y));
                if (d < 900)
                    vx -= (e.x - p.x) / d, vy -= (e.y - p.y) / d;
            }
            if (p.x < 400 || p.x > 2600 || p.y < 400 || p.y > 2600)
                vx += (1500 - p.x) / 750, vy += (1500 - p.y) / 750;
        }
        if (vx > 0.3 * std::fabs(vy))
            keys.push_back(kKeyD);
        if (vx < -0.3 * std::fabs(vy))
            keys.push_back(kKeyA);
        if (vy > 0.3 * std::fabs(vx))
            keys.push_back(kKeyS);
        if (vy < -0.3 * std::fabs(vx))
            keys.push_back(kKeyW);
        Hold(keys);
        double ox = 0, oy = 0;
        ViewOrigin(&ox, &oy);
        Pointer(int(std::lround(nearest->x - ox)), int(std::lround(nearest->y - oy)));
        Button(!retreating && best >= 420 && best <= 1000);
        break;
    }
    case Phase::Reward: {
        // The modifier card, the screen's second child, where its layout
        // put it (the screen's box starts at the GUI's corner).
        if (phaseFrames == 10) {
            shownOnReward =
                GR_Window_GetCursor() == 0 && GetCursor() != nullptr && SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
            const RValue screen = Get(InstancesOf(oLevel1)[0].instance, var_reward_screen);
            int x = 0, y = 0;
            CentreOf(Child(screen, 1), &x, &y);
            Pointer(x, y);
        }
        if (phaseFrames == 12)
            Button(true);
        if (phaseFrames == 14)
            Button(false);
        if (phaseFrames > 15) {
            const RValue screen = Get(InstancesOf(oLevel1)[0].instance, var_reward_screen);
            if (Truth(MemberGet(screen.obj, var_is_destroyed)) && !InstancesOf(oModifierPickup).empty()) {
                hiddenAfterReward = PointerHidden();
                Go(Phase::TakeModifier);
            } else if (phaseFrames > 60) {
                Fail("no modifier pickup after the click");
            }
        }
        break;
    }
    case Phase::TakeModifier: {
        if (players.empty()) {
            Fail("the player died before taking the modifier");
            break;
        }
        if (phaseFrames == 2)
            Hold({kKeyE});
        if (phaseFrames == 3)
            Hold({});
        if (phaseFrames == 5) {
            modifiersAfterReward = ModifiersOf(Get(players[0].instance, var_gun));
            const RValue cells = MemberGet(GlobalRead(var_ui_weapon).obj, var_content);
            cellsAfterReward = Length(cells);
            filledAfterReward = 0;
            for (int i = 0; i < cellsAfterReward; ++i) {
                const RValue cell = Builtin("array_get", {cells, RValue::Real(i)});
                filledAfterReward += Length(MemberGet(cell.obj, var_content)) == 1;
            }
            Go(Phase::Clicks);
        }
        break;
    }
    case Phase::Clicks: {
        // A reward screen for each case, clicked where the case says; the
        // pickup it leaves is taken away again. Each record: new pickups of
        // the card's kind 100 px above the player, the screen destroyed, the
        // countdown running, the pointer hidden.
        if (players.empty()) {
            Fail("the player died among the reward clicks");
            break;
        }
        const int k = (phaseFrames - 1) / kClickFrames, r = (phaseFrames - 1) % kClickFrames;
        if (k == int(std::size(kClickCases))) {
            Pointer(640, 300);
            Go(Phase::Die);
            break;
        }
        const ClickCase& c = kClickCases[k];
        CInstance* owner = InstancesOf(oLevel1)[0].instance;
        const int32_t kind = c.card == 0 ? oGunPickup : oModifierPickup;
        if (r == 0) {
            pickupsBefore.clear();
            playerTrail.clear();
            for (const Instance& p : InstancesOf(kind))
                pickupsBefore.push_back(p.instance);
            Act('R', 1);
        }
        const RValue screen = Get(owner, var_reward_screen);
        if (r == 10) {
            const RValue card = Child(screen, c.card);
            int x = 0, y = 0;
            if (c.child < 0) {
                x = int(MemberGet(card.obj, var_x).AsReal()) + 3;
                y = int(MemberGet(card.obj, var_y).AsReal()) + 3;
            } else {
                CentreOf(Child(card, c.child), &x, &y);
            }
            Pointer(x, y);
        }
        if (r >= 12)
            playerTrail.emplace_back(players[0].x, players[0].y);
        if (r == 12)
            Button(true);
        if (r == 14)
            Button(false);
        if (r == 17) {
            int made = 0;
            for (const Instance& p : InstancesOf(kind)) {
                if (std::find(pickupsBefore.begin(), pickupsBefore.end(), p.instance) != pickupsBefore.end())
                    continue;
                // Above the player where it stood around the click (a player
                // still sliding moves a few pixels a frame).
                made += std::any_of(playerTrail.begin(), playerTrail.end(), [&p](const auto& at) {
                    return std::fabs(p.x - at.first) <= 6 && std::fabs(p.y - (at.second - 100)) <= 6;
                });
                Act('D', Get(p.instance, var_id).AsReal());
            }
            clicks.push_back(std::to_string(made) + " " +
                             std::to_string(Truth(MemberGet(screen.obj, var_is_destroyed))) + " " +
                             std::to_string(Truth(Get(owner, var_wave_pause))) + " " +
                             std::to_string(PointerHidden()));
        }
        break;
    }
    case Phase::Die: {
        const std::vector<Instance> screens = InstancesOf(oDeathScreen);
        if (!screens.empty()) {
            const RValue text = Get(screens[0].instance, var_text);
            deathText = text.Kind() == VALUE_STRING ? Value_StringText(&text) : "";
            killsAtDeath = int(VariableOf(GlobalRead(var_statistics), var_kills, nullptr, nullptr).AsReal());
            decalsAtDeath = DecalRegions();
            // Marked, so that a tree made again at the same address still tells.
            Act('M');
            Go(Phase::Restart);
        }
        break;
    }
    case Phase::Restart:
        // Escape under the death screen, with game_end counted instead of run.
        if (phaseFrames == 1) {
            Act('C');
            Key(kKeyEscape, true);
        }
        if (phaseFrames == 2)
            Key(kKeyEscape, false);
        if (phaseFrames == 5) {
            escapesUnderDeath = InstancesOf(oDeathScreen).empty() ? -1 : s_gameEnds;
            Act('E');
        }
        if (phaseFrames == 6)
            Hold({kKeySpace});
        if (phaseFrames == 7)
            Hold({});
        if (phaseFrames > 7 && g_CurrentRoomIndex == kRoomPrepare) {
            killsAfterRestart = VariableOf(GlobalRead(var_statistics), var_kills, nullptr, nullptr).AsReal();
            Go(Phase::SecondLevel);
        }
        if (phaseFrames > 120)
            Fail("Space did not restart");
        break;
    case Phase::SecondLevel:
        Hold({kKeyW});
        if (g_CurrentRoomIndex == kRoomLevel && phaseFrames > 2) {
            Hold({});
            if (levelFrames == 1) {
                decalsAfterRestart = DecalRegions();
                weaponCellsAfterRestart = Length(MemberGet(GlobalRead(var_ui_weapon).obj, var_content));
                hudMarkedAfterRestart = !IsUndefined(MemberGet(GlobalRead(var_game_ui).obj, var_data));
            }
            // The camera eases onto the player: after a second at rest the
            // view is centred on it.
            if (levelFrames == 60 && !players.empty()) {
                secondView = CheckView(players[0]);
                Go(Phase::Quit);
            }
        }
        break;
    case Phase::Quit:
        if (phaseFrames == 1) {
            Hold({});
            Button(false);
        }
        if (phaseFrames == 2)
            Key(kKeyEscape, true);
        if (phaseFrames == 3)
            Key(kKeyEscape, false);
        break;
    case Phase::Done:
        break;
    }
}

int DrivenStep()
{
    s_trail.push_back({StateHash(), g_CurrentRoomIndex});
    s_driver->Step();
    // Every step the same length, whatever the wall clock says.
    Timing_SetDeltaTime(kStepMicros);
    return s_step();
}

TEST(GameRun, BootRewardDeathRestartAndQuit)
{
    const std::string game = std::string(QF_GAME_DATA_DIR) + "/data.win";
    std::filesystem::create_directories(QF_GAME_RUN_DIR);
    std::filesystem::remove(RunFile("trail.txt"));
    Driver driver;
    s_driver = &driver;
    s_ran = true;
    s_step = gamedrive::PrepareRun("quillforge", game, "offscreen", DrivenStep, {"-record", RunFile("input.rec")});
    Runner_SetBuiltinRegistrar(SeededRegistrar);
    gamedrive::CollectErrors(&driver.errors);
    const auto start = std::chrono::steady_clock::now();
    const int status = WinMain(nullptr, nullptr, nullptr, 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Error_SetHook(nullptr);
    std::printf("%d frames in %.2f s\n", driver.frames, seconds);
    ASSERT_NE(s_randomize, nullptr) << "the game's randomize was not found";
    // The trail and the driver's direct calls, for the replay.
    {
        std::ofstream out(RunFile("trail.txt"));
        for (const TrailPoint& p : s_trail)
            out << "s " << p.hash << " " << p.room << "\n";
        for (const Action& a : driver.actions)
            out << "a " << a.frame << " " << a.kind << " " << a.arg << "\n";
    }

    EXPECT_EQ(status, 0);
    EXPECT_EQ(driver.failure, "");
    ASSERT_TRUE(driver.errors.empty()) << driver.errors.front();
    ASSERT_GE(driver.rooms.size(), 3u);
    // The first room has moved on before the first step the driver sees.
    EXPECT_EQ(driver.rooms[0], kRoomPrepare);
    EXPECT_EQ(driver.rooms[1], kRoomLevel);
    EXPECT_EQ(driver.weaponCells, 6);
    EXPECT_GE(driver.rewardWave, 1);
    // The cannon comes with a modifier; the reward's is added beside it.
    EXPECT_GE(driver.modifiersAtStart, 0);
    EXPECT_EQ(driver.modifiersAfterReward, driver.modifiersAtStart + 1);
    EXPECT_EQ(driver.cellsAfterReward, 6);
    EXPECT_EQ(driver.filledAfterReward, driver.modifiersAfterReward);
    EXPECT_GT(driver.killsAtDeath, 0);
    EXPECT_EQ(driver.deathText,
              "You are dead!\nKills: " + std::to_string(driver.killsAtDeath) + "\nPress SPACE to restart!");
    EXPECT_EQ(driver.killsAfterRestart, 0);
    // The restart runs the first room again within one frame (its start-up
    // object goes on at once): the driver sees the level, the preparation
    // room and the level, and the start-up object's fresh statistics.
    const std::vector<int> tail(driver.rooms.end() - 3, driver.rooms.end());
    EXPECT_EQ(tail, (std::vector<int>{kRoomLevel, kRoomPrepare, kRoomLevel}));

    // The game's 1280 x 720 window is cut to the width of the offscreen
    // driver's only display, and the GUI takes the window's size.
    ASSERT_EQ(driver.sizes.size(), 5u);
    EXPECT_EQ(driver.sizes[0], std::min(1280.0, driver.sizes[2]));
    EXPECT_EQ(driver.sizes[1], 720);
    EXPECT_EQ(driver.sizes[3], driver.sizes[0]);
    EXPECT_EQ(driver.sizes[4], driver.sizes[1]);
    // The pointer: hidden in the level, shown for the reward, hidden after.
    EXPECT_TRUE(driver.hiddenInLevel);
    EXPECT_TRUE(driver.shownOnReward);
    EXPECT_TRUE(driver.hiddenAfterReward);
    // Only the weapon panel takes the pointer; elsewhere the player fires.
    EXPECT_EQ(driver.hover, (std::vector<std::string>{"player 0 1", "weapon 1 0", "waves 0 1"}));
    // A click on a card's picture, texts or padding is a click on the card.
    EXPECT_EQ(driver.clicks, std::vector<std::string>(std::size(kClickCases), "1 1 0 1"));
    // The bars and wave texts show their variables, which did change.
    for (const char* name : {"hp", "dash_energy", "wave_count", "wave_timer"}) {
        EXPECT_EQ(driver.hudMismatches[name], 0) << name;
        EXPECT_GE(driver.hudValues[name].size(), 2u) << name;
    }
    // Escape reaches game_end under the death screen too.
    EXPECT_EQ(driver.escapesUnderDeath, 1);
    // The restarted level: no decals from the first, a new HUD, the view
    // on the player through the camera the singleton took at first.
    EXPECT_GT(driver.decalsAtDeath, 0);
    EXPECT_EQ(driver.decalsAfterRestart, 0);
    EXPECT_FALSE(driver.hudMarkedAfterRestart);
    EXPECT_EQ(driver.weaponCellsAfterRestart, 0);
    EXPECT_EQ(driver.secondView.singletonCamera, driver.firstView.singletonCamera);
    EXPECT_EQ(driver.secondView.viewCamera, driver.secondView.singletonCamera);
    EXPECT_EQ(driver.firstView.viewCamera, driver.firstView.singletonCamera);
    EXPECT_LT(driver.secondView.offset, 2);
}

// ---- The replay ----

std::vector<Action> s_replayActions;
size_t s_nextAction = 0;
int s_replayFrames = 0;

int ReplayStep()
{
    ++s_replayFrames;
    s_trail.push_back({StateHash(), g_CurrentRoomIndex});
    for (; s_nextAction < s_replayActions.size() && s_replayActions[s_nextAction].frame == s_replayFrames;
         ++s_nextAction)
        Perform(s_replayActions[s_nextAction]);
    Timing_SetDeltaTime(kStepMicros);
    return s_step();
}

// The index of the first point where two trails differ (their shorter
// length when one is the other's start).
size_t FirstDifference(const std::vector<TrailPoint>& a, const std::vector<TrailPoint>& b, size_t limit)
{
    size_t i = 0;
    while (i < std::min({a.size(), b.size(), limit}) && a[i].hash == b[i].hash && a[i].room == b[i].room)
        ++i;
    return i;
}

TEST(GameRun, PlaybackRepeatsTheDrivenRun)
{
    if (s_ran)
        GTEST_SKIP() << "one run of the entry routine a process: run this test alone, as ctest does";
    std::ifstream in(RunFile("trail.txt"));
    ASSERT_TRUE(in) << "no trail: GameRun.BootRewardDeathRestartAndQuit runs first (ctest's fixture)";
    std::vector<TrailPoint> driven;
    for (std::string tag; in >> tag;) {
        if (tag == "s") {
            TrailPoint p{};
            in >> p.hash >> p.room;
            driven.push_back(p);
        } else {
            Action a{};
            in >> a.frame >> a.kind >> a.arg;
            s_replayActions.push_back(a);
        }
    }
    ASSERT_FALSE(driven.empty());

    const std::string game = std::string(QF_GAME_DATA_DIR) + "/data.win";
    s_ran = true;
    s_step = gamedrive::PrepareRun("quillforge", game, "offscreen", ReplayStep, {"-playback", RunFile("input.rec")});
    Runner_SetBuiltinRegistrar(SeededRegistrar);
    std::vector<std::string> errors;
    gamedrive::CollectErrors(&errors);
    const int status = WinMain(nullptr, nullptr, nullptr, 1);
    Error_SetHook(nullptr);

    EXPECT_EQ(status, 0);
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(s_nextAction, s_replayActions.size()) << "the replay ended before the driver's calls were all made";
    // The first 1,000 level frames, all before the driver's first direct
    // call: the same input and seed give the same states.
    size_t levelEnd = 0;
    for (int level = 0; levelEnd < driven.size() && level < 1000; ++levelEnd)
        level += driven[levelEnd].room == kRoomLevel;
    ASSERT_GT(levelEnd, 1000u);
    ASSERT_FALSE(s_replayActions.empty());
    EXPECT_LT(int(levelEnd), s_replayActions.front().frame);
    EXPECT_EQ(FirstDifference(driven, s_trail, levelEnd), levelEnd) << "in the first 1,000 level frames";
    // And the whole run, frame by frame, to the same end.
    EXPECT_EQ(s_trail.size(), driven.size());
    const size_t at = FirstDifference(driven, s_trail, driven.size());
    EXPECT_EQ(at, std::min(driven.size(), s_trail.size())) << "the states part at frame " << at + 1;
}

}  // namespace
