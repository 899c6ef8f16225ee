// CRC-32 over the reflected polynomial 0xEDB88320, returned WITHOUT the final
// inversion: the result is the complement of the usual checksum, and the
// value the runner's hashes and file records were made with.
#pragma once

#include <cstddef>
#include <cstdint>

// The tables are built by the compiler, so this has nothing left to fill;
// it stays as the start-up step that older code orders its use after.
void Crc32_InitTable();
// Null bytes count as no bytes.
uint32_t Crc32_Buffer(const void* bytes, size_t length);
// Over the text up to its terminator; null gives 0xFFFFFFFF.
uint32_t Crc32_String(const char* text);
// Runs a register on over more bytes (a checksum taken in pieces starts at
// 0xFFFFFFFF).
uint32_t Crc32_Continue(uint32_t crc, const void* bytes, size_t length);
