/*
 * Walks three chunks of the game image and passes their entries to ZRAL as sounds, groups and
 * sound data. The three loaders share one shape: ReadSlots checks the slot count and table, then
 * each slot gives an image offset, with 0 for an empty slot. Each range is checked before it is
 * read, and a bad one ends the load with false. A status the library returns is only reported, and
 * the loop goes on.
 */
#include "Files/Sound/Sound_Load.h"

#include <cstring>

#include "Files/Base/Base_ChunkRead.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Option/Option_Main.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "ZRAL/src/ZRAL.h"

namespace {

// The last sound field read starts at byte 36 and takes 4, hence 40. A group record is two string
// offsets of 4 bytes.
constexpr uint32_t kSoundRecordBytes = 40;
constexpr uint32_t kGroupRecordBytes = 8;

// The slot count and the offset table after it, inside the chunk body.
bool ReadSlots(const ChunkReader& r, uint64_t body, uint32_t length, uint32_t* count)
{
    // Must come first: with a length below 4, the subtraction in the next test would wrap to a
    // huge number.
    if (length < 4)
        return r.Fail(body, "slot count past the chunk end (length %u)", length);
    *count = r.U32(body);
    // Multiplied in 64 bits so a large count cannot wrap. With length 12, 2 slots need 8 bytes and
    // fit the 8 left; 3 slots need 12 and fail.
    if (uint64_t(*count) * 4 > length - 4)
        return r.Fail(body, "%u slots past the chunk end (length %u)", *count, length);
    return true;
}

}  // namespace

bool Audio_LoadSONDChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    if (g_NoAudio)
        return true;
    const ChunkReader r{"SOND", image, imageSize};
    // Slot offsets count from the start of the image, not of the chunk, so body must point into
    // image.
    const uint64_t at = uint64_t(body - image);
    uint32_t count = 0;
    if (!ReadSlots(r, at, length, &count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t slot = at + 4 + uint64_t(i) * 4;
        const uint32_t offset = r.U32(slot);
        // An empty slot still creates a sound from these defaults, so the sounds after it keep
        // their place in the order of creation.
        ZRAL_SoundDescriptor d = {"unused", nullptr, 104, 1.0f, -1, -1, -1.0f};
        char path[1024] = {};
        if (offset != 0) {
            // One check covers the whole record, so the field reads below need none of their own.
            if (!r.Holds(offset, kSoundRecordBytes))
                return r.Fail(slot, "sound record at %u past the end of the file", offset);
            if (!r.String(offset, &d.name))
                return false;
            d.kind = int32_t(r.U32(offset + 4));
            d.gain = r.F32(offset + 20);
            d.groupId = int32_t(r.U32(offset + 28));
            d.indexInGroup = int32_t(r.U32(offset + 32));
            d.duration = r.F32(offset + 36);
            if (d.kind == 100) {
                const char* fileName = nullptr;
                if (!r.String(offset + 12, &fileName))
                    return false;
                // Only kind 100 gets a file name, and only if the bundle path could be built;
                // otherwise fileName stays null. It points into path, which lives until the create
                // call of this pass is done.
                if (fileName && LoadSave_BundleFileName(path, sizeof path, fileName) == 0)
                    d.fileName = path;
            }
            if (!d.name)
                d.name = "";
        }
        int32_t id = -1;
        Audio_CheckResult(ZRAL_AudioCreate(&d, &id));
    }
    return true;
}

bool Audio_LoadAGRPChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    if (g_NoAudio)
        return true;
    const ChunkReader r{"AGRP", image, imageSize};
    const uint64_t at = uint64_t(body - image);
    uint32_t count = 0;
    if (!ReadSlots(r, at, length, &count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t slot = at + 4 + uint64_t(i) * 4;
        const uint32_t offset = r.U32(slot);
        const char* name = "unused";
        const char* fileName = "unused.dat";
        if (offset != 0) {
            if (!r.Holds(offset, kGroupRecordBytes))
                return r.Fail(slot, "audio group record at %u past the end of the file", offset);
            // Both strings are checked, and either one failing ends the load.
            if (!r.String(offset, &name) || !r.String(offset + 4, &fileName))
                return false;
        }
        int32_t id = -1;
        Audio_CheckResult(ZRAL_GroupCreate(name, fileName, &id));
    }
    return true;
}

bool Audio_LoadAUDOChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    if (g_NoAudio)
        return true;
    const ChunkReader r{"AUDO", image, imageSize};
    const uint64_t at = uint64_t(body - image);
    uint32_t count = 0;
    if (!ReadSlots(r, at, length, &count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t slot = at + 4 + uint64_t(i) * 4;
        const uint32_t offset = r.U32(slot);
        const uint8_t* entry = nullptr;
        if (offset != 0) {
            if (!r.Holds(offset, 4))
                return r.Fail(slot, "sound data at %u past the end of the file", offset);
            const uint32_t bytes = r.U32(offset);
            // The length word is checked before it is read, then the bytes after it. An entry at
            // 100 with length 50 needs bytes 104 to 153 inside the image.
            if (!r.Holds(uint64_t(offset) + 4, bytes))
                return r.Fail(offset, "sound data of %u bytes past the end of the file", bytes);
            // The library gets the address of the length word, not of the data after it.
            // Audio_ProcessPendingGroupLoads passes group entries in the same form.
            entry = image + offset;
        }
        Audio_CheckResult(ZRAL_GroupSetAssetData(0, int32_t(i), entry));
    }
    return true;
}
