// The debug drawing on a recording draw layer: outlines and their hues, the
// spacing bands, the modes, the recursive walk, the info box and its place
// inside the GUI, and the draw state each leaves.
#include "QuiHooks.h"

#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"

namespace quitest {
namespace {

using R = gametest::GameTest;

// ---- The recording draw layer ----

struct DrawState {
    // The starting values are chosen to stand out: ExpectRestored looks for exactly 77 and 0.3,
    // and the alignments start at 2 so that a later 0 proves the drawing set them.
    double colour = 77, alpha = 0.3;
    double halign = 2, valign = 2;
    std::string font = "none";
    // The GUI is small, so the placement cases can run past its right and bottom edges with short
    // texts.
    double guiWidth = 200, guiHeight = 100;
};
// One state shared by the fakes and the tests. The fake setters write it, the fake getters and the
// log lines read it, and QuiDebugTest::SetUp assigns a fresh DrawState so nothing carries over
// between its tests.
DrawState& State()
{
    static DrawState state;
    return state;
}
// Six significant digits: 40 gives "40", 0.5 gives "0.5", and 16777215 gives "1.67772e+07". Large
// colours are therefore compared rounded, and an expected line must be built through this function
// or spelled in the same form.
std::string N(double d)
{
    char text[32];
    snprintf(text, sizeof text, "%g", d);
    return text;
}
// Appended when a shape is logged, so each line carries the colour and alpha in force at that
// moment, not those left at the end.
std::string Paint() { return " c" + N(State().colour) + " a" + N(State().alpha); }

// The getters answer from the shared state, so code that reads a colour, changes it and writes it
// back really restores what the test put there.
void FakeGetColour(RValue& r, CInstance*, CInstance*, int, RValue*) { r = R::R(State().colour); }
void FakeGetAlpha(RValue& r, CInstance*, CInstance*, int, RValue*) { r = R::R(State().alpha); }
// The colour, alpha and alignment setters change only the state and add no log line. Tests that
// compare the whole log or its size depend on that: only shapes, texts and font changes are
// entries.
void FakeSetColour(RValue& r, CInstance*, CInstance*, int, RValue* args)
{
    State().colour = Num(args[0]);
    r = R::U();
}
void FakeSetAlpha(RValue& r, CInstance*, CInstance*, int, RValue* args)
{
    State().alpha = Num(args[0]);
    r = R::U();
}
// Unlike the other setters this one also logs, so a font change takes a place in the log and its
// order against the drawing can be checked.
void FakeSetFont(RValue& r, CInstance*, CInstance*, int, RValue* args)
{
    State().font = Str(args[0]);
    Log().push_back("font " + State().font);
    r = R::U();
}
void FakeHalign(RValue& r, CInstance*, CInstance*, int, RValue* args)
{
    State().halign = Num(args[0]);
    r = R::U();
}
void FakeValign(RValue& r, CInstance*, CInstance*, int, RValue* args)
{
    State().valign = Num(args[0]);
    r = R::U();
}
// The fifth argument picks outline or fill, and the first four are logged as they arrive, x1 y1 x2
// y2. Outline() and Fill() below build the same format, so a change here must be made there too.
void FakeRectangle(RValue& r, CInstance*, CInstance*, int, RValue* args)
{
    Log().push_back(std::string(Truth(args[4]) ? "outline " : "fill ") + N(Num(args[0])) + " " + N(Num(args[1])) +
                    " " + N(Num(args[2])) + " " + N(Num(args[3])) + Paint());
    r = R::U();
}
// The alignments are logged with each text because they decide where it lands relative to its
// point.
void FakeText(RValue& r, CInstance*, CInstance*, int, RValue* args)
{
    std::string text = Str(args[2]);
    // A text of several lines is logged as its line count, which keeps an entry on one line: ten
    // newlines give "<11 lines>". A trailing newline would count as one more line.
    if (text.find('\n') != std::string::npos)
        text = "<" + std::to_string(std::count(text.begin(), text.end(), '\n') + 1) + " lines>";
    Log().push_back("text " + N(Num(args[0])) + " " + N(Num(args[1])) + " " + text + Paint() + " h" +
                    N(State().halign) + " v" + N(State().valign));
    r = R::U();
}
// A fixed advance: 6 px a character of the longest line, 12 px a line.
void Measure(const RValue& v, double* w, double* h)
{
    // For example "ab" measures 12 by 12, and "ab\nwxyz" 24 by 24. An empty text is 0 wide but
    // still 12 high, because the line count starts at 1.
    const std::string text = Str(v);
    size_t longest = 0, current = 0, lines = 1;
    for (char c : text) {
        if (c == '\n') {
            ++lines;
            current = 0;
        } else {
            // The longest line is updated at each character, so the last line needs no handling
            // after the loop.
            longest = std::max(longest, ++current);
        }
    }
    *w = 6.0 * double(longest);
    *h = 12.0 * double(lines);
}
// Width and height go through the same Measure, so the two built-ins cannot disagree about a text.
void FakeWidth(RValue& r, CInstance*, CInstance*, int, RValue* args)
{
    double w, h;
    Measure(args[0], &w, &h);
    r = R::R(w);
}
void FakeHeight(RValue& r, CInstance*, CInstance*, int, RValue* args)
{
    double w, h;
    Measure(args[0], &w, &h);
    r = R::R(h);
}
void FakeGuiWidth(RValue& r, CInstance*, CInstance*, int, RValue*) { r = R::R(State().guiWidth); }
void FakeGuiHeight(RValue& r, CInstance*, CInstance*, int, RValue*) { r = R::R(State().guiHeight); }

// Reads the answer from the element it is bound to, so every element in a test can have its own
// hover state without a mouse.
RValue& FakeHovered(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    result = RValue::Bool(Truth(Get(SelfOf(self), "test_hovered")));
    return result;
}

// Uses the make_color_hsv built-in at full saturation and value, so the expected colours follow
// the function table instead of being written out by hand. Hue 0 gives 255, the red used for a
// hovered box.
double Hue(double hue) { return Num(CallBuiltin("make_color_hsv", {R::R(hue), R::R(255), R::R(255)})); }

// Replaces the draw, text-measuring and GUI-size built-ins with the fakes above, so a test calls a
// debug method and then compares the log and the state it left.
class QuiDebugTest : public QuiTest {
protected:
    void SetUp() override
    {
        QuiTest::SetUp();
        Log().clear();
        // The reset comes before any drawing, so each test starts from the marked values that
        // ExpectRestored relies on.
        State() = DrawState{};
        swap.Replace("draw_get_color", FakeGetColour);
        swap.Replace("draw_get_alpha", FakeGetAlpha);
        swap.Replace("draw_set_colour", FakeSetColour);
        swap.Replace("draw_set_alpha", FakeSetAlpha);
        swap.Replace("draw_set_font", FakeSetFont);
        swap.Replace("draw_set_halign", FakeHalign);
        swap.Replace("draw_set_valign", FakeValign);
        swap.Replace("draw_rectangle", FakeRectangle);
        swap.Replace("draw_text", FakeText);
        swap.Replace("string_width", FakeWidth);
        swap.Replace("string_height", FakeHeight);
        swap.Replace("display_get_gui_width", FakeGuiWidth);
        swap.Replace("display_get_gui_height", FakeGuiHeight);
        // Mode 1 draws only the two outlines; tests for the bands or the info box set another mode
        // themselves.
        qfl::SetGlobal(Slot("qui_debug_mode"), R::R(1));
    }
    void TearDown() override
    {
        // The mode is a global of the library and outlives the test, so it is set to 0 here rather
        // than left on for whatever runs next.
        qfl::SetGlobal(Slot("qui_debug_mode"), R::R(0));
        QuiTest::TearDown();
    }
    // An element at (x, y) of 40 x 20 in its region, its view region
    // (x1, y1) to (x2, y2), with a hover answer of its own.
    static RValue Element(double id, double x, double y, bool hovered = false)
    {
        const RValue e = Base();
        Put(e, "element_id", R::R(id));
        Put(e, "x", R::R(x));
        Put(e, "y", R::R(y));
        Put(e, "width", R::R(40));
        Put(e, "height", R::R(20));
        Put(e, "is_visible_in_region", RValue::Bool(true));
        // The four offsets all differ, so a swapped or missing coordinate shows in the log. An
        // element at (10, 20) has the region (11, 22) to (40, 35).
        Put(e, "view_region", Params({{"x1", R::R(x + 1)}, {"y1", R::R(y + 2)}, {"x2", R::R(x + 30)}, {"y2", R::R(y + 15)}}));
        Put(e, "test_hovered", RValue::Bool(hovered));
        // Bound to the element itself, so that FakeHovered finds this element's test_hovered
        // whoever makes the call.
        Put(e, "isMouseHovered", qfl::MethodValue(FakeHovered, e.obj));
        return e;
    }
    // Sets one value for the whole node: the expected bands in the tests below show it on all four
    // sides.
    static void Edges(const RValue& e, const char* setter, double value)
    {
        CallBuiltin(setter, {Get(e, "flex_node"), R::R(8), R::R(value)});
    }
    // Exact comparison is right even for 0.3, because the value is only stored and put back, never
    // calculated with.
    static void ExpectRestored()
    {
        EXPECT_EQ(State().colour, 77);
        EXPECT_EQ(State().alpha, 0.3);
    }
    Swap swap;
};

// Builds the line FakeRectangle logs for an outline, with colour and alpha given explicitly
// instead of taken from the state.
std::string Outline(double x1, double y1, double x2, double y2, double colour, double alpha)
{
    return "outline " + N(x1) + " " + N(y1) + " " + N(x2) + " " + N(y2) + " c" + N(colour) + " a" + N(alpha);
}
// The same for a filled rectangle.
std::string Fill(double x1, double y1, double x2, double y2, double colour, double alpha)
{
    return "fill " + N(x1) + " " + N(y1) + " " + N(x2) + " " + N(y2) + " c" + N(colour) + " a" + N(alpha);
}

TEST_F(QuiDebugTest, OutlinesAndHues)
{
    // The hue is the id times 20, wrapped at 255. Id 12 gives 240, id 13 gives 260 and so 5, and
    // id 51 gives 1020, four full turns, and so 0 again.
    const struct {
        double id, hue;
    } hues[] = {{0, 0}, {51, 0}, {12, 240}, {13, 5}, {1, 20}};
    for (const auto& h : hues) {
        Log().clear();
        const RValue e = Element(h.id, 10, 20);
        CallM(e, "_renderDebug", {R::R(10), R::R(20)});
        // The far corner is inclusive: 40 wide from x 10 ends at 10 + 40 - 1 = 49, and 20 high
        // from y 20 ends at 39. The region's corners are drawn as they are, without the minus one.
        EXPECT_EQ(Log(), (std::vector<std::string>{Outline(10, 20, 49, 39, Hue(h.hue), 0.5),
                                                    Outline(11, 22, 40, 35, Hue(h.hue), 0.5)}))
            << "id " << h.id;
        ExpectRestored();
    }
    // Hovered: red one pixel outside the box, the region in the hue, both
    // at alpha 1.
    Log().clear();
    const RValue hovered = Element(12, 10, 20, true);
    CallM(hovered, "_renderDebug", {R::R(10), R::R(20)});
    EXPECT_EQ(Log(), (std::vector<std::string>{Outline(9, 19, 50, 40, 255, 1), Outline(11, 22, 40, 35, Hue(240), 1)}));
    ExpectRestored();
    // Without arguments the box is at (0, 0), the region where it is.
    Log().clear();
    CallM(Element(12, 10, 20), "_renderDebug");
    EXPECT_EQ(Log(), (std::vector<std::string>{Outline(0, 0, 39, 19, Hue(240), 0.5),
                                                Outline(11, 22, 40, 35, Hue(240), 0.5)}));
}

TEST_F(QuiDebugTest, Bands)
{
    // Mode 2 keeps both outlines and adds the spacing bands after them.
    qfl::SetGlobal(Slot("qui_debug_mode"), R::R(2));
    // Padding only: no margin or border band (the style's zeros applied).
    const RValue e = Element(0, 10, 20);
    // Zero is set explicitly on margin and border so that the test covers a known zero, which must
    // give neither bands nor a label.
    Edges(e, "flexpanel_node_style_set_margin", 0);
    Edges(e, "flexpanel_node_style_set_border", 0);
    Edges(e, "flexpanel_node_style_set_padding", 8);
    CallM(e, "_renderDebug", {R::R(10), R::R(20)});
    // The label has a colour of its own, apart from the band's.
    const double p = 9593584, label = 5970114;
    // The bands use the full extent, so the right edge is 10 + 40 = 50, not the outline's 49. Top
    // and bottom span the whole width at 8 high; the sides fill only what is left between them, y
    // 28 to 32. The label sits 2 px inside the corner and is drawn at alpha 0.75.
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         Outline(10, 20, 49, 39, Hue(0), 0.5), Outline(11, 22, 40, 35, Hue(0), 0.5),
                         Fill(10, 20, 50, 28, p, 0.5), Fill(10, 32, 50, 40, p, 0.5), Fill(10, 28, 18, 32, p, 0.5),
                         Fill(42, 28, 50, 32, p, 0.5),
                         "text 12 22 padding c" + N(label) + " a0.75 h0 v0"}));
    ExpectRestored();
    // Colour and alpha are put back, but the alignments are not: they stay at the 0 the label
    // needed, not the 2 they started with.
    EXPECT_EQ(State().halign, 0);
    EXPECT_EQ(State().valign, 0);

    // Margin 4, border 2, padding 3: the three layers in that order.
    Log().clear();
    const RValue all = Element(0, 100, 100);
    // The layers nest around the box at (100, 100). Margin 4 lies outside it, from 96 to 144
    // across; border 2 lies inside, from 100 to 140; padding 3 starts within the border, from 102
    // to 138.
    Edges(all, "flexpanel_node_style_set_margin", 4);
    Edges(all, "flexpanel_node_style_set_border", 2);
    Edges(all, "flexpanel_node_style_set_padding", 3);
    CallM(all, "_renderDebug", {R::R(100), R::R(100)});
    const double m = 5093375, b = 14798925;
    // The margin's label stands right at its outer corner, (96, 96), while the border and padding
    // labels are 2 px in from theirs, at 102 and 104.
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         Outline(100, 100, 139, 119, Hue(0), 0.5), Outline(101, 102, 130, 115, Hue(0), 0.5),
                         Fill(96, 96, 144, 100, m, 0.5), Fill(96, 120, 144, 124, m, 0.5), Fill(96, 100, 100, 120, m, 0.5),
                         Fill(140, 100, 144, 120, m, 0.5), "text 96 96 margin c" + N(20966) + " a0.75 h0 v0",
                         Fill(100, 100, 140, 102, b, 0.5), Fill(100, 118, 140, 120, b, 0.5),
                         Fill(100, 102, 102, 118, b, 0.5), Fill(138, 102, 140, 118, b, 0.5),
                         "text 102 102 border c" + N(9405184) + " a0.75 h0 v0",
                         Fill(102, 102, 138, 105, p, 0.5), Fill(102, 115, 138, 118, p, 0.5),
                         Fill(102, 105, 105, 115, p, 0.5), Fill(135, 105, 138, 115, p, 0.5),
                         "text 104 104 padding c" + N(label) + " a0.75 h0 v0"}));
    ExpectRestored();
}

