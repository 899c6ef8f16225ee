// The option chunk (OPTN). Body layout, offsets from the body start; only
// the new layout (negative marker, version 2) is read:
//   0x00 i32 marker   0x04 u32 version   0x08 u64 option flags
//   0x10 u32 unused   0x14 u32 window colour   0x18 36 bytes unused
//   0x3C u32 constant count C   0x40 C x {u32 name, u32 value} text offsets
#include "Files/Option/Option_Main.h"

#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_Settings.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_RunMode.h"
#include "Platform/Platform_Timing.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kFlagsOffset = 0x08;
constexpr uint32_t kColourOffset = 0x14;
constexpr uint32_t kCountOffset = 0x3C;
// Also the smallest body length accepted, since the pairs begin where the fixed header ends.
constexpr uint32_t kConstantsOffset = 0x40;

// Each applier is null until Option_SetChunkAppliers runs, so the loader tests each one before
// calling it.
OptionChunkAppliers s_appliers{};

// Entries below the count must have both texts allocated. With a count of 0 it still releases
// whichever of the two arrays exists, which the loader uses when only one allocation succeeds.
void FreeConstants()
{
    for (int32_t i = 0; i < g_OptionConstantCount; ++i) {
        MEM_FREE(g_pOptionConstantNames[i]);
        MEM_FREE(g_pOptionConstantValues[i]);
    }
    if (g_pOptionConstantNames)
        MEM_FREE(g_pOptionConstantNames);
    if (g_pOptionConstantValues)
        MEM_FREE(g_pOptionConstantValues);
    g_pOptionConstantNames = nullptr;
    g_pOptionConstantValues = nullptr;
    g_OptionConstantCount = 0;
}

// The slot is the index into g_GameVersion, so "@@VersionBuild" gives 2. It is left untouched when
// the name is not one of the four.
bool IsVersionConstant(const char* name, int32_t* slot)
{
    static const char* const kNames[4] = {"@@VersionMajor", "@@VersionMinor", "@@VersionBuild", "@@VersionRevision"};
    for (int32_t i = 0; i < 4; ++i)
        if (std::strcmp(name, kNames[i]) == 0) {
            *slot = i;
            return true;
        }
    return false;
}

}  // namespace

void Option_SetChunkAppliers(const OptionChunkAppliers& appliers) { s_appliers = appliers; }

// Restores the flags, error boxes, window colour and constant table to defaults; the appliers, the
// version numbers and the default draw colour are not touched.
void Option_Reset()
{
    Code_SetGameOptionFlags(GAME_OPTION_SHOW_CURSOR | GAME_OPTION_WINDOW_BIT9);
    Code_SetErrorBoxes(true);
    g_WindowColour = 0xffffff;
    FreeConstants();
}

