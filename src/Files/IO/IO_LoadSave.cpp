#include "Files/IO/IO_LoadSave.h"

#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string s_bundleDir;
std::string s_saveDir;
bool s_saveDirSet = false;
std::string s_tempDir;
bool s_tempCreated = false;

// The name with "/" separators, or false when it is refused.
bool CleanName(const char* name, std::string* out)
{
    if (!name || !*name)
        return false;
    const size_t length = std::strlen(name);
    if (length > static_cast<size_t>(LOADSAVE_MAX_NAME))
        return false;
    std::string clean(name, length);
    for (char& c : clean)
        if (c == '\\')
            c = '/';
    if (clean[0] == '/' || (clean.size() >= 2 && clean[1] == ':'))
        return false;
    size_t start = 0;
    while (start <= clean.size()) {
        size_t end = clean.find('/', start);
        if (end == std::string::npos)
            end = clean.size();
        if (clean.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    *out = std::move(clean);
    return true;
}

std::string Join(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    if (dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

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
        if (part.empty() || part == ".")
            continue;
        std::error_code ec;
        const std::string exact = Join(path, part);
        if (fs::exists(exact, ec)) {
            path = exact;
            continue;
        }
        bool found = false;
        for (fs::directory_iterator it(path.empty() ? "." : path, ec), last; !ec && it != last; it.increment(ec)) {
            const std::string entry = it->path().filename().string();
            if (LoadSave_SameNameNoCase(entry.c_str(), part.c_str())) {
                path = Join(path, entry);
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    *out = path;
    return true;
}

bool IsRegularFile(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

int32_t CopyOut(char* out, int32_t size, const std::string& path)
{
    if (!out || size <= 0 || path.size() + 1 > static_cast<size_t>(size))
        return -1;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 0;
}

bool BundlePath(const char* name, std::string* path)
{
    std::string clean;
    if (!CleanName(name, &clean))
        return false;
    const std::string exact = Join(s_bundleDir, clean);
    std::error_code ec;
    if (fs::exists(exact, ec)) {
        *path = exact;
        return true;
    }
    if (MatchNoCase(s_bundleDir, clean, path))
        return true;
    *path = exact;  // missing: the path as written
    return true;
}

bool SavePath(const char* name, std::string* path)
{
    std::string clean;
    if (!CleanName(name, &clean))
        return false;
    *path = Join(LoadSave_GetSaveDirectory(), clean);
    return true;
}

struct HighscoreEntry {
    char name[64];
    int32_t value;
};
HighscoreEntry s_highscores[HIGHSCORE_ENTRIES];
bool s_highscoresChanged = false;

}  // namespace

void LoadSave_SetBundleDirectory(const char* path) { s_bundleDir = path ? path : ""; }
const char* LoadSave_GetBundleDirectory() { return s_bundleDir.c_str(); }

void LoadSave_SetSaveDirectory(const char* path)
{
    s_saveDir = path ? path : "";
    s_saveDirSet = true;
}

const char* LoadSave_GetSaveDirectory()
{
    if (!s_saveDirSet) {
        const char* data = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        if (data && *data)
            s_saveDir = Join(data, "quillforge");
        else if (home && *home)
            s_saveDir = Join(home, ".local/share/quillforge");
        else
            s_saveDir = "save";
        s_saveDirSet = true;
    }
    return s_saveDir.c_str();
}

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
    if (!BundlePath(name, &path))
        return -1;
    return CopyOut(out, size, path);
}

int32_t LoadSave_SaveFileName(char* out, int32_t size, const char* name)
{
    std::string path;
    if (!SavePath(name, &path))
        return -1;
    return CopyOut(out, size, path);
}

void* LoadSave_ReadFile(const char* path, uint32_t* size)
{
    if (size)
        *size = 0;
    if (!path || !IsRegularFile(path))
        return nullptr;
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return nullptr;
    void* block = nullptr;
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        length = std::ftell(f);
    if (length >= 0 && static_cast<uint64_t>(length) < 0xFFFFFFFFull && std::fseek(f, 0, SEEK_SET) == 0) {
        block = MEM_ALLOC_NOZERO(static_cast<uint64_t>(length) + 1);
        if (block) {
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

namespace {

// Reads the file a name maps to through `resolve` (BundlePath, SavePath).
void* ReadMapped(bool (*resolve)(const char*, std::string*), const char* name, uint32_t* size)
{
    std::string path;
    if (!resolve(name, &path)) {
        if (size)
            *size = 0;
        return nullptr;
    }
    return LoadSave_ReadFile(path.c_str(), size);
}

}  // namespace

void* LoadSave_ReadBundleFile(const char* name, uint32_t* size) { return ReadMapped(BundlePath, name, size); }

void* LoadSave_ReadSaveFile(const char* name, uint32_t* size) { return ReadMapped(SavePath, name, size); }

bool LoadSave_WriteSaveFile(const char* name, const void* bytes, uint32_t length)
{
    std::string path;
    if (!SavePath(name, &path))
        return false;
    std::error_code ec;
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty())
        fs::create_directories(parent, ec);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    if (length && bytes)
        std::fwrite(bytes, 1, length, f);
    std::fclose(f);
    return true;
}

bool LoadSave_CreateTempDirectory()
{
    if (s_tempCreated)
        return true;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec)
        return false;
    // A name of our own per run: the time and an address differ between runs.
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "quillforge-%llx-%d",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&s_tempDir) ^
                                                      static_cast<uintptr_t>(std::rand())),
                      attempt);
        const fs::path dir = base / name;
        if (fs::create_directory(dir, ec) && !ec) {
            s_tempDir = dir.string();
            s_tempCreated = true;
            return true;
        }
    }
    return false;
}

void LoadSave_DeleteTempDirectory()
{
    if (!s_tempCreated)
        return;
    std::error_code ec;
    fs::remove_all(s_tempDir, ec);
    s_tempDir.clear();
    s_tempCreated = false;
}

const char* LoadSave_GetTempDirectory() { return s_tempCreated ? s_tempDir.c_str() : nullptr; }

const char* const g_HighscoreDefaultName = "<nobody>";

const char* Highscore_Name(int32_t index)
{
    return index >= 0 && index < HIGHSCORE_ENTRIES ? s_highscores[index].name : nullptr;
}

void Highscore_Init()
{
    for (HighscoreEntry& entry : s_highscores) {
        std::snprintf(entry.name, sizeof entry.name, "%s", g_HighscoreDefaultName);
        entry.value = 0;
    }
    s_highscoresChanged = false;
}

void Highscore_Save()
{
    if (!s_highscoresChanged)
        return;
    std::string path;
    if (!SavePath("highscores.ini", &path))
        return;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fprintf(f, "[Highscores]\n");
    for (int32_t i = 0; i < HIGHSCORE_ENTRIES; ++i)
        std::fprintf(f, "Name%d=%s\nValue%d=%d\n", i, s_highscores[i].name, i, s_highscores[i].value);
    std::fclose(f);
    s_highscoresChanged = false;
}

bool LoadSave_SameNameNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
}
