// The dbg built-ins and ref_create over the debug views: defaults, one
// control per valid ref, callbacks kept in globals, the drop-down forms and
// handles that only the views' lookups judge.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "debug_overlay/DebugOverlay.h"
#include "debug_overlay_views/DebugViews.h"
#include "debug_overlay_views/DebugViews_Controls.h"
#include "Files/Draw/Draw_Builtins.h"
#include "Files/Font/Font_Main.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Option/Option_Main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Calls the dbg built-ins directly through function pointers, then inspects the list of views,
// sections and controls and the table of debug references they leave behind. The fixture gives
// each test an empty view list, its own global object and a single script to use as a callback.
// References are numbered from 0 in the order they are made, and the tests look them up by that
// number, so adding or moving a NewRef call shifts the later expectations. Error texts collect in
// one shared list through a hook.
constexpr uint32_t kDbgRef = 0x4000002;
std::vector<std::string> s_errors;

// Does nothing when run. It exists so that the script table holds one entry that the callback
// checks accept.
RValue& NoScript(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }

using Builtin = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);

class DebugViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The views and the callback numbering outlast a test, so both are reset here. Without
        // that the first button of a test would not be sure to get @@DbgRef0@@.
        DebugView_Reset();
        DebugViews_ResetCallbackNames();
        s_errors.clear();
        m_hook = Error_SetHook([](const char* t) { s_errors.emplace_back(t); });
        // The current global object is saved before the swap below, and TearDown puts it back. The
        // test's own object is held by m_globals, a member, so it is released only after TearDown
        // has run.
        m_global = g_pGlobalObject;
        Struct_New(&m_globals);
        GC_SetGlobalObject(m_globals.obj);
        Code_ScriptClear();
        // The button test refers to this script by the number 100000, while 123456 has no script
        // behind it and is refused.
        Code_ScriptAdd("qfl_Script_cb", NoScript);
    }
    void TearDown() override
    {
        GC_SetGlobalObject(m_global);
        Code_ScriptClear();
        Error_SetHook(m_hook);
        DebugView_Reset();
    }
    static RValue Call(Builtin f, std::vector<RValue> args)
    {
        // The result starts as undefined, so a built-in that makes no control and leaves it alone
        // can be told from one that answers a handle.
        RValue result = RValue::Undefined();
        // These built-ins take one contiguous array of values, not an array of pointers, so the
        // vector's storage is passed as it is.
        f(result, nullptr, nullptr, int(args.size()), args.data());
        return result;
    }
    static RValue Str(const char* text)
    {
        RValue v;
        Value_InitString(&v, text);
        return v;
    }
    static RValue Array(std::vector<RValue> items)
    {
        std::vector<RValue*> pointers;
        for (RValue& item : items)
            pointers.push_back(&item);
        RValue array;
        ValueArray_FromValues(&array, nullptr, int32_t(items.size()), pointers.data());
        return array;
    }
    static RValue Obj(ZRObjectBase* o)
    {
        RValue v;
        v.FromObject(o);
        return v;
    }
    // The control a built-in answered, checked to be one.
    template <typename T>
    static T* As(const RValue& handle)
    {
        EXPECT_EQ(handle.Kind(), uint32_t(VALUE_PTR));
        EXPECT_TRUE(DebugView_ControlExists(handle.ptr));
        // The checks are repeated because EXPECT does not stop the function. The handle is cast
        // only once the overlay knows it as a control, and dynamic_cast then gives null when the
        // control is of another type than T.
        return handle.Kind() == VALUE_PTR && DebugView_ControlExists(handle.ptr) ? dynamic_cast<T*>(static_cast<DBGControl*>(handle.ptr)) : nullptr;
    }
    static int32_t ControlCount()
    {
        int32_t n = 0;
        // Controls hang off sections and sections off views, each level a linked list with its own
        // next pointer, so the count covers every view and not just the current one.
        for (DBGView* v = DebugView_FirstView(); v; v = v->nextView)
            for (DBGSection* s = v->first; s; s = s->nextSection)
                for (DBGControl* c = s->first; c; c = c->next)
                    ++n;
        return n;
    }
    // A ref to a global variable, made through ref_create.
    RValue NewRef(const char* name)
    {
        // Reads the global object at call time, so the variable belongs to the object that SetUp
        // installed for this test.
        return Call(F_ref_create, {Obj(g_pGlobalObject), Str(name)});
    }

    ErrorHook m_hook = nullptr;
    ZRObjectBase* m_global = nullptr;
    RValue m_globals;
};

