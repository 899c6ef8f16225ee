// The level's controller on real instances: the HUD tree it builds and its
// bindings, updateWeaponUI's cells, the spatial hash refilled from the
// ordinary enemies, Escape, and the decal layer's clean-up.
#include "CombatGame.h"

namespace gametest {
namespace {

using namespace qfl;

class Controller : public CombatGame {
protected:
    void SetUp() override
    {
        CombatGame::SetUp();
        SetGlobal(var_game_ui_style, New(GlobalRead(var_QuiStyle), nullptr, nullptr, {}));
        SetGlobal(var_music_player, New(GlobalRead(var_FenwaMusic), nullptr, nullptr, {}));
        level = Spawn(oLevel1);
        player = LiveOf(oPlayer)[0];
        hud = Spawn(oControl);
    }
    static int Cells(const RValue& element) { return int(CallBuiltin("array_length", {Member(element.obj, var_content)}).AsReal()); }
    static RValue Child(const RValue& element, int i)
    {
        return CallBuiltin("array_get", {Member(element.obj, var_content), R(i)});
    }
    CInstance* level = nullptr;
    CInstance* player = nullptr;
    CInstance* hud = nullptr;
};

TEST_F(Controller, CreateBuildsTheHudInItsChildOrder)
{
    const RValue root = GlobalRead(var_game_ui);
    ASSERT_EQ(root.Kind(), VALUE_OBJECT);
    ASSERT_EQ(Cells(root), 1);
    const RValue row = Child(root, 0);
    ASSERT_EQ(Cells(row), 3);
    EXPECT_EQ(Child(row, 0).obj, GlobalRead(var_ui_player_hud).obj);
    EXPECT_EQ(Child(row, 1).obj, GlobalRead(var_ui_weapon).obj);
    EXPECT_EQ(Child(row, 2).obj, GlobalRead(var_ui_waves).obj);
    EXPECT_EQ(Cells(GlobalRead(var_ui_weapon)), 0);
}

}  // namespace
}  // namespace gametest
