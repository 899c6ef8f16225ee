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
    uint64_t length;
    uint8_t block[64];
};
void SHA1_Init(SHA1Context* context);
void SHA1_Update(SHA1Context* context, const void* bytes, size_t length);
void SHA1_Final(uint8_t digest[20], SHA1Context* context);
