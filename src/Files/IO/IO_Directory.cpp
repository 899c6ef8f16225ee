/*
 * Creates and deletes folders, splits file names, and works out the folders a game runs with:
 * temporary, cache, save prefix, executable path and working directory. Those results are kept in
 * the statics below, so later calls return the first successful answer until a reset, delete or
 * clear function drops it; the executable path stays for the run. The temporary and cache folders
 * both start from TempRoot, take their name from ProjectName and are added to the file allow lists
 * once made. The project name must be set before the cache folder or save prefix is asked for, as
 * neither can be built without it.
 */
#include "Files/IO/IO_Directory.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Value.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Support/Support_Utf.h"
#include "Platform/MemoryManager.h"
#include "Shim/Process/Process.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

std::string s_tempDir;
bool s_tempMade = false;
std::string s_cacheDir;
bool s_cacheMade = false;
// Borrowed, not copied: the caller's string must stay alive while this points to it.
const char* s_projectName = nullptr;
std::string s_projectOverride;
// Kept apart from the string so that an empty name can also be forced.
bool s_projectOverridden = false;
int64_t (*s_clock)() = nullptr;
bool s_saveAreaRoaming = false;
char* s_savePrePend = nullptr;    // memory manager; IO_ClearSavePrePend frees it
char* s_executablePath = nullptr;  // memory manager; kept for the run

constexpr DWORD kModulePathChars = 1024;

struct WorkingDirectoryState {
    std::string path;
    bool set = false;
};

// The state is built on the first call, so it is ready even for a caller that runs during static
// initialisation.
WorkingDirectoryState& WorkingDirectory()
{
    static WorkingDirectoryState state;
    return state;
}

// A failed conversion gives an empty string; the converter's block is freed here, so callers hold
// only the std::string.
std::string Utf8Of(const char16_t* wide)
{
    char* text = Utf16_ToUtf8Alloc(wide);
    std::string out = text ? text : "";
    if (text != nullptr)
        MEM_FREE(text);
    return out;
}

char* Copy(const std::string& text) { return String_Duplicate(text.c_str()); }


// Used for the temporary and cache folder names. The save prefix reads IO_GetProjectName directly,
// so the override does not reach it.
const char* ProjectName()
{
    if (s_projectOverridden)
        return s_projectOverride.c_str();
    return IO_GetProjectName();
}

int64_t Seconds() { return s_clock ? s_clock() : static_cast<int64_t>(std::time(nullptr)); }

// The temporary root into out; false after the console line of `what`.
bool TempRoot(const char* what, std::string* out)
{
    char16_t wide[261];
    const DWORD n = GetTempPathW(261, wide);
    if (n == 0) {
        g_OutputConsole.Output("Unable to create %s - GetTempPath() failed with error %u\n", what, GetLastError());
        return false;
    }
    // With too small a buffer GetTempPathW returns the size it needs and not a length, so a value
    // of 261 or more means the buffer holds no usable path.
    if (n >= 261) {
        g_OutputConsole.Output("Unable to create %s - buffer too short for GetTempPath() path\n", what);
        return false;
    }
    *out = ShimProcess_ToUtf8(wide);
    return true;
}

void OpenToSandbox(const std::string& path)
{
    FileAllowList_Add(FILE_ALLOW_BUNDLE, path.c_str(), true);
    FileAllowList_Add(FILE_ALLOW_SAVE, path.c_str(), true);
}

}  // namespace

// Makes the last folder of the path only; the parent must exist. Directory_Create makes the whole
// chain.
bool Directory_CreateOne(const char* path) { return CreateDirectoryA(path, nullptr) != 0; }

