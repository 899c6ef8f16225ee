/*
 * Turns the names a game gives into real paths and reads, writes or deletes the files there.
 * BundlePath serves reads of game files and SavePath serves the save area; each makes the name a
 * full path, then accepts it by the directory it lies in, by an allow entry, or because the
 * sandbox is off. Save paths are also resolved through links while the sandbox is on. Writes go to
 * a temporary file that replaces the target on Commit. The directory strings are shared without a
 * lock, whereas allow entries can be added and searched from several threads.
 */
#include "Files/IO/IO_LoadSave.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_Value.h"
#include "Files/IO/IO_Directory.h"
#include "Files/IO/IO_Path.h"
#include "Platform/JobManager.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_RunMode.h"
#include "Shim/Process/Process.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string s_bundleDir;
std::string s_saveDir;
// Tells a directory that was chosen, even an empty one, from the fallback that is worked out again
// on each call.
bool s_saveDirSet = false;
std::string s_workingDir;

// One list head for each FileAllowListId. Entries are pushed at the front and leave only when
// FileAllowList_Clear frees them all.
std::atomic<FileAllowListEntry*> s_allowLists[2];

std::string Join(const std::string& dir, const std::string& name) { return IO_PathJoin(dir, name); }

// Walks the name part by part, taking the entry whose name matches without
// regard to case where the exact one is missing.
bool MatchNoCase(const std::string& dir, const std::string& name, std::string* out)
{
    std::string path = dir;
    size_t start = 0;
    while (start < name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        start = end + 1;
        // A doubled slash or a "." part adds nothing, so "a//./b" is walked as "a", then "b".
        if (part.empty() || part == ".")
            continue;
        std::error_code ec;
        const std::string exact = Join(path, part);
        // The exact spelling wins when entries differing only in case exist side by side, and it
        // saves scanning the directory.
        if (fs::exists(exact, ec)) {
            path = exact;
            continue;
        }
        bool found = false;
        // The error_code forms make an unreadable directory end the scan as not found instead of
        // throwing. Among several matches the first one listed is taken, in no defined order.
        for (fs::directory_iterator it(path.empty() ? "." : path, ec), last; !ec && it != last; it.increment(ec)) {
            const std::string entry = it->path().filename().string();
            if (LoadSave_SameNameNoCase(entry.c_str(), part.c_str())) {
                path = Join(path, entry);
                found = true;
                break;
            }
        }
        // One unmatched part fails the whole name and leaves the output untouched.
        if (!found)
            return false;
    }
    *out = path;
    return true;
}

