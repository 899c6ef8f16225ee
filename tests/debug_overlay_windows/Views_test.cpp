// The debug views drawn in a headless library frame: what sliders, drop-downs
// and text inputs write, deleting sections and views, Copy and Paste through
// the clipboard, buttons queueing their callable, unreadable references and
// the first position of a view.
#include "OverlayFixture.h"

#include "Files/Code/Code_Array.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Run/Run_Async.h"
#include "debug_overlay_views/DebugViews.h"
#include "debug_overlay_views/DebugViews_Controls.h"
#include "debug_overlay_windows/DebugOverlayWindows.h"

#include <imgui_internal.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Draws debug views in whole library frames, clicks on them with a simulated mouse and reads the
// global variables back to see what was written. Ref makes a global and a reference to it, a
// DebugView_Add call binds a control to that reference, Draw lays the control out and Click hits
// it. Draw has to come before Click, because the click point is computed from the rectangle the
// control was drawn at. The view state is shared by the whole process, so it is reset around each
// test.
class Views : public OverlayFrameTest {
protected:
    void SetUp() override
    {
        OverlayFrameTest::SetUp();
        DebugView_Reset();
    }
    void TearDown() override
    {
        DebugView_Reset();
        OverlayFrameTest::TearDown();
    }
    int32_t Ref(const char* name, RValue value)
    {
        // The variable's name is also the reference's name. Global finds or adds the id, so a test
        // can look the same variable up again by its name alone.
        const int32_t id = Global(name, value);
        return DebugRef_Create(name, g_pGlobalObject, id, DEBUG_REF_NO_INDEX);
    }
    void Draw() { Frame([] { DebugView_DrawViews(); }); }
    // Presses and releases the mouse at a point of the control's widget.
    void Click(const DBGControl* c, float fx, float fy = 0.5f)
    {
        // fx and fy are fractions of the rectangle, stored as left, top, right, bottom. With left
        // 100 and right 300, an fx of 0.3 gives x = 160.
        const float x = c->widgetRect[0] + (c->widgetRect[2] - c->widgetRect[0]) * fx;
        const float y = c->widgetRect[1] + (c->widgetRect[3] - c->widgetRect[1]) * fy;
        // Three frames are needed: the library sees a press or a release only as a change from the
        // frame before. The first frame moves the mouse there with the button up, the second
        // presses, the third releases.
        Mouse(x, y, false);
        Draw();
        Mouse(x, y, true);
        Draw();
        Mouse(x, y, false);
        Draw();
    }
    static double Real(const RValue& v) { return v.AsReal(); }
};

