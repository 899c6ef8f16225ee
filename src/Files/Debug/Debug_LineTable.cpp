#include "Files/Debug/Debug_LineTable.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// One UTF-8 code point at p (before end): its value and length. A byte that
// does not start a whole, valid sequence is one code point of its own value.
uint32_t Decode(const unsigned char* p, const unsigned char* end, int32_t* length)
{
    const uint32_t c = p[0];
    int32_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n <= 1 || end - p < n) {
        *length = 1;
        return c;
    }
    uint32_t value = c & (0x7Fu >> n);
    for (int32_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            *length = 1;
            return c;
        }
        value = (value << 6) | (p[i] & 0x3Fu);
    }
    *length = n;
    return value;
}

int32_t Encode(uint32_t c, char* out)
{
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

// 255 bytes of text and its NUL: a line is cut before a code point that
// would not fit.
constexpr int32_t kLineText = 255;
char s_line[kLineText + 1];

struct MapEntry {
    int32_t start;  // code point position
    int32_t line;
    const char* file;  // owned by the map's names; null: none
};

// Built once per source text and kept for the run.
struct SourceMap {
    int32_t length = 0;  // bytes
    int32_t lines = 0;
    std::vector<MapEntry> entries;
    std::vector<std::string*> names;
};

struct PtrHash {
    size_t operator()(const void* p) const { return Hash_FuncPtrKey(p); }
};
struct PtrEqual {
    bool operator()(const void* a, const void* b) const { return Hash_FuncPtrEqual(a, b); }
};

std::unordered_map<const void*, SourceMap, PtrHash, PtrEqual>* s_maps = nullptr;

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void Build(SourceMap& map, const char* text)
{
    const auto* begin = reinterpret_cast<const unsigned char*>(text);
    const size_t bytes = std::strlen(text);
    const unsigned char* end = begin + bytes;
    map.length = int32_t(bytes);
    int32_t newlines = 0;
    for (const unsigned char* p = begin; p < end; ++p)
        newlines += *p == '\n';
    map.lines = newlines + 1;
    map.entries.reserve(size_t(newlines) + 2);
    map.entries.push_back({0, 1, nullptr});
    int32_t running = 1;
    const char* file = nullptr;
    int32_t position = 0;
    for (const unsigned char* p = begin; p < end;) {
        int32_t n = 1;
        const uint32_t c = Decode(p, end, &n);
        if (c == '\n') {
            // The next line starts at p + 1; its directive one byte later.
            const unsigned char* d = p + 2;
            if (d <= end && end - d >= 6 && std::memcmp(d, "#line ", 6) == 0) {
                const unsigned char* q = d + 6;
                const unsigned char* nameStart = q;
                while (q < end && !IsSpace(*q))
                    ++q;
                auto* name = new std::string(reinterpret_cast<const char*>(nameStart), size_t(q - nameStart));
                map.names.push_back(name);
                file = name->c_str();
                while (q < end && IsSpace(*q))
                    ++q;
                if (q < end && *q >= '0' && *q <= '9') {
                    int64_t number = 0;
                    while (q < end && *q >= '0' && *q <= '9' && number < 100000000)
                        number = number * 10 + (*q++ - '0');
                    running = int32_t(number) - 1;
                }
            }
            ++running;
            map.entries.push_back({position, running, file});
        }
        p += n;
        ++position;
    }
    map.entries.push_back({position, running, nullptr});
}

const SourceMap& MapOf(const char* text)
{
    if (!s_maps)
        s_maps = new std::unordered_map<const void*, SourceMap, PtrHash, PtrEqual>(8);
    auto found = s_maps->find(text);
    if (found != s_maps->end())
        return found->second;
    SourceMap& map = (*s_maps)[text];
    Build(map, text);
    return map;
}

}  // namespace

const DebugLineEntry* DebugInfo_FindLineEntry(const void* table, int32_t size, uint32_t codeOffset)
{
    if (!table || size <= 0)
        return nullptr;
    // The table comes from the game data: only whole entries are read.
    const auto* entries = static_cast<const DebugLineEntry*>(table);
    const int32_t count = size / static_cast<int32_t>(sizeof(DebugLineEntry));
    const DebugLineEntry* found = nullptr;
    for (int32_t i = 0; i < count && entries[i].codeOffset <= codeOffset; ++i)
        found = &entries[i];
    return found;
}

const char* DebugInfo_GetSourceLine(const DebugLineEntry* entry, const char* text)
{
    if (!entry || !text)
        return "<unknown source line>";
    const auto* begin = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = begin + std::strlen(text);
    int32_t count = 0;
    for (const unsigned char* p = begin; p < end; ++count) {
        int32_t n = 1;
        Decode(p, end, &n);
        p += n;
    }
    int32_t target = entry->position;
    if (target > count)
        target = count - 1;
    const unsigned char* lineStart = begin;
    const unsigned char* p = begin;
    for (int32_t i = 0; i < target && p < end; ++i) {
        int32_t n = 1;
        const uint32_t c = Decode(p, end, &n);
        p += n;
        if (c == '\n')
            lineStart = p;
    }
    int32_t written = 0;
    for (p = lineStart; p < end;) {
        int32_t n = 1;
        const uint32_t c = Decode(p, end, &n);
        if (c == '\n')
            break;
        char bytes[4];
        const int32_t size = Encode(c, bytes);
        if (written + size > kLineText)
            break;
        std::memcpy(s_line + written, bytes, size_t(size));
        written += size;
        p += n;
    }
    s_line[written] = '\0';
    return s_line;
}

int32_t DebugInfo_GetLineNumber(const DebugLineEntry* entry, const char* text, char** outName)
{
    if (outName)
        *outName = nullptr;
    if (!entry || !text)
        return -1;
    const SourceMap& map = MapOf(text);
    const std::vector<MapEntry>& e = map.entries;
    const int32_t position = entry->position;
    // The entry whose start is at or before the position and whose successor
    // starts after it; the closing entry only bounds the last line.
    size_t lo = 0, hi = e.size() - 1;
    if (position < e[0].start || position >= e[hi].start)
        return -1;
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (e[mid].start <= position)
            lo = mid;
        else
            hi = mid;
    }
    if (outName && e[lo].file) {
        const size_t n = std::strlen(e[lo].file);
        *outName = static_cast<char*>(std::malloc(n + 1));
        if (*outName)
            std::memcpy(*outName, e[lo].file, n + 1);
    }
    return e[lo].line;
}

uint32_t Hash_FuncPtrKey(const void* key)
{
    return uint32_t((reinterpret_cast<uintptr_t>(key) >> 8) + 1) & 0x7FFFFFFFu;
}

bool Hash_FuncPtrEqual(const void* a, const void* b) { return a == b; }