TEST_F(DebugViewsTest, ViewsSectionsAndHandlesOnlyTheOverlayJudges)
{
    const RValue view = Call(F_dbg_view, {Str("Tools"), RValue::Bool(true)});
    ASSERT_EQ(view.Kind(), uint32_t(VALUE_PTR));
    const DBGView* v = DebugView_FirstView();
    ASSERT_EQ(v, view.ptr);
    EXPECT_EQ(v->label, "Tools");
    EXPECT_TRUE(v->visible);
    // With only a name and a visible flag given, the position stays at -1, -1 and the size is 500
    // by 400.
    EXPECT_EQ((std::vector<int32_t>{v->x, v->y, v->width, v->height}), (std::vector<int32_t>{-1, -1, 500, 400}));
    EXPECT_EQ(DebugOverlay_Flags & (DEBUG_OVERLAY_OPEN | DEBUG_OVERLAY_DEBUG_VIEW_WINDOW),
              DEBUG_OVERLAY_OPEN | DEBUG_OVERLAY_DEBUG_VIEW_WINDOW);
    const RValue section = Call(F_dbg_section, {Str("Player")});
    // A new section becomes the current one of its view, which is where the control made by the
    // next built-in lands.
    ASSERT_EQ(v->current, section.ptr);
    EXPECT_EQ(v->current->label, "Player");
    EXPECT_EQ(v->current->openAtFirst, 1);
    const RValue marker = Call(F_dbg_same_line, {});

    struct Case {
        Builtin f;
        RValue arg;
        bool expected;
    };
    // Handles are judged by looking them up among live objects. A number, a made-up pointer or a
    // handle of the wrong sort, such as a section passed as a view, gives false. No row deletes
    // anything that exists, so the view is still whole for the deletion below.
    const Case cases[] = {
        {F_dbg_view_exists, view, true},          {F_dbg_view_exists, RValue::Real(4096), false},
        {F_dbg_view_exists, section, false},      {F_dbg_section_exists, section, true},
        {F_dbg_control_exists, marker, true},     {F_dbg_set_view, view, true},
        {F_dbg_set_section, RValue::Ptr(reinterpret_cast<void*>(0x1234)), false},
        {F_dbg_control_delete, RValue::Real(1), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call(c.f, {c.arg}).real != 0, c.expected);
    // A view takes its sections and their controls with it.
    EXPECT_TRUE(Call(F_dbg_view_delete, {view}).real != 0);
    // The old handles are now stale, and asking about them or deleting the view a second time must
    // answer false.
    EXPECT_FALSE(Call(F_dbg_section_exists, {section}).real != 0);
    EXPECT_FALSE(Call(F_dbg_control_exists, {marker}).real != 0);
    EXPECT_FALSE(Call(F_dbg_view_delete, {view}).real != 0);
}

TEST_F(DebugViewsTest, ControlsPerValidRefWithTheirDefaults)
{
    // The declarators are evaluated from left to right, so a is reference 0 and b is reference 1.
    // The lookups below depend on it.
    const RValue a = NewRef("qf_dbg_a"), b = NewRef("qf_dbg_b");
    ASSERT_EQ(a.Kind(), uint32_t(VALUE_REF));
    // A reference value packs its type in the upper 32 bits, above the index.
    EXPECT_EQ(uint32_t(uint64_t(a.v64) >> 32), kDbgRef);
    const DBGSlider* slider = As<DBGSlider>(Call(F_dbg_slider, {a}));
    ASSERT_NE(slider, nullptr);
    // The default minimum is the smallest positive normal double, not a large negative number. The
    // default maximum is the largest finite double.
    EXPECT_EQ(slider->minimum, 2.2250738585072014e-308);
    EXPECT_EQ(slider->maximum, 1.7976931348623157e+308);
    EXPECT_EQ(slider->step, -1.0);
    // An undefined argument holds the place, so a maximum can be given while the minimum keeps its
    // default.
    const DBGSliderInt* ints = As<DBGSliderInt>(Call(F_dbg_slider_int, {a, RValue::Undefined(), RValue::Real(10)}));
    ASSERT_NE(ints, nullptr);
    EXPECT_EQ(ints->minimum, 2.2250738585072014e-308) << "undefined is absent";
    EXPECT_EQ(ints->maximum, 10.0);

    // Three refs, the middle one invalid: two boxes, the result the third's.
    const int32_t before = ControlCount();
    // Index 99 was never created, so that entry is skipped without ending the loop over the array.
    // Only the last control made is returned, here the one for b.
    const DBGCheckBox* box = As<DBGCheckBox>(Call(F_dbg_checkbox, {Array({a, RValue::Ref(kDbgRef, 99), b}), Str("on")}));
    EXPECT_EQ(ControlCount(), before + 2);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->ref, DebugRef_Get(1));
    EXPECT_EQ(box->label, "on");
    // When no reference is valid, no control is made and the answer is undefined.
    EXPECT_EQ(Call(F_dbg_watch, {RValue::Ref(kDbgRef, 99)}).Kind(), uint32_t(VALUE_UNDEFINED));

    const DBGTextInput* input = As<DBGTextInput>(Call(F_dbg_text_input, {a}));
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->ref, DebugRef_Get(0));
    EXPECT_EQ(input->label, "qf_dbg_a") << "no label: the reference's name";
    EXPECT_EQ(input->kind, DBGTextInput::KIND_STRING);
    const DBGText* text = As<DBGText>(Call(F_dbg_text, {Str("hello")}));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->label, "hello");
    EXPECT_EQ(text->ref, nullptr);
    const DBGTextSeparator* separator = As<DBGTextSeparator>(Call(F_dbg_text_separator, {b, RValue::Real(1)}));
    ASSERT_NE(separator, nullptr);
    EXPECT_EQ(separator->ref, DebugRef_Get(1));
    // The alignment argument 1 is stored as 0.5, not as the number passed.
    EXPECT_EQ(separator->alignment, 0.5f);
}

