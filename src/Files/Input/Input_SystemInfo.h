// System information for scripts and the runner: the machine identifier.
#pragma once

// The machine GUID as UTF-8 in a new memory-manager block, or a copy of
// "NOT SUPPORTED" when the machine has none; the caller frees it.
char* OS_GetMachineGuid();
