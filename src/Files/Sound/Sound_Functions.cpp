#include "Files/Sound/Sound_Functions.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Function.h"

namespace {

// Names the game's code binds before their routines exist: each reports
// itself and answers undefined, so the game loads and runs.
void NotAvailable(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const BuiltinFunction* current = g_pCurrentFunction;
    Error_Report("%s() - not available yet", current && current->name ? current->name : "<unknown>");
    result.FreeValue();
    result = RValue::Undefined();
}

// In the family's registration order, with its argument counts.
const BuiltinTableEntry kRows[] = {
    {"audio_play_sound", -1, NotAvailable},
    {"audio_stop_sound", 1, NotAvailable},
    {"audio_pause_sound", 1, NotAvailable},
    {"audio_resume_sound", 1, NotAvailable},
    {"audio_is_playing", 1, NotAvailable},
    {"audio_sound_gain", 2, NotAvailable},
    {"audio_play_sound_at", -1, NotAvailable},
    {"audio_exists", 1, NotAvailable},
    {"audio_sound_pitch", 2, NotAvailable},
    {"audio_listener_position", 3, NotAvailable},
    {"audio_listener_orientation", 6, NotAvailable},
    {"audio_falloff_set_model", 1, NotAvailable},
};

}  // namespace

void Sound_RegisterFunctions() { Function_AddTable(kRows, sizeof kRows / sizeof kRows[0]); }
