// The script file handles' stream: a file read whole from the bundle or the
// save area into a buffer, and written back through the sandbox on close.
#pragma once

#include <cstdint>

class IBuffer;

// A file held whole in memory and written back on close; nothing reaches
// the disk before then.
struct LoadSaveFile {
    IBuffer* buffer;
    bool textMode;
    char* name;  // set only when opened for writing
    int32_t writing;
};
LoadSaveFile* LoadSaveFile_Open(const char* name, const char* mode);
bool LoadSaveFile_Close(LoadSaveFile* file);
int32_t LoadSaveFile_Read(void* destination, int32_t elementSize, int32_t count, LoadSaveFile* file);
int32_t LoadSaveFile_Write(const void* source, int32_t elementSize, int32_t count, LoadSaveFile* file);
// 0xFF at the end, and the position still moves on by one.
int32_t LoadSaveFile_ReadChar(LoadSaveFile* file);
// Line feeds not after a carriage return become CR LF.
int32_t LoadSaveFile_WriteText(LoadSaveFile* file, const char* text);
int32_t LoadSaveFile_ReadReal(LoadSaveFile* file, double* out);
int32_t LoadSaveFile_Seek(LoadSaveFile* file, int32_t offset, int32_t origin);
int32_t LoadSaveFile_Tell(LoadSaveFile* file);
bool LoadSaveFile_Eof(LoadSaveFile* file);
bool LoadSaveFile_Eol(LoadSaveFile* file);
