// The level's controller on real instances: the HUD tree and updateWeaponUI's
// cells, the spatial hash refilled from the ordinary enemies, Escape and the
// decal layer's clean-up; the reward screen's cards and clicks; the death
// screen and the dash's after-image.
#include "CombatGame.h"

#include "Files/Code/Code_Settings.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/Option/Option_Header.h"
#include "Shim/User/User.h"
#include "Shim/User/null/User_WindowNull.h"
#include "Win32/QuillforgeM_Window.h"

#include <algorithm>

namespace gametest {
namespace {

using namespace qfl;

class Controller : public CombatGame {
protected:
    void SetUp() override
    {
        CombatGame::SetUp();
        level = Spawn(oLevel1);
        // Index 0 needs at least one live player by now, so this has to follow the base set-up and
        // the level's spawn.
        player = LiveOf(oPlayer)[0];
        m_swap.Replace("game_end", [](RValue& r, CInstance*, CInstance*, int, RValue*) {
            Effects().rooms.push_back("end");
            r = RValue::Undefined();
        });
        m_swap.Replace("game_restart", [](RValue& r, CInstance*, CInstance*, int, RValue*) {
            Effects().rooms.push_back("restart");
            r = RValue::Undefined();
        });
    }
    static RValue Content(const RValue& element) { return Member(element.obj, var_content); }
    static int Cells(const RValue& element) { return int(CallBuiltin("array_length", {Content(element)}).AsReal()); }
    static RValue Child(const RValue& element, int i) { return CallBuiltin("array_get", {Content(element), R(i)}); }
    // A sprite is held as a reference whose low 32 bits are its index, so tests can compare with a
    // plain number such as 57. Any other kind of value gives -1, which stands for no sprite.
    static int32_t SpriteOf(const RValue& element)
    {
        const RValue v = MemberGet(element.obj, var_value);
        return v.Kind() == VALUE_REF ? int32_t(v.v64) : -1;
    }
    // A gun of the player's with these modifier slots (-4 empty).
    CInstance* GunWith(std::vector<RValue> slots)
    {
        // Gun and player are linked both ways: the gun stores the player's id as owner, and the
        // player's gun variable stores the instance.
        CInstance* gun = Spawn(oGun, 540, 500);
        SetVar(gun, var_owner, Var(player, var_id));
        // Starts from a length of 0 and pushes, so the array has one entry a slot in the order
        // given, empties included.
        SetVar(gun, var_modifiers, CallBuiltin("array_create", {R(0)}));
        for (const RValue& s : slots)
            CallBuiltin("array_push", {Var(gun, var_modifiers), s});
        SetVar(player, var_gun, Value(gun));
        return gun;
    }

