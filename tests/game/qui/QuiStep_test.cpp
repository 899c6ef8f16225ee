// The per-step walk (guard, destroyed children, binding poll, content
// events, deactivated children), the depth-ordered draw with its clip
// region and debug pass, text cuts, and the scissor and mouse built-ins.
#include "QuiHooks.h"

#include "Files/Code/Code_VarSlotPool.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Input/Input_State.h"

#include <cmath>
#include <limits>

namespace quitest {
namespace {

using R = gametest::GameTest;

// The tag is what gets logged and need not match the member that is hooked: Hook<kStep>(e,
// "update") logs "step" when update is called.
constexpr char kStep[] = "step", kDraw[] = "draw", kRender[] = "render", kContentUpdate[] = "content_update",
               kValueUpdate[] = "value_update";

// ---- Fakes ----

struct Rect {
    int x = 0, y = 0, w = 1280, h = 720;
};
// The one rectangle that stands for the GPU state. Both scissor fakes and DrawUnderScissor work on
// it, and SetUp puts it back to the default 1280 by 720.
Rect& Scissor()
{
    static Rect rect;
    return rect;
}
std::string RectText(const Rect& r)
{
    return std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.w) + " " + std::to_string(r.h);
}
// The answer has the members x, y, w and h that the one-argument form of the setter reads back, so
// a saved region can be handed over unchanged. "keep" marks the moment of saving in the log.
void FakeGetScissor(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Log().push_back("keep");
    const Rect& r = Scissor();
    result = QuiTest::Params({{"x", R::R(r.x)}, {"y", R::R(r.y)}, {"w", R::R(r.w)}, {"h", R::R(r.h)}});
}
void FakeSetScissor(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Rect& r = Scissor();
    // One argument is a saved struct, four are a new rectangle. The different words let a test
    // tell the restoring call from the cutting one even where the numbers agree.
    if (argc == 1) {
        r = {int(Num(Get(args[0], "x"))), int(Num(Get(args[0], "y"))), int(Num(Get(args[0], "w"))),
             int(Num(Get(args[0], "h")))};
        Log().push_back("restore " + RectText(r));
    } else {
        r = {int(Num(args[0])), int(Num(args[1])), int(Num(args[2])), int(Num(args[3]))};
        Log().push_back("scissor " + RectText(r));
    }
    result = RValue::Undefined();
}
// A draw hook that logs the scissor in force.
RValue& DrawUnderScissor(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    // Reads the rectangle at the moment of the call, so the log shows which region was in force
    // for this very draw.
    Log().push_back("draw " + NameOf(self) + " @" + RectText(Scissor()));
    result = RValue::Undefined();
    return result;
}
RValue& RecordDebug(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    // The argument count is logged as well, so a call passing anything beyond the two coordinates
    // would show.
    Log().push_back("debug " + NameOf(self) + " " + std::to_string(int(Num(qfl::Arg(argc, args, 0)))) + " " +
                    std::to_string(int(Num(qfl::Arg(argc, args, 1)))) + " args " + std::to_string(argc));
    result = RValue::Undefined();
    return result;
}
// A hook that destroys the content of its element's parent.
RValue& DestroySiblings(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    // Logged before the destruction, and the content destroyed is the parent's, this element
    // included. The parent is in the middle of walking that same array when this runs.
    Log().push_back("destroying from " + NameOf(self));
    CallM(Get(SelfOf(self), "parent"), "destroyContent");
    result = RValue::Undefined();
    return result;
}
RValue& RequestAgain(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    Log().push_back("content_update again");
    // Asks for another content update from inside the handler of the current one; the element
    // comes in as argument 0.
    CallM(qfl::Arg(argc, args, 0), "setNeedToUpdateContent");
    result = RValue::Undefined();
    return result;
}
// Answers the element as the real set does, but leaves "value" alone, so a test sees just that the
// call arrived and with what number.
RValue& RecordSet(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    Log().push_back("widget set " + std::to_string(Num(qfl::Arg(argc, args, 0))));
    result = SelfOf(self);
    return result;
}

// string_width at 10 px a character, counting calls.
int& WidthCalls()
{
    static int calls = 0;
    return calls;
}
// string_length counts characters, not bytes, so a two-byte letter is also 10 px wide. This keeps
// the expected cuts independent of fonts.
void FakeStringWidth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ++WidthCalls();
    result = R::R(10 * Num(CallBuiltin("string_length", {args[0]})));
}
void FakeDrawText(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Coordinates are cut to whole numbers, and the text goes last because it may contain spaces
    // or be empty.
    Log().push_back("text " + std::to_string(int(Num(args[0]))) + " " + std::to_string(int(Num(args[1]))) + " " +
                    Str(args[2]));
    result = RValue::Undefined();
}

