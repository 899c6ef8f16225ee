// The utility library's functions that compiled callers call directly:
// approaches, chance, wave and range; print and print_format. Script form:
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
#undef QFL_SCRIPT

}  // namespace qfl