TEST_F(Views, WidgetsWriteTheValuesTheirSettingsGive)
{
    DebugView_AddView("Tools", true, 0, 0, 600, 500);
    const int32_t level = Ref("qf_level", RValue::Real(0.3));
    auto* slider = static_cast<DBGSlider*>(DebugView_AddSlider(level, 0.0, 1.0, "level", 0.25));
    ASSERT_NE(slider, nullptr);
    // The range 1.0 divided by the step 0.25 gives 4. That is the highest position, so five places
    // can be chosen, 0 to 4.
    EXPECT_EQ(slider->PositionCount(), 4);
    Draw();
    // An empty rectangle would send the clicks below to a single x.
    ASSERT_GT(slider->widgetRect[2], slider->widgetRect[0]);
    // Positions 0 to 4 of the slider.
    const struct {
        float at;
        double written;
    } positions[] = {{0.0f, 0.0}, {0.999f, 1.0}, {0.5f, 0.5}, {0.3f, 0.25}, {0.75f, 0.75}};
    // A click snaps to the nearest step: 0.3 of the width is about position 1.2, so position 1 is
    // taken and 0.25 written. The right end is clicked at 0.999 because a point exactly on the
    // right edge is outside the widget.
    for (const auto& p : positions) {
        Click(slider, p.at);
        RValue v = Read(Variable_Instance_FindOrAdd("qf_level"));
        EXPECT_EQ(v.Kind(), uint32_t(VALUE_REAL));
        // Comparing doubles exactly works here because multiples of 0.25 have an exact binary
        // form.
        EXPECT_EQ(Real(v), p.written) << "clicked at " << p.at;
    }

    // Drop-downs from a text: the numbers, what choosing writes and the
    // entry a value shows.
    const int32_t pick = Ref("qf_pick", RValue::Real(7));
    // An entry without a number takes the previous one plus one, starting from 0. So "a,b:5,c"
    // gives 0, 5, 6 and "x:10,y" gives 10, 11.
    const struct {
        const char* entries;
        std::vector<int64_t> numbers;
    } drops[] = {{"a,b:5,c", {0, 5, 6}}, {"x:10,y", {10, 11}}};
    for (const auto& d : drops) {
        auto* drop = static_cast<DBGDropDown*>(DebugView_AddDropDownFromText("pick", pick, d.entries));
        ASSERT_NE(drop, nullptr);
        EXPECT_EQ(drop->numbers, d.numbers) << d.entries;
        RValue seven = RValue::Real(7);
        // CurrentEntry answers with an index into the entries, not with a number, so 0 here means
        // the entry "a" or "x".
        EXPECT_EQ(drop->CurrentEntry(&seven), 0) << "no entry is 7: the first";
        for (int32_t i = 0; i < drop->count; ++i) {
            // Choose takes the index and writes the entry's number: index 2 of the first list
            // writes 6, and CurrentEntry must turn 6 back into 2.
            ASSERT_TRUE(drop->Choose(i));
            RValue v = Read(Variable_Instance_FindOrAdd("qf_pick"));
            EXPECT_EQ(Real(v), double(d.numbers[size_t(i)]));
            EXPECT_EQ(drop->CurrentEntry(&v), i);
        }
    }

    // Text inputs by their type text.
    const int32_t typed = Ref("qf_typed", RValue::Real(0));
    // The type text decides the kind that is stored. Note that "double" stores a 64-bit integer,
    // "real" a floating-point value, and an empty text a string.
    const struct {
        const char* type;
        uint32_t kind;
    } inputs[] = {{"int", VALUE_INT64}, {"double", VALUE_INT64}, {"string", VALUE_STRING}, {"real", VALUE_REAL},
                  {"", VALUE_STRING}};
    for (const auto& t : inputs) {
        auto* input = static_cast<DBGTextInput*>(DebugView_AddTextInput(typed, nullptr, t.type));
        // Commit is called directly, so no typing has to be simulated. "42" is valid for each
        // type, which leaves the stored kind as the difference.
        ASSERT_TRUE(input->Commit("42"));
        RValue v = Read(Variable_Instance_FindOrAdd("qf_typed"));
        EXPECT_EQ(v.Kind(), t.kind) << t.type;
        if (t.kind == VALUE_STRING)
            EXPECT_STREQ(Value_StringText(&v), "42");
        else
            EXPECT_EQ(v.AsInt64(), 42);
        // Unlike the numeric reads above, this value may be a string, so it is released before the
        // next pass.
        v.FreeValue();
    }
    // The last pass left a string in the variable, so the integer and real inputs sharing it are
    // drawn over a value of another kind.
    Draw();
}

TEST_F(Views, DeletingMovesTheCurrentSectionAndViewAndForgetsHandles)
{
    void* view = DebugView_AddView("One", true, -1, -1, 500, 400);
    void* s1 = DebugView_AddSection("s1", true);
    void* s2 = DebugView_AddSection("s2", true);
    void* s3 = DebugView_AddSection("s3", true);
    // Goes into s3, the section added last, which is why deleting s3 below must take it along.
    void* control = DebugView_AddSameLine();
    // Selects the middle section, so the deletion that follows has a neighbour on both sides to
    // choose from.
    ASSERT_TRUE(DebugView_SetSection(s2));
    auto* v = static_cast<DBGView*>(view);
    ASSERT_TRUE(DebugView_DeleteSection(s2));
    EXPECT_EQ(v->current, s3) << "the following section";
    ASSERT_TRUE(DebugView_DeleteSection(s3));
    EXPECT_EQ(v->current, s1) << "no following: the preceding one";
    EXPECT_FALSE(DebugView_ControlExists(control)) << "went with its section";

    void* other = DebugView_AddView("Two", true, -1, -1, 500, 400);
    void* third = DebugView_AddView("Three", true, -1, -1, 500, 400);
    // The same rule for views: with One, Two, Three and Two current, deleting Two selects Three,
    // and deleting Three falls back to One.
    ASSERT_TRUE(DebugView_SetView(other));
    ASSERT_TRUE(DebugView_DeleteView(other));
    EXPECT_EQ(DebugView_CurrentView(), third);
    ASSERT_TRUE(DebugView_DeleteView(third));
    EXPECT_EQ(DebugView_CurrentView(), view);

    // Deleted and made-up handles are not found by any call.
    int local = 0;
    // Some of these pointers no longer belong to a live object and one points at a plain int, so
    // the calls must recognise a handle before reading through it.
    for (void* handle : {s2, s3, other, static_cast<void*>(&local), static_cast<void*>(nullptr)}) {
        EXPECT_FALSE(DebugView_ViewExists(handle));
        EXPECT_FALSE(DebugView_SectionExists(handle));
        EXPECT_FALSE(DebugView_ControlExists(handle));
        EXPECT_FALSE(DebugView_SetView(handle));
        EXPECT_FALSE(DebugView_SetSection(handle));
        EXPECT_FALSE(DebugView_DeleteView(handle));
        EXPECT_FALSE(DebugView_DeleteSection(handle));
        EXPECT_FALSE(DebugView_DeleteControl(handle));
    }
    // This handle is still live, so the refusal comes from its kind and not from its age.
    EXPECT_FALSE(DebugView_SetSection(view)) << "a view is no section";
    // A reference outside the table makes nothing.
    EXPECT_EQ(DebugView_AddCheckBox(DebugRef_Count(), "x"), nullptr);
    // Valid references run from 0 to one below the count; the count itself and a negative number
    // cover both ends.
    EXPECT_EQ(DebugView_AddCheckBox(-5, "x"), nullptr);
}

