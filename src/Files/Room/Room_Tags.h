// The tag manager: per asset key (kind << 24 | index & 0xFFFFFF) a list of
// tags, each tag a text the manager keeps once (its canonical pointer: in the
// game data, or a copy made at run time, valid until the manager is cleared).
// A negative index names no asset: every routine then does nothing and
// answers false. Without a TAGS chunk the manager starts empty. Main thread
// only.
#pragma once

#include <cstdint>
#include <vector>

// Makes each text a known tag and appends those not yet on the asset, in
// order (creating its list); true when the list grew.
bool TagManager_AddTags(int32_t index, int32_t kind, const char* const* tags, int32_t count);
// Removes each known tag present on the asset (the list's last tag takes
// the freed place); true when anything went.
bool TagManager_RemoveTags(int32_t index, int32_t kind, const char* const* tags, int32_t count);
// Texts that are not known tags are dropped first. all: false when any was
// dropped, true when none are left, else whether every tag is on the
// asset; otherwise whether any is. False for an asset without a list.
bool TagManager_HasTag(int32_t index, int32_t kind, const char* const* tags, int32_t count, bool all);
// Empties the asset's list; true when it had one.
bool TagManager_ClearTags(int32_t index, int32_t kind);
// The asset's tags in list order (the texts belong to the manager); false
// when it has no list.
bool TagManager_GetTags(int32_t index, int32_t kind, std::vector<const char*>& out);
// Assets whose list holds any of the known texts, in table order (no
// sorted order), each once. GetAssets appends the name nameOf gives
// (assets without one are left out); GetAssetIds appends the index of the
// assets of that kind (-1 every kind). False when no text is a known tag.
bool TagManager_GetAssets(const char* const* tags, int32_t count, const char* (*nameOf)(int32_t index, int32_t kind),
                          std::vector<const char*>& out);
bool TagManager_GetAssetIds(const char* const* tags, int32_t kind, int32_t count, std::vector<int32_t>& out);
// The TAGS chunk: the manager anew from its tags and asset records. A
// version other than 1 prints "unknown TAGS_VERSION:%d expected:%d" (on the
// "-output" console, where warnings go) and
// leaves the manager empty (the load goes on); false only for a malformed
// body, reported naming TAGS, with the manager unchanged.
bool TagManager_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize);
// Rewrites the texts to their canonical tags in place (compacted to the
// front) and answers how many there are; unknown texts are dropped, or,
// when adding, entered (the empty text never is).
int32_t TagManager_InternTags(const char** texts, int32_t count, bool add);
// Forgets every tag and list (the release of the game data).
void TagManager_Clear();
