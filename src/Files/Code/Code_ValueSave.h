// The save form of values: a tagged stream of buffer items (kind word, then
// the payload items of the kind; arrays nest). Reading is reading outside
// input (saved games): pointers are never restored, kinds are checked, and
// counts and nesting are bounded.
#pragma once

struct RValue;
class IBuffer;

void Value_WriteToBuffer(const RValue* value, IBuffer* buffer);
// False (reported, destination undefined) when the data is malformed.
bool Value_ReadFromBuffer(RValue* destination, IBuffer* buffer);

// Deepest array nesting a save may hold.
constexpr int VALUE_SAVE_MAX_DEPTH = 64;