TEST_F(Views, CopyThenPasteRestoresAChangedCheckBox)
{
    DebugView_AddView("Flags", true, 0, 0, 600, 500);
    // The new section becomes the current one, so the check box added next lands in it and is
    // covered by Copy and Paste.
    auto* section = static_cast<DBGSection*>(DebugView_AddSection("Player", true));
    const int32_t flag = Ref("qf_flag", RValue::Bool(true));
    auto* box = static_cast<DBGCheckBox*>(DebugView_AddCheckBox(flag, nullptr));
    section->Copy();
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE block = GetClipboardData(CF_TEXT);
    ASSERT_NE(block, nullptr);
    // The text is copied into a string at once, because the locked pointer is good only until
    // GlobalUnlock.
    const std::string copied = static_cast<const char*>(GlobalLock(block));
    GlobalUnlock(block);
    CloseClipboard();
    EXPECT_NE(copied.find("\"qf_flag\":true"), std::string::npos) << copied;

    Draw();
    Click(box, 0.5f);
    const int32_t id = Variable_Instance_FindOrAdd("qf_flag");
    EXPECT_FALSE(Read(id).AsBool()) << "the click cleared it";
    // The variable is false by now while the clipboard still holds true, so a Paste that did
    // nothing would be noticed.
    section->Paste();
    RValue back = Read(id);
    EXPECT_TRUE(back.AsBool());
}

// Kept outside the test because the callback is a plain function and cannot capture; the test
// zeroes it before clicking.
int s_calls = 0;
RValue& CountCall(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    ++s_calls;
    return result;
}

TEST_F(Views, AButtonQueuesItsCallableForTheNextAsyncPass)
{
    DebugOverlayWindows_Install();
    RValue method;
    Method_Create(&method, CountCall, nullptr);
    // A button reaches its callable through a reference, so the method is stored in a global
    // first.
    const int32_t callable = Ref("@@DbgRefTest@@", method);
    DebugView_AddView("Buttons", true, 0, 0, 600, 500);
    auto* button = static_cast<DBGButton*>(DebugView_AddButton("Go", callable, 150, 25));
    Draw();
    s_calls = 0;
    // Counted as a difference, so callbacks already waiting do not matter.
    const int32_t queued = Run_DebugCallbackCount();
    Click(button, 0.5f);
    EXPECT_EQ(Run_DebugCallbackCount(), queued + 1);
    EXPECT_EQ(s_calls, 0) << "not before the pass";
    // Runs the queued callbacks. One click spans three frames but must lead to a single call.
    Event_HttpPass();
    EXPECT_EQ(s_calls, 1);
    // Detaches the queue so that later tests do not push into it.
    DebugView_SetCallbackQueue(nullptr);
}

