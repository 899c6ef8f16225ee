#include "Files/Buffer/Buffer_Table.h"

int32_t g_BufferTableSize = 0;
IBuffer** g_Buffers = nullptr;
