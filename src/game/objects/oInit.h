// oInit's Create event, which builds the global game state, and its struct
// literals: 89 the statistics, 90 to 116 the modifier and weapon tables
// with the routine that builds both tables into modifiers and weapons.
#pragma once

#include "Files/Code/Code_Value.h"

namespace qfl {

class CScriptFrame;

namespace oinit {

// qfl_Object_oInit_Create_0.
void Create(CInstance* self, CInstance* other);
// The statistics struct: kills 0.
RValue& Literal89(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);

// The two table steps of the Create event, run in its frame (which they set
// to the steps' lines, 25 and 85): modifiers first, since each weapon's
// starting modifiers are entries of that table.
void BuildTables(CScriptFrame& frame, CInstance* self, CInstance* other);

// The struct literal bodies: 90 the modifier table, 91 to 100 the modifiers'
// parameter sets, 101 the weapon table, 102 to 116 the weapons' sets.
template <int N>
RValue& Literal(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);

#define QFL_LITERAL(n) \
    extern template RValue& Literal<n>(CInstance*, CInstance*, RValue&, int, RValue**);
QFL_LITERAL(90) QFL_LITERAL(91) QFL_LITERAL(92) QFL_LITERAL(93) QFL_LITERAL(94) QFL_LITERAL(95) QFL_LITERAL(96)
QFL_LITERAL(97) QFL_LITERAL(98) QFL_LITERAL(99) QFL_LITERAL(100) QFL_LITERAL(101) QFL_LITERAL(102)
QFL_LITERAL(103) QFL_LITERAL(104) QFL_LITERAL(105) QFL_LITERAL(106) QFL_LITERAL(107) QFL_LITERAL(108)
QFL_LITERAL(109) QFL_LITERAL(110) QFL_LITERAL(111) QFL_LITERAL(112) QFL_LITERAL(113) QFL_LITERAL(114)
QFL_LITERAL(115) QFL_LITERAL(116)
#undef QFL_LITERAL

}  // namespace oinit
}  // namespace qfl
