// QuesselSimpleCamera: the one camera struct that drives view 0's room
// camera, reached through getQuessCamera, and the view tests ObjectInView
// and CheckInView.
#pragma once

#include "Files/Code/Code_Value.h"

namespace qfl {

RValue& getQuessCamera(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& QuessCamera(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& ObjectInView(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& CheckInView(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& QuesselSimpleCamera_GlobalScript(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);

namespace camera {
#define QFL_METHOD(name, position) \
    RValue& name(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
#include "utilities/QuesselSimpleCamera_Methods.inc"
#undef QFL_METHOD
}  // namespace camera

}  // namespace qfl
