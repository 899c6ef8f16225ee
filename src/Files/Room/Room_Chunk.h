// The ROOM chunk and the room table: definitions by room index (made from
// the chunk, room_add, room_duplicate and room_assign) and the packed tile
// data. Main thread only.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

struct CRoom;

// A field of a stored record (instance, element), read unaligned.
inline int32_t RecordI32(const uint8_t* record, uint32_t at)
{
    int32_t v;
    std::memcpy(&v, record + at, 4);
    return v;
}

inline float RecordF32(const uint8_t* record, uint32_t at)
{
    float v;
    std::memcpy(&v, record + at, 4);
    return v;
}

// Reads the chunk into definitions (the table must be empty: the chunk
// loop cleared it). The image stays writable: the instance records' code
// ids are replaced by code-table indices in place. False, with "Error on
// load" reported, for an offset, count or text outside the image.
bool Room_LoadChunk(const uint8_t* body, uint32_t length, uint8_t* image, uint64_t imageSize, int32_t formatVersion,
                    float gameSpeed);
// One room entry into a definition.
bool Room_LoadEntry(CRoom* room, uint8_t* image, uint64_t imageSize, uint32_t entry, int32_t formatVersion,
                    float gameSpeed);

// Decodes packed cells: runs whose header byte h repeats the following word
// (h & 0x7F) + 1 times when its top bit is set, else copies (h & 0x7F)
// words. Reads at most `available` bytes and writes at most `expected`
// cells; a count that differs prints "size mismatch got %d expected %d -
// sz=%d\n" on the "-output" console, where warnings go. Answers the cells
// written.
int32_t TileData_Decompress(const uint8_t* data, uint64_t available, uint32_t* target, int32_t expected);

// The definition of a room index, or null for a bad index or empty slot.
CRoom* Room_Get(int32_t index);
int32_t Room_CountLive();
void Room_CollectIds(std::vector<int32_t>& ids);
// A new empty room named "__newroom<index>"; its index.
int32_t Room_Add();
// Appends a definition made elsewhere (tests and tools build rooms this
// way) under the name; the table owns it. Its index, or -1.
int32_t Room_AddDefinition(const char* name, CRoom* room);
// A copy of the room's definition and layers (no instances); -1 when the
// room does not exist.
int32_t Room_Duplicate(int32_t index);
// A new definition at target made from source; false when either is missing.
bool Room_Assign(int32_t target, int32_t source);
// Every definition destroyed, the names and the room order emptied, the
// GUI size back to none.
void Room_ClearTable();