    CInstance* level = nullptr;
    CInstance* player = nullptr;
    BuiltinSwap m_swap;
};

TEST_F(Controller, CreateBuildsTheHudInItsChildOrderWithItsBindings)
{
    // The tree is root, one row, then three panels. Comparing obj pointers shows that the globals
    // name the very nodes in the tree, so a change made through a global appears in the HUD.
    const RValue root = GlobalRead(var_game_ui);
    ASSERT_EQ(root.Kind(), VALUE_OBJECT);
    ASSERT_EQ(Cells(root), 1);
    const RValue row = Child(root, 0);
    ASSERT_EQ(Cells(row), 3);
    EXPECT_EQ(Child(row, 0).obj, GlobalRead(var_ui_player_hud).obj);
    EXPECT_EQ(Child(row, 1).obj, GlobalRead(var_ui_weapon).obj);
    EXPECT_EQ(Child(row, 2).obj, GlobalRead(var_ui_waves).obj);
    for (const NameSlot* panel : {&var_ui_player_hud, &var_ui_weapon, &var_ui_waves})
        EXPECT_EQ(SpriteOf(GlobalRead(*panel)), 57);
    // The player panel: two rows, each a label and its bar.
    const RValue hud = GlobalRead(var_ui_player_hud);
    ASSERT_EQ(Cells(hud), 2);
    EXPECT_EQ(Child(Child(hud, 0), 1).obj, GlobalRead(var_ui_hpbar).obj);
    EXPECT_EQ(Child(Child(hud, 1), 1).obj, GlobalRead(var_ui_energybar).obj);
    EXPECT_EQ(MemberGet(GlobalRead(var_ui_energybar).obj, var_bar_color).AsReal(), 16776960);
    EXPECT_EQ(Cells(GlobalRead(var_ui_waves)), 2);
    // Empty until the first call, even with a gun held.
    EXPECT_EQ(Cells(GlobalRead(var_ui_weapon)), 0);
    EXPECT_EQ(Combat().weaponUI, 0);
}

TEST_F(Controller, UpdateWeaponUIShowsOneCellASlotInSlotOrder)
{
    // The draw may be any modifier, since the cell is checked against this same struct and not
    // against fixed values.
    const RValue mod = Run(randomModifier, {});
    // The one modifier sits between two empties, so skipping an empty slot or shifting the cells
    // would put it at the wrong index.
    GunWith({R(-4), mod, R(-4)});
    // The second pass repeats the call on an unchanged gun; appending to the old cells would give
    // 6 instead of 3.
    for (int pass = 0; pass < 2; ++pass) {
        Method(control, var_updateWeaponUI);
        const RValue panel = GlobalRead(var_ui_weapon);
        ASSERT_EQ(Cells(panel), 3) << pass;  // emptied first: the same cells again
        EXPECT_EQ(Cells(Child(panel, 0)), 0);
        EXPECT_EQ(SpriteOf(Child(panel, 0)), -1);  // an empty box
        const RValue framed = Child(panel, 1);
        EXPECT_EQ(SpriteOf(framed), 26);
        ASSERT_EQ(Cells(framed), 1);
        // The frame and the icon are separate elements, and the tooltip belongs to the inner one.
        const RValue icon = Child(framed, 0);
        EXPECT_EQ(SpriteOf(icon), int32_t(Get(mod, var_icon).v64));
        EXPECT_TRUE(Equal(MemberGet(icon.obj, var_tooltip), Get(mod, var_description)));
        EXPECT_EQ(Cells(Child(panel, 2)), 0);
    }
    // No gun: an empty panel.
    SetVar(player, var_gun, R(-4));
    Method(control, var_updateWeaponUI);
    EXPECT_EQ(Cells(GlobalRead(var_ui_weapon)), 0);
}

TEST_F(Controller, TheBeginStepHashesOnlyOrdinaryEnemiesAndEscapeEndsTheGame)
{
    auto nearby = [](double x, double y) {
        return int(CallBuiltin("array_length", {Run(grid_get_nearby, {R(x), R(y)})}).AsReal());
    };
    // A step with no enemies gives the baseline of 0 for the same query point.
    control::BeginStep(control, nullptr);
    EXPECT_EQ(nearby(1000, 1000), 0);
    Spawn(oEnemy, 1000, 1000);
    Spawn(oEnemy, 1010, 1000);
    // The boss stands between the two enemies, 5 px from each, so distance can't be what leaves it
    // out of the count of 2.
    Spawn(oEnemyBoss, 1005, 1000);
    // The hash is filled during this step, so the three new instances need another one before the
    // query can find them.
    control::BeginStep(control, nullptr);
    EXPECT_EQ(nearby(1000, 1000), 2);
    control::KeyPressEscape(control, nullptr);
    EXPECT_EQ(Effects().rooms, (std::vector<std::string>{"end"}));
}

TEST_F(Controller, CreateHidesThePointerOnTheWindow)
{
    // A window of the headless back end, made with the pointer shown.
    const uint64_t options = g_GameOptionFlags;
    // Options and header are process-wide, so both are kept here and put back at the end for the
    // tests that follow.
    const GameHeader header = g_GameHeader;
    ShimWindow_ResetAll();
    // The back end is chosen before the window is made, because the calls checked below are
    // recorded by the null one.
    ShimUser_ForceBackend("null");
    GR_Window_ResetState();
    Code_SetGameOptionFlags(g_GameOptionFlags | GAME_OPTION_SHOW_CURSOR);
    Option_SetHeaderWindowSize(640, 480);
    Option_SetHeaderOptionFlags(WINDOW_FLAG_CURSOR);
    ASSERT_TRUE(Win_CreateMainWindow(640, 480));
    EXPECT_EQ(GR_Window_GetCursor(), 0);
    // Drops what window creation logged, so the count below covers Create alone.
    ShimWindowNull_TakeCalls();
    control::Create(control, nullptr);
    const std::vector<std::string> calls = ShimWindowNull_TakeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "cursor -1"), 1);
    // The window goes while its own back end is still in force; only then are the back end and the
    // saved settings restored.
    Win_DestroyMainWindow(Win_GetMainWindow());
    ShimWindow_ResetAll();
    ShimUser_ForceBackend(nullptr);
    GR_Window_ResetState();
    Code_SetGameOptionFlags(options);
    Option_SetGameHeader(header);
}

