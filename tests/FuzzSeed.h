// With QF_SEED_DIR set, tests write the inputs they use as seeds for the
// fuzz targets: the reader's byte, then the bytes, as "<dir>/<prefix>_<n>".
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

// The next seed file of the prefix, or null without QF_SEED_DIR.
inline std::FILE* FuzzSeed_Open(const char* prefix)
{
    static int count = 0;
    const char* dir = std::getenv("QF_SEED_DIR");
    if (!dir)
        return nullptr;
    const std::string path = std::string(dir) + "/" + prefix + "_" + std::to_string(count++);
    return std::fopen(path.c_str(), "wb");
}

inline void FuzzSeed_Write(const char* prefix, char reader, const void* bytes, size_t size)
{
    if (std::FILE* f = FuzzSeed_Open(prefix)) {
        std::fputc(reader, f);
        std::fwrite(bytes, 1, size, f);
        std::fclose(f);
    }
}

inline void FuzzSeed_Write(const char* prefix, char reader, const std::string& bytes)
{
    FuzzSeed_Write(prefix, reader, bytes.data(), bytes.size());
}

// For a target of one reader: the bytes alone.
inline void FuzzSeed_WriteBytes(const char* prefix, const std::string& bytes)
{
    if (std::FILE* f = FuzzSeed_Open(prefix)) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}
