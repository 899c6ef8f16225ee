// Finding and reading the game file, options.ini beside it, the debug-data
// file, and freeing the images at shutdown.
#include "Files/Runner/Runner_FormInternal.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_Link.h"
#include "Files/Extension/Extension_PreGraphics.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_MessageBox.h"
#include "Files/IO/IO_Directory.h"
#include "Files/IO/IO_IniFile.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Option/Option_CommandLine.h"
#include "Files/Option/Option_Header.h"
#include "Files/Particle/Particle_Lifecycle.h"
#include "Files/Path/Path_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Timeline.h"
#include "Files/Shader/Shader_Load.h"
#include "Files/Sprite/Sprite_Load.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/MemoryManager.h"
#include "ui/UILayer_Load.h"
#include "Platform/Platform_RunMode.h"
#include "Platform/Platform_Timing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// Loads the game image and its debug data, and answers lookups in the latter. RunnerLoadGame
// settles the path first, because the bundle folder set from it is where options.ini, the debug
// file and usually the game itself are then looked for; the game bytes end up in g_GameDataImage.
// The debug image is walked once, leaving pointers and counts in s_debug, and the lookup functions
// follow those, checking offsets as they go. Game_FreeData must run while the image still exists,
// since it first drops what points into it.
OptionIniView Runner_OptionIniView(const IniFile& ini)
{
    OptionIniView view;
    view.context = &ini;
    view.sectionCount = ini.SectionCount();
    // Lambdas without captures convert to plain function pointers, so the file has to travel
    // through the context argument.
    view.readInSection = [](const void* context, int32_t section, const char* key) {
        return static_cast<const IniFile*>(context)->ReadInSection(section, key);
    };
    view.readOption = [](const void* context, const char* section, const char* key) {
        return static_cast<const IniFile*>(context)->ReadOption(section, key);
    };
    return view;
}

