// The Qui library on the real function table, with a root-controller double
// built to the root controller's contract: main_ui is itself, no parent,
// initialised without _initElement; element_names; _screen_grid with
// _recalculateScreenGrid; a recording _addRedrawRect; _addFlexUpdate that
// appends to elements_to_update_flex and drops duplicates; element_in_focus;
// a "destroy" handler that sets the three counters back to 0; its size is
// the GUI size (a fake) written into its node, and Step runs its layout
// pass: the full read-back on the first step, then one _calculateLayout and
// _updateFlex of each queued element, popped from the end. Its cells are
// made from the GUI size at creation and on its own "size_update".
#pragma once

#include "game/GameFixture.h"

#include "qui/QuiBase.h"
#include "qui/QuiLibrary.h"
#include "qui/QuiStyles.h"
#include "qui/QuiTween.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Internal.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Variable/Variable_Lifecycle.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace quitest {

using gametest::CallBuiltin;
using gametest::DebugLines;
using qfl::Truth;

// A member or global slot by name, as the bound names resolve it.
inline NameSlot Slot(const char* name) { return {name, Variable_Instance_FindOrAdd(name)}; }

// A value that is not an object gives undefined, so a test can read through a missing parent or
// result and fail in its own comparison.
inline RValue Get(const RValue& object, const char* name)
{
    return object.Kind() == VALUE_OBJECT ? qfl::MemberGet(object.obj, Slot(name)) : RValue::Undefined();
}
// Does not check the kind as Get does: the value must already be an object.
inline void Put(const RValue& object, const char* name, const RValue& value)
{
    qfl::SetMember(object.obj, Slot(name), value);
}
// Calls a member as the game would, with the object as self and no other instance. The method is
// looked up at each call, so one replaced with Put takes effect.
inline RValue CallM(const RValue& object, const char* name, std::initializer_list<RValue> args = {})
{
    std::vector<RValue> copies(args);
    // The callee takes pointers, so the arguments need a place that lasts until it returns. The
    // pointers are taken only once the copies are complete, as a growing vector could move them.
    std::vector<const RValue*> pointers;
    for (const RValue& a : copies)
        pointers.push_back(&a);
    RValue result = RValue::Undefined();
    const RValue callee = Get(object, name);
    Function_CallValue(reinterpret_cast<CInstance*>(object.obj), nullptr, result, int(pointers.size()), callee,
                       const_cast<RValue**>(pointers.data()));
    return result;
}

// Error reports caught by the hook that QuiTest::SetUp installs; the list is emptied before each
// test.
inline std::vector<std::string>& Reports()
{
    static std::vector<std::string> reports;
    return reports;
}
// A null text is stored as an empty string, since a std::string cannot be built from null.
inline void RecordReport(const char* text) { Reports().push_back(text ? text : ""); }

// Unset counts as undefined too, so callers need not know which of the two a missing value comes
// back as.
inline bool IsUndefinedValue(const RValue& v) { return v.Kind() == VALUE_UNDEFINED || v.Kind() == VALUE_UNSET; }
inline double Num(const RValue& v) { return v.AsReal(); }
// A value of another kind gives a visible marker, so a comparison fails with a readable message.
inline std::string Str(const RValue& v) { return v.Kind() == VALUE_STRING ? Value_StringText(&v) : "<not a string>"; }
inline std::string TypeOf(const RValue& v) { return Str(CallBuiltin("typeof", {v})); }

// The items are pushed one by one into an array that starts empty. The handle passed to array_push
// refers to the same array, which is why the local one holds the items afterwards.
inline RValue Array(std::initializer_list<RValue> items)
{
    RValue a = RValue::Undefined();
    F_NewQFLArray(a, nullptr, nullptr, 0, nullptr);
    for (const RValue& item : items)
        CallBuiltin("array_push", {a, item});
    return a;
}
inline int Length(const RValue& array) { return int(Num(CallBuiltin("array_length", {array}))); }
inline RValue Item(const RValue& array, int i) { return CallBuiltin("array_get", {array, RValue::Real(i)}); }

// Returned as a set, so comparisons do not depend on the order in which the members are listed.
inline std::set<std::string> MemberNames(const RValue& object)
{
    const RValue names = CallBuiltin("variable_struct_get_names", {object});
    std::set<std::string> out;
    for (int i = 0; i < Length(names); ++i)
        out.insert(Str(Item(names, i)));
    return out;
}

// ---- The root-controller double ----

inline RValue SelfOf(CInstance* self)
{
    RValue v;
    v.FromObject(qfl::Self(self));
    return v;
}