TEST_F(DebugViewsTest, ButtonCallbacksBecomeNumberedGlobals)
{
    const RValue script = RValue::Real(100000);
    // These take references 0 and 1, so the first button's callback becomes reference 2.
    const RValue sprite = NewRef("qf_dbg_sprite"), image = NewRef("qf_dbg_image");
    const DBGButton* one = As<DBGButton>(Call(F_dbg_button, {Str("one"), script}));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->label, "one");
    EXPECT_EQ(one->ref, DebugRef_Get(2));
    EXPECT_EQ(one->ref->name, "@@DbgRef0@@");
    EXPECT_EQ(one->width, 150);
    EXPECT_EQ(one->height, 25);
    // The same script passed as a typed reference instead of a plain number. It is accepted too
    // and takes the next number, @@DbgRef1@@.
    Call(F_dbg_button, {Str("two"), RValue::Ref(0x1000005, 100000)});
    const DBGSpriteButton* spriteButton = As<DBGSpriteButton>(Call(F_dbg_sprite_button, {script, sprite, image}));
    ASSERT_NE(spriteButton, nullptr);
    EXPECT_EQ(spriteButton->background, 0xFF000000u);
    EXPECT_EQ(spriteButton->tint, 0xFFFFFFFFu);
    // Each callback was stored as a variable of the global object under its numbered name. Reading
    // all three back shows that the sprite button shares the numbering with the plain buttons.
    for (const char* name : {"@@DbgRef0@@", "@@DbgRef1@@", "@@DbgRef2@@"}) {
        RValue value;
        EXPECT_TRUE(Variable_GetOnInstance(g_pGlobalObject, Variable_Instance_FindOrAdd(name), ARRAY_NO_INDEX, &value,
                                           false, 0))
            << name;
        EXPECT_TRUE(Value_IsCallable(&value)) << name;
    }
    // Counted after the three good buttons, so the check at the end shows that a refused callback
    // adds no control.
    const int32_t before = ControlCount();
    EXPECT_EQ(Call(F_dbg_button, {Str("bad"), RValue::Real(123456)}).Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(s_errors.back(), "argument 1 needs to be function");
    Call(F_dbg_sprite_button, {RValue::Real(123456), sprite, image});
    // The sprite button takes its callback first and the plain button takes it second, hence
    // argument 0 here and argument 1 above.
    EXPECT_EQ(s_errors.back(), "argument 0 needs to be function");
    EXPECT_EQ(ControlCount(), before);
}

