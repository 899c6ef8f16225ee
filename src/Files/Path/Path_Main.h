// The path table: numbered paths with their names, filled from the data
// file's PATH chunk and grown by scripts. A path index is a slot number;
// deleting a path empties its slot and never shortens the table, so
// indices stay stable. Main thread only.
#pragma once

#include "Files/Path/Path_Class.h"

#include <cstdint>
#include <vector>

// Null outside [0, count) or for an empty slot.
CPath* Path_Get(int32_t index);
bool Path_Exists(int32_t index);
// A new empty path named "__newpath<index>"; -1 when the table cannot grow.
int32_t Path_Add();
// A copy of the path in a new slot, or -1 when there is no path there.
int32_t Path_Duplicate(int32_t index);
// Copies source into target (an empty target slot gets a path, its name
// unchanged); false for a missing source, a target outside the table, or
// the same index (reported).
bool Path_Assign(int32_t target, int32_t source);
bool Path_Delete(int32_t index);
// The lowest index holding a path of exactly that name, else -1.
int32_t Path_FindByName(const char* name);
// The slot's name (possibly null) when it holds a path, else "<undefined>".
const char* Path_GetName(int32_t index);
void Path_ListIds(std::vector<int32_t>& ids);
int32_t Path_Count();
int32_t Path_CountUsed();

// Start-up and load resets: the table empty.
void Path_InitTable();
void Path_Init();
// Deletes every path and name and the table.
void Path_Free();

// The PATH chunk's reader: sets the slot count to the chunk's and loads the
// record of every slot with an offset. Offsets, heads, point counts and
// names are checked against the image; a bad record fails the load with
// "Error on load\nchunk PATH at offset N: ...".
bool Path_Load(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize);