bool IsRegularFile(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

int32_t CopyOut(char* out, int32_t size, const std::string& path)
{
    if (!out || size <= 0)
        return -1;
    // The terminator needs room as well: a size of 8 holds at most 7 characters. A longer path
    // gives an empty text and -1, never a shortened path that would name another file.
    if (path.size() + 1 > static_cast<size_t>(size)) {
        out[0] = 0;
        return -1;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 0;
}

// The current directory, normalised, without a trailing separator.
std::string CurrentDirectory()
{
    char* current = Directory_GetCurrent();
    // The text is copied into dir before the block it came from is freed.
    std::string dir = current ? IO_PathNormalise(current) : std::string("/");
    MemoryManager_Free(current);
    return dir;
}

std::string Absolute(const std::string& path)
{
    // Relative paths count from the current directory; a path that cannot be made full comes back
    // empty.
    std::string full;
    if (!IO_PathFull(path.c_str(), CurrentDirectory(), &full))
        return std::string();
    return full;
}

std::string GameDirectory()
{
    // Without a bundle directory the game is taken to live in the current directory.
    return s_bundleDir.empty() ? CurrentDirectory() : Absolute(s_bundleDir);
}

// Worked out on every use, because the save directory can move from the shared fallback to the
// game's own folder.
std::string SavePrefix() { return Absolute(LoadSave_GetSaveDirectory()); }

std::string WorkingDirectory()
{
    return s_workingDir.empty() ? std::string() : Absolute(s_workingDir);
}

bool TooLong(const std::string& path) { return path.size() > PATH_MAX_COMBINED; }

// The bundle map: a path inside the current or working directory moves to
// the game directory; any other needs the sandbox off or an allow entry.
bool BundlePath(const char* name, std::string* path)
{
    // Cleared first, so a refused name leaves an empty path; the asynchronous read relies on that.
    path->clear();
    const std::string current = CurrentDirectory();
    std::string full;
    if (!name || !*name || std::strlen(name) > static_cast<size_t>(LOADSAVE_MAX_NAME) ||
        !IO_PathFull(name, current, &full))
        return false;
    const std::string game = GameDirectory();
    const std::string working = WorkingDirectory();
    std::string mapped;
    // The game directory is tested first because it may lie inside the current one. With current
    // /home and game /home/g, testing current first would turn /home/g/a.txt into /home/g/g/a.txt.
    if (IO_PathIsInside(full, game)) {
        mapped = full;
    } else if (IO_PathIsInside(full, current)) {
        // With current /work and game /game, the name data/a.txt becomes /work/data/a.txt and then
        // /game/data/a.txt.
        mapped = Join(game, IO_PathAfter(full, current));
    } else if (!working.empty() && IO_PathIsInside(full, working)) {
        mapped = Join(game, IO_PathAfter(full, working));
    } else if (!LoadSave_SandboxOn() || FileAllowList_Match(FILE_ALLOW_BUNDLE, full.c_str())) {
        mapped = full;
    } else {
        return false;
    }
    if (TooLong(mapped))
        return false;
    // A missing name inside the game directory may differ only in case.
    std::error_code ec;
    if (!fs::exists(mapped, ec) && IO_PathIsInside(mapped, game)) {
        std::string matched;
        // Only the part below the game directory is matched. When nothing fits, the path stays as
        // given and the call still succeeds, so the caller finds the file missing when it looks
        // for it.
        if (MatchNoCase(game, IO_PathAfter(mapped, game), &matched) && !TooLong(matched))
            mapped = matched;
    }
    *path = mapped;
    return true;
}

// Declared ahead because StaysInArea needs it before the allow-list code below.
bool ReachesAllowed(const std::string& resolved);

// A link planted in the save area (or in an allowed folder) must not carry
// writes, deletions or listings out of it: where the system would reach
// through the path has to lie in the resolved save area or in a resolved
// allow entry. A link swapped in after this check is not caught.
bool Refuse(const std::string& combined)
{
    // Always returns false, so callers can report and refuse in one statement.
    g_OutputConsole.Output("Error! not allowing file operation with filename '%s'.\n", combined.c_str());
    return false;
}

bool StaysInArea(const std::string& path, const std::string& prefix)
{
    std::string resolved, area;
    // A path that cannot be resolved is refused, since where it leads is unknown.
    if (!IO_PathResolve(path, &resolved))
        return false;
    // Both sides are resolved because the save directory may itself be reached through a link. If
    // /home/u/save links to /data/save, a file in it resolves to /data/save/a.ini, which is inside
    // only the resolved area.
    if (IO_PathResolve(prefix, &area) && IO_PathIsInside(resolved, area))
        return true;
    return ReachesAllowed(resolved);
}

// The save map: the save area, a redirected copy of a game-folder path, or
// an allowed path; anything else is refused with a console line.
bool SavePath(const char* name, std::string* path)
{
    path->clear();
    // Empty, overlong or unusable names fail without a console line; the message is kept for names
    // refused because of where they lead.
    if (!name || !*name || std::strlen(name) > static_cast<size_t>(LOADSAVE_MAX_NAME))
        return false;
    const std::string prefix = SavePrefix();
    std::string combined;
    // Relative names count from the save directory here, not from the current directory as in
    // BundlePath.
    if (!IO_PathFull(name, prefix, &combined) || TooLong(combined))
        return false;
    // With the sandbox off the full path is used as it stands: no allow list, no redirection and
    // no link check.
    if (!LoadSave_SandboxOn()) {
        *path = combined;
        return true;
    }
    const bool allowed = FileAllowList_Match(FILE_ALLOW_SAVE, combined.c_str());
    const std::string current = CurrentDirectory();
    const std::string working = WorkingDirectory();
    // Inside the save area first: it may itself lie in the current directory.
    if (IO_PathIsInside(combined, prefix) || allowed) {
        if (!StaysInArea(combined, prefix))
            return Refuse(combined);
        *path = combined;
        return true;
    }
    // With current /work and save directory /save, /work/cfg/a.ini is redirected to
    // /save/cfg/a.ini. It stays empty when neither directory contains the path, which leads to the
    // refusal at the end.
    std::string redirected;
    if (IO_PathIsInside(combined, current))
        redirected = Join(prefix, IO_PathAfter(combined, current));
    else if (!working.empty() && IO_PathIsInside(combined, working))
        redirected = Join(prefix, IO_PathAfter(combined, working));
    if (!redirected.empty() && !TooLong(redirected)) {
        // The redirected path can also pass through a link, so it gets the same check; the message
        // names the path as it was asked for.
        if (!StaysInArea(redirected, prefix))
            return Refuse(combined);
        g_OutputConsole.Output("Warning! Save location - redirected to: '%s'\n", redirected.c_str());
        *path = redirected;
        return true;
    }
    return Refuse(combined);
}

}  // namespace

void LoadSave_SetBundleDirectory(const char* path) { s_bundleDir = path ? path : ""; }
const char* LoadSave_GetBundleDirectory() { return s_bundleDir.c_str(); }

void LoadSave_SetSaveDirectory(const char* path)
{
    // A null path goes back to the automatic choice, while an empty text counts as a directory
    // that was set.
    s_saveDir = path ? path : "";
    s_saveDirSet = path != nullptr;
}

const char* LoadSave_GetSaveDirectory()
{
    // The result points into s_saveDir, so it holds only until the directory changes; while none
    // is fixed, every call may assign it again.
    if (s_saveDirSet)
        return s_saveDir.c_str();
    // The game's own folder once the header names the project; until then
    // (and for a game without a name) a shared folder, not kept.
    if (const char* prefix = IO_GetSavePrePend(); prefix && *prefix) {
        s_saveDir = prefix;
        // Trailing slashes go but a lone "/" stays: "/saves/game//" becomes "/saves/game".
        while (s_saveDir.size() > 1 && s_saveDir.back() == '/')
            s_saveDir.pop_back();
        // From now on the choice is fixed, and a later change of the prefix has no effect unless
        // the directory is set to null.
        s_saveDirSet = true;
        return s_saveDir.c_str();
    }
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_DATA_HOME is passed over, as the XDG base directory rules require; HOME is
    // tried next, then a relative folder.
    if (data && data[0] == '/')
        s_saveDir = Join(data, "quillforge");
    else if (home && *home)
        s_saveDir = Join(home, ".local/share/quillforge");
    else
        s_saveDir = "save";
    return s_saveDir.c_str();
}

void LoadSave_SetWorkingDirectory(const char* path) { s_workingDir = path ? path : ""; }
const char* LoadSave_GetWorkingDirectory() { return s_workingDir.c_str(); }

// A wallpaper is sandboxed whatever the option says; otherwise the flag being set turns the
// sandbox off.
bool LoadSave_SandboxOn() { return g_Wallpaper || (g_GameOptionFlags & GAME_OPTION_SAVE_AREA_MAPPING) == 0; }

bool File_Exists(const char* path) { return path && IsRegularFile(path); }

bool LoadSave_BundleFileExists(const char* name)
{
    std::string path;
    return BundlePath(name, &path) && IsRegularFile(path);
}

bool LoadSave_SaveFileExists(const char* name)
{
    std::string path;
    return SavePath(name, &path) && IsRegularFile(path);
}

int32_t LoadSave_BundleFileName(char* out, int32_t size, const char* name)
{
    std::string path;
    if (!BundlePath(name, &path)) {
        // Empties the output for a refused name. CopyOut may report 0 for the empty text, so the
        // -1 is returned separately.
        CopyOut(out, size, std::string());
        return -1;
    }
    return CopyOut(out, size, path);
}

int32_t LoadSave_SaveFileName(char* out, int32_t size, const char* name)
{
    std::string path;
    if (!SavePath(name, &path)) {
        CopyOut(out, size, std::string());
        return -1;
    }
    return CopyOut(out, size, path);
}

std::FILE* File_OpenUTF8(const char* path, const char* mode)
{
    if (!path || !*path || !mode)
        return nullptr;
    return std::fopen(path, mode);
}

// The block is one byte longer than the file and ends in a zero that size does not count, so text
// can be parsed in place. An empty file gives a block with size 0; null means failure. The caller
// frees the block.
void* LoadSave_ReadWholeFile(const char* path, uint32_t* size)
{
    if (size)
        *size = 0;
    if (!path || !IsRegularFile(path))
        return nullptr;
    std::FILE* f = File_OpenUTF8(path, "rb");
    if (!f)
        return nullptr;
    // Has to come before any other operation on the stream.
    std::setvbuf(f, nullptr, _IOFBF, 32 * 1024);
    void* block = nullptr;
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        length = std::ftell(f);
    // Keeps the length, and the length plus one, within 32 bits; the largest accepted file is
    // 0xFFFFFFFE bytes. A failed ftell leaves -1 and is caught here too.
    if (length >= 0 && static_cast<uint64_t>(length) < 0xFFFFFFFFull && std::fseek(f, 0, SEEK_SET) == 0) {
        block = MEM_ALLOC_NOZERO(static_cast<uint64_t>(length) + 1);
        if (block) {
            // A short read counts as failure, so a caller never receives part of a file.
            if (std::fread(block, 1, static_cast<size_t>(length), f) == static_cast<size_t>(length)) {
                static_cast<char*>(block)[length] = '\0';
                if (size)
                    *size = static_cast<uint32_t>(length);
            } else {
                MEM_FREE(block);
                block = nullptr;
            }
        }
    }
    std::fclose(f);
    return block;
}

void* LoadSave_ReadBundleFile(const char* name, uint32_t* size)
{
    std::string path;
    if (!BundlePath(name, &path)) {
        if (size)
            *size = 0;
        return nullptr;
    }
    return LoadSave_ReadWholeFile(path.c_str(), size);
}

namespace {

// Made by LoadSave_ReadBundleFileAsync and deleted by RunAsyncRead once the routine has returned.
struct AsyncRead {
    std::string path;  // empty when the name was refused
    LoadSaveReadRoutine routine;
    int64_t user;
};

void RunAsyncRead(void* data)
{
    auto* read = static_cast<AsyncRead*>(data);
    uint32_t size = 0;
    void* block = read->path.empty() ? nullptr : LoadSave_ReadWholeFile(read->path.c_str(), &size);
    // The block is not freed here: it passes to the routine, which gets null and size 0 when the
    // name was refused or the read failed.
    read->routine(block, block ? size : 0, read->user);
    delete read;
}

}  // namespace

bool LoadSave_ReadBundleFileAsync(const char* name, LoadSaveReadRoutine routine, int64_t user)
{
    // False means that the routine will not be called. After true it is called once the job runs,
    // even if the file is missing.
    if (!name || !routine || !g_pJobManager)
        return false;
    auto* read = new AsyncRead{std::string(), routine, user};
    // The name is mapped before the job is queued, so the job does not touch the shared directory
    // strings. A refused name is still queued and reported through the routine.
    if (!BundlePath(name, &read->path))
        read->path.clear();
    // A job that was not accepted never runs, so the request must be deleted here.
    if (g_pJobManager->AddJob(RunAsyncRead, 0, read, -1, nullptr, 0, false) < 0) {
        delete read;
        return false;
    }
    return true;
}

void* LoadSave_ReadSaveFile(const char* name, uint32_t* size)
{
    std::string path;
    if (!SavePath(name, &path)) {
        if (size)
            *size = 0;
        return nullptr;
    }
    return LoadSave_ReadWholeFile(path.c_str(), size);
}

bool LoadSave_WriteSaveFile(const char* name, const void* bytes, uint32_t length)
{
    std::string path;
    if (!SavePath(name, &path))
        return false;
    // The temporary file is made beside the target, so the folder has to exist before the
    // replacement is constructed.
    LoadSave_CreateDirectoriesForFile(path.c_str());
    LoadSaveReplacement file(path.c_str());
    // The result need not be checked: a failed write is remembered and makes Commit fail. A length
    // of 0 commits an empty file.
    if (length && bytes)
        file.Write(bytes, length);
    return file.Commit();
}

// ---- Whole-or-nothing writes ----

LoadSaveReplacement::LoadSaveReplacement(const char* path)
{
    if (!path || !*path) {
        m_error = ENOENT;
        return;
    }
    m_path = String_Duplicate(path);
    // A new name each try, made exclusively: a name planted beside the file
    // (a link) is never written through.
    static std::atomic<uint32_t> s_serial{0};
    const uint32_t salt = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this) >> 4);
    for (int attempt = 0; attempt < 8 && !m_file; ++attempt) {
        char temp[LOADSAVE_MAX_NAME + 1200];
        // The name joins the target path, the object's address and a running number. Address
        // 0x1000 and number 5 give "a.ini.~qf000001000005" for a.ini.
        std::snprintf(temp, sizeof temp, "%s.~qf%08x%04x", path, salt, s_serial.fetch_add(1) & 0xFFFF);
        MEM_FREE(m_temp);
        m_temp = String_Duplicate(temp);
        errno = 0;
        // The "x" makes the open fail when the name exists, even as a link, instead of writing
        // into it.
        m_file = File_OpenUTF8(m_temp, "wbx");
        // Only a name already taken is worth another try; errors such as a missing folder would
        // just repeat.
        if (!m_file && errno != EEXIST)
            break;
    }
    // Remembers that this object created the temporary file, so clean-up never removes a file that
    // belongs to someone else.
    m_made = m_file != nullptr;
    if (!m_file)
        m_error = errno ? errno : EIO;
}

