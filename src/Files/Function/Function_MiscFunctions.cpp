// Registration of the misc family: the flex-panel built-ins first
// (FlexPanel_RegisterFunctions, src/ui), then the
// 115 misc names in their fixed order (their numbers follow from it).
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Numeric.h"
#include "Files/Code/Code_StackTrace.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_MiscInternal.h"
#include "Files/Function/Function_Time.h"
#include "ui/FlexPanel.h"

#include <iterator>

void MiscVariables_RegisterFunctions();  // Function_Variables.cpp

namespace {

// window_post_message has no effect here: the result stays undefined.
void F_window_post_message(RValue& result, CInstance*, CInstance*, int, RValue*) { result.kind = VALUE_UNDEFINED; }

// The script call stack, innermost first, at most the argument's frames
// (100 without one), then a real 0.
void F_debug_get_callstack(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t maximum = argc > 0 && args ? Real_TruncToInt32(args[0].AsReal()) : 100;
    int32_t frames = 0;
    for (const StackTraceFrame* f = StackTraceHead; f; f = f->previous)
        ++frames;
    const int32_t n = maximum < frames ? (maximum > 0 ? maximum : 0) : frames;
    ValueArray* array = Value_MakeArrayOfLength(&result, n + 1);
    if (!array)
        return;
    const StackTraceFrame* f = StackTraceHead;
    for (int32_t i = 0; i < n; ++i, f = f->previous) {
        char text[512];
        StackTrace_FrameText(f, text, sizeof text);
        Value_MakeString(&array->items[i], text);
    }
    array->items[n] = RValue::Real(0);
}

constexpr BuiltinTableEntry kHead[] = {
#include "Files/Function/Function_MiscHead.inc"
};

constexpr BuiltinTableEntry kClipboard[] = {
    {"clipboard_has_text", 0, F_clipboard_has_text},
    {"clipboard_set_text", 1, F_clipboard_set_text},
    {"clipboard_get_text", 0, F_clipboard_get_text},
};

constexpr BuiltinTableEntry kTail[] = {
    {"extension_exists", 1, F_extension_exists},
    {"extension_get_version", 1, F_extension_get_version},
    {"extension_get_options", 1, F_extension_get_options},
    {"extension_get_option_count", 1, F_extension_get_option_count},
    {"extension_get_option_names", 1, F_extension_get_option_names},
    {"extension_get_option_value", 2, F_extension_get_option_value},
};

}  // namespace

void Misc_RegisterFunctions()
{
    FlexPanel_RegisterFunctions();
    Code_FunctionAddTable(kHead, std::size(kHead));
    MiscVariables_RegisterFunctions();
    GC_RegisterFunctions();
    Code_FunctionAddTable(kClipboard, std::size(kClipboard));
    Date_RegisterFunctions();
    GameSpeed_RegisterFunctions();
    Code_FunctionAddTable(kTail, std::size(kTail));
}
