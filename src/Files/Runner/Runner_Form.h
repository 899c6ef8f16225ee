// The game data file: finding and reading it whole (the image lives for the
// whole run and readers keep pointers into it), the optional debug-data
// file beside it, the early pass over the chunks the window and the
// function table need, the chunk loop that hands every chunk to its
// subsystem's reader, the readers owned here (header, function and variable
// reference fix-ups, texture pages, languages, the small lists) and the
// name binding of the compiled game after the loop. Main thread only.
//
// Container: "FORM", u32 szFORM (bytes after this word), then chunks
// {u32 tag, u32 body length, body} up to the end; strings and records are
// u32 offsets from the image's first byte (0: none).
//
// The file is outside input: every chunk, offset, count and reference chain
// is checked against the image before use, and a malformed file fails the
// load with a report naming the chunk and the offset.
#pragma once

#include <cstddef>
#include <cstdint>

struct CompiledLinkRecord;

// The whole game data file, followed by one zero byte that is not part of
// it: fix-ups may overwrite the terminator of a text inside the image, and
// the text then still ends at the image's end.
struct GameDataImage {
    uint8_t* data;
    uint64_t size;
    bool fromLink;  // the link record's image: never freed here
};
// Owner Runner; written only there.
extern GameDataImage g_GameDataImage;

// The header record itself is in Option_Header.h.
// Format version 15 or later: the newer FUNC, VARI and CODE layouts.
// Owner Runner; written there, and by tests through its setter.
extern bool g_FormatVersion15;
inline void Runner_SetFormatVersion15(bool on) { g_FormatVersion15 = on; }


// The registration master, which fills the function table once per
// process; the header chunk calls it. Start-up installs InitQFLFunctions
// (Win_InstallDefaultSteps); tests install their own. Without one the
// header chunk fails the load.
using BuiltinRegistrar = void (*)();
void Runner_SetBuiltinRegistrar(BuiltinRegistrar registrar);

// The options.ini readers' view of a loaded file (the file must outlive it).
class IniFile;
struct OptionIniView;
OptionIniView Runner_OptionIniView(const IniFile& ini);

// Hands the option chunk's settings to drawing, audio and the window
// (Option_SetChunkAppliers); the chunk loop does it before the first chunk.
void Runner_InstallOptionAppliers();

// Ends the process for a fatal load error (no game, an unknown function or
// variable name). Tests and the fuzz target install a hook that records the
// status instead; the loader then fails the load and returns.
using RunnerExitHook = void (*)(int status);
RunnerExitHook Runner_SetExitHook(RunnerExitHook hook);

// The game code's side of the link record: fills it at start-up. Installed
// by the executable that carries compiled game code; none: no link record.
using CompiledLinkInit = bool (*)(CompiledLinkRecord* record);
void Runner_SetCompiledLinkInit(CompiledLinkInit init);

// Finds and reads the game file (gameFileName may be empty or null) and its
// debug-data file, reads options.ini beside it; exits with status 1 when no
// game can be found. False only when the exit hook returned.
bool RunnerLoadGame(const char* gameFileName);
// The game file as the user named it, for the message when it cannot be
// opened (the runner is handed its full path).
void Runner_SetGameFileAsGiven(const char* name);
// That name ("" when none was set); errors while the file is read name it.
const char* Runner_GameFileAsGiven();
// Both passes take an image followed by a zero byte (see GameDataImage).
// The early pass: STRG, CODE, VARI, GEN8 (and GEN7, GENL), EXTN. False on a
// size mismatch or a malformed chunk.
bool Game_ScanHeader(uint8_t* image, uint64_t size);
// Logs "LoadGameData()\n" and runs the chunk loop over g_GameDataImage.
bool LoadGameData();
// The chunk loop; false for a null image, an unknown tag or a malformed
// chunk (the loop still reads the chunks after an unknown one).
bool Game_ProcessChunks(uint8_t* image, uint64_t size);
// The in-memory entry: copies the bytes into a new image, runs both passes
// and frees the image again unless keep is set (then it becomes
// g_GameDataImage). Never exits while an exit hook is installed.
bool Runner_GameLoadFromMemory(const uint8_t* bytes, size_t size, bool keep);
// Frees paths, timelines, the image (unless the link record's), the debug
// image and the tables read from them.
void Game_FreeData();

// The readers owned here; body and length lie inside the image.
bool Game_LoadGEN8Chunk(const uint8_t* body, uint32_t length);
bool Function_LoadFUNCChunk(const uint8_t* body, uint32_t length, uint8_t* image);
bool Variable_LoadVARIChunk(const uint8_t* body, uint32_t length, uint8_t* image);
bool Texture_LoadTXTRChunk(const uint8_t* body, uint32_t length, uint8_t* image);
bool Language_LoadLANGChunk(const uint8_t* body, uint32_t length);

// The debug data file's image from memory in place of the file beside the
// game (a copy is kept), checked and read as that file is; null frees it.
void Runner_LoadDebugData(const uint8_t* bytes, uint32_t size);
// The debug record of a code entry, null when there is none.
const uint8_t* Code_GetDebugInfo(int32_t codeIndex);
// Entry number of the debug data's instance-name table (INST: u32 count,
// then count u32 offsets into the debug data of NUL-terminated names);
// null when the table is absent, number is past its count, or the name
// does not lie whole inside the debug data.
const char* Runner_GetInstanceName(int32_t number);
// The debug data file as it was loaded at start, whole; null (length 0)
// when none was loaded.
const uint8_t* Runner_GetDebugFile(int32_t* length);
// The line table in that record: words behind a u32 count, count times 4
// bytes; false when there is none or it does not fit the debug data.
bool Runner_GetLineTable(int32_t codeIndex, const uint32_t** words, int32_t* bytes);
// The source text of a code entry, whose positions its line table counts:
// the debug data's SCPT chunk, u32 count, then count u32 offsets into the
// debug data of NUL-terminated texts, by code index (0: none). Null when
// the table is absent, the index is past its count, or the text does not
// lie whole inside the debug data.
const char* Runner_GetSourceText(int32_t codeIndex);

// ---- Tables kept for other subsystems ----

// STRG: the count and the table of string offsets.
int32_t Runner_GameStringCount();
// Null out of range, for an entry of 0 or for a string outside the image.
const char* Runner_GameGetString(int32_t index);
// The room order of the header; the first is the first room.
int32_t Runner_GameRoomOrderCount();
const int32_t* Runner_GameRoomOrder();
// FEAT: feature names (kept, not consulted).
int32_t Runner_GameFeatureCount();
const char* Runner_GameGetFeature(int32_t index);
// TXTR: the page id of each entry.
int32_t Runner_GameTexturePageCount();
const int32_t* Runner_GameTexturePageIds();
// LANG: -1 without languages, else 0.
int32_t Language_GetCurrent();
int32_t Language_GetCount();
int32_t Language_GetEntryCount();
const char* Language_GetName(int32_t language);
const char* Language_GetRegion(int32_t language);
const char* Language_GetKey(int32_t entry);
const char* Language_GetText(int32_t language, int32_t entry);
// The VARI header counts read by the first pass (instance, local).
int32_t Runner_GameVariInstanceCount();
int32_t Runner_GameVariLocalCount();
