// String values made from a byte range rather than a terminated text: the
// record and its copy of the bytes in one block.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

// A string of the length bytes at bytes (which need no terminator and may
// hold zeros); the old content is released first.
void Value_MakeStringBytes(RValue* value, const char* bytes, uint32_t length);
