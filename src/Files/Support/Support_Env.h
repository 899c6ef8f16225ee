// The process environment with UTF-8 names and values.
#pragma once

// A new UTF-8 copy of the variable (a memory-manager block; the caller frees
// it with MEM_FREE), "" for an empty one, null when it is not set.
char* Platform_GetEnvUTF8(const char* name);
