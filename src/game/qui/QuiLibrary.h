// The Qui library's functions outside the element base and the style: the
// printers (_QuiPrivate), the rescale and debug switches (QuiAdditional),
// the settings globals (QuiSettings) and the event-name file (QuiEvents),
// each file with its global script.
#pragma once

#include "Files/Code/Code_Value.h"

namespace qfl {

#define QFL_SCRIPT(name) RValue& name(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
// _QuiPrivate: "QUESS_UI.ERROR.<name>.<class>: " and the warning form,
// then the text, through print; self is the reporting struct.
QFL_SCRIPT(_quiPrintError);
QFL_SCRIPT(_quiPrintWarning);
QFL_SCRIPT(QuiPrivate_GlobalScript);
// QuiAdditional.
QFL_SCRIPT(quiRescale);
QFL_SCRIPT(quiNextDebugMode);
QFL_SCRIPT(quiToggleDebugGrid);
QFL_SCRIPT(QuiAdditional_GlobalScript);
// QuiSettings: qui_debug_mode 0, qui_debug_render_grid false.
QFL_SCRIPT(QuiSettings_GlobalScript);
// QuiEvents: the event names are constants where they are used; its global
// script does nothing.
QFL_SCRIPT(QuiEvents_GlobalScript);
#undef QFL_SCRIPT

}  // namespace qfl
