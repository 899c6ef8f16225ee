/*
 * Provides profiler set-up, dump and shutdown steps that only record their names in the call log.
 */
#include "Files/Debug/Debug_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"

void Profiler_Setup(const char*, int32_t) { CallLog_Record("Profiler_Setup"); }
void Profiler_DumpIfRequested() { CallLog_Record("Profiler_DumpIfRequested"); }
void Profiler_Shutdown() { CallLog_Record("Profiler_Shutdown"); }
