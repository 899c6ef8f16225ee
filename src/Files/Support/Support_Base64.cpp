/*
 * Turns bytes into base64 text and back in buffers that the caller owns, without allocating or
 * keeping state between calls. Both directions rest on one 64-character alphabet: encoding indexes
 * it directly, while decoding looks characters up in a reverse table built from it at compile
 * time, so the two stay in step. A caller can ask for the decoded length first, size its buffer by
 * that and then decode.
 */
#include "Files/Support/Support_Base64.h"

#include "Files/Base/Base_Error.h"

#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0..63 for the alphabet, 255 for anything else.
struct DecodeTable {
    uint8_t value[256];
    constexpr DecodeTable() : value{}
    {
        for (auto& v : value)
            v = 255;
        for (int i = 0; i < 64; ++i)
            value[uint8_t(kAlphabet[i])] = uint8_t(i);
    }
};
constexpr DecodeTable kDecode;

}  // namespace

int32_t Base64_EncodeToBuffer(const uint8_t* bytes, int32_t count, char* out, int32_t size)
{
    if (count < 0 || (!bytes && count > 0))
        count = 0;
    // Worked out in 64 bits, because the text for a large count passes the int32_t range. Five
    // bytes give 4 * (7 / 3) = 8 characters, and the terminator needs a ninth.
    int64_t encoded = 4 * ((int64_t(count) + 2) / 3);
    if (!out || encoded + 1 > size) {
        Error_Report(
            "base64_encode:: error too small a buffer passed in to base64_encode, encoded size %d, buffer size %d\n",
            int(encoded), int(size));
        if (out && size > 0)
            out[0] = '\0';
        return -1;
    }
    char* p = out;
    int32_t i = 0;
    for (; i + 3 <= count; i += 3) {
        uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        *p++ = kAlphabet[(v >> 18) & 63];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = kAlphabet[(v >> 6) & 63];
        *p++ = kAlphabet[v & 63];
    }
    int32_t rest = count - i;
    // The single byte 0x4D gives indices 19 and 16, then two fill characters: "TQ==". Two bytes
    // left over need one fill character.
    if (rest > 0) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (rest == 2)
            v |= uint32_t(bytes[i + 1]) << 8;
        *p++ = kAlphabet[(v >> 18) & 63];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *p++ = '=';
    }
    *p = '\0';
    return int32_t(p - out);
}

int32_t Base64_DecodedLength(const char* text)
{
    if (!text)
        return 0;
    size_t n = std::strlen(text);
    if (n == 0)
        return 0;
    // Groups before the last count 3 bytes each without a look at their characters. The last
    // group's first character adds nothing, so "TWFuTQ==" gives 3, plus 1 for the Q, and stops at
    // the "=".
    size_t rounded = (n + 3) / 4 * 4;
    int64_t result = int64_t((rounded - 4) / 4 * 3);
    for (size_t i = rounded - 3; i < n; ++i) {
        uint8_t c = uint8_t(text[i]);
        if (c == '=' || kDecode.value[c] == 255)
            break;
        ++result;
    }
    return int32_t(result);
}

int32_t Base64_DecodeToBuffer(const char* text, int32_t size, uint8_t* out, bool terminate)
{
    if (!text || !out || size <= 0)
        return 0;
    int32_t written = 0;
    uint32_t group[4];
    int k = 0;
    // Bytes beyond size are dropped, though the text is still read on.
    auto put = [&](uint32_t byte) {
        if (written < size)
            out[written++] = uint8_t(byte);
    };
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        uint8_t v = kDecode.value[*p];
        if (*p == '=' || v == 255)
            break;
        group[k++] = v;
        if (k == 4) {
            put((group[0] << 2) | (group[1] >> 4));
            put(((group[1] << 4) | (group[2] >> 2)) & 0xFF);
            put(((group[2] << 6) | group[3]) & 0xFF);
            k = 0;
        }
    }
    // A final group of k characters gives k - 1 bytes; the missing ones count
    // as 255, which the bytes kept never reach.
    for (int i = k; i < 4; ++i)
        group[i] = 255;
    // A lone leftover character carries just 6 bits, so it yields no byte.
    if (k >= 2)
        put(((group[0] << 2) | (group[1] >> 4)) & 0xFF);
    if (k >= 3)
        put(((group[1] << 4) | (group[2] >> 2)) & 0xFF);
    if (terminate && written < size)
        out[written] = 0;
    return written;
}
