// The root controller (QuiMain), the layout containers (QuiContainer), the
// box (QuiBox) and the text (QuiText): each file's constructors, methods and
// global script.
#pragma once

#include "Files/Code/Code_Value.h"

namespace qfl {

#define QFL_SCRIPT(name) RValue& name(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
QFL_SCRIPT(QuiMain);
QFL_SCRIPT(QuiMain_GlobalScript);
namespace quimain {
#define QFL_MAIN_STATIC(name) QFL_SCRIPT(name);
#include "qui/QuiMain_Methods.inc"
#undef QFL_MAIN_STATIC
QFL_SCRIPT(update);
QFL_SCRIPT(render);
QFL_SCRIPT(onSizeUpdate);
QFL_SCRIPT(onDestroy);
}  // namespace quimain

QFL_SCRIPT(QuiContainer);
QFL_SCRIPT(QuiRow);
QFL_SCRIPT(QuiColumn);
QFL_SCRIPT(QuiAbsoluteContainer);
QFL_SCRIPT(QuiContainer_GlobalScript);
namespace quicontainer {
QFL_SCRIPT(onRowCreate);
QFL_SCRIPT(onColumnCreate);
QFL_SCRIPT(onAbsoluteCreate);
}  // namespace quicontainer

QFL_SCRIPT(QuiBox);
QFL_SCRIPT(QuiBox_GlobalScript);
namespace quibox {
QFL_SCRIPT(setColor);
QFL_SCRIPT(setAlpha);
QFL_SCRIPT(draw);
}  // namespace quibox

QFL_SCRIPT(QuiText);
QFL_SCRIPT(QuiText_GlobalScript);
namespace quitext {
QFL_SCRIPT(setText);
QFL_SCRIPT(setTextHalign);
QFL_SCRIPT(setTextValign);
QFL_SCRIPT(setScaleToFit);
QFL_SCRIPT(setOverflow);
QFL_SCRIPT(draw);
}  // namespace quitext
#undef QFL_SCRIPT

}  // namespace qfl