TEST_F(QuiDebugTest, Modes)
{
    // Margin and padding are set in both passes, so the missing band fills come from the mode and
    // not from empty spacing.
    for (double mode : {3.0, 4.0}) {
        Log().clear();
        qfl::SetGlobal(Slot("qui_debug_mode"), R::R(mode));
        const RValue e = Element(0, 10, 20);
        Edges(e, "flexpanel_node_style_set_margin", 4);
        Edges(e, "flexpanel_node_style_set_padding", 8);
        CallM(e, "_renderDebug", {R::R(10), R::R(20)});
        // Only the first word of each line is kept, because this test is about which kinds of
        // drawing happen and in what order.
        std::vector<std::string> kinds;
        for (const std::string& line : Log())
            kinds.push_back(line.substr(0, line.find(' ')));
        if (mode == 3)
            EXPECT_EQ(kinds, (std::vector<std::string>{"outline", "outline", "fill", "text"}));  // the info box
        else
            EXPECT_EQ(kinds, (std::vector<std::string>{"outline", "outline"}));
        ExpectRestored();
    }
}

// The walk: a hidden child in its region is drawn, a destroyed child's
// subtree is not; the font is the style's font_debug.
TEST_F(QuiDebugTest, RecursiveWalkAndFont)
{
    // Every element has its own x, so a logged outline tells which element drew it.
    const RValue top = Element(0, 0, 0), hidden = Element(0, 100, 0), gone = Element(0, 200, 0),
                 below = Element(0, 300, 0), grandchild = Element(0, 400, 0);
    Put(hidden, "visible", RValue::Bool(false));
    Put(gone, "is_destroyed", RValue::Bool(true));
    Put(top, "content", Array({hidden, gone}));
    Put(hidden, "content", Array({grandchild}));
    Put(gone, "content", Array({below}));
    Put(top, "style", Style({Params({{"font_debug", R::S("debugfont")}})}));
    // The third argument asks for the children as well.
    CallM(top, "_renderDebug", {R::R(0), R::R(0), RValue::Bool(true)});
    std::vector<std::string> boxes;
    // Drops the box of the top element, whose line contains " 0 0 ", but keeps its region outline
    // at (1, 2). The font line is left out because it does not begin with "outline".
    for (const std::string& line : Log())
        if (line.rfind("outline", 0) == 0 && line.find(" 0 0 ") == std::string::npos)
            boxes.push_back(line.substr(0, line.find(" c")));
    // Each element comes before its children. Nothing at x 200 or 300 appears: the destroyed
    // element is skipped, and the walk does not go through it to the child below.
    EXPECT_EQ(boxes, (std::vector<std::string>{"outline 1 2 30 15", "outline 100 0 139 19", "outline 101 2 130 15", "outline 400 0 439 19",
                                               "outline 401 2 430 15"}));
    // The font is set before the first shape, and the next check shows that it stays set
    // afterwards.
    EXPECT_EQ(Log()[0], "font debugfont");
    EXPECT_EQ(State().font, "debugfont");
    // Not recursive: the children are left alone.
    Log().clear();
    CallM(top, "_renderDebug", {R::R(0), R::R(0)});
    EXPECT_EQ(Log().size(), 3u);  // the font and two outlines
    // Outside its region nothing is drawn.
    Log().clear();
    Put(top, "is_visible_in_region", RValue::Bool(false));
    CallM(top, "_renderDebug", {R::R(0), R::R(0), RValue::Bool(true)});
    // An empty log means that even the font was not set, and that the recursive flag did not lead
    // to the children.
    EXPECT_TRUE(Log().empty());
}

