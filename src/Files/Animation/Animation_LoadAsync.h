// Background loading of skeletal sprites: the pending load record kept per
// sprite index, its jobs, and the loader hooks that the sprite requests call.
#pragma once

#include <cstdint>

namespace spine {
struct AtlasPage;
}

// While a record's atlas is parsed: keeps the page and its image path.
void SkeletonLoad_RecordPage(void* record, spine::AtlasPage* page, const char* path);
// Installs the loader hooks (called by Animation_Init).
void Animation_InstallLoadHooks();