LoadSaveReplacement::~LoadSaveReplacement()
{
    // Destroying the object without Commit abandons the write: the temporary file goes and the
    // target keeps its old content.
    if (m_file)
        std::fclose(m_file);
    if (!m_done && m_made)
        std::remove(m_temp);
    MEM_FREE(m_path);
    MEM_FREE(m_temp);
}

bool LoadSaveReplacement::Write(const void* bytes, size_t length)
{
    // The first error sticks: later writes are refused and Commit reports the original cause.
    if (!m_file || m_error)
        return false;
    errno = 0;
    if (length && std::fwrite(bytes, 1, length, m_file) != length) {
        m_error = errno ? errno : EIO;
        return false;
    }
    return true;
}

bool LoadSaveReplacement::Fail(int error)
{
    g_OutputConsole.Output("Error! unable to write file '%s' (%s).\n", m_path ? m_path : "",
                           std::strerror(error ? error : EIO));
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (m_made)
        std::remove(m_temp);
    // Marks the object finished, so the destructor does not remove the file again and a second
    // Commit returns false without another message.
    m_done = true;
    return false;
}

bool LoadSaveReplacement::Commit()
{
    if (m_done)
        return false;
    if (!m_file || m_error)
        return Fail(m_error);
    // Done while the stream is still open, and before the rename, so the target name is not moved
    // to content that failed to commit.
    if (!Shim_CommitFile(m_file))
        return Fail(errno);
    std::FILE* file = m_file;
    // Cleared before closing, because the stream is gone even when fclose fails and Fail would
    // otherwise close it twice.
    m_file = nullptr;
    if (std::fclose(file) != 0)
        return Fail(errno);
    // The temporary file lies in the target's folder, so the rename replaces the target in one
    // step: a reader opens the old file or the complete new one.
    if (std::rename(m_temp, m_path) != 0)
        return Fail(errno);
    m_done = true;
    return true;
}