// Records the rectangle as an array of its four arguments and returns the controller itself, so
// calls can be chained.
inline RValue& RootAddRedrawRect(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    RValue rect = Array({qfl::Arg(argc, args, 0), qfl::Arg(argc, args, 1), qfl::Arg(argc, args, 2),
                         qfl::Arg(argc, args, 3)});
    CallBuiltin("array_push", {Get(SelfOf(self), "redraw_rects"), rect});
    result = SelfOf(self);
    return result;
}

inline RValue& RootAddFlexUpdate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    const RValue me = SelfOf(self);
    // Counted before the search for duplicates, so a test can tell a repeated request from one
    // that was never made.
    Put(me, "flex_requests", RValue::Real(Num(Get(me, "flex_requests")) + 1));
    const RValue queue = Get(me, "elements_to_update_flex");
    const RValue element = qfl::Arg(argc, args, 0);
    bool present = false;
    // An element already queued keeps its first place, which matters because Step takes elements
    // from the end.
    for (int i = 0; i < Length(queue); ++i)
        present = present || qfl::Equal(Item(queue, i), element);
    if (!present)
        CallBuiltin("array_push", {queue, element});
    result = RValue::Undefined();
    return result;
}

// The fake GUI size.
struct GuiSize {
    double width = 1280, height = 720;
};
// Shared by all tests and not reset in SetUp, so a size changed by a test stays until it is set
// again.
inline GuiSize& Gui()
{
    static GuiSize gui;
    return gui;
}

// Cells are keyed "column_row" and are 512 px wide and high, with a partly covered one counting in
// full. The default 1280 by 720 gives 3 columns and 2 rows, "0_0" to "2_1".
inline RValue& RootRecalculateScreenGrid(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    const RValue grid = Get(SelfOf(self), "_screen_grid");
    const double w = Gui().width, h = Gui().height;
    for (int c = 0; c < int(std::ceil(w / 512)); ++c)
        for (int r = 0; r < int(std::ceil(h / 512)); ++r) {
            const std::string key = std::to_string(c) + "_" + std::to_string(r);
            RValue k;
            Value_InitString(&k, key.c_str());
            // Only missing cells are added. Existing ones keep their contents, and none are
            // removed when the GUI shrinks.
            if (IsUndefinedValue(CallBuiltin("variable_struct_get", {grid, k})))
                CallBuiltin("variable_struct_set", {grid, k, Array({})});
        }
    result = RValue::Undefined();
    return result;
}

inline RValue& RootSizeUpdate(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    // Called through the member, so a test that replaces _recalculateScreenGrid sees this call as
    // well.
    CallM(SelfOf(self), "_recalculateScreenGrid");
    result = RValue::Undefined();
    return result;
}

// The counters are globals of the library, so they would otherwise carry on into the next
// controller.
inline RValue& RootDestroyed(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    for (const char* counter : {"qui_element_count", "qui_id_count", "qui_max_z"})
        qfl::SetGlobal(Slot(counter), RValue::Real(0));
    result = RValue::Undefined();
    return result;
}

// Loads the library's scripts for each suite and records error reports for each test. The static
// helpers build elements, styles and a controller, and run its layout step.
class QuiTest : public gametest::GameTest {
public:
    static void SetUpTestSuite()
    {
        // Members named like built-in variables (x, y, visible) live under
        // the built-in index, as in the runner.
        static bool builtins = false;
        // Each derived suite comes through here, but the built-in variables are set up only once
        // in the process, and before the scripts run.
        if (!builtins) {
            Variable_BuiltIn_Init();
            builtins = true;
        }
        GameTest::SetUpTestSuite();
        RValue ignored;
        // Running the scripts fills the globals that the helpers below read, such as the QuiBase
        // and QuiStyle constructors.
        for (auto script : {qfl::QuiPrivate_GlobalScript, qfl::QuiAdditional_GlobalScript, qfl::QuiSettings_GlobalScript,
                            qfl::QuiEvents_GlobalScript, qfl::QuiBase_GlobalScript, qfl::QuiStyles_GlobalScript,
                            qfl::QuiTween_GlobalScript})
            script(nullptr, nullptr, ignored, 0, nullptr);
    }
    void SetUp() override
    {
        GameTest::SetUp();
        Reports().clear();
        // The earlier hook is kept so that TearDown can put it back.
        previousHook = Error_SetHook(RecordReport);
    }
    void TearDown() override { Error_SetHook(previousHook); }

