// The bundle (the game's read-only files, in the working directory unless
// set) and the save area (the game's writable folder), whole-file reads and
// the per-run temporary folder. Names from scripts and data are outside
// input: "\" is a separator, and a name that is empty, absolute, holds a
// ".." part or is longer than LOADSAVE_MAX_NAME is refused.
#pragma once

#include <cstdint>

constexpr int32_t LOADSAVE_MAX_NAME = 1024;

// The bundle's folder ("" or null: the working directory).
void LoadSave_SetBundleDirectory(const char* path);
const char* LoadSave_GetBundleDirectory();
// The save area's folder; by default "quillforge" under the user's data
// folder ($XDG_DATA_HOME, else ~/.local/share).
void LoadSave_SetSaveDirectory(const char* path);
const char* LoadSave_GetSaveDirectory();

// Two names equal but for ASCII case.
bool LoadSave_SameNameNoCase(const char* a, const char* b);

// An existing file (not a folder) of that name.
bool LoadSave_BundleFileExists(const char* name);
bool LoadSave_SaveFileExists(const char* name);
// The full path of the name into out (size bytes): 0, or -1 when the name
// is refused or the path does not fit. A bundle name that does not exist as
// written is matched without regard to case, part by part.
int32_t LoadSave_BundleFileName(char* out, int32_t size, const char* name);
int32_t LoadSave_SaveFileName(char* out, int32_t size, const char* name);

// The whole file in a new memory-manager block (with one terminating zero
// byte past *size, so a text can be read in place); null when missing or
// unreadable, or larger than 4 GB.
void* LoadSave_ReadFile(const char* path, uint32_t* size);
void* LoadSave_ReadBundleFile(const char* name, uint32_t* size);
void* LoadSave_ReadSaveFile(const char* name, uint32_t* size);

// Writes the bytes as the whole save-area file, making missing folders;
// false only when the file does not open.
bool LoadSave_WriteSaveFile(const char* name, const void* bytes, uint32_t length);

// The per-run temporary folder under the system's temporary path; deleted
// with its contents at shutdown when it was created.
bool LoadSave_CreateTempDirectory();
void LoadSave_DeleteTempDirectory();
// Null until created.
const char* LoadSave_GetTempDirectory();

// The highscore table: ten entries reset at start-up; written at shutdown
// only when changed.
constexpr int32_t HIGHSCORE_ENTRIES = 10;
void Highscore_Init();
// The name of an empty entry.
extern const char* const g_HighscoreDefaultName;
// An entry's name, null outside 0..HIGHSCORE_ENTRIES - 1.
const char* Highscore_Name(int32_t index);
void Highscore_Save();
