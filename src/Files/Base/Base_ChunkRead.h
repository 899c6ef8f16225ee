// Checked reads of one chunk of a game data image: every offset is tested
// against the whole image, and a fault is reported as
// "Error on load\nchunk <tag> at offset N: <what>\n".
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

struct ChunkReader {
    const char* tag;
    const uint8_t* image;
    uint64_t size;

    bool Holds(uint64_t offset, uint64_t bytes) const { return offset <= size && bytes <= size - offset; }
    uint32_t U32(uint64_t offset) const
    {
        uint32_t v;
        std::memcpy(&v, image + offset, 4);
        return v;
    }
    float F32(uint64_t offset) const
    {
        float v;
        std::memcpy(&v, image + offset, 4);
        return v;
    }
    // Reports the fault at an image offset; always false.
    bool Fail(uint64_t offset, const char* what, ...) const __attribute__((format(printf, 3, 4)));
    // A string offset at `at`: 0 is none (null), else a NUL-terminated text
    // inside the image.
    bool String(uint64_t at, const char** out) const;
    // A count at `at` of records of at least `each` bytes that follow it (0
    // for counts of 0 or less); record names what holds it in the fault.
    bool Count(uint64_t at, uint64_t each, const char* record, const char* what, int32_t* out) const;
    // A list offset at `at`: 0 is empty, else {u32 count, count x i32}.
    bool List(uint64_t at, std::vector<int32_t>* out) const;
};
