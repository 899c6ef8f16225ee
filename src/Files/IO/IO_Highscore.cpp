// The highscore table and "hiscore.dat".
//
// File layout, little-endian:
//   0  "HISC"
//   4  u32 total file size, written after the entries
//   8  ten entries, place 1 first: u32 name length L, L bytes, filler 0xF0
//      up to a multiple of 4, s32 value (0 for an entry without a name)
#include "Files/IO/IO_LoadSave.h"

#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct HighscoreEntry {
    char* name;  // owned; null: no name
    int32_t value;
};

constexpr char kMagic[4] = {'H', 'I', 'S', 'C'};
constexpr const char* kFileName = "hiscore.dat";
constexpr uint32_t kMaxNameLength = 256;

HighscoreEntry s_entries[HIGHSCORE_ENTRIES];
bool s_changed = false;
bool s_loaded = false;

char* CopyName(const char* text, size_t length)
{
    char* copy = static_cast<char*>(MEM_ALLOC_NOZERO(length + 1));
    if (copy) {
        std::memcpy(copy, text, length);
        copy[length] = 0;
    }
    return copy;
}

void Reset()
{
    for (HighscoreEntry& entry : s_entries) {
        MEM_FREE(entry.name);
        entry.name = CopyName(g_HighscoreDefaultName, std::strlen(g_HighscoreDefaultName));
        entry.value = 0;
    }
}

void PutU32(std::vector<uint8_t>* out, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out->insert(out->end(), b, b + 4);
}

void PutU32At(std::vector<uint8_t>* out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        (*out)[at + size_t(i)] = uint8_t(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

const char* const g_HighscoreDefaultName = "<nobody>";

// A new run's table: nothing changed yet.
void Highscore_Init()
{
    Reset();
    s_changed = false;
}
void Highscore_Clear() { Reset(); }

void Highscore_Add(const char* name, int32_t value)
{
    int32_t place = 0;
    while (place < HIGHSCORE_ENTRIES && s_entries[place].value >= value)
        ++place;
    if (place == HIGHSCORE_ENTRIES)
        return;
    MEM_FREE(s_entries[HIGHSCORE_ENTRIES - 1].name);
    std::memmove(&s_entries[place + 1], &s_entries[place], sizeof(HighscoreEntry) * (HIGHSCORE_ENTRIES - 1 - place));
    s_entries[place].name = name ? CopyName(name, std::strlen(name)) : nullptr;
    s_entries[place].value = value;
    s_changed = true;
}

const char* Highscore_GetName(int32_t place)
{
    return place >= 1 && place <= HIGHSCORE_ENTRIES ? s_entries[place - 1].name : nullptr;
}

int32_t Highscore_GetValue(int32_t place)
{
    return place >= 1 && place <= HIGHSCORE_ENTRIES ? s_entries[place - 1].value : 0;
}

void Highscore_Load()
{
    uint32_t size = 0;
    auto* data = static_cast<uint8_t*>(LoadSave_ReadSaveFile(kFileName, &size));
    Highscore_LoadFromBytes(data, size);
    MEM_FREE(data);
}

void Highscore_LoadFromBytes(const uint8_t* data, uint32_t size)
{
    if (data && size >= 8 && std::memcmp(data, kMagic, 4) == 0 && GetU32(data + 4) <= size) {
        // Every entry is checked against the bytes read, not only the size
        // field: an entry that would run past them ends the reading there,
        // like an over-long name.
        uint32_t at = 8;
        for (HighscoreEntry& entry : s_entries) {
            if (size - at < 4)
                break;
            const uint32_t length = GetU32(data + at);
            if (length > kMaxNameLength)
                break;
            const uint32_t padded = (length + 3) & ~3u;
            if (size - at - 4 < padded + 4)
                break;
            MEM_FREE(entry.name);
            entry.name = length ? CopyName(reinterpret_cast<const char*>(data + at + 4), length) : nullptr;
            at += 4 + padded;
            entry.value = static_cast<int32_t>(GetU32(data + at));
            at += 4;
        }
    }
    s_changed = false;
}

void Highscore_Save()
{
    if (!s_changed)
        return;
    s_changed = false;
    char path[LOADSAVE_MAX_NAME + 520];
    if (LoadSave_SaveFileName(path, sizeof path, kFileName) != 0)
        return;
    // Made whole first: the file is replaced in one step, never cut.
    std::vector<uint8_t> bytes(kMagic, kMagic + 4);
    const size_t sizeAt = bytes.size();
    PutU32(&bytes, 0);
    static const uint8_t filler[3] = {0xF0, 0xF0, 0xF0};
    for (const HighscoreEntry& entry : s_entries) {
        const uint32_t length = entry.name ? static_cast<uint32_t>(std::strlen(entry.name)) : 0;
        PutU32(&bytes, length);
        if (length)
            bytes.insert(bytes.end(), entry.name, entry.name + length);
        bytes.insert(bytes.end(), filler, filler + (4 - length % 4) % 4);
        PutU32(&bytes, entry.name ? static_cast<uint32_t>(entry.value) : 0);
    }
    PutU32At(&bytes, sizeAt, static_cast<uint32_t>(bytes.size()));
    LoadSave_WriteSaveFile(path, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void Highscore_EnsureLoaded()
{
    if (!s_loaded) {
        s_loaded = true;
        Highscore_Load();
    }
}

void Highscore_MarkLoaded() { s_loaded = true; }
void Highscore_ResetLoaded() { s_loaded = false; }