    static RValue Base(std::initializer_list<RValue> args)
    {
        std::vector<RValue> copies(args);
        std::vector<const RValue*> pointers;
        for (const RValue& a : copies)
            pointers.push_back(&a);
        const RValue constructor = qfl::Global(qfl::var_QuiBase);
        RValue made = RValue::Undefined();
        // The constructor is the first entry of the list and its own arguments follow.
        std::vector<RValue> list{constructor};
        for (const RValue& a : copies)
            list.push_back(a);
        F_NewQFLObject(made, nullptr, nullptr, int(list.size()), list.data());
        return made;
    }
    static RValue Base() { return Base({}); }
    // Works as Base does, with the QuiStyle constructor.
    static RValue Style(std::initializer_list<RValue> args)
    {
        std::vector<RValue> list{qfl::Global(qfl::var_QuiStyle)};
        for (const RValue& a : args)
            list.push_back(a);
        RValue made = RValue::Undefined();
        F_NewQFLObject(made, nullptr, nullptr, int(list.size()), list.data());
        return made;
    }
    // A struct with the given members.
    static RValue Params(std::initializer_list<std::pair<const char*, RValue>> members)
    {
        RValue s;
        Value_MakeStruct(&s);
        for (const auto& m : members)
            CallBuiltin("variable_struct_set", {s, S(m.first), m.second});
        return s;
    }

    // The order matters towards the end: the grid struct and the bound methods must be in place
    // before the first _recalculateScreenGrid call.
    static RValue Root()
    {
        RValue root = Base();
        // Children take main_ui from their parent, so this self-reference is what leads a whole
        // tree back to the controller.
        Put(root, "main_ui", root);
        Put(root, "is_initialized", RValue::Bool(true));
        Put(root, "element_names", Params({}));
        Put(root, "_screen_grid", Params({}));
        Put(root, "redraw_rects", Array({}));
        Put(root, "elements_to_update_flex", Array({}));
        Put(root, "flex_requests", RValue::Real(0));  // every call, duplicates too
        Put(root, "element_in_focus", RValue::Undefined());
        // Makes the first Step do the full read-back.
        Put(root, "needs_update_flex", RValue::Bool(true));
        Put(root, "width", RValue::Real(Gui().width));
        Put(root, "height", RValue::Real(Gui().height));
        const RValue points = RValue::Real(1);
        // The node receives the values just stored in the members, so the layout starts from the
        // same size the controller reports.
        CallBuiltin("flexpanel_node_style_set_width", {Get(root, "flex_node"), Get(root, "width"), points});
        CallBuiltin("flexpanel_node_style_set_height", {Get(root, "flex_node"), Get(root, "height"), points});
        Put(root, "_recalculateScreenGrid", qfl::MethodValue(RootRecalculateScreenGrid, root.obj));
        Put(root, "_addRedrawRect", qfl::MethodValue(RootAddRedrawRect, root.obj));
        Put(root, "_addFlexUpdate", qfl::MethodValue(RootAddFlexUpdate, root.obj));
        // Handlers are added as events, so they run beside whatever else the element does on these
        // events.
        CallM(root, "addEvent", {S("destroy"), qfl::MethodValue(RootDestroyed, root.obj)});
        CallM(root, "addEvent", {S("size_update"), qfl::MethodValue(RootSizeUpdate, root.obj)});
        // Called directly, so the cells exist before any "size_update" has been sent.
        CallM(root, "_recalculateScreenGrid");
        return root;
    }
    // The root controller's layout step.
    static void Step(const RValue& root)
    {
        // The flag is cleared before the work, so a request made during the pass remains for the
        // next step.
        if (Truth(Get(root, "needs_update_flex"))) {
            Put(root, "needs_update_flex", RValue::Bool(false));
            CallM(root, "_calculateLayout");
            CallM(root, "_updateFlex", {Get(root, "flex_node")});
        }
        // Read after the full pass, so elements queued by it are still handled in this step.
        const RValue queue = Queue(root);
        if (Length(queue) == 0)
            return;
        // One calculation serves all queued elements; each then only reads its own result.
        CallM(root, "_calculateLayout");
        // The length is read again each time, so an element queued by an _updateFlex is also taken
        // in this loop. A queue of A, B, C is updated as C, B, A.
        while (Length(queue) > 0) {
            const RValue element = CallBuiltin("array_pop", {queue});
            if (!IsUndefinedValue(element))
                CallM(element, "_updateFlex", {Get(element, "flex_node")});
        }
    }
    // Attached by hand, without addContent's depth, style and node link:
    // main_ui, parent, then _initElement.
    static void Attach(const RValue& child, const RValue& parent)
    {
        // The parent must be the controller or already attached, since main_ui is copied from it.
        // Both links are set before _initElement runs.
        Put(child, "main_ui", Get(parent, "main_ui"));
        Put(child, "parent", parent);
        CallM(child, "_initElement");
    }
    // Gives the controller's own array rather than a copy: Step empties the queue by popping from
    // it.
    static RValue Queue(const RValue& root) { return Get(root, "elements_to_update_flex"); }

private:
    // Holds the hook to restore, and is null until SetUp has run.
    ErrorHook previousHook = nullptr;
};

}  // namespace quitest