// ---- The info box ----

TEST_F(QuiDebugTest, InfoText)
{
    // Fills the members the description prints with recognisable values, including some that are
    // not of the usual kind.
    const RValue e = Element(5, 10, 20);
    Put(e, "name", R::S("box"));
    Put(e, "auto_x", RValue::Bool(true));
    Put(e, "auto_y", RValue::Bool(true));
    Put(e, "auto_width", RValue::Bool(false));
    Put(e, "auto_height", RValue::Bool(true));
    // A fractional size is printed with two decimals, 40.50, while a whole one such as 20 has
    // none. With auto_width false the width also lacks the "(auto)" mark.
    Put(e, "width", R::R(40.5));
    Put(e, "min_width", R::R(-1));
    Put(e, "value", R::U());
    // Content that is not an array counts as 0 in the text instead of failing.
    Put(e, "content", R::R(-1));
    Put(e, "delayed_content", R::R(-1));
    Put(e, "parent", R::U());
    Put(e, "z", R::R(3));
    const RValue depth = Array({R::R(1), R::R(2)});
    Put(e, "depth_array", depth);
    Put(e, "nesting_level", R::R(2));
    // The description reaches _drawDebugText whole.
    static std::string seen;
    // Replacing the member on this element intercepts the text before it is measured or drawn, so
    // every line can be compared, which the shortened log entry would not allow.
    Put(e, "_drawDebugText", qfl::MethodValue(
                                 [](CInstance*, CInstance*, RValue& result, int argc, RValue** args) -> RValue& {
                                     // The text is the third argument, after x and y.
                                     seen = Str(qfl::Arg(argc, args, 2));
                                     result = R::U();
                                     return result;
                                 },
                                 e.obj));
    CallM(e, "_renderDebugInfo", {R::R(0), R::R(0)});
    // Formatted by the same string built-in as the limits below, so the test does not depend on
    // how arrays or default limits are written.
    const std::string depthText = Str(CallBuiltin("string", {depth}));
    EXPECT_EQ(seen, "id: 5\nname: box\nclass: QuiBase\nx: 10 (auto) y: 20 (auto)\nw: 40.50 h: 20 (auto)\n"
                    "min_w: -1 min_h: " + Str(CallBuiltin("string", {Get(e, "min_height")})) +
                        " max_w: " + Str(CallBuiltin("string", {Get(e, "max_width")})) +
                        " max_h: " + Str(CallBuiltin("string", {Get(e, "max_height")})) +
                        "\nv: undefined\ncontent: 0/0\nparent: undefined\nz: 3 " + depthText + "\nnesting_level: 2");
    // A parent's name as it is; arrays counted.
    const RValue parent = Element(6, 0, 0);
    Put(parent, "name", R::S("holder"));
    Put(e, "parent", parent);
    // Plain numbers do as items here, since only the lengths show: 2 in content and 1 in
    // delayed_content give "2/1".
    Put(e, "content", Array({R::R(1), R::R(2)}));
    Put(e, "delayed_content", Array({R::R(1)}));
    CallM(e, "_renderDebugInfo");
    EXPECT_NE(seen.find("\ncontent: 2/1\nparent: holder\n"), std::string::npos) << seen;
    // The last line must not end in a newline, which would make the box one line taller.
    EXPECT_NE(seen.back(), '\n');
}

