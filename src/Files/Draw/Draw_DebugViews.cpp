// The dbg built-ins: script-built panels of the debug overlay, and
// ref_create, which makes the references their controls bind to. Views,
// sections and controls go to scripts as pointer values; the delete, exists
// and set built-ins only hand them back to the overlay's lookups.
#include "Files/Draw/Draw_Builtins.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "debug_overlay_views/DebugViews.h"
#include "debug_overlay/DebugOverlay.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Object/Object_Table.h"
#include "Files/Option/Option_Main.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// This tag sits in the upper 32 bits of a reference's 64-bit value. ref_create shifts those bits
// down and compares them to tell a dbg ref from a reference to something else.
constexpr uint32_t REF_TAG_DBGREF = 0x4000002;
constexpr double kSliderMinimum = DBL_MIN;  // the smallest positive normal double
constexpr double kSliderMaximum = DBL_MAX;

// Numbers the global variables that hold button callbacks. It grows by one for each callback
// stored, so two buttons made between resets do not share a variable.
int32_t s_callbackCounter = 0;

// An argument passed as undefined counts as left out, so a script can skip one and still give a
// later one: dbg_view("a", undefined, 10) takes false for the second and 10 for the third. The
// argc test comes first and keeps the read inside the array.
bool Given(int argc, RValue* args, int i) { return i < argc && args[i].Kind() != VALUE_UNDEFINED; }
int32_t IntOr(int argc, RValue* args, int i, int32_t fallback) { return Given(argc, args, i) ? Arg_GetInt32(args, i) : fallback; }
double RealOr(int argc, RValue* args, int i, double fallback) { return Given(argc, args, i) ? Arg_GetReal(args, i) : fallback; }
// The text stays valid for the call (a nursery block for non-strings).
const char* TextOr(int argc, RValue* args, int i) { return Given(argc, args, i) ? Arg_GetString(args, i) : nullptr; }


// A dbg ref read as the argument readers do; negative when it is none.
int32_t ReadRef(RValue* value)
{
    // The value is handed over as a one-element argument list, hence position 0. The range is
    // tested again on the result, so callers have just the sign to check.
    const int32_t index = Arg_GetRef(value, 0, REF_TAG_DBGREF, DebugRef_Count(), nullptr, false, false);
    return index >= 0 && index < DebugRef_Count() ? index : -1;
}

// One control per valid ref of an array, or for a single ref; the result is
// the last control made (unset when none is).
template <typename Make>
void ForEachRef(RValue& result, RValue* arg, Make make)
{
    // Stays null until a control is made, which is how the end of the function tells "none" from
    // "some".
    void* last = nullptr;
    if (arg->Kind() == VALUE_ARRAY) {
        // A null array makes no pass. The length is read again on each pass, and an entry that is
        // not a valid ref is skipped without ending the loop, so the valid ones after it still get
        // controls.
        ValueArray* array = arg->arr;
        for (int32_t i = 0; array && i < array->length; ++i)
            if (const int32_t ref = ReadRef(array->ItemAt(i)); ref >= 0)
                last = make(ref);
    } else if (const int32_t ref = ReadRef(arg); ref >= 0) {
        last = make(ref);
    }
    // With no control made, the result keeps whatever the caller put there; it is not set to a
    // null pointer.
    if (last)
        result = RValue::Ptr(last);
}

}  // namespace

// After a reset the next callback is stored as "@@DbgRef0@@" again, which is the same global
// variable the first callback used. A button still bound to the old name would then see the new
// callback.
void DebugViews_ResetCallbackNames() { s_callbackCounter = 0; }

