// The game's code records from its script manifest, for data files that
// tests and tools run through the game's executable: SCPT (every
// script-kind entry under its entry name), GLOB (the global scripts) and,
// on request, the object table with the manifest's events.
#pragma once

#include "DataWriter.h"

#include <vector>

namespace GameRecords {

// SCPT and GLOB.
void WriteCode(DataWriter& writer);
// The game's 21 objects at their indices, with their parents and the
// events the manifest holds.
std::vector<DataWriter::ObjectEntry> Objects();

}  // namespace GameRecords