TEST_F(Controller, CleanUpDestroysTheDecalLayer)
{
    const RValue decals = GlobalRead(var_decals);
    auto regions = [&] { return CallBuiltin("array_length", {Member(decals.obj, var___regions)}).AsReal(); };
    // CallMember takes its arguments by address, so each value needs a named variable.
    const RValue sprite = SpriteRef(13), zero = R(0), x = R(100);
    CallMember(decals, var_Add, nullptr, {&sprite, &zero, &x, &x});
    EXPECT_EQ(regions(), 1);
    control::CleanUp(control, nullptr);
    // Adding again after the clean-up and still finding 0 shows that the old region is gone and
    // that the layer takes no new one.
    CallMember(decals, var_Add, nullptr, {&sprite, &zero, &x, &x});
    EXPECT_EQ(regions(), 0);
}

TEST_F(Controller, TheRewardCardsTakeTheRarityColourAndAClickLeavesOnePickup)
{
    // An undefined rarity stands for calling createReward with no argument at all, which has its
    // own default colour.
    struct Case {
        RValue rarity;
        double weaponCard;
    };
    const Case cases[] = {{R(1), 11842740}, {R(5), 33023}, {U(), 8421504}};
    for (const Case& c : cases) {
        // Cleared for each case, so the true value below must come from createReward and not from
        // the case before.
        SetVar(level, var_wave_pause, RValue::Bool(false));
        if (IsUndefined(c.rarity))
            Method(level, var_createReward);
        else
            Method(level, var_createReward, {c.rarity});
        EXPECT_TRUE(Truth(Var(level, var_wave_pause)));
        const RValue screen = Var(level, var_reward_screen);
        ASSERT_EQ(Cells(screen), 2);
        // Child 0 is the weapon card, whose colour follows the rarity; child 1 is the modifier
        // card, which has the same colour in all three cases.
        EXPECT_EQ(MemberGet(Child(screen, 0).obj, var_button_color).AsReal(), c.weaponCard);
        EXPECT_EQ(MemberGet(Child(screen, 1).obj, var_button_color).AsReal(), 7595775);
        EXPECT_EQ(Cells(Child(screen, 0)), 4);
        EXPECT_EQ(SpriteOf(Child(Child(screen, 0), 0)), 28);
        Method(level, var_closeRewardScreen);
    }
    // A click on the modifier card: one pickup 100 px above the player,
    // the screen gone, the countdown free.
    Method(level, var_createReward, {R(2)});
    // Keeps hold of the screen's struct, because its is_destroyed flag is read after the click has
    // closed it.
    const RValue screen = Var(level, var_reward_screen);
    const int before = CountOf(oModifierPickup);
    const RValue card = Child(screen, 1);
    // The handler is called in the script calling form: the result by reference, then an argument
    // count and an array of pointers. The clicked card is the single argument.
    RValue out = RValue::Undefined();
    RValue arg = card;
    RValue* args[] = {&arg};
    level::onModifierClick(level, nullptr, out, 1, args);
    const std::vector<CInstance*> pickups = LiveOf(oModifierPickup);
    ASSERT_EQ(int(pickups.size()), before + 1);
    // The new pickup is taken to be last in the list, which the count of before + 1 alone doesn't
    // prove.
    EXPECT_EQ(Num(pickups.back(), var_x), Num(player, var_x));
    EXPECT_EQ(Num(pickups.back(), var_y), Num(player, var_y) - 100);
    EXPECT_TRUE(Truth(MemberGet(screen.obj, var_is_destroyed)));
    EXPECT_FALSE(Truth(Var(level, var_wave_pause)));
    // With no screen open, only the pointer is hidden.
    SetVar(level, var_reward_screen, R(-1));
    Method(level, var_closeRewardScreen);
    // The value stays at -1, so closing twice does no harm to the level's state.
    EXPECT_EQ(Num(level, var_reward_screen), -1);
}