bool LoadSave_DeleteSaveFile(const char* name)
{
    std::string path;
    return SavePath(name, &path) && std::remove(path.c_str()) == 0;
}

void LoadSave_ReadOptions(const char*) {}

void LoadSave_CreateDirectoriesForFile(const char* path)
{
    if (!path)
        return;
    char copy[2048];
    std::snprintf(copy, sizeof copy, "%s", path);
    char* cut = nullptr;
    for (char* c = copy; *c; ++c)
        if (*c == '\\' || *c == '/')
            cut = c;
    // For "a/b/c.txt" the folder "a/b" is created. A bare name, or a file directly under the root,
    // has no folder to create.
    if (!cut || cut == copy)
        return;
    *cut = 0;
    Directory_Create(copy);
}

// ---- Allow lists ----

const FileAllowListEntry* FileAllowList_Add(FileAllowListId list, const char* path, bool prefix)
{
    // The list value is checked because it indexes s_allowLists.
    if (!path || (list != FILE_ALLOW_BUNDLE && list != FILE_ALLOW_SAVE))
        return nullptr;
    std::string full;
    // Stored as a full path, so a later change of the current directory does not move the entry.
    if (!IO_PathFull(path, CurrentDirectory(), &full))
        return nullptr;
    auto* entry = static_cast<FileAllowListEntry*>(MEM_ALLOC(sizeof(FileAllowListEntry)));
    if (!entry)
        return nullptr;
    entry->path = String_Duplicate(full.c_str());
    entry->prefix = prefix ? 1 : 0;
    // Published whole: a reader sees the entry with its fields or not at all.
    FileAllowListEntry* head = s_allowLists[list].load(std::memory_order_acquire);
    do {
        // Set again on every round: a failed exchange loads the new head, and linking to the old
        // one would drop entries added meanwhile.
        entry->next = head;
    } while (!s_allowLists[list].compare_exchange_weak(head, entry, std::memory_order_release,
                                                      std::memory_order_acquire));
    return entry;
}