// Calls _drawDebugText directly, so the position and text are under the test's control and the
// caller's alpha is the one used.
TEST_F(QuiDebugTest, InfoBoxPlace)
{
    const RValue e = Element(5, 10, 20);
    // "ab" measures 12 by 12. The background runs from the position to 1 px beyond the text on the
    // far side, so (3, 4) gives 16 and 17, and the text starts 1 px in. At (500, 500) the position
    // is limited to 200 - 12 = 188 and 100 - 12 = 88. For 50 characters, 300 px, that limit is 200
    // - 300 = -100, and it wins over the lower limit of 0.
    struct Case {
        double x, y;
        std::string text;
        std::vector<std::string> drawn;
    } cases[] = {
        {3, 4, "ab", {Fill(3, 4, 16, 17, 0, 0.3), "text 4 5 ab c1.67772e+07 a0.3 h0 v0"}},
        // Past the GUI: pulled in to end at its edges.
        {500, 500, "ab", {Fill(188, 88, 201, 101, 0, 0.3), "text 189 89 ab c1.67772e+07 a0.3 h0 v0"}},
        {-5, -7, "ab", {Fill(0, 0, 13, 13, 0, 0.3), "text 1 1 ab c1.67772e+07 a0.3 h0 v0"}},
        // Wider than the GUI: starts left of it.
        {0, 0, std::string(50, 'w'), {Fill(-100, 0, 201, 13, 0, 0.3), "text -99 1 " + std::string(50, 'w') +
                                                                          " c1.67772e+07 a0.3 h0 v0"}},
    };
    for (const Case& c : cases) {
        Log().clear();
        State().alpha = 0.3;
        CallM(e, "_drawDebugText", {R::R(c.x), R::R(c.y), R::S(c.text.c_str())});
        EXPECT_EQ(Log(), c.drawn) << c.x << " " << c.y;
        // This method leaves its text colour behind; putting the old one back is left to its
        // caller, as the next test shows for _renderDebugInfo.
        EXPECT_EQ(State().colour, 16777215);  // left white
    }
}

