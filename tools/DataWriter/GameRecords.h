// The game's code records from its script manifest, for data files that
// tests and tools run through the game's executable: CODE (every entry's
// name in code order, without bytecode), SCPT (every script-kind entry
// under its entry name), GLOB (the global scripts) and, on request, the
// object table with the manifest's events.
#pragma once

#include "DataWriter.h"

#include <vector>

namespace GameRecords {

// CODE, in the layout of the file's format version (GEN8's), SCPT and GLOB.
void WriteCode(DataWriter& writer, uint8_t formatVersion = DataWriter::Header{}.version);
// The game's 21 objects at their indices, with their parents and the
// events the manifest holds.
std::vector<DataWriter::ObjectEntry> Objects();

}  // namespace GameRecords
