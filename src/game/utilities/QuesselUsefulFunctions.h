// The utility library QuesselUsefulFunctions: approaches, chance, wave and
// range; print and print_format; value, struct, array and string helpers;
// text, shape, health-bar, radial and offset drawing; screenshots; and the
// global script that binds them all to global variables. Script form:
// (self, other, result, argument count, argument pointers).
#pragma once

#include "Files/Code/Code_Value.h"

namespace qfl {

#define QFL_SCRIPT(name) RValue& name(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
QFL_SCRIPT(Approach);
QFL_SCRIPT(ApproachDelta);
QFL_SCRIPT(SmoothApproach);
QFL_SCRIPT(SmoothApproachDelta);
QFL_SCRIPT(Chance);
QFL_SCRIPT(Wave);
QFL_SCRIPT(Range);
QFL_SCRIPT(print_format);
QFL_SCRIPT(print);
// The struct literals of print: the time struct and the caller struct.
QFL_SCRIPT(print_struct3);
QFL_SCRIPT(print_struct4);

// Values, structs, arrays and number texts (QuesselUsefulFunctions.cpp).
QFL_SCRIPT(StringZeroes);
QFL_SCRIPT(IntervalUpdateFunction);
QFL_SCRIPT(ArrayShuffle);
QFL_SCRIPT(struct_copy);
QFL_SCRIPT(struct_merge);
QFL_SCRIPT(string_is_uint);
QFL_SCRIPT(string_is_int);
QFL_SCRIPT(string_is_real);
QFL_SCRIPT(string_is_real_exp);

// Text, shapes, the circular health bar, radial and offset sprites
// (QuesselUsefulFunctions_Draw.cpp).
QFL_SCRIPT(DrawSetText);
QFL_SCRIPT(DrawTextOutline);
QFL_SCRIPT(DrawTextOutlineTransformed);
QFL_SCRIPT(DrawTextOutlineTransformedExt);
QFL_SCRIPT(DrawTextShadow);
QFL_SCRIPT(DrawTextSoftShadow);
QFL_SCRIPT(DrawTextSpriteShadow);
QFL_SCRIPT(DrawRectangleWidth);
QFL_SCRIPT(DrawCircleCurve);
QFL_SCRIPT(DrawHealthbarCircular);
QFL_SCRIPT(drawTextureRadial);
QFL_SCRIPT(drawSpriteRadial);
QFL_SCRIPT(DrawSpriteOffset);

// Screenshots (QuesselUsefulFunctions_Screenshots.cpp).
QFL_SCRIPT(SaveScreenshot);
QFL_SCRIPT(MakeScreenshot);

// qfl_GlobalScript_QuesselUsefulFunctions: the 33 functions as methods
// bound to the global struct, in QuesselUsefulFunctions_Globals.inc's order.
QFL_SCRIPT(QuesselUsefulFunctions_GlobalScript);
#undef QFL_SCRIPT

}  // namespace qfl