TEST_F(DebugViewsTest, DropDownForms)
{
    const RValue ref = NewRef("qf_dbg_pick");
    struct Case {
        std::vector<RValue> args;
        const char* label;
        std::vector<std::string> labels;
        std::vector<int64_t> numbers;  // empty: entries from values
        const char* error;
    };
    // A string of entries gives numbers: "a:1,b:2" yields 1 and 2, while "x,y" has none and falls
    // back to positions 0 and 1. An array gives values, whose own text serves as labels if no
    // label array follows. The second row reports an error yet still makes its control from the
    // string, and the last row takes its label from the reference's name.
    const Case cases[] = {
        {{ref, Str("a:1,b:2"), Str("Pick")}, "Pick", {"a", "b"}, {1, 2}, nullptr},
        {{ref, Str("x,y"), Array({Str("X")}), Str("L")}, "L", {"x", "y"}, {0, 1},
         "dbg_drop_down :: when value array is not provided, label array is not supported."},
        // Labels beyond the labels array's length are empty.
        {{ref, Array({RValue::Real(1), RValue::Real(2)}), Array({Str("one")}), Str("L")}, "L", {"one", ""}, {}, nullptr},
        {{ref, Array({Str("p"), Str("q")})}, "qf_dbg_pick", {"p", "q"}, {}, nullptr},
    };
    for (const Case& c : cases) {
        s_errors.clear();
        const DBGDropDown* drop = As<DBGDropDown>(Call(F_dbg_drop_down, c.args));
        ASSERT_NE(drop, nullptr) << c.label;
        EXPECT_EQ(drop->label, c.label);
        EXPECT_EQ(drop->labels, c.labels) << c.label;
        EXPECT_EQ(drop->numbers, c.numbers) << c.label;
        // An entry is backed by a number or by a value, not both, so one of the two lists has to
        // be empty.
        EXPECT_EQ(drop->values.size(), c.numbers.empty() ? c.labels.size() : 0u) << c.label;
        if (c.error) {
            ASSERT_FALSE(s_errors.empty());
            EXPECT_EQ(s_errors.back(), c.error);
        }
    }
}

