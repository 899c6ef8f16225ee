/*
 * Follows offsets and counts stored in the image, tests the range they name before reading there,
 * and turns a failed test into one report and a false result. String and List read the four bytes
 * at `at` untested, so the caller must have checked them with Holds.
 */
#include "Files/Base/Base_ChunkRead.h"

#include "Files/Base/Base_Error.h"

#include <cstdarg>
#include <cstdio>

bool ChunkReader::Fail(uint64_t offset, const char* what, ...) const
{
    char detail[256];
    va_list args;
    va_start(args, what);
    std::vsnprintf(detail, sizeof detail, what, args);
    va_end(args);
    Error_Report("Error on load\nchunk %s at offset %llu: %s\n", tag, static_cast<unsigned long long>(offset), detail);
    return false;
}

bool ChunkReader::String(uint64_t at, const char** out) const
{
    const uint32_t offset = U32(at);
    *out = nullptr;
    if (offset == 0)
        return true;
    if (offset >= size || !std::memchr(image + offset, 0, size - offset))
        return Fail(at, "string offset %u outside the file", offset);
    *out = reinterpret_cast<const char*>(image + offset);
    return true;
}

bool ChunkReader::List(uint64_t at, std::vector<int32_t>* out) const
{
    const uint32_t offset = U32(at);
    out->clear();
    if (offset == 0)
        return true;
    if (!Holds(offset, 4))
        return Fail(at, "list offset %u past the end of the file", offset);
    const uint32_t count = U32(offset);
    // The 64-bit product keeps a huge count from wrapping: 0x40000000 values need 4 GB, not 0
    // bytes.
    if (!Holds(offset + 4ull, 4ull * count))
        return Fail(offset, "list of %u values past the end of the file", count);
    out->resize(count);
    if (count)
        std::memcpy(out->data(), image + offset + 4, 4ull * count);
    return true;
}

bool ChunkReader::Count(uint64_t at, uint64_t each, const char* record, const char* what, int32_t* out) const
{
    if (!Holds(at, 4))
        return Fail(at, "%s ends before its %s count", record, what);
    const int32_t n = int32_t(U32(at));
    *out = n > 0 ? n : 0;
    // Dividing the bytes left avoids an overflowing product: size 100, at 20 and each 16 leave 76
    // bytes, so 4 records pass and 5 fail. *out is already set here, so go by the result.
    if (n > 0 && uint64_t(n) > (size - at - 4) / each)
        return Fail(at, "%d %s need more than the %llu bytes left", n, what,
                    static_cast<unsigned long long>(size - at - 4));
    return true;
}