namespace {

// A button's callback as a ref: a callable number, object or function
// reference kept in a global "@@DbgRef<n>@@"; another reference is a dbg
// ref; -1 (reported for a non-callable) makes no button.
int32_t CallbackRef(RValue* value, int argNumber)
{
    const uint32_t kind = value->Kind();
    // Script references share VALUE_REF with dbg refs, so the kind alone cannot separate them. The
    // tag in the upper half does, and sends a function to the storing path and other references to
    // ReadRef.
    const bool functionRef = kind == VALUE_REF && uint32_t(uint64_t(value->v64) >> 32) == REF_TAG_SCRIPT;
    if (kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_OBJECT || functionRef) {
        // Numbers and objects are accepted by kind first and tested here, before a name is used
        // up, so a rejected value leaves the counter and the global object as they were.
        if (!Value_IsCallable(value)) {
            Error_Report("argument %d needs to be function", argNumber);
            return -1;
        }
        // The longest name fits: 8 characters of prefix, at most 11 for the number with its sign,
        // 2 of suffix and the terminator make 22 of the 32 bytes.
        char name[32];
        std::snprintf(name, sizeof name, "@@DbgRef%d@@", s_callbackCounter++);
        // A control binds to a variable and not to a bare value, so the callback is first stored
        // in a variable of the global object and the ref is made to that. This also keeps the
        // callback reachable after the built-in's arguments are gone.
        const int32_t id = Variable_Instance_FindOrAdd(name);
        Variable_SetOnObject(g_pGlobalObject, id, ARRAY_NO_INDEX, value);
        return DebugRef_Create(name, g_pGlobalObject, id, DEBUG_REF_NO_INDEX);
    }
    if (kind == VALUE_REF)
        return ReadRef(value);
    // Other kinds, such as a string or undefined, end here without a report.
    return -1;
}

// Accepts pointer values alone: a number is not turned into an address. The output is written on
// success and left as it was otherwise.
bool PointerArg(int argc, RValue* args, void** out)
{
    if (argc < 1 || args[0].Kind() != VALUE_PTR)
        return false;
    *out = args[0].ptr;
    return true;
}

// Shared body of the delete, exists and set built-ins, with the overlay function bound at compile
// time. The && keeps that function from being called when the argument is missing or not a
// pointer; the script then gets false. The result is a bool on both paths.
template <bool (*Lookup)(void*)>
void HandleBuiltin(RValue& result, int argc, RValue* args)
{
    void* handle = nullptr;
    result = RValue::Bool(PointerArg(argc, args, &handle) && Lookup(handle));
}

}  // namespace

void F_dbg_view(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* name = TextOr(argc, args, 0);
    // A view is hidden unless the script asks for it, whereas a section, below, starts open when
    // its flag is left out.
    const bool visible = Given(argc, args, 1) && Arg_GetBool(args, 1);
    // With just a name given, the call passes false, -1, -1, 500 and 400. Each of these falls back
    // by itself, so giving a later argument does not require the earlier ones.
    result = RValue::Ptr(DebugView_AddView(name, visible, IntOr(argc, args, 2, -1), IntOr(argc, args, 3, -1),
                                           IntOr(argc, args, 4, 500), IntOr(argc, args, 5, 400)));
}

void F_dbg_section(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const bool open = Given(argc, args, 1) ? Arg_GetBool(args, 1) : true;
    result = RValue::Ptr(DebugView_AddSection(TextOr(argc, args, 0), open));
}

void F_dbg_button(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2)
        return;
    // Copied, so the label no longer depends on the reader's text while further arguments are read
    // and the callback is stored.
    const std::string label = Given(argc, args, 0) ? Arg_GetString(args, 0) : "";
    const int32_t width = IntOr(argc, args, 2, 150), height = IntOr(argc, args, 3, 25);
    if (Given(argc, args, 4))
        (void)Arg_GetReal(args, 4);  // read and not used
    // The callback is resolved after the other arguments because it has side effects: it can add a
    // global variable and a ref. A negative answer makes no button and leaves the result unset by
    // this function.
    const int32_t ref = CallbackRef(&args[1], 1);
    if (ref >= 0)
        result = RValue::Ptr(DebugView_AddButton(label.c_str(), ref, width, height));
}

