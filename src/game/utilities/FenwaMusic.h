// FenwaMusic: the music playlist player, a constructor whose structs play a
// list of sounds one after another.
#pragma once

#include "Files/Code/Code_Value.h"

namespace qfl {

// The constructor (call through new).
RValue& FenwaMusic(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
// The file's global script: the global FenwaMusic becomes the constructor.
RValue& FenwaMusic_GlobalScript(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);

namespace fenwa {
#define QFL_METHOD(name) RValue& name(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
#include "utilities/FenwaMusic_Methods.inc"
#undef QFL_METHOD
}  // namespace fenwa

}  // namespace qfl
