/*
 * Defines the one shared counter that numbers new references from 0.
 */
#include "Files/Debug/Debug_Refs.h"

int32_t g_DebugRefCount = 0;
