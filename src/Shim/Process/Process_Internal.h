// What the process back end's files share. Not for callers above the shim.
#pragma once

#include "Shim/Process/Process.h"

#include <string>

// "\" separators become "/".
std::string ShimProcess_SlashPath(const char* path);
// Copies text and a NUL into buffer of size characters: answers the length,
// or the size needed with the NUL when it does not fit.
DWORD ShimProcess_CopyOut(const std::u16string& text, char16_t* buffer, DWORD size);
// The last error from errno.
DWORD ShimProcess_ErrorFromErrno(int error);
// A call of the scripted mode: counts it and gives its error (0: succeed);
// false when the mode is off.
bool ShimProcess_Scripted(ShimProcessCall call, DWORD* error);
