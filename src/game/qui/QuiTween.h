// QuiTween: a tween that moves one numeric member of a struct from its value
// at creation to an end value over a duration, shaped by an easing curve;
// and Ease, the global struct of the thirty curves that
// _quiInitEaseFunctions builds anew on every call.
#pragma once

#include "Files/Code/Code_Value.h"

namespace qfl {

#define QFL_SCRIPT(name) RValue& name(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
QFL_SCRIPT(QuiTween);
QFL_SCRIPT(QuiTween_GlobalScript);
QFL_SCRIPT(_quiInitEaseFunctions);
// The literal that binds the curves to itself.
QFL_SCRIPT(QuiTween_struct62);

namespace quitween {
// (dt): true while running, false on the step that finishes and after.
QFL_SCRIPT(update);
}  // namespace quitween

namespace ease {
#define QFL_EASE(member, position, body) QFL_SCRIPT(member);
#define QFL_EASE_MEMBER(member, position, body) QFL_SCRIPT(member);
#include "qui/QuiTween_Curves.inc"
#undef QFL_EASE
#undef QFL_EASE_MEMBER
}  // namespace ease
#undef QFL_SCRIPT

}  // namespace qfl