class QuiStepTest : public QuiTest {
protected:
    void SetUp() override
    {
        QuiTest::SetUp();
        Log().clear();
        // The rectangle and the counter are function statics and outlive a test, so they have to
        // be reset by hand.
        Scissor() = Rect{};
        WidthCalls() = 0;
        swap.Replace("gpu_get_scissor", FakeGetScissor);
        swap.Replace("gpu_set_scissor", FakeSetScissor);
        swap.Replace("string_width", FakeStringWidth);
        swap.Replace("draw_text", FakeDrawText);
        qfl::SetGlobal(Slot("qui_debug_mode"), R::R(0));
    }
    void TearDown() override
    {
        // RenderDebugPass ends with the mode at 2. Without this reset the global would carry a
        // debug pass into whatever test runs next.
        qfl::SetGlobal(Slot("qui_debug_mode"), R::R(0));
        QuiTest::TearDown();
    }

    static RValue Named(const char* name) { return Base({Params({{"name", R::S(name)}})}); }
    // The root, a panel P under it and the named children under P, every
    // element in its region.
    struct Tree {
        RValue root, panel;
        std::vector<RValue> kids;
    };
    // Children go in one by one, so content starts in the order of the names. Only they get a step
    // hook; the root and P log nothing of their own. Tests that want silent children put undefined
    // into "step" again.
    static Tree Make(std::initializer_list<const char*> names)
    {
        Tree t{Root(), Named("P"), {}};
        CallM(t.root, "addContent", {t.panel});
        for (const char* n : names) {
            t.kids.push_back(Named(n));
            CallM(t.panel, "addContent", {t.kids.back()});
        }
        for (const RValue& e : std::vector<RValue>{t.root, t.panel})
            Put(e, "is_visible_in_region", RValue::Bool(true));
        for (const RValue& e : t.kids) {
            Put(e, "is_visible_in_region", RValue::Bool(true));
            Hook<kStep>(e, "step");
        }
        return t;
    }
    // Joins the names in array order, so a comparison checks both which elements are left and how
    // they are ordered.
    static std::string Names(const RValue& content)
    {
        std::string out;
        for (int i = 0; i < Length(content); ++i)
            out += (i ? " " : "") + Str(Get(Item(content, i), "name"));
        return out;
    }

    Swap swap;
};

// ---- update ----

