// The resolution manager on a fake window and display.
#include "GameFixture.h"

#include "utilities/QuesselResolutionManager.h"

#include "Files/Code/Code_Object.h"

namespace gametest {
namespace {

using namespace qfl;

// Tests the resolution manager without a real window: the built-ins that query or resize the
// window, view, surface and GUI are replaced by functions that read from or write to one shared
// ScreenFake. A test sets the window, the display and the full-screen flag there, calls a method
// of the manager and reads back the sizes it applied. The manager is a singleton that outlives
// each test, so SetUp resets both the fake and the manager's members. Within a test the choices
// made on the manager persist.
struct ScreenFake {
    double windowW = 1280, windowH = 720, displayW = 2560, displayH = 1440;
    bool fullscreen = false;
    double portW = 0, portH = 0, surfaceW = 0, surfaceH = 0, guiW = 0, guiH = 0;
    int resizes = 0;
};
// The replacement functions are plain function pointers, so the state they share is reached
// through this static.
ScreenFake& Screen()
{
    static ScreenFake fake;
    return fake;
}

// Which 0 to 3 index the four sizes in the order of the array. 4 lies past its end and must take
// the boolean branch.
template <int Which>
void FakeQuery(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const ScreenFake& s = Screen();
    const double answers[] = {s.windowW, s.windowH, s.displayW, s.displayH};
    if (Which == 4)
        result = RValue::Bool(s.fullscreen);
    else
        result = RValue::Real(answers[Which]);
}
// Argument 0 is the view, so the size is argument 1.
void FakeWport(RValue& result, CInstance*, CInstance*, int, RValue* args) { Screen().portW = args[1].AsReal(); result = RValue::Undefined(); }
void FakeHport(RValue& result, CInstance*, CInstance*, int, RValue* args) { Screen().portH = args[1].AsReal(); result = RValue::Undefined(); }
// Argument 0 is the surface, so width and height follow at 1 and 2. The count lets a test tell a
// repeated resize from none.
void FakeResize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Screen().surfaceW = args[1].AsReal();
    Screen().surfaceH = args[2].AsReal();
    ++Screen().resizes;
    result = RValue::Undefined();
}
// No handle comes first here, so the sizes start at argument 0.
void FakeGuiSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Screen().guiW = args[0].AsReal();
    Screen().guiH = args[1].AsReal();
    result = RValue::Undefined();
}

class Resolution : public GameTest {
public:
    static void InstallScreenFakes()
    {
        Function_Replace("window_get_width", FakeQuery<0>);
        Function_Replace("window_get_height", FakeQuery<1>);
        Function_Replace("display_get_width", FakeQuery<2>);
        Function_Replace("display_get_height", FakeQuery<3>);
        Function_Replace("window_get_fullscreen", FakeQuery<4>);
        Function_Replace("view_set_wport", FakeWport);
        Function_Replace("view_set_hport", FakeHport);
        Function_Replace("surface_resize", FakeResize);
        Function_Replace("display_set_gui_size", FakeGuiSize);
    }

protected:
    static void SetUpTestSuite()
    {
        GameTest::SetUpTestSuite();
        // Installing once per suite is enough: the replacements look up Screen() on each call and
        // so see every later reset.
        InstallScreenFakes();
    }
    void SetUp() override
    {
        GameTest::SetUp();
        Screen() = ScreenFake{};
        // The singleton lives for the run: put its members back as made.
        manager = Run(getQuessResolutionManager, {});
        ASSERT_EQ(manager.Kind(), VALUE_OBJECT);
        // -1 means that no size was chosen, and the manager falls back to the window or the
        // display.
        for (const NameSlot* slot : {&var_screen_width, &var_screen_height, &var_gui_width, &var_gui_height})
            Member(manager.obj, *slot) = R(-1);
        Member(manager.obj, var_gui_scale) = R(1);
        // Equal to the fake window's starting size, so update sees no change until a test resizes
        // the window.
        Member(manager.obj, var_last_window_width) = R(1280);
        Member(manager.obj, var_last_window_height) = R(720);
    }
    // The struct itself is passed as self, which is why its pointer is cast to an instance. The
    // check is an EXPECT because a fatal assertion cannot be used in a function that returns a
    // value.
    RValue Method(const NameSlot& slot, std::vector<RValue> args = {})
    {
        const RValue method = MemberGet(manager.obj, slot);
        EXPECT_EQ(method.Kind(), VALUE_OBJECT) << slot.name;
        RValue result = RValue::Undefined();
        Method_CallBound(reinterpret_cast<CInstance*>(manager.obj), nullptr, result, method, int(args.size()),
                         args.data());
        return result;
    }
    RValue manager;
};