namespace {

CompiledLinkInit s_linkInit = nullptr;

// The debug-data image and what its chunks give the debugger.
struct DebugData {
    uint8_t* image = nullptr;
    uint32_t size = 0;
    uint32_t codeCount = 0;        // DBGI: code entries with an index
    // Points at raw words inside the image, as the other table pointers here do; they need not be
    // aligned, so they are read with Read32.
    const uint8_t* codeIndices = nullptr;
    uint32_t recordCount = 0;      // DBGI: debug records
    const uint8_t* recordOffsets = nullptr;
    uint32_t sourceCount = 0;              // SCPT: source texts by code index
    const uint8_t* sourceOffsets = nullptr;
    const uint8_t* instances = nullptr;    // INST
    uint32_t instanceLength = 0;
};
DebugData s_debug;

// Copies the bytes instead of dereferencing, because a chunk body may start at an address that is
// not a multiple of 4.
uint32_t Read32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Resetting the whole struct matters as much as the free: with counts at 0 and pointers null,
// every lookup answers "none" instead of reading released memory.
void FreeDebugData()
{
    MemoryManager_Free(s_debug.image);
    s_debug = DebugData{};
}

// A debug file that does not hold together is ignored as a whole, as one
// of the wrong size is.
void ReadDebugChunks()
{
    const uint8_t* image = s_debug.image;
    const uint64_t size = s_debug.size;
    // The first chunk follows the 8-byte container header. Fewer than 8 bytes left at the end
    // cannot hold a chunk header and end the walk.
    for (uint64_t at = 8; at + 8 <= size;) {
        const uint32_t tag = Read32(image + at);
        const uint32_t length = Read32(image + at + 4);
        const uint64_t body = at + 8;
        // The loop condition keeps body at or below size, so the subtraction cannot wrap. With
        // size 100 and a chunk at 80, body is 88: a length of 12 fits, 13 discards the file. The
        // return is needed because image is released by then.
        if (length > size - body) {
            FreeDebugData();
            return;
        }
        char text[5];
        std::memcpy(text, &tag, 4);
        text[4] = 0;
        g_OutputConsole.Output("Process Chunk: %s   %d\n", text, static_cast<int32_t>(length));
        const uint8_t* p = image + body;
        if (tag == CHUNK_DBGI && length >= 4) {
            const uint64_t codes = Read32(p);
            // The layout is a count, that many code words, a second count, then the record words.
            // The first test makes the second count readable, the next one covers the whole: 3
            // codes and 2 records need 8 + 12 + 8 = 28 bytes, with the record words at p + 20. The
            // sums are 64-bit, so huge counts cannot wrap. When a test fails the fields stay as
            // they were and the walk goes on.
            if (4 + 4 * codes + 4 <= length) {
                const uint64_t records = Read32(p + 4 + 4 * codes);
                if (8 + 4 * codes + 4 * records <= length) {
                    s_debug.codeCount = static_cast<uint32_t>(codes);
                    s_debug.codeIndices = p + 4;
                    s_debug.recordCount = static_cast<uint32_t>(records);
                    s_debug.recordOffsets = p + 8 + 4 * codes;
                }
            }
        } else if (tag == CHUNK_SCPT && length >= 4) {
            const uint64_t count = Read32(p);
            if (4 + 4 * count <= length) {
                s_debug.sourceCount = static_cast<uint32_t>(count);
                s_debug.sourceOffsets = p + 4;
            }
        } else if (tag == CHUNK_INST) {
            // Kept without looking at its count; Runner_GetInstanceName checks that against
            // instanceLength on each call.
            s_debug.instances = p;
            s_debug.instanceLength = length;
        }
        at = body + length;
    }
}

// Takes the image (from the memory manager) when its size is its second
// word + 8, else frees it.
void AdoptDebugImage(uint8_t* image, uint32_t size)
{
    // The size test comes first because the second word ends at byte 8. A file of 108 bytes must
    // carry 100 there; the sum is 64-bit so that a word near the 32-bit limit cannot wrap to a
    // small size.
    if (size < 8 || static_cast<uint64_t>(Read32(image + 4)) + 8 != size) {
        MemoryManager_Free(image);
        return;
    }
    // Overwrites the pointer without freeing an earlier image, so callers run FreeDebugData first.
    s_debug.image = image;
    s_debug.size = size;
    ReadDebugChunks();
}

void LoadDebugFile(const std::string& base)
{
    // Done before the early returns, so a game without a debug file does not keep answering from
    // the previous one.
    FreeDebugData();
    const size_t dot = base.rfind('.');
    if (dot == std::string::npos)
        return;
    // Only the last extension is replaced: "a.b.dat" gives "a.b.zrdebug". base carries no folder,
    // so a dot in a folder name cannot be mistaken for the extension.
    const std::string name = base.substr(0, dot) + ".zrdebug";
    if (!LoadSave_BundleFileExists(name.c_str()))
        return;
    uint32_t size = 0;
    auto* image = static_cast<uint8_t*>(LoadSave_ReadBundleFile(name.c_str(), &size));
    if (image)
        AdoptDebugImage(image, size);
}

void ReadOptionsIni(const std::string& path, size_t separator)
{
    // The pre-graphics libraries are loaded by the extension module; a
    // routine a test installed stays.
    if (PreGraphicsInitRoutine routine = Options_SetPreGraphicsInitRoutine(nullptr))
        Options_SetPreGraphicsInitRoutine(routine);
    else
        Options_SetPreGraphicsInitRoutine(Extension_PreGraphicsInit);
    // This path is only for the log. "/games/a/game.dat" with separator 8 gives
    // "/games/a/options.ini".
    const std::string iniPath = path.substr(0, separator) + "/options.ini";
    g_OutputConsole.Output("Checking if INIFile exists at %s\n", iniPath.c_str());
    // The bundle is the game's folder now: the file is found by its name.
    if (!LoadSave_BundleFileExists("options.ini")) {
        Options_ReadIniGameKeys(nullptr);
        return;
    }
    g_OutputConsole.Output("INIFile %s Exists, loading....\n", iniPath.c_str());
    IniFile ini("options.ini", true, true);
    const OptionIniView view = Runner_OptionIniView(ini);
    // A file that exists but did not load is treated like a missing one. The view points at the
    // local ini, so it must not be used after this function returns.
    Options_ReadIniGameKeys(ini.Loaded() ? &view : nullptr);
}

// Takes over data unless fromLink is set; a null data just clears the image. Pointers into the old
// image dangle afterwards, so whatever holds them has to be cleared beforehand, as Game_FreeData
// does.
void ReplaceImage(uint8_t* data, uint64_t size, bool fromLink)
{
    if (g_GameDataImage.data && !g_GameDataImage.fromLink)
        MemoryManager_Free(g_GameDataImage.data);
    g_GameDataImage = {data, size, fromLink};
}

// "-game" as the user typed it, before it was made a full path.
std::string& GameFileAsGiven()
{
    static std::string name;
    return name;
}

// Says on standard error what a user can act on: the runner's own lines
// name only the save-area path it ended on.
void ReportUnopenedGameFile(const std::string& full, const std::string& saveArea)
{
    const std::string& given = GameFileAsGiven().empty() ? full : GameFileAsGiven();
    // This reason stands when the path can be opened but the load still failed, for instance a
    // directory on systems where opening one for reading succeeds.
    std::string reason = "not a readable file";
    if (FILE* probe = std::fopen(full.c_str(), "rb"))
        std::fclose(probe);
    else
        reason = std::strerror(errno);
    std::string tried = full;
    if (!saveArea.empty() && saveArea != full)
        tried += " and " + saveArea;
    std::fprintf(stderr, "quillforge: cannot open game file %s: %s (tried %s)\n", given.c_str(), reason.c_str(),
                 tried.c_str());
}

}  // namespace