TEST_F(Controller, TheDeathScreenCountsTheKillsAndSpaceRestarts)
{
    // Set before the spawn, because the screen builds its text when it is created; the later
    // change to 13 must not matter.
    Member(GlobalRead(var_statistics).obj, var_kills) = R(12);
    CInstance* screen = Spawn(oDeathScreen);
    EXPECT_EQ(Value_StringText(&Member(reinterpret_cast<ZRObjectBase*>(screen), var_text)),
              std::string("You are dead!\nKills: 12\nPress SPACE to restart!"));
    // The count is taken once.
    Member(GlobalRead(var_statistics).obj, var_kills) = R(13);
    // Key 32 stays in the held set for both steps, so the press is the only difference between
    // them.
    Input().held.insert(32);
    death_screen::Step(screen, nullptr);
    EXPECT_TRUE(Effects().rooms.empty());  // held, not pressed
    Input().pressed.insert(32);
    death_screen::Step(screen, nullptr);
    EXPECT_EQ(Effects().rooms, (std::vector<std::string>{"restart"}));
    // The veil over the whole GUI at 75 % black, then white at full alpha.
    Effects().draws.clear();
    Combat().rectangles.clear();
    death_screen::DrawGui(screen, nullptr);
    ASSERT_EQ(Combat().rectangles.size(), 1u);
    const std::vector<double>& veil = Combat().rectangles[0];
    // The four numbers are left, top, right and bottom. The last two are compared with the GUI
    // size asked for now, so the test doesn't depend on one resolution.
    EXPECT_EQ(veil[0], 0);
    EXPECT_EQ(veil[1], 0);
    EXPECT_EQ(veil[2], CallBuiltin("display_get_gui_width", {}).AsReal());
    EXPECT_EQ(veil[3], CallBuiltin("display_get_gui_height", {}).AsReal());
    // The order counts: colour and alpha must be set before the rectangle, and the reset must
    // follow it or later drawing would keep the dark, part-transparent state.
    EXPECT_EQ(Effects().draws, (std::vector<std::string>{"colour 0", "alpha 0.75", "rectangle",
                                                          "colour " + Number(R(16777215)), "alpha 1"}));
}

TEST_F(Controller, AnAfterImageFadesWithItsTimeAndGoes)
{
    CInstance* fader = Spawn(oFader, 10, 10);
    int steps = 0;
    // The limit of 100 ends the loop if the fader never goes, and the step count below then fails
    // instead of the test hanging.
    while (!Destroyed(fader) && steps < 100) {
        fader::Step(fader, nullptr);
        ++steps;
        if (!Destroyed(fader)) {
            EXPECT_LE(Num(fader, var_image_alpha), 0.1);
        }
    }
    EXPECT_EQ(steps, 6);  // 0.1 s at 60 steps a second
    EXPECT_LE(Num(fader, var_timer), 1e-5);  // within the epsilon of 0
}

}  // namespace
}  // namespace gametest