TEST_F(Resolution, SizesFollowTheWindowTheDisplayAndTheChoices)
{
    struct Case {
        const char* what;
        bool fullscreen;
        double screenW, screenH, scale;
        double portW, surfaceW, surfaceH, guiW, guiH;
    };
    // The order of the rows matters, because the manager is not reset between them. The second row
    // needs that no size has been chosen yet; from the third on 1920 by 1080 stays set, and the
    // windowed rows show that it is ignored there. In the last row the GUI is the window divided
    // by the scale: 1280 / 2 = 640 and 720 / 2 = 360.
    const Case cases[] = {
        {"windowed", false, -1, -1, 1, 1280, 1280, 720, 1280, 720},
        {"full screen on the display", true, -1, -1, 1, 1280, 2560, 1440, 2560, 1440},
        {"full screen at a chosen size", true, 1920, 1080, 1, 1280, 1920, 1080, 1920, 1080},
        {"a chosen size in a window", false, 1920, 1080, 1, 1280, 1280, 720, 1280, 720},
        {"GUI scale 2", false, -1, -1, 2, 1280, 1280, 720, 640, 360},
    };
    for (const Case& c : cases) {
        Screen() = ScreenFake{};
        Screen().fullscreen = c.fullscreen;
        Member(manager.obj, var_gui_scale) = R(c.scale);
        if (c.screenW > 0)
            Method(var_setScreenResolution, {R(c.screenW), R(c.screenH)});
        else
            EXPECT_EQ(Method(var_init).obj, manager.obj) << c.what;
        EXPECT_EQ(Screen().portW, c.portW) << c.what;
        EXPECT_EQ(Screen().portH, 720) << c.what;
        EXPECT_EQ(Screen().surfaceW, c.surfaceW) << c.what;
        EXPECT_EQ(Screen().surfaceH, c.surfaceH) << c.what;
        EXPECT_EQ(Screen().guiW, c.guiW) << c.what;
        EXPECT_EQ(Screen().guiH, c.guiH) << c.what;
    }
}

TEST_F(Resolution, GuiScaleHasAFloorAndTheGuiResolutionIsScaled)
{
    Method(var_setGuiScale, {R(2)});
    EXPECT_EQ(Screen().guiW, 640);
    EXPECT_EQ(Method(var_getGuiWidth).AsReal(), 640);
    // Zero would divide the GUI size by zero and a negative scale would turn it negative, so both
    // end at 0.1. The width is then 1280 / 0.1 = 12800.
    Method(var_setGuiScale, {R(0)});
    EXPECT_DOUBLE_EQ(MemberGet(manager.obj, var_gui_scale).AsReal(), 0.1);
    Method(var_setGuiScale, {R(-5)});
    EXPECT_DOUBLE_EQ(Method(var_getGuiScale).AsReal(), 0.1);
    EXPECT_DOUBLE_EQ(Screen().guiW, 12800);
    Method(var_setGuiScale, {R(2)});
    // The chosen GUI size is divided by the scale as well: 800 / 2 = 400 and 600 / 2 = 300.
    Method(var_setGuiResolution, {R(800), R(600)});
    EXPECT_EQ(Screen().guiW, 400);
    EXPECT_EQ(Screen().guiH, 300);
    // Only one chosen: updateGuiSize needs both, getGuiWidth its own.
    Method(var_setGuiResolution, {R(800), R(-1)});
    // The applied size falls back to the window, 1280 / 2 = 640, while the getter still uses the
    // chosen width, 800 / 2 = 400.
    EXPECT_EQ(Screen().guiW, 640);
    EXPECT_EQ(Method(var_getGuiWidth).AsReal(), 400);
}

TEST_F(Resolution, AMinimisedWindowChangesNothingAndUpdateFollowsAResize)
{
    // A window of 0 by 0 stands for a minimised one. init must neither resize to it nor remember
    // it as the last size.
    Screen().windowW = 0;
    Screen().windowH = 0;
    Method(var_init);
    EXPECT_EQ(Screen().resizes, 0);
    EXPECT_EQ(MemberGet(manager.obj, var_last_window_width).AsReal(), 1280);
    Screen().windowW = 1600;
    Screen().windowH = 900;
    Method(var_update);
    EXPECT_EQ(Screen().resizes, 1);
    EXPECT_EQ(Screen().surfaceW, 1600);
    // The first update stored 1600 by 900 as the last size, so the second finds no change and does
    // not resize again.
    Method(var_update);
    EXPECT_EQ(Screen().resizes, 1);
}

TEST_F(Resolution, TheAccessorAnswersOneStructWithStaticMethods)
{
    const RValue again = Run(getQuessResolutionManager, {});
    // Both calls must yield the same object, not an equal copy; otherwise settings made through
    // one would be missing in the other.
    EXPECT_EQ(again.obj, manager.obj);
    // The methods are inherited from the constructor's static struct.
    EXPECT_EQ(manager.obj->FindSlot(var_init.id), nullptr);
    EXPECT_EQ(MemberGet(manager.obj, var_init).Kind(), VALUE_OBJECT);
}

}  // namespace
}  // namespace gametest