void Runner_SetCompiledLinkInit(CompiledLinkInit init) { s_linkInit = init; }

void Runner_LoadDebugData(const uint8_t* bytes, uint32_t size)
{
    FreeDebugData();
    if (!bytes)
        return;
    // An empty input still allocates one byte; AdoptDebugImage then rejects it for being under 8
    // bytes and frees it.
    auto* image = static_cast<uint8_t*>(MemoryManager_Alloc(size ? size : 1, __FILE__, __LINE__, false));
    if (!image)
        return;
    if (size)
        std::memcpy(image, bytes, size);
    AdoptDebugImage(image, size);
}

void Runner_SetGameFileAsGiven(const char* name) { GameFileAsGiven() = name ? name : ""; }

// The pointer belongs to the stored string and may go stale when the name is set again.
const char* Runner_GameFileAsGiven() { return GameFileAsGiven().c_str(); }

bool RunnerLoadGame(const char* gameFileName)
{
    g_OutputConsole.Output("RunnerLoadGame: %s\n", gameFileName ? gameFileName : "");
    CompiledLinkRecord* link = nullptr;
    if (s_linkInit) {
        link = CompiledLink_Create();
        if (link)
            s_linkInit(link);
    }

    std::string path;
    std::string given;  // the full path asked for, before the bundle or save area is tried
    bool inBundle = false;
    // With embedded data the name may be empty: it then serves for the log, the folders and the
    // debug file's name, and no game file is opened.
    if (link && link->embeddedData) {
        path = gameFileName ? gameFileName : "";
    } else if (gameFileName && *gameFileName) {
        path = gameFileName;
    } else {
        // Without a game file there is nothing to run; the open-file dialog
        // of a windowed run is not offered on this platform.
        std::fprintf(stderr, "quillforge: no game file given (use -game FILE)\n");
        Form_Exit(1);
        return false;
    }
    // path is overwritten below by the place where the file is looked for; the failure report
    // still needs the one asked for.
    given = path;
    IO_InitWorkingDirectory(path.c_str());
    const size_t separator = path.find_last_of("/\\");
    // "/games/demo/game.dat" splits into the bundle folder "/games/demo/" and the base "game.dat".
    // A bare name leaves the bundle folder as it was.
    const std::string base = separator == std::string::npos ? path : path.substr(separator + 1);
    if (separator != std::string::npos)
        LoadSave_SetBundleDirectory(path.substr(0, separator + 1).c_str());
    if (!(link && link->embeddedData)) {
        // The bundle is tried before the save area. inBundle also picks the read function further
        // down, so it is reset when the full name cannot be built, keeping the logged path and the
        // actual read in step.
        inBundle = LoadSave_BundleFileExists(base.c_str());
        char full[LOADSAVE_MAX_NAME + 1];
        if (inBundle && LoadSave_BundleFileName(full, sizeof full, base.c_str()) == 0) {
            path = full;
        } else {
            inBundle = false;
            g_OutputConsole.Output("not in bundle\n");
            if (LoadSave_SaveFileName(full, sizeof full, base.c_str()) == 0)
                path = full;
        }
        g_OutputConsole.Output("RunnerLoadGame() - %s\n", path.c_str());
    }
    // Only the first call of the run acts: the path as found wins.
    IO_InitWorkingDirectory(path.c_str());
    g_OutputConsole.Output("ZRG Game launching. Game file: %s\n", path.c_str());

    // A bare name gives no folder to look in, so options.ini is not read for it.
    if (separator != std::string::npos) {
        // options.ini replaces the text from the last "/", else the last "\".
        const size_t slash = path.rfind('/');
        ReadOptionsIni(path, slash != std::string::npos ? slash : path.rfind('\\'));
    }
    LoadDebugFile(base);

    const int64_t start = Timing_GetMicroseconds();
    if (link && link->embeddedData) {
        // The const is cast away because the image type is writable and the loader's fix-ups patch
        // words in place. The true marks it as the link record's, which keeps ReplaceImage from
        // freeing it.
        ReplaceImage(static_cast<uint8_t*>(const_cast<void*>(link->embeddedData)), link->embeddedSize, true);
    } else {
        uint32_t size = 0;
        void* data = inBundle ? LoadSave_ReadBundleFile(base.c_str(), &size) : LoadSave_ReadSaveFile(base.c_str(), &size);
        if (data) {
            g_OutputConsole.Output("Loaded File %s(%d)\n", path.c_str(), static_cast<int32_t>(size));
            ReplaceImage(static_cast<uint8_t*>(data), size, false);
        } else {
            g_OutputConsole.Output("FAILED to load File %s\n", path.c_str());
            ReportUnopenedGameFile(given, path);
            // Drops an image left by an earlier load, so the null check below sees this failure
            // and not old data.
            ReplaceImage(nullptr, 0, false);
        }
    }
    g_OutputConsole.Output("Reading File %s took %d ms\n", path.c_str(),
                           static_cast<int32_t>((Timing_GetMicroseconds() - start) / 1000));
    if (!g_GameDataImage.data) {
        char text[1200];
        std::snprintf(text, sizeof text, "Unable to find game!!: %s", path.c_str());
        if (g_Headless)
            g_OutputConsole.Output("%s\n", text);
        else
            GR_MessageBoxUTF8(text);
        // Returns only when an exit hook is installed; the false then tells the caller that no
        // image is loaded.
        Form_Exit(1);
        return false;
    }
    return true;
}