TEST_F(QuiDebugTest, InfoBoxState)
{
    for (bool hovered : {true, false}) {
        Log().clear();
        State() = DrawState{};
        // The GUI must be taller than the text for the box to stay at (0, 0). At the default
        // height of 100, eleven lines of 132 px would move it up to y -32.
        State().guiWidth = State().guiHeight = 1000;
        const RValue e = Element(5, 10, 20, hovered);
        CallM(e, "_renderDebugInfo");
        // An assertion that ends the test, because the lines below index both entries.
        ASSERT_EQ(Log().size(), 2u);
        const double alpha = hovered ? 1 : 0.5;
        // Eleven lines of 12 px at (0, 0).
        EXPECT_EQ(Log()[0].substr(0, Log()[0].find(" c")).substr(0, 9), "fill 0 0 ");
        EXPECT_NE(Log()[0].find(" 133 c0 a" + N(alpha)), std::string::npos) << Log()[0];
        // The "c1" is the beginning of white as N writes it, 1.67772e+07.
        EXPECT_EQ(Log()[1].substr(0, 22), "text 1 1 <11 lines> c1");
        EXPECT_NE(Log()[1].find(" a" + N(alpha) + " h0 v0"), std::string::npos) << Log()[1];
        ExpectRestored();
        EXPECT_EQ(State().halign, 0);
        EXPECT_EQ(State().valign, 0);
        EXPECT_EQ(State().font, "none");  // no font_debug: the caller's font
    }
}

