// The extension packages of the game data (EXTN), read in the first pass
// over the file, and the loading of their native libraries right after.
#pragma once

#include <cstdint>

// Reads the chunk into the package array (Extension_Package.h), replacing
// what an earlier read left. Every record offset, count and text reference
// is checked against the image and the chunk first; a fault fails with
// "Error on load\nchunk EXTN at offset N: ...".
bool Extension_Load(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize);
// Loads the packages' libraries (all but those of origin "Zorrelsoft"),
// fills the call table for ids 0 to the highest id and hands each library
// the runner interface table through its initialisation entry.
void Extension_LoadDLLs();
