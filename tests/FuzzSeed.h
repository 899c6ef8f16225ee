// With QF_SEED_DIR set, tests write the inputs they use as seeds for the
// fuzz targets: the reader's byte, then the bytes, as "<dir>/<prefix>_<n>".
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

inline void FuzzSeed_Write(const char* prefix, char reader, const void* bytes, size_t size)
{
    static int count = 0;
    const char* dir = std::getenv("QF_SEED_DIR");
    if (!dir)
        return;
    const std::string path = std::string(dir) + "/" + prefix + "_" + std::to_string(count++);
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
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
    static int count = 0;
    const char* dir = std::getenv("QF_SEED_DIR");
    if (!dir)
        return;
    const std::string path = std::string(dir) + "/" + prefix + "_" + std::to_string(count++);
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}
