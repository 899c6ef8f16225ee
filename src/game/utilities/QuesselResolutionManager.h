// QuesselResolutionManager: the one struct that ties the window size, the
// rendering resolution (the application surface) and the GUI size together,
// reached through getQuessResolutionManager.
#pragma once

#include "Files/Code/Code_Value.h"

namespace qfl {

RValue& getQuessResolutionManager(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& QuessResolutionManager(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& QuesselResolutionManager_GlobalScript(CInstance* self, CInstance* other, RValue& result, int argc,
                                              RValue** args);

namespace resolution {
#define QFL_METHOD(name, position) \
    RValue& name(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
#include "utilities/QuesselResolutionManager_Methods.inc"
#undef QFL_METHOD
}  // namespace resolution

}  // namespace qfl
