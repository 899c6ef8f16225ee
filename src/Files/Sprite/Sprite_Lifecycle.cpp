#include "Files/Sprite/Sprite_Lifecycle.h"

#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"

#include <algorithm>

namespace {

// Registered once at early start-up, read-only after.
struct RunnerImageTable {
    const uint8_t* table = nullptr;
    int32_t count = 0;
};
RunnerImageTable s_images;

uint32_t Word(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void RunnerImages_Register(const uint8_t* table, uint32_t size)
{
    s_images = RunnerImageTable{};
    if (!table || size < 4) {
        RunnerImages_SetRange(nullptr, 0);
        return;
    }
    const uint32_t n = Word(table);
    // The images are padded apart, so the table ends where its furthest
    // image does, not at the sum of their sizes.
    uint32_t end = 0;
    int32_t count = 0;
    for (uint32_t i = 0; i < n && uint64_t(12) + 8ull * i <= size; ++i) {
        const uint32_t bytes = Word(table + 4 + 8 * i), offset = Word(table + 8 + 8 * i);
        if (uint64_t(offset) + bytes > size)
            break;
        end = std::max(end, offset + bytes);
        ++count;
    }
    s_images.table = table;
    s_images.count = count;
    RunnerImages_SetRange(table, end);
}

int32_t RunnerImages_Count() { return s_images.count; }

const uint8_t* RunnerImages_Image(int32_t n, uint32_t* size)
{
    *size = 0;
    if (n < 0 || n >= s_images.count)
        return nullptr;
    *size = Word(s_images.table + 4 + 8 * n);
    return s_images.table + Word(s_images.table + 8 + 8 * n);
}

DeviceTexture* RunnerImages_CreateTexture(int32_t n)
{
    uint32_t size = 0;
    const uint8_t* bytes = RunnerImages_Image(n, &size);
    return DeviceTexture_CreateFromImage(bytes, size, nullptr, false);
}
#include "Files/Sprite/Sprite_Main.h"

#include <string>

namespace {
// Written by the skeletal loaders on the main thread, read by the start-up report.
int32_t s_skeletonErrors = 0;
std::string s_skeletonLastError;
}  // namespace

void Skeleton_RecordLoadError(const char* text)
{
    ++s_skeletonErrors;
    s_skeletonLastError = text ? text : "";
}

int32_t Skeleton_LoadErrorCount() { return s_skeletonErrors; }
const char* Skeleton_LastLoadError() { return s_skeletonLastError.c_str(); }

void Sprite_ShutdownClass() {}
