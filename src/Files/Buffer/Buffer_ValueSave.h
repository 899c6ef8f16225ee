// The save form of values: a tagged stream of buffer items (kind word, then
// the payload items of the kind; arrays nest). Reading is reading outside
// input (saved games): pointers are never restored, kinds are checked, and
// counts and nesting are bounded.
#pragma once

#include <cstdint>

struct RValue;
class IBuffer;

void Value_WriteToBuffer(const RValue* value, IBuffer* buffer);
// False (reported, destination undefined) when the data is malformed.
bool Value_ReadFromBuffer(RValue* destination, IBuffer* buffer);

// The globals of a saved game: the global name count, the flag bytes and
// every slot of the global object (an unset slot that names a function is
// saved as that function).
bool Variable_SaveGlobalsToBuffer(IBuffer* buffer);
// False (reported) when the data was saved with another global count or is
// malformed. Objects and accessors are skipped unless includeObjects.
// Without apply the data is only read through and checked (nothing
// changes): the saved game's check pass.
bool Variable_LoadGlobalsFromBuffer(IBuffer* buffer, bool includeObjects, bool apply = true);

// Deepest array nesting a save may hold.
constexpr int VALUE_SAVE_MAX_DEPTH = 64;