// ---- The GUI size under the info box ----

class QuiGuiSizeTest : public QuiTest {};

// This fixture does not install the fake GUI-size getters, so the calls below test the built-ins
// themselves.
TEST_F(QuiGuiSizeTest, Getters)
{
    // These records are shared by the whole process. They are saved here and put back at the end,
    // and the checks use EXPECT so that a failing case still reaches the restoring lines.
    const GuiState savedGui = g_GuiState;
    const ApplicationSurfaceRecord savedSurface = g_ApplicationSurface;
    const int32_t savedW = g_BackBufferWidth, savedH = g_BackBufferHeight;
    GR_SetBackBufferSize(800, 600);
    // An explicit size is returned as it is, and -1 means none was set. Then the application
    // surface decides, if there is one. Maximised, the surface is ignored: 800 / 3 is cut to 266
    // and 600 / 2 is 300.
    struct Case {
        int32_t width, height;
        bool maximise;
        float scaleX, scaleY;
        int32_t surface, surfaceW, surfaceH;
        double expectedW, expectedH;
    } cases[] = {
        {640, 360, false, 1, 1, APPLICATION_SURFACE_NONE, 0, 0, 640, 360},
        {-1, -1, false, 1, 1, APPLICATION_SURFACE_NONE, 0, 0, 800, 600},  // no surface: the back buffer
        {-1, -1, false, 1, 1, 1, 1024, 768, 1024, 768},
        {-1, -1, true, 3, 2, 1, 1024, 768, 266, 300},  // maximised: the back buffer over the scales
        {-1, -1, true, 0, 0, 1, 1024, 768, 800, 600},  // a scale of 0 counts as 1
    };
    for (const Case& c : cases) {
        // Each case sets every input again, so none depends on what the case before it left.
        Graphics_SetGuiSize(c.width, c.height);
        Graphics_SetGuiMaximise(c.maximise);
        Graphics_SetGuiScale(c.scaleX, c.scaleY);
        Graphics_SetApplicationSurfaceId(c.surface);
        Graphics_SetApplicationSurfaceSize(c.surfaceW, c.surfaceH);
        EXPECT_EQ(Num(CallBuiltin("display_get_gui_width", {})), c.expectedW) << c.width << " " << c.maximise;
        EXPECT_EQ(Num(CallBuiltin("display_get_gui_height", {})), c.expectedH) << c.height << " " << c.maximise;
    }
    // The saved state is put back whole rather than field by field.
    Graphics_SetGuiState(savedGui);
    Graphics_SetApplicationSurface(savedSurface);
    GR_SetBackBufferSize(savedW, savedH);
}

}  // namespace
}  // namespace quitest
