#include "Files/Code/Code_StackTrace.h"

StackTraceFrame* StackTraceHead = nullptr;
