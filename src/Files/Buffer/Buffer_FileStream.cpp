/*
 * Runs script file handles on a growable memory buffer instead of an open disk file. Opening loads
 * the whole file, from the bundle or else the save area. Reading, writing and seeking then work on
 * the buffer and share its one position, so a write lands wherever the last read stopped. Closing
 * saves the used bytes under the stored name if the handle was opened for writing, then frees the
 * handle. Every call accepts a null handle and answers with zero, false, 0xFF or "at the end".
 */
#include "Files/Buffer/Buffer_FileStream.h"

#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_Value.h"
#include "Files/IO/IO_LoadSave.h"
#include "Platform/MemoryManager.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>


LoadSaveFile* LoadSaveFile_Open(const char* name, const char* mode)
{
    if (!name || !mode)
        return nullptr;
    const bool text = std::strchr(mode, 't') != nullptr;
    const bool read = std::strchr(mode, 'r') != nullptr;
    const bool write = std::strchr(mode, 'w') != nullptr;
    const bool append = std::strchr(mode, 'a') != nullptr;
    const bool plus = std::strchr(mode, '+') != nullptr;
    LoadSaveFile* file = nullptr;
    // "w" modes skip the load and start empty. The bundle is tried first, so a bundled file hides
    // a saved one of the same name.
    if (read || append) {
        uint32_t size = 0;
        void* bytes = LoadSave_ReadBundleFile(name, &size);
        if (!bytes)
            bytes = LoadSave_ReadSaveFile(name, &size);
        if (bytes) {
            file = static_cast<LoadSaveFile*>(MEM_ALLOC(sizeof(LoadSaveFile)));
            file->buffer = new Buffer_Standard(static_cast<int32_t>(size), BUFFER_GROW, 1);
            if (size && file->buffer->data)
                std::memcpy(file->buffer->data, bytes, size);
            // Appending and seeking from the end both start from usedSize, so it must cover the
            // loaded bytes.
            file->buffer->usedSize = file->buffer->size;
            // Text mode starts after a UTF-8 byte order mark. The three bytes stay in the buffer,
            // so Tell gives 3 and a save writes them again.
            if (text && size > 2 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0)
                file->buffer->position = 3;
            MEM_FREE(bytes);
        }
    }
    // "r+" on a missing file gets an empty buffer here, while plain "r" leaves the handle null.
    if (write || append || plus) {
        if (!file) {
            file = static_cast<LoadSaveFile*>(MEM_ALLOC(sizeof(LoadSaveFile)));
            file->buffer = new Buffer_Standard(0, BUFFER_GROW, 1);
        } else if (append) {
            file->buffer->position = file->buffer->usedSize;
        }
        if (file->buffer->usedSize < file->buffer->position)
            file->buffer->usedSize = file->buffer->position;
        file->name = String_Duplicate(name);
        file->writing = 1;
    }
    if (file)
        file->textMode = text;
    return file;
}

bool LoadSaveFile_Close(LoadSaveFile* file)
{
    if (!file)
        return false;
    bool saved = false;
    // usedSize leaves out spare room in the grown block. A handle opened only for reading saves
    // nothing and also answers false.
    if (file->writing && file->name)
        saved = file->buffer->Save(file->name, 0, static_cast<int32_t>(file->buffer->usedSize));
    MEM_FREE(file->name);
    delete file->buffer;
    MEM_FREE(file);
    return saved;
}

int32_t LoadSaveFile_Read(void* destination, int32_t elementSize, int32_t count, LoadSaveFile* file)
{
    return file ? file->buffer->ReadBytes(destination, elementSize, count) : 0;
}

int32_t LoadSaveFile_Write(const void* source, int32_t elementSize, int32_t count, LoadSaveFile* file)
{
    return file ? file->buffer->WriteBytes(source, elementSize, count) : 0;
}

int32_t LoadSaveFile_ReadChar(LoadSaveFile* file)
{
    if (!file)
        return 0xFF;
    IBuffer* b = file->buffer;
    // A real 0xFF byte looks the same as the end, so callers tell them apart with
    // LoadSaveFile_Eof.
    const int32_t c = b->position < b->size ? b->data[b->position] : 0xFF;
    ++b->position;
    return c;
}

int32_t LoadSaveFile_WriteText(LoadSaveFile* file, const char* text)
{
    if (!file || !text || !*text)
        return 0;
    std::string converted;
    const size_t n = std::strlen(text);
    converted.reserve(n + n / 8);
    for (size_t i = 0; i < n; ++i) {
        // "a\nb\r\n" becomes "a\r\nb\r\n". The test sees this call's text alone, so a leading line
        // feed gets a carriage return.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            converted += '\r';
        converted += text[i];
    }
    return file->buffer->WriteBytes(converted.data(), 1, static_cast<int32_t>(converted.size()));
}

int32_t LoadSaveFile_ReadReal(LoadSaveFile* file, double* out)
{
    if (out)
        *out = 0;
    if (!file)
        return 0;
    IBuffer* b = file->buffer;
    while (b->position < b->size && std::isspace(b->data[b->position]))
        ++b->position;
    if (b->position >= b->size)
        return 0;
    // strtod needs a terminator the buffer may not have: only the run of
    // characters a number can be made of is copied (digits, signs, the
    // point, and the letters of exponents, hex, "inf" and "nan(...)").
    uint32_t run = b->position;
    while (run < b->size) {
        const unsigned char c = b->data[run];
        if (!std::isalnum(c) && c != '.' && c != '+' && c != '-' && c != '(' && c != ')' && c != '_')
            break;
        ++run;
    }
    const std::string rest(reinterpret_cast<const char*>(b->data + b->position), run - b->position);
    char* end = nullptr;
    const double value = std::strtod(rest.c_str(), &end);
    // Only what strtod used is consumed: "12.5abc" gives 12.5 and moves on by 4, "abc" gives 0 and
    // stays put. Skipped white space is not counted.
    const int32_t consumed = static_cast<int32_t>(end - rest.c_str());
    b->position += static_cast<uint32_t>(consumed);
    if (out)
        *out = value;
    return consumed;
}

int32_t LoadSaveFile_Seek(LoadSaveFile* file, int32_t offset, int32_t origin)
{
    if (!file)
        return 0;
    IBuffer* b = file->buffer;
    // The sum is made in 64 bits and then clamped, so it cannot overflow. With 100 bytes used,
    // origin 2 and offset -10 give 90. A position past the end is allowed.
    int64_t p = b->position;
    switch (origin) {
    case 0: p = offset; break;
    case 1: p += offset; break;
    case 2: p = int64_t(b->usedSize) + offset; break;
    default: return static_cast<int32_t>(b->position);
    }
    b->position = p < 0 ? 0 : (p > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<uint32_t>(p));
    return static_cast<int32_t>(b->position);
}

int32_t LoadSaveFile_Tell(LoadSaveFile* file) { return file ? static_cast<int32_t>(file->buffer->position) : 0; }

bool LoadSaveFile_Eof(LoadSaveFile* file) { return !file || file->buffer->position >= file->buffer->size; }

bool LoadSaveFile_Eol(LoadSaveFile* file)
{
    // This test must come first, as it keeps the read below inside the block.
    if (LoadSaveFile_Eof(file))
        return true;
    const uint8_t c = file->buffer->data[file->buffer->position];
    return c == '\r' || c == '\n';
}
