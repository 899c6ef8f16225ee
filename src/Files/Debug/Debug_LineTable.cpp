#include "Files/Debug/Debug_LineTable.h"

#include <algorithm>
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

// Built once per source text and kept for the run. Entry i starts at
// starts[i] (a code point position) with line lines[i] under file files[i]
// (owned by names; null: none); the starts lie apart from the rest so the
// search walks one dense array.
struct SourceMap {
    int32_t length = 0;  // bytes
    int32_t lineCount = 0;
    std::vector<int32_t> starts;
    std::vector<int32_t> lines;
    std::vector<const char*> files;
    std::vector<std::string*> names;
    void Add(int32_t start, int32_t line, const char* file)
    {
        starts.push_back(start);
        lines.push_back(line);
        files.push_back(file);
    }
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
    map.lineCount = newlines + 1;
    map.starts.reserve(size_t(newlines) + 2);
    map.lines.reserve(size_t(newlines) + 2);
    map.files.reserve(size_t(newlines) + 2);
    map.Add(0, 1, nullptr);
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
            map.Add(position, running, file);
        }
        p += n;
        ++position;
    }
    map.Add(position, running, nullptr);
}

// The last text asked for: lookups come in runs over one code's text. The
// map's nodes never move, so the pointer stays good.
const char* s_lastText = nullptr;
const SourceMap* s_lastMap = nullptr;

const SourceMap& MapOf(const char* text)
{
    if (text == s_lastText)
        return *s_lastMap;
    if (!s_maps)
        s_maps = new std::unordered_map<const void*, SourceMap, PtrHash, PtrEqual>(8);
    auto found = s_maps->find(text);
    if (found == s_maps->end()) {
        found = s_maps->emplace(text, SourceMap{}).first;
        Build(found->second, text);
    }
    s_lastText = text;
    s_lastMap = &found->second;
    return found->second;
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
    const int32_t position = entry->position;
    // The entry whose start is at or before the position and whose successor
    // starts after it; the closing entry only bounds the last line.
    const int32_t* starts = map.starts.data();
    const size_t last = map.starts.size() - 1;
    if (position < starts[0] || position >= starts[last])
        return -1;
    const size_t at = size_t(std::upper_bound(starts, starts + last, position) - starts) - 1;
    if (outName && map.files[at]) {
        const size_t n = std::strlen(map.files[at]);
        *outName = static_cast<char*>(std::malloc(n + 1));
        if (*outName)
            std::memcpy(*outName, map.files[at], n + 1);
    }
    return map.lines[at];
}

uint32_t Hash_FuncPtrKey(const void* key)
{
    return uint32_t((reinterpret_cast<uintptr_t>(key) >> 8) + 1) & 0x7FFFFFFFu;
}

bool Hash_FuncPtrEqual(const void* a, const void* b) { return a == b; }
