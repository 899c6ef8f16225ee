// The printers, the rescale, the debug switches and the file scripts.
#include "QuiFixture.h"

namespace quitest {
namespace {

using R = gametest::GameTest;
using Script = RValue& (*)(CInstance*, CInstance*, RValue&, int, RValue**);

class QuiSettingsTest : public QuiTest {};

// The list is a function-local static, so it outlives a single test and keeps growing until
// someone clears it. A test that counts entries has to clear it first.
std::vector<std::pair<double, double>>& Resizes()
{
    static std::vector<std::pair<double, double>> sizes;
    return sizes;
}
// Each call appends one width and height pair, so the list shows both how often setSize ran and in
// what order.
RValue& RecordSetSize(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    Resizes().push_back({qfl::Arg(argc, args, 0).AsReal(), qfl::Arg(argc, args, 1).AsReal()});
    result = RValue::Undefined();
    return result;
}

// A library function called with self as the caller.
RValue RunAs(Script f, const RValue& self, std::vector<RValue> args)
{
    // The pointers refer to elements of the by-value args vector. Nothing may be added to args
    // after this loop starts, since a reallocation would leave them dangling.
    std::vector<RValue*> pointers;
    for (RValue& a : args)
        pointers.push_back(&a);
    RValue result = RValue::Undefined();
    // A self that is not an object becomes a null caller, so its obj field is read only when the
    // kind says it is valid.
    f(self.Kind() == VALUE_OBJECT ? reinterpret_cast<CInstance*>(self.obj) : nullptr, nullptr, result,
      int(pointers.size()), pointers.data());
    return result;
}

TEST_F(QuiSettingsTest, Printers)
{
    struct Case {
        Script printer;
        RValue self;
        const char* expected;
    } cases[] = {
        {qfl::_quiPrintWarning, Base({Params({{"name", R::S("ok")}})}),
         "[14:7:9][QUESS_UI.WARNING.ok.QuiBase: careful]: "},
        {qfl::_quiPrintError, Base(), "[14:7:9][QUESS_UI.ERROR..QuiBase: careful]: "},
        {qfl::_quiPrintError, Style({}), "[14:7:9][QUESS_UI.ERROR.undefined.QuiStyle: careful]: "},
    };
    for (const Case& c : cases) {
        // Clearing per case makes the size check count this call's output alone. The ASSERT stops
        // the test before index 0 is read from an empty list.
        DebugLines().clear();
        EXPECT_TRUE(IsUndefinedValue(RunAs(c.printer, c.self, {R::S("careful")})));
        ASSERT_EQ(DebugLines().size(), 1u);
        EXPECT_EQ(DebugLines()[0], c.expected);
    }
}

TEST_F(QuiSettingsTest, Rescale)
{
    Resizes().clear();
    const RValue ui = Params({{"setSize", qfl::MethodValue(RecordSetSize, nullptr)}});
    const RValue caller = Params({}), other = Params({});
    // The second size repeats the first and must not reach setSize, while the third differs by one
    // in height alone and must. Three calls therefore leave two entries.
    const std::vector<std::pair<double, double>> sizes = {{800, 600}, {800, 600}, {800, 601}};
    for (const auto& s : sizes)
        RunAs(qfl::quiRescale, caller, {ui, R::R(s.first), R::R(s.second)});
    EXPECT_EQ(Resizes(), (std::vector<std::pair<double, double>>{{800, 600}, {800, 601}}));
    EXPECT_EQ(Num(Get(caller, "_ui_last_height")), 601);
    // Each caller remembers its own size.
    RunAs(qfl::quiRescale, other, {ui, R::R(800), R::R(601)});
    EXPECT_EQ(Resizes().size(), 3u);
    // An element's own setSize takes it.
    const RValue element = Base();
    RunAs(qfl::quiRescale, Params({}), {element, R::R(320), R::R(200)});
    EXPECT_EQ(Num(Get(element, "width")), 320);
    EXPECT_EQ(Num(Get(element, "height")), 200);
}

TEST_F(QuiSettingsTest, DebugSwitches)
{
    RValue ignored;
    // Running the file script first sets the switches to their starting values, which the exact
    // mode sequence and the first toggle below depend on.
    qfl::QuiSettings_GlobalScript(nullptr, nullptr, ignored, 0, nullptr);
    EXPECT_EQ(TypeOf(qfl::Global(qfl::var_qui_debug_render_grid)), "bool");
    std::vector<double> modes;
    for (int i = 0; i < 4; ++i) {
        RunAs(qfl::quiNextDebugMode, R::U(), {});
        modes.push_back(Num(qfl::Global(qfl::var_qui_debug_mode)));
    }
    EXPECT_EQ(modes, (std::vector<double>{1, 2, 3, 0}));
    // A mode that cannot be compared with 3 starts over.
    qfl::SetGlobal(qfl::var_qui_debug_mode, R::U());
    RunAs(qfl::quiNextDebugMode, R::U(), {});
    EXPECT_EQ(Num(qfl::Global(qfl::var_qui_debug_mode)), 0);

    // The first toggle must give true, so this relies on the grid still being off after the mode
    // changes.
    RunAs(qfl::quiToggleDebugGrid, R::U(), {});
    EXPECT_TRUE(Truth(qfl::Global(qfl::var_qui_debug_render_grid)));
    RunAs(qfl::quiToggleDebugGrid, R::U(), {});
    const RValue grid = qfl::Global(qfl::var_qui_debug_render_grid);
    EXPECT_EQ(TypeOf(grid), "bool");
    EXPECT_FALSE(Truth(grid));
}

// The file scripts bind the global names to unbound functions.
TEST_F(QuiSettingsTest, GlobalNames)
{
    for (const char* name : {"QuiBase", "QuiStyle", "_quiPrintError", "_quiPrintWarning", "quiRescale",
                             "quiNextDebugMode", "quiToggleDebugGrid"}) {
        const RValue f = qfl::Global(Slot(name));
        EXPECT_TRUE(Truth(CallBuiltin("is_method", {f}))) << name;
        EXPECT_TRUE(IsUndefinedValue(CallBuiltin("method_get_self", {f}))) << name;
    }
}

}  // namespace
}  // namespace quitest
