// Registration routine of the buffer built-ins; it also makes the frame lock.
#pragma once

#include <cstdint>

void Buffer_RegisterFunctions();

// The registration list, for checks: name and argument count of row i,
// false outside it.
int32_t Buffer_FunctionCount();
bool Buffer_FunctionInfo(int32_t row, const char** name, int32_t* argc);
