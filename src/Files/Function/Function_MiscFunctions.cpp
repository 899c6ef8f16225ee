// Registration of the misc family: the flex-panel built-ins first
// (FlexPanel_RegisterFunctions, src/ui), then the
// 115 misc names in their fixed order (their numbers follow from it).
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_MiscInternal.h"
#include "Files/Function/Function_Time.h"
#include "ui/FlexPanel.h"

#include <iterator>

void MiscVariables_RegisterFunctions();  // Function_Misc.cpp

namespace {

// window_post_message has no effect here: the result stays undefined.
void F_window_post_message(RValue& result, CInstance*, CInstance*, int, RValue*) { result.kind = VALUE_UNDEFINED; }

// Names whose routines belong to subsystems not built yet keep their
// numbers with a routine that says so.
template <const char* Name>
void NotAvailable(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.kind = VALUE_UNDEFINED;
    Error_Report("%s() - not available yet", Name);
}

constexpr char kDebugGetCallstack[] = "debug_get_callstack";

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
    Function_AddTable(kHead, std::size(kHead));
    MiscVariables_RegisterFunctions();
    GC_RegisterFunctions();
    Function_AddTable(kClipboard, std::size(kClipboard));
    Date_RegisterFunctions();
    GameSpeed_RegisterFunctions();
    Function_AddTable(kTail, std::size(kTail));
}