void F_dbg_sprite_button(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 3)
        return;
    // Done first, so a value that cannot be called ends the built-in before the sprite refs and
    // the optional numbers are read.
    const int32_t ref = CallbackRef(&args[0], 0);
    if (ref < 0)
        return;
    // These two may be -1 and are passed on as they are, unlike in dbg_sprite, where a bad ref
    // means no control.
    const int32_t sprite = ReadRef(&args[1]), image = ReadRef(&args[2]);
    // The default of argument 9 passes through a signed reader: 0xFF000000 becomes -16777216 as
    // int32_t, and the outer cast turns it back into 0xFF000000. Without the two casts the types
    // of the fallback and the parameter would not match.
    result = RValue::Ptr(DebugView_AddSpriteButton(
        ref, sprite, image, IntOr(argc, args, 3, 0), IntOr(argc, args, 4, 0), IntOr(argc, args, 5, 0),
        IntOr(argc, args, 6, 0), IntOr(argc, args, 7, 0), IntOr(argc, args, 8, 0),
        static_cast<uint32_t>(IntOr(argc, args, 9, int32_t(0xFF000000u))), IntOr(argc, args, 10, -1)));
}

void F_dbg_sprite(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2)
        return;
    const char* label = TextOr(argc, args, 2);
    const int32_t width = IntOr(argc, args, 3, -1), height = IntOr(argc, args, 4, -1);
    void* last = nullptr;
    // Two arrays are paired by position. If just one argument is an array, the other branch reads
    // both as single refs.
    if (args[0].Kind() == VALUE_ARRAY && args[1].Kind() == VALUE_ARRAY && args[0].arr && args[1].arr) {
        // The shorter array decides: 3 sprites and 2 images give 2 controls, and the third sprite
        // is ignored.
        const int32_t n = std::min(args[0].arr->length, args[1].arr->length);
        for (int32_t i = 0; i < n; ++i) {
            const int32_t sprite = ReadRef(args[0].arr->ItemAt(i)), image = ReadRef(args[1].arr->ItemAt(i));
            // A pair needs both refs. One bad entry drops its own pair, and the loop goes on with
            // the next position.
            if (sprite >= 0 && image >= 0)
                last = DebugView_AddSprite(sprite, image, label, width, height);
        }
    } else {
        const int32_t sprite = ReadRef(&args[0]), image = ReadRef(&args[1]);
        if (sprite >= 0 && image >= 0)
            last = DebugView_AddSprite(sprite, image, label, width, height);
    }
    if (last)
        result = RValue::Ptr(last);
}

namespace {

// Shared body of the checkbox, colour and watch built-ins, which differ in the overlay function
// alone. It is a template parameter, so that function has to have exactly this signature.
template <void* (*Add)(int32_t, const char*)>
void LabelledControl(RValue& result, int argc, RValue* args)
{
    if (argc < 1)
        return;
    // Read once before the loop, so an array of refs produces several controls with the same
    // label.
    const char* label = TextOr(argc, args, 1);
    ForEachRef(result, &args[0], [&](int32_t ref) { return Add(ref, label); });
}

}  // namespace

void F_dbg_checkbox(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LabelledControl<DebugView_AddCheckBox>(result, argc, args);
}

void F_dbg_colour(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LabelledControl<DebugView_AddColour>(result, argc, args);
}

void F_dbg_watch(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LabelledControl<DebugView_AddWatch>(result, argc, args);
}

void F_dbg_text(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    // An array or a reference is text to be followed through refs; the overlay then gets a null
    // text and the ref. Other kinds take the path below and are shown as fixed text, with -1 in
    // place of the ref.
    if (args[0].Kind() == VALUE_ARRAY || args[0].Kind() == VALUE_REF) {
        ForEachRef(result, &args[0], [](int32_t ref) { return DebugView_AddText(nullptr, ref); });
        return;
    }
    if (const char* text = Arg_GetString(args, 0))
        result = RValue::Ptr(DebugView_AddText(text, -1));
}

