/*
 * Hashes text or a file with MD5 or SHA-1 and returns the digest as a hex string. Md5 and Sha1
 * share one Feed and Finish shape, so the templates serve both and each built-in is a thin call
 * into HashBytes, HashUnicode or HashFile. Bytes go from the argument or file into Feed, Finish
 * writes the raw digest into a buffer of kBytes, and ResultHex turns that into the result. No
 * digest state outlives a call.
 */
#include "Files/IO/IO_Digest.h"

#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Value.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Support/Support_Digest.h"
#include "Files/Support/Support_Utf8Text.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr int32_t kPathBytes = 2048;
constexpr size_t kFileChunk = 2048;

// A null from Arg_GetString becomes "", so callers can run strlen on the result without a check.
const char* TextArg(RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    return text ? text : "";
}

void ResultHex(RValue& result, const uint8_t* digest, size_t bytes)
{
    // Room for the longer digest: 20 SHA-1 bytes give 40 digits, plus the terminator. A longer
    // digest would need a larger buffer.
    char hex[41];
    for (size_t i = 0; i < bytes; ++i) {
        // High half first: the byte 0x3F becomes '3' then 'f'.
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 15];
    }
    hex[2 * bytes] = '\0';
    Value_InitString(&result, hex);
}

// The two digests behind one shape, so the file reader is written once.
struct Md5 {
    static constexpr size_t kBytes = 16;
    MD5Context c;
    Md5() { MD5_Init(&c); }
    void Feed(const void* p, size_t n) { MD5_Update(&c, p, n); }
    void Finish(uint8_t* out) { MD5_Final(out, &c); }
};
struct Sha1 {
    static constexpr size_t kBytes = 20;
    SHA1Context c;
    Sha1() { SHA1_Init(&c); }
    void Feed(const void* p, size_t n) { SHA1_Update(&c, p, n); }
    void Finish(uint8_t* out) { SHA1_Final(out, &c); }
};

template <typename Digest>
void HashBytes(RValue& result, const void* bytes, size_t length)
{
    Digest d;
    d.Feed(bytes, length);
    uint8_t out[Digest::kBytes];
    d.Finish(out);
    ResultHex(result, out, sizeof out);
}

template <typename Digest>
void HashUnicode(RValue& result, const char* text)
{
    // One UTF-8 byte yields at most two output bytes, and the extra two keep the buffer non-empty
    // for empty text.
    std::vector<uint8_t> units(2 * std::strlen(text) + 2);
    const size_t n = Digest_Utf16Bytes(text, units.data());
    HashBytes<Digest>(result, units.data(), n);
}

// A save-area file wins over a bundle one; neither gives "".
template <typename Digest>
void HashFile(RValue& result, const char* name)
{
    Digest d;
    if (LoadSave_SaveFileExists(name)) {
        char path[kPathBytes];
        std::FILE* f = LoadSave_SaveFileName(path, sizeof path, name) == 0 ? File_OpenUTF8(path, "rb") : nullptr;
        if (f) {
            std::fseek(f, 0, SEEK_END);
            long left = std::ftell(f);
            std::fseek(f, 0, SEEK_SET);
            uint8_t chunk[kFileChunk];
            while (left > 0) {
                // Asks for no more than is left of the length measured above: a 5000-byte file is
                // read as 2048, 2048 and 904.
                const size_t got = std::fread(chunk, 1, left < long(kFileChunk) ? size_t(left) : kFileChunk, f);
                // A read of nothing, from an error or a file that got shorter, would otherwise
                // loop for ever.
                if (got == 0)
                    break;
                d.Feed(chunk, got);
                left -= long(got);
            }
            std::fclose(f);
        }
    } else if (LoadSave_BundleFileExists(name)) {
        uint32_t size = 0;
        void* block = LoadSave_ReadBundleFile(name, &size);
        if (block)
            d.Feed(block, size);
        MEM_FREE(block);
    } else {
        Value_InitString(&result, "");
        return;
    }
    uint8_t out[Digest::kBytes];
    d.Finish(out);
    ResultHex(result, out, sizeof out);
}

}  // namespace

size_t Digest_Utf16Bytes(const char* text, uint8_t* out)
{
    size_t n = 0;
    // Low byte first whatever the machine's own order, so the digest does not depend on it.
    const auto put = [&](uint32_t unit) {
        out[n++] = uint8_t(unit);
        out[n++] = uint8_t(unit >> 8);
    };
    while (*text) {
        const uint32_t c = UTF8_DecodeChar(&text);
        if (c == 0)
            break;
        // U+1F600 goes out as 0xF600 then 0x0001, the bytes 00 F6 01 00.
        put(c & 0xFFFF);
        if (c > 0xFFFF)
            put(c >> 16);
    }
    return n;
}

void F_md5_string_utf8(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = TextArg(args);
    HashBytes<Md5>(result, text, std::strlen(text));
}

void F_md5_string_unicode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    HashUnicode<Md5>(result, TextArg(args));
}

void F_md5_file(RValue& result, CInstance*, CInstance*, int, RValue* args) { HashFile<Md5>(result, TextArg(args)); }

void F_sha1_string_utf8(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = TextArg(args);
    HashBytes<Sha1>(result, text, std::strlen(text));
}

void F_sha1_string_unicode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    HashUnicode<Sha1>(result, TextArg(args));
}

void F_sha1_file(RValue& result, CInstance*, CInstance*, int, RValue* args) { HashFile<Sha1>(result, TextArg(args)); }