bool Directory_Exists(const char* path)
{
    if (!path || !*path)
        return false;
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Works from the top down by recursion: for "a/b/c/" it trims the last separator, makes sure of
// "a/b", which first makes sure of "a", and then creates "c". An existing folder counts as
// success. Only the level that fails writes the console line; the levels above it just return
// false.
bool Directory_Create(const char* path)
{
    if (!path || !*path)
        return false;
    if (Directory_Exists(path))
        return true;
    std::string text = path;
    // A trailing separator names the same folder.
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    const size_t cut = text.find_last_of("/\\");
    // Empty for a bare name or a folder directly under the root ("/x" cuts at 0), which ends the
    // recursion.
    const std::string parent = cut == std::string::npos ? std::string() : text.substr(0, cut);
    if (!parent.empty() && !Directory_Create(parent.c_str()))
        return false;
    if (Directory_Exists(text.c_str()) || Directory_CreateOne(text.c_str()))
        return true;
    g_OutputConsole.Output("Error creating directory %s (error code %u)\n", text.c_str(), GetLastError());
    return false;
}

// Empties the folder depth first and then removes it, because RemoveDirectoryA takes only an empty
// folder. The first entry that can't be deleted stops the work and gives false; what was deleted
// before it stays deleted.
bool Directory_DeleteRecursive(const char* path)
{
    if (!path)
        return false;
    const std::string folder = path;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "/*").c_str(), &data);
    // Nothing at all matched: the folder may simply be empty, so it is removed. Any other error
    // leaves it alone.
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND && RemoveDirectoryA(path) != 0;
    bool ok = true;
    do {
        // Following these two would recurse into the folder itself or climb to its parent.
        if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0)
            continue;
        const std::string full = folder + "/" + data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ok = Directory_DeleteRecursive(full.c_str());
        } else {
            // A link shows as a file: the link goes, never what it names.
            if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                SetFileAttributesA(full.c_str(), data.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
            ok = DeleteFileA(full.c_str()) != 0;
        }
    } while (ok && FindNextFileA(find, &data));
    // Read before FindClose, which may change the last error. Only a listing that ran to its end
    // allows the folder to be removed.
    const bool ended = ok && GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(find);
    return ended && RemoveDirectoryA(path) != 0;
}

void Directory_Destroy(const char* path)
{
    if (path)
        Directory_DeleteRecursive(path);
}

// Gives "/" when the current folder can't be read.
char* Directory_GetCurrent()
{
    std::error_code ec;
    const std::string current = std::filesystem::current_path(ec).string();
    return Copy(ec ? std::string("/") : current);
}

// Returns 0 on success, as std::rename does, and -1 for a null path.
int32_t File_Rename(const char* oldPath, const char* newPath)
{
    if (!oldPath || !newPath)
        return -1;
    return std::rename(oldPath, newPath);
}

char* Filename_GetDrive(const char* path)
{
    // The path splitter of this platform has no drives.
    (void)path;
    return Copy(std::string());
}

// Includes the dot: "save.tar.gz" gives ".gz", and a name without a dot gives "".
char* Filename_GetExtension(const char* path)
{
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    return Copy(dot ? std::string(dot) : std::string());
}

char* Filename_GetName(const char* path)
{
    if (!path)
        return Copy(std::string());
    const char* cut = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    // Takes the later of the two separators, so "a/b\c.txt" gives "c.txt". A path that ends in a
    // separator gives "".
    if (!cut || (back && back > cut))
        cut = back;
    return Copy(cut ? cut + 1 : path);
}