namespace {

bool MatchList(FileAllowListId list, const char* path, bool wholeToo)
{
    if (!path || (list != FILE_ALLOW_BUNDLE && list != FILE_ALLOW_SAVE))
        return false;
    std::string full;
    if (!IO_PathFull(path, CurrentDirectory(), &full))
        return false;
    for (const FileAllowListEntry* e = s_allowLists[list].load(std::memory_order_acquire); e; e = e->next) {
        // A prefix entry covers what lies inside its folder. An entry for a whole path matches
        // only that path, and only when wholeToo is set.
        if (e->prefix ? IO_PathIsInside(full, e->path) : (wholeToo && full == e->path))
            return true;
    }
    return false;
}

// The save-area allow entries resolved as the path is: a prefix entry that
// contains it or a whole entry equal to it.
bool ReachesAllowed(const std::string& resolved)
{
    for (const FileAllowListEntry* e = s_allowLists[FILE_ALLOW_SAVE].load(std::memory_order_acquire); e; e = e->next) {
        std::string entry;
        // Entries are resolved at each check, so links in them count as they stand now; one that
        // cannot be resolved is skipped.
        if (IO_PathResolve(e->path, &entry) && (e->prefix ? IO_PathIsInside(resolved, entry) : resolved == entry))
            return true;
    }
    return false;
}

}  // namespace

bool FileAllowList_MatchPrefix(FileAllowListId list, const char* path) { return MatchList(list, path, false); }
bool FileAllowList_Match(FileAllowListId list, const char* path) { return MatchList(list, path, true); }

void FileAllowList_Clear()
{
    for (auto& head : s_allowLists) {
        // Detaches the list before freeing, so new searches find it empty. A search already under
        // way may still hold an entry, so call this only when none is running.
        FileAllowListEntry* e = head.exchange(nullptr);
        while (e) {
            FileAllowListEntry* next = e->next;
            MEM_FREE(e->path);
            MEM_FREE(e);
            e = next;
        }
    }
}

bool LoadSave_SameNameNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        // Folds ASCII letters only; bytes of other characters must be equal. Both texts must be
        // non-null.
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        // Also stops texts of different length: "Ab" and "abc" part at the third byte, 0 against
        // 'c', before either is read past its end.
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
}