TEST_F(DebugViewsTest, RefCreateBranches)
{
    const RValue parent = NewRef("qf_dbg_parent");
    // Which creator made a node, from its shape.
    const auto routine = [](const DebugRef* r) -> std::string {
        // The container has to be tested first, because an index reference can occur with or
        // without one and means a different creator in each case.
        if (!r->container)
            return r->indexRef ? "DebugRef_CreateIndexed" : "DebugRef_Create";
        if (r->indexRef)
            return "DebugRef_CreateFromRefPair";
        return r->variable >= 0 ? "DebugRef_CreateChildIndexed" : "DebugRef_CreateChild";
    };
    // Looks up the count on each call, so it follows the table as nodes are added.
    const auto last = [] { return DebugRef_Get(DebugRef_Count() - 1); };
    EXPECT_EQ(routine(last()), "DebugRef_Create");
    EXPECT_EQ(last()->index, DEBUG_REF_NO_INDEX);
    struct Case {
        std::vector<RValue> args;
        const char* routine;
        const char* error;  // null: none
        bool made;
    };
    // The third argument decides the form under the global object: a number is kept as a plain
    // index, while a reference makes an indexed node. Under a parent reference, a named member
    // with an index differs from a bare number. References of another type are refused in either
    // position, and the message names the position.
    const Case cases[] = {
        {{parent, NewRef("qf_dbg_key")}, "DebugRef_CreateFromRefPair", nullptr, true},
        {{parent, RValue::Ref(0x1000005, 3)}, nullptr, "argument 1 invalid handle, expecting dbgref got ", false},
        {{parent, Str("qf_dbg_member"), RValue::Real(2)}, "DebugRef_CreateChildIndexed", nullptr, true},
        {{parent, RValue::Real(4)}, "DebugRef_CreateChild", nullptr, true},
        {{parent, RValue::Real(4), RValue::Real(-1)}, "DebugRef_CreateChild", nullptr, true},
        {{Obj(g_pGlobalObject), Str("qf_dbg_x"), RValue::Real(3)}, "DebugRef_Create", nullptr, true},
        {{Obj(g_pGlobalObject), Str("qf_dbg_x"), parent}, "DebugRef_CreateIndexed", nullptr, true},
        {{RValue::Real(-4), Str("qf_dbg_x")}, nullptr, "Unable to create a ref", false},
        {{RValue::Ref(0x1000005, 3), Str("qf_dbg_x")}, nullptr, "argument 0 invalid handle, expecting dbgref got ",
         false},
    };
    for (const Case& c : cases) {
        s_errors.clear();
        // Taken inside the loop because building the table already made a node, through the NewRef
        // in its first row.
        const int32_t before = DebugRef_Count();
        RValue result = Call(F_ref_create, c.args);
        EXPECT_EQ(result.Kind() == VALUE_REF, c.made) << (c.routine ? c.routine : c.error);
        if (c.routine) {
            EXPECT_EQ(routine(last()), c.routine);
            EXPECT_EQ(DebugRef_Count(), before + 1);
        }
        if (c.error) {
            ASSERT_FALSE(s_errors.empty()) << c.error;
            // Compares only the start of the text, since what follows "got " depends on the value
            // passed.
            EXPECT_EQ(s_errors.front().rfind(c.error, 0), 0u) << s_errors.front();
        } else {
            // The streamed text is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(s_errors.empty()) << s_errors.front();
        }
    }
    // The loop sees only the shape of a node, which is the same with index -1 as with none, so the
    // stored index is checked here.
    Call(F_ref_create, {parent, RValue::Real(4), RValue::Real(-1)});
    EXPECT_EQ(last()->index, DEBUG_REF_NO_INDEX) << "a negative index is none";
}

TEST_F(DebugViewsTest, GamepadInputFontGlyphsAndFontCount)
{
    DebugOverlay_SetGamepadInput(true);
    DebugOverlay_SetGamepadIndex(-1);
    EXPECT_EQ(Call(F_dbg_get_gamepad_input, {}).real, -3.0);
    DebugOverlay_SetGamepadIndex(2);
    EXPECT_EQ(Call(F_dbg_get_gamepad_input, {}).real, 2.0);
    // The index is still 2 at this point, so -1 shows that switched-off input wins over the chosen
    // gamepad.
    DebugOverlay_SetGamepadInput(false);
    EXPECT_EQ(Call(F_dbg_get_gamepad_input, {}).real, -1.0);
    DebugOverlay_ResetState();

    for (const char* name : {"missing.ttf", "../../etc/passwd"})
        Call(F_dbg_add_font_glyphs, {Str(name)});
    // Neither path yields a font, and asking for glyphs must not open a view as a side effect.
    EXPECT_EQ(DebugView_FirstView(), nullptr);
    EXPECT_EQ(Font_CountLive(), 0);
}

}  // namespace
