#include "Files/Base/Base_ChunkRead.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Path/Path_Main.h"


// The table's side of the reader (Path_Main.cpp): an empty table of count
// slots, and one slot's path and name.
bool Path_LoadSlots(int32_t count);
void Path_LoadSlot(int32_t index, CPath* path, const char* name);

namespace {

// name, kind, closed, precision, P; then P points of x, y, speed.
constexpr uint64_t kRecordHead = 20;
constexpr uint64_t kPointBytes = 12;

// Reports a fault of the chunk at an image offset; its reads are bounded
// here, so the reader is used for the report alone.
constexpr ChunkReader kChunk{"PATH", nullptr, 0};

}  // namespace

bool Path_Load(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    auto holds = [imageSize](uint64_t offset, uint64_t bytes) {
        return offset <= imageSize && bytes <= imageSize - offset;
    };
    if (!image || body < image || !holds(uint64_t(body - image), length))
        return kChunk.Fail(0, "the body lies outside the game data");
    const uint64_t base = uint64_t(body - image);
    if (length < 4)
        return kChunk.Fail(base, "body of %u bytes has no path count", length);
    const uint32_t count = Image_ReadU32(body);
    if (uint64_t(count) * 4 > length - 4 || count > INT32_MAX)
        return kChunk.Fail(base, "%u paths need more than the body's %u bytes", count, length);
    if (!Path_LoadSlots(int32_t(count)))
        return kChunk.Fail(base, "%u paths: out of memory", count);
    // Every point of a well-formed chunk has bytes of its own; records that
    // share points to multiply the memory run out of this.
    uint64_t pointsLeft = imageSize / kPointBytes;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t slot = base + 4 + 4ull * i;
        const uint32_t record = Image_ReadU32(body + 4 + 4ull * i);
        if (record == 0)
            continue;
        if (!holds(record, kRecordHead))
            return kChunk.Fail(slot, "path %u record at %u lies outside the game data", i, record);
        const uint8_t* r = image + record;
        const uint32_t points = Image_ReadU32(r + 16);
        if (points > INT32_MAX || !holds(record + kRecordHead, uint64_t(points) * kPointBytes))
            return kChunk.Fail(record + 16, "path %u has %u points, more than the bytes left", i, points);
        if (points > pointsLeft)
            return kChunk.Fail(record + 16, "path %u points overlap other paths", i);
        pointsLeft -= points;
        const uint32_t nameOffset = Image_ReadU32(r);
        const char* name = nullptr;
        if (nameOffset != 0) {
            name = Image_TextAt(nameOffset, image, imageSize);
            if (!name)
                return kChunk.Fail(record, "path %u name at %u lies outside the game data", i, nameOffset);
        }
        CPath* path = new CPath();
        if (!path)
            return kChunk.Fail(record, "path %u: out of memory", i);
        path->Load(r);
        Path_LoadSlot(int32_t(i), path, name);
    }
    return true;
}