// Goes through two tables: the code index gives a record number, and that gives an offset. If code
// 2 holds 5 and record 5 holds 640, the result is image + 640. Only the start of the record is
// known to lie inside the image, so a caller must check its length, as Runner_GetLineTable does.
const uint8_t* Code_GetDebugInfo(int32_t codeIndex)
{
    // The negative test comes first, since the cast would turn -1 into a huge unsigned number.
    if (codeIndex < 0 || static_cast<uint32_t>(codeIndex) >= s_debug.codeCount)
        return nullptr;
    const uint32_t record = Read32(s_debug.codeIndices + 4 * static_cast<size_t>(codeIndex));
    if (record >= s_debug.recordCount)
        return nullptr;
    const uint32_t offset = Read32(s_debug.recordOffsets + 4 * static_cast<size_t>(record));
    if (offset == 0 || offset >= s_debug.size)
        return nullptr;
    return s_debug.image + offset;
}

const char* Runner_GetInstanceName(int32_t number)
{
    if (!s_debug.instances || s_debug.instanceLength < 4 || number < 0)
        return nullptr;
    const uint32_t count = Read32(s_debug.instances);
    // Both the table's own count and the chunk length must cover the entry: number 2 needs 4 + 4 *
    // 3 = 16 bytes.
    if (static_cast<uint32_t>(number) >= count || 4 + 4ull * (uint64_t(number) + 1) > s_debug.instanceLength)
        return nullptr;
    const uint32_t offset = Read32(s_debug.instances + 4 + 4 * static_cast<size_t>(number));
    if (offset == 0 || offset >= s_debug.size)
        return nullptr;
    const auto* name = reinterpret_cast<const char*>(s_debug.image + offset);
    // The search is bounded by the image's end, so a name without a terminator is refused instead
    // of being read past it.
    if (!std::memchr(name, 0, s_debug.size - offset))
        return nullptr;
    return name;
}