void F_dbg_text_separator(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    // Read before the split, since both the bound and the fixed form pass it on.
    const int32_t alignment = IntOr(argc, args, 1, 0);
    if (args[0].Kind() == VALUE_ARRAY || args[0].Kind() == VALUE_REF) {
        ForEachRef(result, &args[0], [&](int32_t ref) { return DebugView_AddTextSeparator(nullptr, ref, alignment); });
        return;
    }
    if (const char* text = Arg_GetString(args, 0))
        result = RValue::Ptr(DebugView_AddTextSeparator(text, -1, alignment));
}

void F_dbg_text_input(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    const char* label = TextOr(argc, args, 1);
    // Copied, because the lambda uses it once per ref, after the other arguments have been read.
    // Leaving the argument out gives "s".
    const std::string type = Given(argc, args, 2) ? Arg_GetString(args, 2) : "s";
    ForEachRef(result, &args[0], [&](int32_t ref) { return DebugView_AddTextInput(ref, label, type.c_str()); });
}

namespace {

// Shared body of the two slider built-ins. Limits, label and step are read once, so sliders made
// from one array of refs have the same settings.
template <void* (*Add)(int32_t, double, double, const char*, double)>
void Slider(RValue& result, int argc, RValue* args)
{
    if (argc < 1)
        return;
    const double minimum = RealOr(argc, args, 1, kSliderMinimum), maximum = RealOr(argc, args, 2, kSliderMaximum);
    const char* label = TextOr(argc, args, 3);
    // -1.0 is passed on when the script gives no step.
    const double step = RealOr(argc, args, 4, -1.0);
    ForEachRef(result, &args[0], [&](int32_t ref) { return Add(ref, minimum, maximum, label, step); });
}

}  // namespace

void F_dbg_slider(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Slider<DebugView_AddSlider>(result, argc, args);
}

void F_dbg_slider_int(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Slider<DebugView_AddSliderInt>(result, argc, args);
}

void F_dbg_drop_down(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2)
        return;
    // Null here selects the text form below, both for a second argument that is not an array and
    // for an array value without storage.
    ValueArray* values = args[1].Kind() == VALUE_ARRAY ? args[1].arr : nullptr;
    ValueArray* labels = nullptr;
    std::string label;
    bool hasLabel = false;
    if (argc >= 3) {
        // The third argument has two meanings. As an array it holds the entry labels, and the
        // control's own label moves to the fourth; otherwise it is the control's label itself.
        if (args[2].Kind() == VALUE_ARRAY) {
            labels = args[2].arr;
            if (Given(argc, args, 3)) {
                label = Arg_GetString(args, 3);
                hasLabel = true;
            }
        } else if (Given(argc, args, 2)) {
            label = Arg_GetString(args, 2);
            hasLabel = true;
        }
    }
    // Points into the local string, so it is taken after the last assignment to it. The flag keeps
    // a label that was left out null, distinct from one that was given.
    const char* labelText = hasLabel ? label.c_str() : nullptr;
    // The text form: one string describes the entries and is passed on unparsed. No return follows
    // the report about a label array, so the control is still made from the text.
    if (!values) {
        if (labels)
            Error_Report("dbg_drop_down :: when value array is not provided, label array is not supported.");
        const std::string entries = Arg_GetString(args, 1) ? Arg_GetString(args, 1) : "";
        ForEachRef(result, &args[0],
                   [&](int32_t ref) { return DebugView_AddDropDownFromText(labelText, ref, entries.c_str()); });
        return;
    }
    const int32_t count = values->length;
    // A local copy, so the pointer handed to the overlay does not lead into the script's own
    // array.
    std::vector<RValue> copies(values->items, values->items + count);
    std::vector<std::string> texts(static_cast<size_t>(count));
    // Entries are filled up to the shorter of the two arrays: 5 values with 3 labels give texts
    // for entries 0 to 2, while 3 and 4 stay empty. Without labels the values supply their own
    // texts.
    const int32_t labelled = labels ? std::min(count, labels->length) : count;
    for (int32_t i = 0; i < labelled; ++i) {
        RValue* from = labels ? labels->ItemAt(i) : values->ItemAt(i);
        if (const char* text = Arg_GetString(from, 0))
            texts[size_t(i)] = text;
    }
    // Built after the last text is in place, since assigning to a string can move its characters.
    // From here on the texts must not change.
    std::vector<const char*> pointers;
    for (const std::string& t : texts)
        pointers.push_back(t.c_str());
    // The pointers lead into vectors that end with this function, so the overlay can use them
    // during the call but not keep them.
    ForEachRef(result, &args[0], [&](int32_t ref) {
        return DebugView_AddDropDownFromValues(labelText, ref, count, pointers.data(), copies.data());
    });
}

