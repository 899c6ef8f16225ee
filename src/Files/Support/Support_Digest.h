// MD5 (RFC 1321) and SHA-1 (FIPS 180-4) digests, fed in pieces.
#pragma once

#include <cstddef>
#include <cstdint>

struct MD5Context {
    uint32_t state[4];
    uint64_t length;  // bytes fed
    uint8_t block[64];
};
void MD5_Init(MD5Context* context);
void MD5_Update(MD5Context* context, const void* bytes, size_t length);
void MD5_Final(uint8_t digest[16], MD5Context* context);

struct SHA1Context {
    uint32_t state[5];  // after SHA1_Final: the five words of the digest
    uint64_t length;    // bytes fed; a bit count past 2^64 corrupts
    uint8_t block[64];
    bool computed;   // SHA1_Final has run
    bool corrupted;  // fed after finishing, or too long
};
void SHA1_Init(SHA1Context* context);
// After SHA1_Final, or once corrupted, it only marks the context corrupted.
void SHA1_Update(SHA1Context* context, const void* bytes, size_t length);
// 0 for a corrupted context (digest untouched); 1 otherwise. A second call
// gives the same digest again.
int SHA1_Final(uint8_t digest[20], SHA1Context* context);
// Tests: the portable block even where the SHA extensions are there.
void SHA1_UsePortableBlock(bool portable);