// Hands out the live image, not a copy; it is valid until the debug data is replaced or freed.
const uint8_t* Runner_GetDebugFile(int32_t* length)
{
    // A reply length is 32-bit signed: a larger file is not sent.
    const bool sendable = s_debug.image && s_debug.size <= uint32_t(INT32_MAX);
    if (length)
        *length = sendable ? int32_t(s_debug.size) : 0;
    return sendable ? s_debug.image : nullptr;
}

bool Runner_GetLineTable(int32_t codeIndex, const uint32_t** words, int32_t* bytes)
{
    const uint8_t* record = Code_GetDebugInfo(codeIndex);
    if (!record)
        return false;
    const uint64_t offset = static_cast<uint64_t>(record - s_debug.image);
    // The words are handed out as a uint32_t pointer, hence the alignment test. Requiring 4 bytes
    // for the count also keeps the subtraction below from wrapping.
    if (offset % 4 != 0 || offset + 4 > s_debug.size)
        return false;
    const uint64_t count = Read32(record);
    // With size 100 and the record at 40, (100 - 40 - 4) / 4 allows 14 words. The second limit
    // keeps count * 4 at or below 0x7FFFFFFC, which fits the signed byte count.
    if (count > (s_debug.size - offset - 4) / 4 || count > 0x1FFFFFFFu)
        return false;
    *words = reinterpret_cast<const uint32_t*>(record + 4);
    *bytes = static_cast<int32_t>(count * 4);
    return true;
}

const char* Runner_GetSourceText(int32_t codeIndex)
{
    if (codeIndex < 0 || static_cast<uint32_t>(codeIndex) >= s_debug.sourceCount)
        return nullptr;
    const uint32_t offset = Read32(s_debug.sourceOffsets + 4 * static_cast<size_t>(codeIndex));
    if (offset == 0 || offset >= s_debug.size)
        return nullptr;
    const auto* text = reinterpret_cast<const char*>(s_debug.image + offset);
    return std::memchr(text, 0, s_debug.size - offset) ? text : nullptr;
}

void Game_FreeData()
{
    Path_Free();
    Particle_FreeLoaded();
    UILayer_DeleteLoaded();
    // The definitions point into the image: they go before it does.
    Room_ClearNames();
    Timeline_Shutdown();
    // Textures free the source bytes they own, never those in the image:
    // the image's range stays known until they are gone.
    Texture_FreeAll();
    GR_Surface_ClearTable();
    Shader_FreeAll();
    WAD_SetImage(nullptr, 0);
    Form_ClearTables();
    // The table pointer leads into the image, so it is cleared with its count before the image is
    // released.
    g_FormState.stringCount = 0;
    g_FormState.stringTable = nullptr;
    Option_SetGameHeader(GameHeader{});
    IO_SetProjectName(nullptr);
    // Empties the checked view first: with size 0 it holds no bytes, so no offset passes its
    // checks once the image is gone.
    g_FormView = {};
    ReplaceImage(nullptr, 0, false);
    FreeDebugData();
}
