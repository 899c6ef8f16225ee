// Folders and file names: recursive creation and deletion, existence,
// renaming, the parts of a path, the current directory, and the per-run
// temporary and per-game cache folders under the user's temporary root
// (both opened to the file access layer). None of these map names into the
// bundle or the save area: callers pass mapped paths. Main thread.
#pragma once

#include <cstdint>

bool Directory_Create(const char* path);
bool Directory_CreateOne(const char* path);
bool Directory_Exists(const char* path);
// Deletes the folder with everything in it; links are removed, never followed.
void Directory_Destroy(const char* path);
bool Directory_DeleteRecursive(const char* path);
// New memory-manager texts (the caller frees them).
char* Directory_GetCurrent();
int32_t File_Rename(const char* oldPath, const char* newPath);
char* Filename_GetDrive(const char* path);
char* Filename_GetExtension(const char* path);
char* Filename_GetName(const char* path);

// The game's project name (the header's text, kept as a pointer: it lives
// as long as the game data, and the loader sets null when it goes). The
// loader sets it when it reads the header; null reads as "".
void IO_SetProjectName(const char* name);
const char* IO_GetProjectName();
// The header's option flag: the save area lives under the roaming data
// folder rather than the local one. The loader sets it with the name.
void IO_SetSaveAreaRoaming(bool roaming);

// The save-area prefix: "<data folder>/<project name>/", cached once the
// project name is known; "" before.
const char* IO_GetSavePrePend();
// Forgets the cached prefix so the next game's header sets it again.
void IO_ClearSavePrePend();
// The executable's full path, UTF-8, cached.
const char* IO_GetExecutablePath();

// Keeps the game file's folder as the working directory: the path up to and
// including its last "/", else its last "\", else "". Only the first call of
// a run acts; the game loading calls it with the path as found and again
// once resolved.
void IO_InitWorkingDirectory(const char* gameFilePath);
// "" until set.
const char* IO_GetWorkingDirectory();
// Forgets it, so the next call acts again (tests).
void IO_ResetWorkingDirectory();

// The per-run temporary folder "<root><project>.<seconds>/"; deleted with
// its contents at shutdown when it was made.
bool LoadSave_CreateTempDirectory();
void LoadSave_DeleteTempDirectory();
// Null until made.
const char* LoadSave_GetTempDirectory();
// The per-game cache folder "<root><project>/", made on first use; null
// without a project name. Kept between runs.
const char* LoadSave_GetCacheDirectory();
// Tests: forget both folders (nothing is deleted) and set the project name
// ("" restores the game's own); the clock gives the seconds.
void LoadSave_ResetFolders();
void LoadSave_SetProjectNameForTests(const char* name);
void LoadSave_SetClockForTests(int64_t (*seconds)());
