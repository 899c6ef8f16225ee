#include "Files/Graphics/Graphics_PngSave.h"

#include "Files/Buffer/Buffer_Table.h"
#include "Files/Graphics_API/DirectX11/DirectX11_ImageEncode.h"
#include "Files/Buffer/Buffer_FileStream.h"
#include "Files/IO/IO_LoadSave.h"

namespace {

struct PngTarget {
    LoadSaveFile* file;
    int32_t buffer;
};

bool WriteBlock(void* context, const uint8_t* bytes, size_t count)
{
    const PngTarget* target = static_cast<const PngTarget*>(context);
    // libpng hands over blocks of at most a compressed row or its zlib
    // buffer, far below 2 GB.
    const int32_t n = static_cast<int32_t>(count);
    if (target->file)
        return LoadSaveFile_Write(bytes, 1, n, target->file) == n;
    return Buffer_WriteArray(target->buffer, bytes, n) >= 0;
}

}  // namespace

bool write_png_file(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height, int32_t buffer)
{
    if (!pixels || width <= 0 || height <= 0)
        return false;
    PngTarget target{nullptr, buffer};
    if (fileName) {
        char path[2048];
        if (LoadSave_SaveFileName(path, sizeof(path), fileName) != 0)
            return false;
        LoadSave_CreateDirectoriesForFile(path);
        target.file = LoadSaveFile_Open(fileName, "wb");
        if (!target.file)
            return false;
    }
    bool ok = PNG_Encode(pixels, width, height, WriteBlock, &target);
    // Closing is what writes the file: a failed close fails the image too.
    if (target.file && !LoadSaveFile_Close(target.file))
        ok = false;
    return ok;
}
