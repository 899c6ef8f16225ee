// The dbg built-ins and ref_create over the recording overlay: defaults,
// one control per valid ref, callbacks kept in globals, the drop-down forms
// and handles that only the overlay's lookups judge.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Debug/Debug_View.h"
#include "Files/Draw/Draw_Builtins.h"
#include "Files/Font/Font_Main.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Option/Option_Main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kDbgRef = 0x4000002;
std::vector<std::string> s_errors;

RValue& NoScript(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }

using Builtin = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);

class DebugViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DebugView_Reset();
        DebugViews_ResetCallbackNames();
        s_errors.clear();
        m_hook = Error_SetHook([](const char* t) { s_errors.emplace_back(t); });
        m_global = g_pGlobalObject;
        Struct_New(&m_globals);
        g_pGlobalObject = m_globals.obj;
        Script_Clear();
        Script_Add("qfl_Script_cb", NoScript);
    }
    void TearDown() override
    {
        g_pGlobalObject = m_global;
        Script_Clear();
        Error_SetHook(m_hook);
        DebugView_Reset();
    }
    static RValue Call(Builtin f, std::vector<RValue> args)
    {
        RValue result = RValue::Undefined();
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
    static const DebugViewCall& Last() { return DebugView_Calls().back(); }
    // A ref to a global variable, made through ref_create.
    RValue NewRef(const char* name)
    {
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
    EXPECT_EQ(Last().args, (std::vector<std::string>{"Tools", "1", "-1", "-1", "500", "400"}));
    EXPECT_TRUE(DebugOverlay_ViewsShown());
    const RValue section = Call(F_dbg_section, {Str("Player")});
    EXPECT_EQ(Last().args, (std::vector<std::string>{"Player", "1"}));
    const RValue marker = Call(F_dbg_same_line, {});

    struct Case {
        Builtin f;
        RValue arg;
        bool expected;
    };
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
    EXPECT_FALSE(Call(F_dbg_section_exists, {section}).real != 0);
    EXPECT_FALSE(Call(F_dbg_control_exists, {marker}).real != 0);
    EXPECT_FALSE(Call(F_dbg_view_delete, {view}).real != 0);
}

TEST_F(DebugViewsTest, ControlsPerValidRefWithTheirDefaults)
{
    const RValue a = NewRef("qf_dbg_a"), b = NewRef("qf_dbg_b");
    ASSERT_EQ(a.Kind(), uint32_t(VALUE_REF));
    EXPECT_EQ(uint32_t(uint64_t(a.v64) >> 32), kDbgRef);
    Call(F_dbg_slider, {a});
    EXPECT_EQ(Last().routine, "DebugView_AddSlider");
    EXPECT_EQ(Last().args[1], "2.2250738585072014e-308");
    EXPECT_EQ(Last().args[2], "1.7976931348623157e+308");
    EXPECT_EQ(Last().args[4], "-1");
    Call(F_dbg_slider_int, {a, RValue::Undefined(), RValue::Real(10)});
    EXPECT_EQ(Last().args[1], "2.2250738585072014e-308") << "undefined is absent";
    EXPECT_EQ(Last().args[2], "10");

    // Three refs, the middle one invalid: two boxes, the result the third's.
    const size_t before = DebugView_Calls().size();
    const RValue boxes = Call(F_dbg_checkbox, {Array({a, RValue::Ref(kDbgRef, 99), b}), Str("on")});
    EXPECT_EQ(DebugView_Calls().size(), before + 2);
    EXPECT_EQ(boxes.ptr, Last().handle);
    EXPECT_EQ(Last().args, (std::vector<std::string>{"ref 1", "on"}));
    EXPECT_EQ(Call(F_dbg_watch, {RValue::Ref(kDbgRef, 99)}).Kind(), uint32_t(VALUE_UNDEFINED));

    Call(F_dbg_text_input, {a});
    EXPECT_EQ(Last().args, (std::vector<std::string>{"ref 0", "<none>", "s"}));
    Call(F_dbg_text, {Str("hello")});
    EXPECT_EQ(Last().args, (std::vector<std::string>{"hello", "ref -1"}));
    Call(F_dbg_text_separator, {b, RValue::Real(1)});
    EXPECT_EQ(Last().args, (std::vector<std::string>{"<none>", "ref 1", "1"}));
}

TEST_F(DebugViewsTest, ButtonCallbacksBecomeNumberedGlobals)
{
    const RValue script = RValue::Real(100000);
    const RValue sprite = NewRef("qf_dbg_sprite"), image = NewRef("qf_dbg_image");
    ASSERT_EQ(Call(F_dbg_button, {Str("one"), script}).Kind(), uint32_t(VALUE_PTR));
    EXPECT_EQ(Last().args, (std::vector<std::string>{"one", "ref 2", "150", "25"}));
    Call(F_dbg_button, {Str("two"), RValue::Ref(0x1000005, 100000)});
    ASSERT_EQ(Call(F_dbg_sprite_button, {script, sprite, image}).Kind(), uint32_t(VALUE_PTR));
    EXPECT_EQ(Last().args[9], "4278190080");
    EXPECT_EQ(Last().args[10], "-1");
    for (const char* name : {"@@DbgRef0@@", "@@DbgRef1@@", "@@DbgRef2@@"}) {
        RValue value;
        EXPECT_TRUE(Variable_GetOnInstance(g_pGlobalObject, Variable_Instance_FindOrAdd(name), ARRAY_NO_INDEX, &value,
                                           false, 0))
            << name;
        EXPECT_TRUE(Value_IsCallable(&value)) << name;
    }
    const size_t before = DebugView_Calls().size();
    EXPECT_EQ(Call(F_dbg_button, {Str("bad"), RValue::Real(123456)}).Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(s_errors.back(), "argument 1 needs to be function");
    Call(F_dbg_sprite_button, {RValue::Real(123456), sprite, image});
    EXPECT_EQ(s_errors.back(), "argument 0 needs to be function");
    EXPECT_EQ(DebugView_Calls().size(), before);
}

TEST_F(DebugViewsTest, DropDownForms)
{
    const RValue ref = NewRef("qf_dbg_pick");
    Call(F_dbg_drop_down, {ref, Str("a:1,b:2"), Str("Pick")});
    EXPECT_EQ(Last().routine, "DebugView_AddDropDownFromText");
    EXPECT_EQ(Last().args, (std::vector<std::string>{"Pick", "ref 0", "a:1,b:2"}));
    Call(F_dbg_drop_down, {ref, Str("x,y"), Array({Str("X")}), Str("L")});
    EXPECT_EQ(s_errors.back(), "dbg_drop_down :: when value array is not provided, label array is not supported.");
    EXPECT_EQ(Last().args, (std::vector<std::string>{"L", "ref 0", "x,y"}));
    // Labels beyond the labels array's length are empty.
    Call(F_dbg_drop_down, {ref, Array({RValue::Real(1), RValue::Real(2)}), Array({Str("one")}), Str("L")});
    EXPECT_EQ(Last().routine, "DebugView_AddDropDownFromValues");
    EXPECT_EQ(Last().args, (std::vector<std::string>{"L", "ref 0", "2", "one", ""}));
    Call(F_dbg_drop_down, {ref, Array({Str("p"), Str("q")})});
    EXPECT_EQ(Last().args, (std::vector<std::string>{"<none>", "ref 0", "2", "p", "q"}));
}

TEST_F(DebugViewsTest, RefCreateBranches)
{
    const RValue parent = NewRef("qf_dbg_parent");
    EXPECT_EQ(Last().routine, "DebugRef_Create");
    EXPECT_EQ(Last().args[3], "<none>");
    struct Case {
        std::vector<RValue> args;
        const char* routine;
        const char* error;  // null: none
        bool made;
    };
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
        const size_t before = DebugView_Calls().size();
        RValue result = Call(F_ref_create, c.args);
        EXPECT_EQ(result.Kind() == VALUE_REF, c.made) << (c.routine ? c.routine : c.error);
        if (c.routine) {
            EXPECT_EQ(Last().routine, c.routine);
            EXPECT_EQ(DebugView_Calls().size(), before + 1);
        }
        if (c.error) {
            ASSERT_FALSE(s_errors.empty()) << c.error;
            EXPECT_EQ(s_errors.front().rfind(c.error, 0), 0u) << s_errors.front();
        } else {
            EXPECT_TRUE(s_errors.empty()) << s_errors.front();
        }
    }
    Call(F_ref_create, {parent, RValue::Real(4), RValue::Real(-1)});
    EXPECT_EQ(Last().args[1], "<none>") << "a negative index is none";
}

TEST_F(DebugViewsTest, GamepadInputFontGlyphsAndFontCount)
{
    const bool gamepad = DebugOverlay_GamepadInput;
    const int32_t index = DebugOverlay_GamepadIndex;
    DebugOverlay_GamepadInput = true;
    DebugOverlay_GamepadIndex = -1;
    EXPECT_EQ(Call(F_dbg_get_gamepad_input, {}).real, -3.0);
    DebugOverlay_GamepadIndex = 2;
    EXPECT_EQ(Call(F_dbg_get_gamepad_input, {}).real, 2.0);
    DebugOverlay_GamepadInput = false;
    EXPECT_EQ(Call(F_dbg_get_gamepad_input, {}).real, -1.0);
    DebugOverlay_GamepadInput = gamepad;
    DebugOverlay_GamepadIndex = index;

    for (const char* name : {"missing.ttf", "../../etc/passwd"})
        Call(F_dbg_add_font_glyphs, {Str(name)});
    EXPECT_TRUE(DebugView_Calls().empty());
    EXPECT_EQ(Font_CountLive(), 0);
}

}  // namespace
