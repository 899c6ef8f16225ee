/*
 * Answers the buffer shutdown call by logging its name and nothing else.
 */
#include "Files/Buffer/Buffer_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"

void Buffer_FreeAll() { CallLog_Record("Buffer_FreeAll"); }