TEST_F(Views, AReferenceToADestroyedInstanceIsUnableToEvaluateAndDisabled)
{
    auto* instance = new CInstance(0, 0, 990001, -1, false);
    const int32_t hp = Variable_Instance_FindOrAdd("qf_hp");
    RValue ten = RValue::Real(10);
    Variable_SetOnObject(instance, hp, ARRAY_NO_INDEX, &ten);
    const int32_t ref = DebugRef_Create("qf_hp", instance, hp, DEBUG_REF_NO_INDEX);
    // The child of a plain number can be created; it is reading it that fails, since 10 has no
    // element 0.
    const int32_t child = DebugRef_CreateChild(ref, 0);
    DebugView_AddView("Instance", true, 0, 0, 600, 500);
    auto* box = static_cast<DBGCheckBox*>(DebugView_AddCheckBox(ref, nullptr));
    DebugView_AddWatch(child, nullptr);
    EXPECT_EQ(DebugView_ValueText(DebugRef_Get(ref)), "10");
    EXPECT_EQ(DebugView_ValueText(DebugRef_Get(child)), "Unable to evaluate") << "not an array";

    // Only the flag changes and the object stays in memory, so it can be cleared again below to
    // look at the stored value.
    instance->m_Instflags |= INSTANCE_FLAG_DESTROYED;
    EXPECT_EQ(DebugView_ValueText(DebugRef_Get(ref)), "Unable to evaluate");
    RValue out = RValue::Undefined();
    EXPECT_FALSE(DebugRef_Read(ref, &out));
    Draw();
    Click(box, 0.5f);
    instance->m_Instflags &= ~INSTANCE_FLAG_DESTROYED;
    RValue still = RValue::Undefined();
    ASSERT_TRUE(DebugRef_Read(ref, &still));
    // Had the click gone through, the toggled state would have replaced the 10.
    EXPECT_EQ(still.AsReal(), 10.0) << "a disabled box writes nothing";
}

TEST_F(Views, ArrayAndMemberPathsReadAndWrite)
{
    RValue one = RValue::Real(1), two = RValue::Real(2);
    RValue* items[] = {&one, &two};
    RValue array;
    ValueArray_FromValues(&array, nullptr, 2, items);
    const int32_t list = Ref("qf_list", array);
    const int32_t which = Ref("qf_which", RValue::Real(1));
    const int32_t second = DebugRef_CreateChild(list, 1);
    // The index is read from qf_which, which holds 1, so this reference and the fixed child above
    // reach the same element.
    const int32_t picked = DebugRef_CreateFromRefPair(list, which);
    EXPECT_EQ(DebugRef_Name(second), std::string("qf_list@1"));
    EXPECT_EQ(DebugRef_Name(picked), std::string("qf_list@qf_which"));
    RValue nine = RValue::Real(9);
    // Written through one path and read through the other, which shows that both reach the array
    // held by the variable and not a copy.
    ASSERT_TRUE(DebugRef_Write(picked, &nine));
    RValue out = RValue::Undefined();
    ASSERT_TRUE(DebugRef_Read(second, &out));
    EXPECT_EQ(out.AsReal(), 9.0) << "written back through the variable";
    EXPECT_FALSE(DebugRef_Read(DebugRef_CreateChild(list, 5), &out)) << "past the end";
}

TEST_F(Views, AViewIsPlacedOnceWhereItSaysAndByTheLibraryWithoutAPosition)
{
    auto* placed = static_cast<DBGView*>(DebugView_AddView("Placed", true, 100, 200, 300, 200));
    // A hidden view's place must not pass to the window drawn after it.
    DebugView_AddView("Hidden", false, 700, 500, 100, 100);
    auto* free = static_cast<DBGView*>(DebugView_AddView("Free", true, -1, -1, 300, 200));
    Draw();
    // Rebuilds the window name the view is drawn under. The library shows only the part before ##
    // but identifies the window by the whole, so the pointer keeps equal labels apart. The label
    // is cut at 200 characters to leave room for the pointer.
    const auto window = [](const DBGView* v) {
        char title[256];
        std::snprintf(title, sizeof title, "%.200s##%p", v->label.c_str(), static_cast<const void*>(v));
        return ImGui::FindWindowByName(title);
    };
    ASSERT_NE(window(placed), nullptr);
    EXPECT_EQ(window(placed)->Pos.x, 100.0f);
    EXPECT_EQ(window(placed)->Pos.y, 200.0f);
    EXPECT_EQ(window(placed)->Size.x, 300.0f);
    ASSERT_NE(window(free), nullptr);
    // A position of -1, -1 means none was given and must not be used as a coordinate.
    EXPECT_FALSE(window(free)->Pos.x == -1.0f && window(free)->Pos.y == -1.0f);
    // 700 is the hidden view's x. A position set for the next window would be picked up by this
    // one, as the hidden view opens none.
    EXPECT_NE(window(free)->Pos.x, 700.0f);
    EXPECT_EQ(window(free)->Size.x, 300.0f);
    // Moved by the user, it stays where it was moved.
    window(placed)->Pos = ImVec2(400.0f, 300.0f);
    // Placing the view again on this frame would bring x back to 100.
    Draw();
    EXPECT_EQ(window(placed)->Pos.x, 400.0f);
}

}  // namespace
