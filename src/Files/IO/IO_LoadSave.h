// The file access layer. Reading happens in the read-only bundle (the game
// directory) and the per-user save area; writing only in the save area or
// in allowed paths. Every name from scripts and data is outside input and
// resolves here first: "\" is a separator, "." and ".." are folded, names
// that leave their area are redirected into the save area or refused, and
// containment is decided on whole components, case-sensitively, of the
// lexical full paths. A path longer than the system allows is refused,
// never cut.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int32_t LOADSAVE_MAX_NAME = 1024;

// The game directory ("" or null: the current directory).
void LoadSave_SetBundleDirectory(const char* path);
const char* LoadSave_GetBundleDirectory();
// The save prefix; by default "quillforge" under the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share). Null restores the default.
void LoadSave_SetSaveDirectory(const char* path);
const char* LoadSave_GetSaveDirectory();
// The working directory (working_directory); null or "" when unset.
void LoadSave_SetWorkingDirectory(const char* path);
const char* LoadSave_GetWorkingDirectory();
// Off when the game's option bit 28 asks for it, never in wallpaper mode.
bool LoadSave_SandboxOn();

// Two names equal but for ASCII case.
bool LoadSave_SameNameNoCase(const char* a, const char* b);

// An existing file (not a folder) of that name.
bool LoadSave_BundleFileExists(const char* name);
bool LoadSave_SaveFileExists(const char* name);
bool File_Exists(const char* path);
// The mapped path into out (size bytes): 0, or -1 with out empty when the
// name is refused or the path does not fit. With the sandbox on, a save
// name is refused too when a link on it leads out of the save area (or out
// of the allowed folder that admitted it). A bundle name that does not
// exist as written is matched without regard to case, part by part. A
// refused save name writes "Error! not allowing file operation with
// filename '%s'.\n"; a game-folder name redirected into the save area writes
// "Warning! Save location - redirected to: '%s'\n".
int32_t LoadSave_BundleFileName(char* out, int32_t size, const char* name);
int32_t LoadSave_SaveFileName(char* out, int32_t size, const char* name);

// The whole file in a new memory-manager block (with one terminating zero
// byte past *size, so a text can be read in place); null when missing or
// unreadable, or larger than 4 GB.
void* LoadSave_ReadWholeFile(const char* path, uint32_t* size);
void* LoadSave_ReadBundleFile(const char* name, uint32_t* size);
void* LoadSave_ReadSaveFile(const char* name, uint32_t* size);
// Reads a bundle file whole on a job worker, the name mapped now; the routine
// gets the block (null when missing or unreadable) and its size there, and
// owns the block. False when the name or routine is missing or no job could
// be queued.
using LoadSaveReadRoutine = void (*)(void* block, uint32_t size, int64_t user);
bool LoadSave_ReadBundleFileAsync(const char* name, LoadSaveReadRoutine routine, int64_t user);
// Writes the bytes as the whole save-area file, making missing folders, as a
// LoadSaveReplacement does: false (with its console line) when the file
// cannot be made or not every byte reaches the device, the old file then
// left as it was.
bool LoadSave_WriteSaveFile(const char* name, const void* bytes, uint32_t length);

// A file written whole or not at all: the bytes go to a new file beside the
// mapped path (same folder, so the rename stays on one device), which is
// flushed to the device and renamed over the path by Commit once every
// byte is there. A crash or a full device so never leaves a cut file. A
// failure writes "Error! unable to write file '%s' (%s).\n" with the path
// and the system's reason, removes the new file and keeps the old one.
class LoadSaveReplacement {
public:
    explicit LoadSaveReplacement(const char* path);
    // Without a successful Commit the new file goes.
    ~LoadSaveReplacement();
    LoadSaveReplacement(const LoadSaveReplacement&) = delete;
    LoadSaveReplacement& operator=(const LoadSaveReplacement&) = delete;
    // False once any write failed (the failure is told at Commit).
    bool Write(const void* bytes, size_t length);
    bool Commit();

private:
    bool Fail(int error);
    char* m_path = nullptr;  // memory manager
    char* m_temp = nullptr;
    std::FILE* m_file = nullptr;
    int m_error = 0;      // the first failure's errno
    bool m_made = false;  // m_temp is ours to remove
    bool m_done = false;
};
bool LoadSave_DeleteSaveFile(const char* name);
// Makes the folder part of a mapped path (up to its last "\\" or "/") with
// every missing parent; nothing for a path without a separator.
void LoadSave_CreateDirectoriesForFile(const char* path);
std::FILE* File_OpenUTF8(const char* path, const char* mode);
// Hook of the options file while the game loads: nothing on this platform.
void LoadSave_ReadOptions(const char* optionsFile);

// The allow lists: the bundle list governs reads, the save-area list writes
// and save-area reads. Entries are only added; other threads read the lists
// without a lock through the atomic head.
struct FileAllowListEntry {
    FileAllowListEntry* next;
    char* path;      // normalised absolute path
    int32_t prefix;  // 1: every path inside it
};
enum FileAllowListId : int32_t { FILE_ALLOW_BUNDLE = 0, FILE_ALLOW_SAVE = 1 };
const FileAllowListEntry* FileAllowList_Add(FileAllowListId list, const char* path, bool prefix);
// A prefix entry that contains the path (whole components).
bool FileAllowList_MatchPrefix(FileAllowListId list, const char* path);
// A prefix entry that contains it, or a whole entry equal to it.
bool FileAllowList_Match(FileAllowListId list, const char* path);
// Empties both lists (tests, game change).
void FileAllowList_Clear();

// The highscore table (IO_Highscore.cpp): ten entries, place 1 the best,
// kept in the save area's "hiscore.dat". Start-up resets it; the first
// highscore built-in loads the file over it; shutdown writes it only when an
// addition changed it. Main thread only.
constexpr int32_t HIGHSCORE_ENTRIES = 10;
// Owner IO; written only there.
extern const char* const g_HighscoreDefaultName;  // "<nobody>"
void Highscore_Init();
void Highscore_Clear();
// Inserts below every entry of an equal or greater value; nothing when all
// ten are at least the value.
void Highscore_Add(const char* name, int32_t value);
// Places 1..10; null and 0 outside.
const char* Highscore_GetName(int32_t place);
int32_t Highscore_GetValue(int32_t place);
// A missing, foreign or cut file leaves the table as it was.
void Highscore_Load();
// The same over the bytes of a file.
void Highscore_LoadFromBytes(const uint8_t* data, uint32_t size);
void Highscore_Save();
// The built-ins' first use: loads the file once per run (after a clear,
// the file is no longer read).
void Highscore_EnsureLoaded();
void Highscore_MarkLoaded();
// Forgets that load, as a new run starts: the next built-in reads the file.
void Highscore_ResetLoaded();