// True means the chunk was read or has the old layout; a version other than 2 answers false
// without a report. The appliers should be installed before this runs, because values are pushed
// to them only during the load.
bool Option_LoadOPTNChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    // The sum is done in 64 bits so that a large length cannot wrap around and pass the test.
    if (!body || !image || body < image || static_cast<uint64_t>(body - image) + length > imageSize) {
        Error_Report("OPTN chunk: the body lies outside the game data");
        return false;
    }
    const uint32_t chunkOffset = static_cast<uint32_t>(body - image);
    // The marker and the version take four bytes each, and both are read before the full header
    // length is checked.
    if (length < 8) {
        Error_Report("OPTN chunk at offset %u: body of %u bytes has no layout marker", chunkOffset, length);
        return false;
    }
    // The sign decides the layout, so the word is read as signed: 0xFFFFFFFF becomes -1 and
    // selects the new one.
    const int32_t marker = static_cast<int32_t>(Image_ReadU32(body));
    if (marker >= 0)
        return true;  // the old layout: nothing of it is read
    if (Image_ReadU32(body + 4) != 2)
        return false;
    if (length < kConstantsOffset) {
        Error_Report("OPTN chunk at offset %u: body of %u bytes is shorter than its %u-byte header", chunkOffset,
                     length, kConstantsOffset);
        return false;
    }
    const uint32_t count = Image_ReadU32(body + kCountOffset);
    // The subtraction cannot wrap because length is at least 0x40 here. The product needs 64 bits:
    // 0x20000000 constants times 8 would be 0 in 32 bits. A body of 0x60 bytes leaves 32, enough
    // for 4 pairs.
    if (static_cast<uint64_t>(count) * 8 > length - kConstantsOffset) {
        Error_Report("OPTN chunk at offset %u: %u constants need %llu bytes, the body has %u", chunkOffset, count,
                     static_cast<unsigned long long>(kConstantsOffset + 8ull * count), length);
        return false;
    }
    // Every text is checked before anything is applied.
    const uint8_t* pairs = body + kConstantsOffset;
    // The passes below use the results of Image_TextAt without a null test and depend on this loop
    // having checked every offset.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t nameOffset = Image_ReadU32(pairs + 8ull * i);
        const uint32_t valueOffset = Image_ReadU32(pairs + 8ull * i + 4);
        if (!Image_TextAt(nameOffset, image, imageSize) || !Image_TextAt(valueOffset, image, imageSize)) {
            Error_Report("OPTN chunk at offset %u: constant %u has a text offset outside the game data (%u, %u)",
                         chunkOffset, i, nameOffset, valueOffset);
            return false;
        }
    }

    uint64_t flags = Image_ReadU64(body + kFlagsOffset);
    // g_InAWindow and g_Wallpaper have to be settled before the chunk is loaded, since they mask
    // the flags only here.
    if (g_InAWindow)
        flags &= ~GAME_OPTION_FULLSCREEN;
    // A live wallpaper keeps its files where the desktop expects them.
    if (g_Wallpaper)
        flags &= ~GAME_OPTION_SAVE_AREA_MAPPING;
    Code_SetGameOptionFlags(flags);
    if (!(flags & GAME_OPTION_PRIMITIVE_OFFSETS) && s_appliers.primitiveOffsets)
        s_appliers.primitiveOffsets(0.0f, 0.0f);
    // The stored flag is the negative form, so the applier receives its inverse.
    if (s_appliers.audioThrowOnError)
        s_appliers.audioThrowOnError(!(flags & GAME_OPTION_AUDIO_NO_THROW));
    g_WindowColour = Image_ReadU32(body + kColourOffset);
    if (s_appliers.windowColour)
        s_appliers.windowColour(g_WindowColour);

    // First pass: the two constants the runner applies at once.
    uint32_t remaining = count;
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = Image_TextAt(Image_ReadU32(pairs + 8ull * i), image, imageSize);
        const char* value = Image_TextAt(Image_ReadU32(pairs + 8ull * i + 4), image, imageSize);
        if (std::strcmp(name, "@@SleepMargin") == 0) {
            Timing_SetSleepMargin(static_cast<int32_t>(std::strtol(value, nullptr, 10)));
            --remaining;
        } else if (std::strcmp(name, "@@DrawColour") == 0) {
            // Base 0 accepts both "255" and "0xFF". The 64-bit parse keeps a value such as
            // 0xFFFFFFFF intact where long has 32 bits and strtol would clamp it.
            const uint32_t colour = static_cast<uint32_t>(std::strtoll(value, nullptr, 0));
            g_DefaultDrawColour = colour;
            if (s_appliers.drawColour)
                s_appliers.drawColour(colour);
            --remaining;
        }
    }

    // The old table goes before the new one is sized, so a repeated load replaces the constants
    // instead of adding to them.
    FreeConstants();
    // An upper bound: version constants are still included although they never enter the table.
    // With one sleep margin, four version parts and one other constant, 5 slots are allocated and
    // 1 is used.
    if (remaining > 0) {
        g_pOptionConstantNames = static_cast<char**>(MEM_ALLOC(sizeof(char*) * remaining));
        g_pOptionConstantValues = static_cast<char**>(MEM_ALLOC(sizeof(char*) * remaining));
        if (!g_pOptionConstantNames || !g_pOptionConstantValues) {
            FreeConstants();
            Error_Report("OPTN chunk at offset %u: out of memory for %u constants", chunkOffset, remaining);
            return false;
        }
    }
    // Second pass: the version numbers, and the rest into the table.
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = Image_TextAt(Image_ReadU32(pairs + 8ull * i), image, imageSize);
        const char* value = Image_TextAt(Image_ReadU32(pairs + 8ull * i + 4), image, imageSize);
        // Already applied in the first pass and not counted in remaining, so storing them could
        // overrun the arrays.
        if (std::strcmp(name, "@@SleepMargin") == 0 || std::strcmp(name, "@@DrawColour") == 0)
            continue;
        int32_t slot = 0;
        if (IsVersionConstant(name, &slot)) {
            g_GameVersion[slot] = static_cast<int32_t>(std::strtol(value, nullptr, 10));
            continue;
        }
        // The table owns its copies and so does not depend on the image staying in memory.
        char* nameCopy = MemoryManager_StrDup(name);
        char* valueCopy = MemoryManager_StrDup(value);
        if (!nameCopy || !valueCopy) {
            // Only this pair is released. Constants stored earlier stay counted, and the next
            // FreeConstants frees them.
            if (nameCopy)
                MEM_FREE(nameCopy);
            if (valueCopy)
                MEM_FREE(valueCopy);
            Error_Report("OPTN chunk at offset %u: out of memory for constant %u", chunkOffset, i);
            return false;
        }
        g_pOptionConstantNames[g_OptionConstantCount] = nameCopy;
        g_pOptionConstantValues[g_OptionConstantCount] = valueCopy;
        // Raised only after both texts are in place, which keeps FreeConstants correct at every
        // exit.
        ++g_OptionConstantCount;
    }
    return true;
}