TEST_F(QuiStepTest, UpdateGuardCutsTheSubtree)
{
    // The member is written on P, not on the child. The last row writes the value an active panel
    // has, as the counter-check in which everything runs.
    struct Case {
        const char* what;
        const char* member;
        bool value;
        bool runs;
    } cases[] = {
        {"out of its region", "is_visible_in_region", false, false},
        {"hidden", "visible", false, false},
        {"deactivated", "deactivated", true, false},
        {"shown and active", "deactivated", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log().clear();
        Tree t = Make({"A"});
        const RValue a = t.kids[0];
        Listen<kContentUpdate>(a);
        // A is given three kinds of pending work: a content event, a bound 7 to pull and a step. A
        // guard that let even one of them through would be noticed.
        Put(a, "need_to_update_content", RValue::Bool(true));
        const RValue source = Params({{"hp", R::R(7)}});
        CallM(a, "bindVariable", {source, R::S("hp")});
        Put(t.panel, c.member, RValue::Bool(c.value));
        const RValue answer = CallM(t.panel, "update");
        if (c.runs) {
            // A completed walk answers undefined and a refused one answers false. The log also
            // fixes the order for a child: content event before step.
            EXPECT_TRUE(IsUndefinedValue(answer));
            EXPECT_EQ(Log(), (std::vector<std::string>{"content_update A", "step A"}));
            EXPECT_EQ(Num(Get(a, "value")), 7);
            EXPECT_FALSE(Truth(Get(a, "need_to_update_content")));
        } else {
            EXPECT_EQ(TypeOf(answer), "bool");
            EXPECT_FALSE(Truth(answer));
            EXPECT_TRUE(Log().empty());
            EXPECT_TRUE(IsUndefinedValue(Get(a, "value")));
            // The request is not lost when the guard refuses, so it can still be served in a later
            // step.
            EXPECT_TRUE(Truth(Get(a, "need_to_update_content")));
        }
    }
}

TEST_F(QuiStepTest, UpdateWalksLastFirstAndDropsDestroyed)
{
    Tree t = Make({"A", "B", "C", "D", "E"});
    CallM(t.kids[1], "destroy");
    CallM(t.kids[3], "destroy");
    // Hooks put on after destroy are never called.
    Hook<kStep>(t.kids[1], "step");
    Hook<kStep>(t.kids[3], "step");
    Log().clear();
    CallM(t.panel, "update");
    // Steps run from the last child to the first, yet the survivors keep their original order in
    // the array.
    EXPECT_EQ(Names(Get(t.panel, "content")), "A C E");
    EXPECT_EQ(Log(), (std::vector<std::string>{"step E", "step C", "step A"}));
}

// Top-down: a child's step runs before anything of its own children.
TEST_F(QuiStepTest, UpdateRecursesAfterTheChildsOwnWork)
{
    Tree t = Make({"A"});
    const RValue g = Named("G");
    CallM(t.kids[0], "addContent", {g});
    Put(g, "is_visible_in_region", RValue::Bool(true));
    Hook<kStep>(g, "step");
    // Starts at the root, so the walk passes P and A before it gets to G.
    CallM(t.root, "update");
    EXPECT_EQ(Log(), (std::vector<std::string>{"step A", "step G"}));
}

// A leaf's update that is not the walk itself runs though it has nothing to
// walk.
TEST_F(QuiStepTest, AReplacedUpdateOfALeafRuns)
{
    Tree t = Make({"A", "B"});
    for (const RValue& e : t.kids)
        Put(e, "step", R::U());
    // A stays a leaf with neither a step nor an update of its own and logs nothing, while B's
    // replacement must be called although B has no content.
    Hook<kStep>(t.kids[1], "update");  // logs "step B"
    CallM(t.root, "update");
    EXPECT_EQ(Log(), (std::vector<std::string>{"step B"}));
}

// The walk keeps each child's member slots between steps, and which members
// it lacks: a member made, removed, or made in a map that replaced the
// child's, is read as it is now.
TEST_F(QuiStepTest, KeptSlotsFollowMembersMadeRemovedAndReplacedMaps)
{
    Tree t = Make({"A", "B"});
    const RValue a = t.kids[0], b = t.kids[1];
    for (const RValue& e : t.kids)
        Put(e, "step", R::U());
    // This first walk is what fills the kept slots, including the knowledge that neither child has
    // an update of its own. Without it the next steps would test a fresh lookup and nothing else.
    CallM(t.panel, "update");
    EXPECT_TRUE(Log().empty());
    // Made: A's own update, where the class's ran.
    Hook<kStep>(a, "update");
    CallM(t.panel, "update");
    EXPECT_EQ(Log(), (std::vector<std::string>{"step A"}));
    // Removed: B, deactivated, loses the member. The walk goes from the last
    // child.
    Log().clear();
    Put(b, "deactivated", RValue::Bool(true));
    Hook<kStep>(b, "update");
    CallM(t.panel, "update");
    EXPECT_EQ(Log(), (std::vector<std::string>{"step A"}));
    Log().clear();
    // B already has its hooked update, held back only by the flag. With the member gone B counts
    // as active and runs before A, being the last child.
    CallBuiltin("variable_struct_remove", {b, R::S("deactivated")});
    CallM(t.panel, "update");
    EXPECT_EQ(Log(), (std::vector<std::string>{"step B", "step A"}));
    // Replaced: B quiet again, its map swapped for a copy, then a member made
    // in the copy.
    Log().clear();
    Put(b, "deactivated", RValue::Bool(false));
    CallBuiltin("variable_struct_remove", {b, R::S("update")});
    CallM(t.panel, "update");
    ReplaceMap(b);
    CallM(t.panel, "update");
    // Two walks are logged here, one before and one after the map was swapped. B is quiet in both,
    // A runs in both.
    EXPECT_EQ(Log(), (std::vector<std::string>{"step A", "step A"}));
    Log().clear();
    // A member made in the new map is found. Had the walk still trusted what it knew of the old
    // map, B would have stayed quiet.
    Hook<kStep>(b, "update");
    CallM(t.panel, "update");
    EXPECT_EQ(Log(), (std::vector<std::string>{"step B", "step A"}));
}

// The walk kept A's slots; its member then moves to a gathered slot and the
// old one is handed out again, holding true: the walk reads the new one.
TEST_F(QuiStepTest, KeptSlotsFollowGatheredMembers)
{
    Tree t = Make({"A"});
    const RValue a = t.kids[0];
    Put(a, "step", R::U());
    // A's own update is the witness: it logs for as long as A is not taken to be deactivated.
    Hook<kStep>(a, "update");
    CallM(t.panel, "update");
    EXPECT_EQ(Log(), (std::vector<std::string>{"step A"}));
    const int32_t ids[] = {Slot("deactivated").id};
    // The address the walk may have kept from the first update, noted before GatherSlots moves the
    // member away from it.
    RValue* old = a.obj->FindSlot(ids[0]);
    ASSERT_TRUE(a.obj->GatherSlots(ids, 1));
    RValue* reused = VarSlotPool_Alloc();
    // The set-up is only worth something if the pool hands out this very address again. The true
    // written into it next would make A look deactivated to a walk that still used the old slot,
    // and the log would stay empty.
    ASSERT_EQ(reused, old);
    *reused = RValue::Bool(true);
    Log().clear();
    CallM(t.panel, "update");
    EXPECT_EQ(Log(), (std::vector<std::string>{"step A"}));
    // The slot was taken by hand and belongs to no struct, so it has to be given back here.
    VarSlotPool_Free(reused, nullptr);
}

TEST_F(QuiStepTest, BindingPoll)
{
    struct Case {
        const char* what;
        double variable, value;
        bool pulled;
    } cases[] = {
        {"within the epsilon", 0.5, 0.500001, false},
        {"equal", 3, 3, false},
        {"different", 0.7, 0.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log().clear();
        Tree t = Make({"A"});
        const RValue a = t.kids[0];
        Listen<kValueUpdate>(a);
        const RValue source = Params({{"hp", R::R(c.variable)}});
        CallM(a, "bindVariable", {source, R::S("hp")});
        // The value is written directly, since set would push it into the variable and remove the
        // difference under test.
        Put(a, "value", R::R(c.value));
        CallM(t.panel, "update");
        EXPECT_EQ(Num(Get(a, "value")), c.pulled ? c.variable : c.value);
        EXPECT_EQ(Count("value_update A"), c.pulled ? 1 : 0);
        // The poll works in one direction: 0.7 against 0.5 brings the 0.7 into the element, and
        // the variable itself is never touched.
        EXPECT_EQ(Num(Get(source, "hp")), c.variable);
    }
    // A pull goes through the element's own set.
    Log().clear();
    Tree t = Make({"W"});
    const RValue w = t.kids[0];
    // Replaces set on this one element. The bound 2 differs from the value W starts with, so the
    // poll has to pull, and it must do so through the replacement and not by writing the member.
    Put(w, "set", qfl::MethodValue(RecordSet, w.obj));
    CallM(w, "bindVariable", {Params({{"hp", R::R(2)}}), R::S("hp")});
    CallM(t.panel, "update");
    // std::to_string prints a double with six decimals, hence 2.000000.
    EXPECT_EQ(Count("widget set 2.000000"), 1);
}

TEST_F(QuiStepTest, ContentUpdateFiresOnce)
{
    Tree t = Make({"A"});
    const RValue a = t.kids[0];
    // The handler raises the flag again while its own event is running. The count of 1 after two
    // steps, with the flag false, shows that the flag is cleared after the event, so the inner
    // request is swallowed.
    CallM(a, "addEvent", {R::S("content_update"), qfl::MethodValue(RequestAgain, nullptr)});
    CallM(a, "setNeedToUpdateContent");
    CallM(t.panel, "update");
    CallM(t.panel, "update");
    EXPECT_EQ(Count("content_update again"), 1);
    EXPECT_FALSE(Truth(Get(a, "need_to_update_content")));
}

TEST_F(QuiStepTest, DeactivatedChildWaits)
{
    Tree t = Make({"A", "B"});
    const RValue a = t.kids[0];
    Listen<kContentUpdate>(a);
    CallM(a, "deactivate");
    // Requested while A is asleep. The request waits in the flag and is served once in the first
    // step after activation; the second step adds only "step A".
    CallM(a, "setNeedToUpdateContent");
    CallM(t.panel, "update");
    EXPECT_EQ(Log(), (std::vector<std::string>{"step B"}));
    Log().clear();
    CallM(a, "activate");
    CallM(t.panel, "update");
    CallM(t.panel, "update");
    EXPECT_EQ(Count("content_update A"), 1);
    EXPECT_EQ(Count("step A"), 2);
}

// The walk keeps each child's member slots between steps: a member written,
// removed or made again in between is read as it is now.
TEST_F(QuiStepTest, MembersChangedBetweenStepsAreReadAsTheyAreNow)
{
    Tree t = Make({"A"});
    const RValue a = t.kids[0];
    // Runs one walk and answers how often A stepped in it. The log is cleared first, so the calls
    // do not add up.
    auto steps = [&] {
        Log().clear();
        CallM(t.panel, "update");
        return Count("step A");
    };
    EXPECT_EQ(steps(), 1);
    Put(a, "deactivated", RValue::Bool(true));
    EXPECT_EQ(steps(), 0);
    // The freed slot goes to another struct's member, which is true.
    CallBuiltin("variable_struct_remove", {a, R::S("deactivated")});
    const RValue other = Params({{"taken", RValue::Bool(true)}});
    // A must step again. Reading the freed slot would find whatever now lives there, and a true
    // would pass for "deactivated".
    EXPECT_EQ(steps(), 1);
    Put(a, "deactivated", RValue::Bool(true));
    EXPECT_EQ(steps(), 0);
    CallBuiltin("variable_struct_remove", {a, R::S("deactivated")});
    CallBuiltin("variable_struct_remove", {a, R::S("step")});
    // The hook is gone along with the flag, so 0 here comes from the missing step and not from
    // deactivation. Hooking it again brings the step back.
    EXPECT_EQ(steps(), 0);
    Hook<kStep>(a, "step");
    EXPECT_EQ(steps(), 1);
    // Another struct's removal moves every kept slot too.
    Put(a, "visible", RValue::Bool(false));
    CallBuiltin("variable_struct_remove", {t.kids[0], R::S("no_such_member")});
    // The removals concern a name A does not have and a struct outside the tree. Neither may
    // disturb what is read for A: it is hidden, so it must go on not stepping until visible is put
    // back.
    CallBuiltin("variable_struct_remove", {Params({{"m", R::R(1)}}), R::S("m")});
    EXPECT_EQ(steps(), 0);
    Put(a, "visible", RValue::Bool(true));
    EXPECT_EQ(steps(), 1);
}

// The class struct two children share, and a step hook that gives it a step.
RValue& SharedClass()
{
    static RValue shared = RValue::Undefined();
    return shared;
}
RValue& GiveTheClassAStep(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    Log().push_back("classing from " + NameOf(self));
    // The method value is bound to no element, since it is shared; the hook then logs the name of
    // the child it is called on.
    Put(SharedClass(), "step", qfl::MethodValue(HookOf<kStep>, nullptr));
    result = RValue::Undefined();
    return result;
}

// A member that a sibling's step gives the class of later children in the
// same walk is found for them (the walk reads the class chain again after
// any code ran), and a child with nothing to run is left alone.
TEST_F(QuiStepTest, AStepGivenToTheClassMidWalkRuns)
{
    Tree t = Make({"B", "C", "A"});
    const RValue b = t.kids[0], c = t.kids[1], a = t.kids[2];
    SharedClass() = Params({});
    // The shared struct is put between the children and their former class: its own static parent
    // is what A had. The ordinary methods are thus still found, one link further up.
    CallBuiltin("static_set", {SharedClass(), CallBuiltin("static_get", {a})});
    for (const RValue& e : {a, b}) {
        // Their own step would hide the one from the class, so it has to go before the chain is of
        // interest.
        CallBuiltin("variable_struct_remove", {e, R::S("step")});
        CallBuiltin("static_set", {e, SharedClass()});
    }
    Put(c, "step", qfl::MethodValue(GiveTheClassAStep, c.obj));
    // The walk goes from the last child: A, then C, then B.
    CallM(t.panel, "update");
    // A was passed before C gave the class its step, so it does nothing in this walk. B comes
    // after C and must find the new member, although nothing about B itself has changed.
    EXPECT_EQ(Log(), (std::vector<std::string>{"classing from C", "step B"}));
    Log().clear();
    CallM(t.panel, "update");
    // In the second walk A finds the step from the start. C still has its own hook and gives the
    // class the same step once more.
    EXPECT_EQ(Log(), (std::vector<std::string>{"step A", "classing from C", "step B"}));
    SharedClass() = RValue::Undefined();
}

// A hook that empties its parent's content: the indices past the new end
// are skipped, in both walks.
TEST_F(QuiStepTest, HookThatEmptiesTheContent)
{
    {
        Tree t = Make({"A", "B", "C"});
        // C is the last child and so the first to step. Indices 1 and 0 are still to come when the
        // array becomes empty, and A and B, which have step hooks from Make, must not run.
        Put(t.kids[2], "step", qfl::MethodValue(DestroySiblings, t.kids[2].obj));
        CallM(t.panel, "update");
        EXPECT_EQ(Log(), (std::vector<std::string>{"destroying from C"}));
        EXPECT_EQ(Length(Get(t.panel, "content")), 0);
        EXPECT_TRUE(Reports().empty());
    }
    Log().clear();
    {
        Tree t = Make({"A", "B", "C"});
        // Drawing starts with A, so here it is the indices 1 and 2 that lie beyond the new end.
        Put(t.kids[0], "draw", qfl::MethodValue(DestroySiblings, t.kids[0].obj));
        Hook<kDraw>(t.kids[1], "draw");
        Hook<kDraw>(t.kids[2], "draw");
        CallM(t.panel, "render");
        EXPECT_EQ(Log(), (std::vector<std::string>{"destroying from A"}));
        EXPECT_TRUE(Reports().empty());
    }
}

// ---- render ----

TEST_F(QuiStepTest, RenderInDepthOrder)
{
    Tree t = Make({"A", "B", "C"});
    const double z[] = {30, 10, 20};
    for (int i = 0; i < 3; ++i) {
        Put(t.kids[i], "z", R::R(z[i]));
        Hook<kDraw>(t.kids[i], "draw");
    }
    CallM(t.panel, "render");
    EXPECT_EQ(Log(), (std::vector<std::string>{"draw B", "draw C", "draw A"}));
    // Lower z is drawn first: 10, 20, 30 gives B, C, A. The content array itself is left in that
    // order, not just a sorted copy.
    EXPECT_EQ(Names(Get(t.panel, "content")), "B C A");
}

TEST_F(QuiStepTest, RenderClipsTheChildsContent)
{
    Tree t = Make({"A", "B"});
    Put(t.panel, "x", R::R(8));
    Put(t.panel, "y", R::R(10));
    Put(t.panel, "width", R::R(100));
    Put(t.panel, "height", R::R(50));
    Put(t.panel, "draw_content_in_cutted_region", RValue::Bool(true));
    // The inset is the panel's style's, not its own render_region_offset.
    CallM(t.panel, "setStyle", {Style({})});
    // The cut is the box less these insets: x is 8 + 1 = 9, y is 10 + 3 = 13, the width is 100 - 1
    // - 2 = 97 and the height is 50 - 3 - 4 = 43.
    Put(Get(t.panel, "style"), "render_region_offset",
        Params({{"left", R::R(1)}, {"right", R::R(2)}, {"top", R::R(3)}, {"bottom", R::R(4)}}));
    // A decoy: insets of 50 would give a clearly different rectangle if the element's own offset
    // were used.
    CallM(t.panel, "setRenderRegionOffset", {Array({R::R(50), R::R(50), R::R(50), R::R(50)})});
    // An unusual starting region, so that a restore to some default would not pass for a restore
    // to what was kept.
    Scissor() = {5, 6, 700, 800};
    for (int i = 0; i < 2; ++i) {
        Put(t.kids[i], "z", R::R(i));
        Put(t.kids[i], "draw", qfl::MethodValue(DrawUnderScissor, t.kids[i].obj));
    }
    // B has no content, but its render is replaced, so it must be called and must also run inside
    // the cut.
    Hook<kRender>(t.kids[1], "render");
    // A's grandchild draws under the cut.
    const RValue g = Named("G");
    CallM(t.kids[0], "addContent", {g});
    Put(g, "is_visible_in_region", RValue::Bool(true));
    Put(g, "draw", qfl::MethodValue(DrawUnderScissor, g.obj));
    CallM(t.panel, "render");
    // A child's own draw happens under the outer region; only its render is cut. Keep, scissor and
    // restore are repeated for each of the two children, so B's draw is back under 5 6 700 800.
    const std::vector<std::string> expected = {
        "draw A @5 6 700 800", "keep", "scissor 9 13 97 43", "draw G @9 13 97 43", "restore 5 6 700 800",
        "draw B @5 6 700 800", "keep", "scissor 9 13 97 43", "render B",         "restore 5 6 700 800",
    };
    EXPECT_EQ(Log(), expected);

    // Without a style the box is not inset.
    Log().clear();
    // With the style gone the rectangle is the plain box, 8 10 100 50. The panel's own offset of
    // 50 is still set and still has no effect.
    Put(t.panel, "style", R::U());
    Put(t.kids[0], "draw", R::U());
    Put(t.kids[1], "draw", R::U());
    CallM(t.panel, "render");
    EXPECT_EQ(Log(), (std::vector<std::string>{"keep", "scissor 8 10 100 50", "draw G @8 10 100 50",
                                               "restore 5 6 700 800", "keep", "scissor 8 10 100 50", "render B",
                                               "restore 5 6 700 800"}));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(QuiStepTest, RenderSkipsWhatCannotBeSeen)
{
    Tree t = Make({"A", "B", "C", "D", "E"});
    for (int i = 0; i < 5; ++i) {
        Put(t.kids[i], "z", R::R(i));
        Hook<kDraw>(t.kids[i], "draw");
    }
    // Deactivation stops the step, not the drawing: B is expected in the log, while the destroyed
    // C, the hidden D and E outside its region are not.
    CallM(t.kids[1], "deactivate");
    CallM(t.kids[2], "destroy");
    Put(t.kids[3], "visible", RValue::Bool(false));
    Put(t.kids[4], "is_visible_in_region", RValue::Bool(false));
    // Drops whatever the preparations may have logged, so that only the render is compared.
    Log().clear();
    CallM(t.panel, "render");
    EXPECT_EQ(Log(), (std::vector<std::string>{"draw A", "draw B"}));
}

TEST_F(QuiStepTest, RenderDebugPass)
{
    for (double mode : {0.0, 2.0}) {
        SCOPED_TRACE(mode);
        Log().clear();
        qfl::SetGlobal(Slot("qui_debug_mode"), R::R(mode));
        Tree t = Make({"A", "B", "C"});
        for (int i = 0; i < 3; ++i) {
            Put(t.kids[i], "z", R::R(i));
            Put(t.kids[i], "x", R::R(10 * i));
            Put(t.kids[i], "y", R::R(i));
            Hook<kDraw>(t.kids[i], "draw");
            Put(t.kids[i], "_renderDebug", qfl::MethodValue(RecordDebug, t.kids[i].obj));
        }
        // The hidden child has to be missing from both passes.
        Put(t.kids[1], "visible", RValue::Bool(false));
        CallM(t.panel, "render");
        std::vector<std::string> expected = {"draw A", "draw C"};
        // The debug calls come after the last draw, not between draws, and follow the same depth
        // order. They get the element's x and y and nothing else: C, at index 2, has 10 * 2 = 20
        // and 2.
        if (mode != 0) {
            expected.push_back("debug A 0 0 args 2");
            expected.push_back("debug C 20 2 args 2");
        }
        EXPECT_EQ(Log(), expected);
    }
}

TEST_F(QuiStepTest, EmptyOrMissingContent)
{
    // An empty array, a number and undefined must come to the same thing: both walks answer
    // undefined without a log line or a report.
    for (const RValue& content : {Array({}), R::R(3), R::U()}) {
        Tree t = Make({});
        Put(t.panel, "content", content);
        EXPECT_TRUE(IsUndefinedValue(CallM(t.panel, "render")));
        EXPECT_TRUE(IsUndefinedValue(CallM(t.panel, "update")));
        EXPECT_TRUE(Log().empty());
        EXPECT_TRUE(Reports().empty());
    }
}

// ---- Text cuts ----

TEST_F(QuiStepTest, Truncation)
{
    const double inf = std::numeric_limits<double>::infinity();
    // hasWidth tells an omitted argument from an undefined one; both mean no limit. A text that
    // does not fit keeps the characters whose width is strictly under the limit less 30 px for the
    // dots. For 49 that is 19, so one character of 10 px stays. With no room the dots stand alone,
    // even if they are wider than the limit, and an empty text is cut as well once the limit is
    // negative.
    struct Case {
        const char* text;
        bool hasWidth;
        RValue width;
        const char* expected;
    } cases[] = {
        {"hello", false, R::U(), "hello"},
        {"hello", true, R::U(), "hello"},
        {"hello", true, R::R(inf), "hello"},
        {"hello", true, R::R(50), "hello"},
        {"hello", true, R::R(50 - 0.000001), "hello"},  // equal within the epsilon
        {"hello", true, R::R(49), "h..."},              // kept part under 49 - 30
        {"hello world", true, R::R(100), "hello ..."},   // under 70: 6 characters
        {"hello", true, R::R(0), "..."},
        {"h", true, R::R(9), "..."},
        {"", true, R::R(0), ""},
        {"", true, R::R(-1), "..."},
        {"h\xC3\xA9llo w\xC3\xB6rld", true, R::R(60), "h\xC3\xA9..."},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", true, R::R(45), "\xC3\xA9..."},
    };
    const RValue e = Base();
    // The five settings that measuring or drawing a text could disturb, gathered so that they can
    // be compared in one go.
    auto drawState = [] {
        std::vector<double> state;
        for (const char* getter :
             {"draw_get_colour", "draw_get_alpha", "draw_get_font", "draw_get_halign", "draw_get_valign"})
            state.push_back(Num(CallBuiltin(getter, {})));
        return state;
    };
    // Values other than the ones put back at the end, so that a cut which reset the state instead
    // of leaving it alone would be noticed.
    CallBuiltin("draw_set_colour", {R::R(0x123456)});
    CallBuiltin("draw_set_alpha", {R::R(0.25)});
    CallBuiltin("draw_set_halign", {R::R(1)});
    const std::vector<double> before = drawState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RValue text = R::S(c.text);
        const RValue cut = c.hasWidth ? CallM(e, "_truncateTextToFitWidth", {text, c.width})
                                      : CallM(e, "_truncateTextToFitWidth", {text});
        EXPECT_EQ(Str(cut), c.expected);
        Log().clear();
        if (c.hasWidth)
            CallM(e, "_drawTruncatedText", {R::R(3), R::R(4), text, c.width});
        else
            CallM(e, "_drawTruncatedText", {R::R(3), R::R(4), text});
        // The drawing method must make the same cut as the measuring one and pass the position on
        // unchanged.
        EXPECT_EQ(Log(), (std::vector<std::string>{std::string("text 3 4 ") + c.expected}));
        EXPECT_EQ(drawState(), before);
    }
    // The draw state is global, so later tests would otherwise inherit the colour, alpha and
    // alignment.
    CallBuiltin("draw_set_colour", {R::R(0xFFFFFF)});
    CallBuiltin("draw_set_alpha", {R::R(1)});
    CallBuiltin("draw_set_halign", {R::R(0)});
}

// The search is a bisection: at most 2 + ceil(log2 n) measurements.
TEST_F(QuiStepTest, TruncationMeasuresLogarithmically)
{
    const RValue e = Base();
    // Sizes on both sides of powers of two. For 7 the limit is 2 + 3 = 5 measurements, for 4097 it
    // is 2 + 13 = 15.
    for (int n : {2, 7, 64, 1000, 4097}) {
        SCOPED_TRACE(n);
        const std::string text(size_t(n), 'a');
        // One pixel too narrow, room for the dots but not for a character, no room at all, and
        // half the width. For n = 2 the 35 is wider than the 20 px text and is skipped below.
        for (double width : {10.0 * n - 1, 35.0, 0.0, 10.0 * n / 2}) {
            if (width >= 10.0 * n)
                continue;  // fits
            WidthCalls() = 0;
            const RValue cut = CallM(e, "_truncateTextToFitWidth", {R::S(text.c_str()), R::R(width)});
            EXPECT_LE(WidthCalls(), 2 + int(std::ceil(std::log2(n))));
            const std::string out = Str(cut);
            ASSERT_GE(out.size(), 3u);
            // The text is plain ASCII, so bytes less the three dots are characters, at 10 px each.
            const double kept = 10.0 * double(out.size() - 3);
            // Together with the next check this pins the cut exactly. For n = 7 and width 69 the
            // room is 39: 30 is kept, and one more character would make 40. Where nothing fits,
            // the kept part is 0.
            EXPECT_TRUE(kept < width - 30 || kept == 0) << width;
            EXPECT_GE(kept + 10, width - 30) << width;  // one more would not fit
        }
    }
}

// ---- The built-ins under them ----

TEST_F(QuiStepTest, MouseToGui)
{
    // Device 2 and a matrix with both scale and offset are used, so a built-in that ignored its
    // argument or the translation would give other numbers. Both globals are put back at the end.
    const Matrix44 saved = g_GuiState.guiInverse;
    const int32_t savedX = g_IOInput.deviceX[2], savedY = g_IOInput.deviceY[2];
    // GUI = window / 2 + (3, -1).
    Graphics_SetGuiInverse({{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 3, -1, 0, 1}});
    Input_SetDevicePosition(2, 11, 20);
    EXPECT_EQ(Num(CallBuiltin("device_mouse_x_to_gui", {R::R(2)})), 8);   // 5.5 + 3 floored
    // 20 / 2 - 1 = 9, already whole.
    EXPECT_EQ(Num(CallBuiltin("device_mouse_y_to_gui", {R::R(2)})), 9);
    // Indices on either side of the valid devices answer a plain 0. Running a zero position
    // through the matrix would have given 3 and -1 instead.
    for (double device : {-1.0, 10.0}) {
        EXPECT_EQ(Num(CallBuiltin("device_mouse_x_to_gui", {R::R(device)})), 0);
        EXPECT_EQ(Num(CallBuiltin("device_mouse_y_to_gui", {R::R(device)})), 0);
    }
    Graphics_SetGuiInverse(saved);
    Input_SetDevicePosition(2, savedX, savedY);
}

}  // namespace
}  // namespace quitest