void F_dbg_same_line(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue::Ptr(DebugView_AddSameLine());
}

void F_dbg_control_delete(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { HandleBuiltin<DebugView_DeleteControl>(r, argc, a); }
void F_dbg_control_exists(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { HandleBuiltin<DebugView_ControlExists>(r, argc, a); }
void F_dbg_section_delete(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { HandleBuiltin<DebugView_DeleteSection>(r, argc, a); }
void F_dbg_section_exists(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { HandleBuiltin<DebugView_SectionExists>(r, argc, a); }
void F_dbg_set_section(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { HandleBuiltin<DebugView_SetSection>(r, argc, a); }
void F_dbg_view_delete(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { HandleBuiltin<DebugView_DeleteView>(r, argc, a); }
void F_dbg_view_exists(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { HandleBuiltin<DebugView_ViewExists>(r, argc, a); }
void F_dbg_set_view(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { HandleBuiltin<DebugView_SetView>(r, argc, a); }

// The file from the save area, else the bundle; names leaving either area
// find nothing.
void F_dbg_add_font_glyphs(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    const char* name = Arg_GetString(args, 0);
    if (!name)
        return;
    const int32_t pixelSize = IntOr(argc, args, 1, 8), range = IntOr(argc, args, 2, -1);
    uint32_t size = 0;
    // The save area is tried first, so a file there takes the place of a bundled one with the same
    // name.
    void* data = LoadSave_ReadSaveFile(name, &size);
    if (!data)
        data = LoadSave_ReadBundleFile(name, &size);
    if (!data)
        return;
    DebugOverlay_AddFontGlyphs(data, size, pixelSize, range);
    // Frees the block from whichever read succeeded, so both readers have to hand out memory that
    // MEM_FREE accepts. The overlay cannot go on using this block after its call.
    MEM_FREE(data);
}

void F_dbg_get_gamepad_input(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Three cases share one number: -1 while gamepad input is off, -3 while it is on but the index
    // is -1, and the index itself otherwise, so pad 0 answers 0.
    int32_t answer = -1;
    if (DebugOverlay_GamepadInput)
        answer = DebugOverlay_GamepadIndex == -1 ? -3 : DebugOverlay_GamepadIndex;
    result = RValue::Real(answer);
}

// Works in two modes. If the first argument is a dbg ref, the new ref is a child of it, chosen by
// a second ref, a name or an index. Otherwise the first argument names an object or instance, the
// second a variable, and the optional third an index.
void F_ref_create(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 1)
        return;
    // The exits that create a ref go through this, so a failed creation, reported as a negative
    // index, leaves the result untouched.
    const auto answer = [&](int32_t index) {
        if (index >= 0)
            result = RValue::Ref(REF_TAG_DBGREF, index);
    };
    RValue& first = args[0];
    if (first.Kind() == VALUE_REF) {
        const uint32_t tag = uint32_t(uint64_t(first.v64) >> 32);
        if (tag == REF_TAG_DBGREF) {
            const int32_t parent = ReadRef(&first);
            if (parent < 0)
                return;
            // The key is itself a ref. One with another tag is reported and nothing is made, and a
            // dbg ref outside the table ends quietly.
            if (argc >= 2 && args[1].Kind() == VALUE_REF) {
                const uint32_t keyTag = uint32_t(uint64_t(args[1].v64) >> 32);
                if (keyTag != REF_TAG_DBGREF) {
                    Error_Report("argument 1 invalid handle, expecting dbgref got %s", RefType_Name(keyTag));
                    return;
                }
                const int32_t key = ReadRef(&args[1]);
                if (key >= 0)
                    answer(DebugRef_CreateFromRefPair(parent, key));
                return;
            }
            if (argc >= 2 && args[1].Kind() == VALUE_STRING) {
                // The name is turned into a variable id, adding it if it is new, so a ref can be
                // made to a member whose name has not been used before.
                const int32_t id = Variable_Instance_FindOrAdd(Arg_GetString(args, 1));
                answer(DebugRef_CreateChildIndexed(parent, id, IntOr(argc, args, 2, DEBUG_REF_NO_INDEX)));
                return;
            }
            int32_t index = DEBUG_REF_NO_INDEX;
            // The third argument wins over the second: (parent, 4) uses index 4, (parent, 4, 2)
            // uses 2, and (parent, 4, -3) uses DEBUG_REF_NO_INDEX. The second argument is passed
            // on without the test for negatives.
            if (Given(argc, args, 2)) {
                index = Arg_GetInt32(args, 2);
                if (index < 0)
                    index = DEBUG_REF_NO_INDEX;
            } else if (Given(argc, args, 1)) {
                index = Arg_GetInt32(args, 1);
            }
            answer(DebugRef_CreateChild(parent, index));
            return;
        }
        if (tag != REF_TAG_INSTANCE && tag != REF_TAG_OBJECT)
            Error_Report("argument 0 invalid handle, expecting dbgref got %s", RefType_Name(tag));
    }
    // The target: an object value itself, else the first instance the
    // number names.
    void* target = nullptr;
    if (first.Kind() == VALUE_OBJECT) {
        target = first.obj;
    } else {
        InstanceIterator it(Arg_GetInt32(args, 0), self, other, false);
        target = it.Current();
    }
    std::string name;
    int32_t id = -1;
    // Creation takes both a name and an id, so each form supplies the missing half: a string is
    // looked up or added to get its id, and a number is looked up to get its name, empty if it has
    // none.
    if (argc >= 2 && args[1].Kind() == VALUE_STRING) {
        name = Arg_GetString(args, 1);
        id = Variable_Instance_FindOrAdd(name.c_str());
    } else if (argc >= 2) {
        id = Arg_GetInt32(args, 1);
        const char* known = Variable_GetName(id);
        name = known ? known : "";
    }
    if (Given(argc, args, 2)) {
        // A ref as index goes to DebugRef_CreateIndexed, which gets the ref and not a number read
        // from it now. If that ref is invalid nothing is created. Other kinds are read once as a
        // fixed number.
        if (args[2].Kind() == VALUE_REF) {
            const int32_t indexRef = ReadRef(&args[2]);
            if (indexRef >= 0)
                answer(DebugRef_CreateIndexed(name.c_str(), target, id, indexRef));
            return;
        }
        answer(DebugRef_Create(name.c_str(), target, id, Arg_GetInt32(args, 2)));
        return;
    }
    // Without an index, a target that was not found is reported here and no ref is made.
    if (!target) {
        Error_Report("Unable to create a ref");
        return;
    }
    answer(DebugRef_Create(name.c_str(), target, id, DEBUG_REF_NO_INDEX));
}