bool LoadSave_CreateTempDirectory()
{
    if (s_tempMade)
        return true;
    std::string root;
    if (!TempRoot("temporary directory", &root))
        return false;
    const char* project = ProjectName();
    const std::string name = *project ? project : "Quillforge";
    // The time is only a starting number. If "Game.100/" is taken, "Game.101/" is tried next, and
    // so on. CreateDirectoryA itself is the test, so two runners started in the same second can't
    // both get one folder.
    for (int64_t n = Seconds();; ++n) {
        char path[260];
        // Root and name are joined without a separator: GetTempPathW returns a path that already
        // ends in one.
        const int length = std::snprintf(path, sizeof path, "%s%s.%lld/", root.c_str(), name.c_str(),
                                         static_cast<long long>(n));
        if (length <= 0 || length >= static_cast<int>(sizeof path)) {
            g_OutputConsole.Output("Unable to create temporary directory %s (%u)\n", path, ERROR_INSUFFICIENT_BUFFER);
            return false;
        }
        if (CreateDirectoryA(path, nullptr)) {
            s_tempDir = path;
            s_tempMade = true;
            OpenToSandbox(s_tempDir);
            return true;
        }
        // Only a taken name is worth another try; any other error would repeat for every number.
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            g_OutputConsole.Output("Unable to create temporary directory %s (%u)\n", path, GetLastError());
            return false;
        }
    }
}

// Does nothing unless this run made the folder. The record is cleared whatever the deletion
// returns, so the next create call makes a new folder.
void LoadSave_DeleteTempDirectory()
{
    if (!s_tempMade)
        return;
    Directory_Destroy(s_tempDir.c_str());
    s_tempDir.clear();
    s_tempMade = false;
}

const char* LoadSave_GetTempDirectory() { return s_tempMade ? s_tempDir.c_str() : nullptr; }

// Null without a project name or when the folder can't be made; a failure is not remembered, so a
// later call tries again. The pointer lasts until LoadSave_ResetFolders.
const char* LoadSave_GetCacheDirectory()
{
    if (s_cacheMade)
        return s_cacheDir.c_str();
    const char* project = ProjectName();
    if (!*project)
        return nullptr;
    std::string root;
    if (!TempRoot("cache directory", &root))
        return nullptr;
    char path[260];
    const int length = std::snprintf(path, sizeof path, "%s%s/", root.c_str(), project);
    if (length <= 0 || length >= static_cast<int>(sizeof path)) {
        g_OutputConsole.Output("Unable to create cache directory %s (%u)\n", path, ERROR_INSUFFICIENT_BUFFER);
        return nullptr;
    }
    // Unlike the temporary folder, this name has no number, so a folder left by an earlier run is
    // reused.
    if (!CreateDirectoryA(path, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        g_OutputConsole.Output("Unable to create cache directory %s (%u)\n", path, GetLastError());
        return nullptr;
    }
    s_cacheDir = path;
    s_cacheMade = true;
    OpenToSandbox(s_cacheDir);
    return s_cacheDir.c_str();
}

// Forgets both folders but leaves them on disk. LoadSave_DeleteTempDirectory must run first if the
// temporary one is to go, since it needs the path cleared here.
void LoadSave_ResetFolders()
{
    s_tempDir.clear();
    s_tempMade = false;
    s_cacheDir.clear();
    s_cacheMade = false;
}

void IO_SetProjectName(const char* name) { s_projectName = name; }
const char* IO_GetProjectName() { return s_projectName ? s_projectName : ""; }

void IO_SetSaveAreaRoaming(bool roaming) { s_saveAreaRoaming = roaming; }

// Builds folder, project name and closing "/" once: "/data" and "Game" give "/data/Game/". A later
// change of project name or roaming has no effect until IO_ClearSavePrePend. The pointer is valid
// until that call.
const char* IO_GetSavePrePend()
{
    if (s_savePrePend != nullptr && s_savePrePend[0] != 0)
        return s_savePrePend;
    const char* project = IO_GetProjectName();
    if (project[0] == 0)
        return s_savePrePend ? s_savePrePend : "";

    const char16_t* variable = s_saveAreaRoaming ? u"%appdata%" : u"%localappdata%";
    char16_t expanded[MAX_PATH];
    DWORD n = ExpandEnvironmentStringsW(variable, expanded, MAX_PATH);
    std::string folder;
    // An undefined variable is left in the text as it was, so an unchanged result counts as a
    // failure and the shell folder is asked instead. A count above MAX_PATH means the buffer was
    // too small.
    if (n > 0 && n <= MAX_PATH && std::u16string(expanded) != variable) {
        folder = Utf8Of(expanded);
    } else {
        char16_t path[MAX_PATH];
        if (SHGetFolderPathW(nullptr, s_saveAreaRoaming ? CSIDL_APPDATA : CSIDL_LOCAL_APPDATA, nullptr,
                             SHGFP_TYPE_CURRENT, path) < 0)
            return s_savePrePend ? s_savePrePend : "";
        folder = Utf8Of(path);
    }
    // "/" joins the parts: the prefix is a Linux path.
    std::string prefix = folder + "/" + project + "/";
    if (s_savePrePend != nullptr)
        MEM_FREE(s_savePrePend);
    s_savePrePend = static_cast<char*>(MEM_ALLOC_NOZERO(prefix.size() + 1));
    if (s_savePrePend == nullptr)
        return "";
    std::memcpy(s_savePrePend, prefix.c_str(), prefix.size() + 1);
    if (g_pStartupConsole != nullptr)
        g_pStartupConsole->Output("SavePrePend = %s\n", s_savePrePend);
    return s_savePrePend;
}

void IO_ClearSavePrePend()
{
    if (s_savePrePend != nullptr)
        MEM_FREE(s_savePrePend);
    s_savePrePend = nullptr;
}

const char* IO_GetExecutablePath()
{
    if (s_executablePath == nullptr) {
        char16_t wide[kModulePathChars];
        DWORD n = GetModuleFileNameW(nullptr, wide, kModulePathChars);
        // A count equal to the buffer size means the path was cut off; it is dropped, and the
        // empty result is kept like any other.
        if (n == 0 || n >= kModulePathChars)
            wide[0] = 0;
        const std::string path = Utf8Of(wide);
        s_executablePath = static_cast<char*>(MEM_ALLOC_NOZERO(path.size() + 1));
        if (s_executablePath != nullptr)
            std::memcpy(s_executablePath, path.c_str(), path.size() + 1);
    }
    return s_executablePath ? s_executablePath : "";
}

// Only the first call counts until IO_ResetWorkingDirectory, even if it found no folder.
// "games/demo/data.bin" gives "games/demo/", with the separator kept. A backslash is looked for
// only when the path has no "/".
void IO_InitWorkingDirectory(const char* gameFilePath)
{
    if (WorkingDirectory().set)
        return;
    WorkingDirectory().set = true;
    const char* path = gameFilePath ? gameFilePath : "";
    const char* cut = std::strrchr(path, '/');
    if (cut == nullptr)
        cut = std::strrchr(path, '\\');
    // A bare file name leaves the path empty, and LoadSave is not told of a working directory.
    if (cut == nullptr) {
        WorkingDirectory().path.clear();
        return;
    }
    WorkingDirectory().path.assign(path, size_t(cut - path) + 1);
    LoadSave_SetWorkingDirectory(WorkingDirectory().path.c_str());
    tagIConsole* console = g_pStartupConsole ? g_pStartupConsole : &g_DummyConsole;
    const std::string rule(73, '#');
    console->Output("%s\n", rule.c_str());
    console->Output("####!!!!$$$$$$ pwd - %s\n", WorkingDirectory().path.c_str());
    console->Output("%s\n", rule.c_str());
}
const char* IO_GetWorkingDirectory() { return WorkingDirectory().path.c_str(); }
void IO_ResetWorkingDirectory()
{
    WorkingDirectory().path.clear();
    WorkingDirectory().set = false;
}


// Null lifts the override; "" forces an empty name, under which LoadSave_GetCacheDirectory gives
// null unless its folder is already made.
void LoadSave_SetProjectNameForTests(const char* name)
{
    s_projectOverridden = name != nullptr;
    s_projectOverride = name ? name : "";
}

// Sets the first number tried for the temporary folder: a clock returning 100 starts at ".100/".
// Null goes back to the system time.
void LoadSave_SetClockForTests(int64_t (*seconds)()) { s_clock = seconds; }
