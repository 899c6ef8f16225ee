/*
 * Keeps the indexed table of fonts, those from the game data as well as those built at run time
 * from font files or sprites, along with the FreeType library they share. Font_Load checks all
 * records before it replaces the table, while the add and replace functions build a font first and
 * store it only if it loaded. A game data font stays owned by its own array when its slot is
 * deleted or replaced, which is what lets Font_RestoreFileFont bring it back. Font_Init has to
 * empty the table before it closes the library, because fonts hold faces of it. System fonts are
 * looked up by bare name in a single folder.
 */
#include "Files/Font/Font_Main.h"

#include "Files/Base/Base_ChunkRead.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Internal.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Files/Support/Support_Utf8Text.h"
#include "Platform/MemoryManager.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

// Read when a font is built from a file, so a change leaves existing fonts as they are. The same
// holds for the page size below.
bool g_FontAddEnableAA = true;
int32_t g_FontTexturePageSize = 1024;

namespace {

constexpr const char* kDefaultSystemFontFolder = "/usr/share/fonts/truetype/dejavu/";

// The three parallel arrays; the file-font array covers the first
// fileCount slots and owns those objects.
struct FontTable {
    // An entry may be the same object as the one in file, so it is deleted only after IsFileFont
    // has ruled that out.
    CFontQF** live = nullptr;
    // Own copies, freed with MEM_FREE when a slot is deleted or the table is emptied.
    char** names = nullptr;
    CFontQF** file = nullptr;
    const char** fileNames = nullptr;  // the chunk's asset names, inside the game data
    // Counts slots, including those emptied by Font_Delete.
    int32_t count = 0;
    // Applies to live and names only, as the two file arrays never grow.
    int32_t capacity = 0;
    int32_t fileCount = 0;
};
FontTable s_table;
FT_Library s_freeType = nullptr;
// Used until Font_Init reads FreeType's own value, and kept if that read fails.
int32_t s_defaultSpread = 8;
std::string s_systemFolder = kDefaultSystemFontFolder;

char* CopyText(const char* text)
{
    if (!text)
        return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(MEM_ALLOC_NOZERO(n));
    std::memcpy(copy, text, n);
    return copy;
}

bool IsFileFont(int32_t index, const CFontQF* font)
{
    // The range test comes first because file is shorter than live once fonts have been added.
    return index < s_table.fileCount && font && s_table.file[index] == font;
}

// The live font of a slot goes; a file font stays owned by its array.
void DropLive(int32_t index)
{
    CFontQF* font = s_table.live[index];
    if (font && !IsFileFont(index, font))
        delete font;
    s_table.live[index] = nullptr;
}

void EmptyTable()
{
    // Live fonts go first, while the file array can still tell which of them it owns. Each file
    // font is then deleted once. The reset to zero counts makes a second call harmless.
    for (int32_t i = 0; i < s_table.count; ++i) {
        DropLive(i);
        MEM_FREE(s_table.names[i]);
    }
    for (int32_t i = 0; i < s_table.fileCount; ++i)
        delete s_table.file[i];
    MEM_FREE(s_table.live);
    MEM_FREE(s_table.names);
    MEM_FREE(s_table.file);
    MEM_FREE(s_table.fileNames);
    s_table = FontTable{};
}

bool Grow(int32_t capacity)
{
    auto* live = static_cast<CFontQF**>(MEM_REALLOC(s_table.live, sizeof(CFontQF*) * size_t(capacity)));
    if (!live)
        return false;
    // Stored at once, since the old block may be gone. If the second reallocation fails, capacity
    // still has its old value, which both arrays satisfy.
    s_table.live = live;
    auto* names = static_cast<char**>(MEM_REALLOC(s_table.names, sizeof(char*) * size_t(capacity)));
    if (!names)
        return false;
    s_table.names = names;
    // Reallocated memory is not cleared, and both DropLive and the lookups take null to mean an
    // empty slot.
    for (int32_t i = s_table.capacity; i < capacity; ++i) {
        s_table.live[i] = nullptr;
        s_table.names[i] = nullptr;
    }
    s_table.capacity = capacity;
    return true;
}

// Puts a built font in the next slot, or deletes it and leaves none.
int32_t AddBuilt(CFontQF* font)
{
    // Takes ownership of the font on every path. New fonts always go at the end, so an index freed
    // by Font_Delete is not given out again here.
    if (s_table.count == s_table.capacity && !Grow(s_table.capacity + 5)) {
        delete font;
        return -1;
    }
    const int32_t index = s_table.count++;
    if (!font->IsLoaded()) {
        delete font;
        --s_table.count;
        return -1;
    }
    s_table.live[index] = font;
    char name[32];
    // The name carries the slot number, so the font in slot 7 is "__newfont7".
    std::snprintf(name, sizeof name, "__newfont%d", index);
    s_table.names[index] = CopyText(name);
    return index;
}

bool Replace(int32_t index, CFontQF* font)
{
    // A font that failed to load is discarded and the slot keeps its old one. The slot's name
    // stays the same in either case.
    if (!font->IsLoaded()) {
        delete font;
        return false;
    }
    DropLive(index);
    s_table.live[index] = font;
    return true;
}

// The codes first, first + 1, ... one per frame of the sprite, as UTF-8.
std::string SpriteCharacters(int32_t sprite, int32_t first)
{
    std::string text;
    const CSprite* s = Sprite_Get(sprite);
    if (!s)
        return text;
    char bytes[8];
    // With first at 65, a sprite of three frames gives "ABC". A missing sprite gives an empty
    // string.
    for (int32_t i = 0; i < s->frameCount; ++i) {
        const int n = UTF8_EncodeChar(bytes, uint32_t(first + i));
        text.append(bytes, size_t(n));
    }
    return text;
}

// ---- The chunk's checks ----

struct FontChunk : ChunkReader {
    // Checks the string at this position and drops the text pointer, which Record has no use for.
    bool String(uint64_t at) const
    {
        const char* text;
        return ChunkReader::String(at, &text);
    }
    // The record's fixed part, its strings, entry and glyphs.
    bool Record(uint32_t at, bool newLayout) const
    {
        // The glyph count is the last word of the fixed part, at byte 56 or 40, and the glyph
        // offsets follow it directly.
        const uint32_t head = newLayout ? 60 : 44;
        if (!Holds(at, head))
            return Fail(at, "font record past the end of the file");
        if (!String(at) || !String(at + 4ull))
            return false;
        const uint32_t entry = U32(at + 28ull);
        // Zero means the font has no texture page entry. Otherwise the offset must be even, with
        // 22 bytes available there.
        if (entry != 0 && (entry % 2 != 0 || !Holds(entry, 22)))
            return Fail(at + 28ull, "texture page entry offset %u outside the file", entry);
        const uint32_t glyphCount = U32(at + head - 4ull);
        // The product is taken in 64 bits. In 32 bits a count of 0x40000000 would wrap to 0 and
        // pass the check.
        if (!Holds(at + uint64_t(head), 4ull * glyphCount))
            return Fail(at + head - 4ull, "%u glyph offsets past the end of the file", glyphCount);
        for (uint32_t g = 0; g < glyphCount; ++g) {
            const uint64_t slot = at + uint64_t(head) + 4ull * g;
            const uint32_t glyph = U32(slot);
            if (glyph % 2 != 0 || !Holds(glyph, 18))
                return Fail(slot, "glyph offset %u outside the file", glyph);
            int16_t pairs;
            std::memcpy(&pairs, image + glyph + 16, 2);
            // A glyph is 18 bytes plus 4 for each kerning pair, so three pairs need 30. The count
            // is signed, and a negative one is refused before it is converted.
            if (pairs < 0 || !Holds(glyph + 18ull, 4ull * uint64_t(pairs)))
                return Fail(glyph + 16ull, "%d kerning pairs past the end of the file", pairs);
        }
        return true;
    }
};

bool FontNameSafe(const char* name)
{
    // Any ".." is refused, even inside a name such as "a..b", and so are both kinds of slash.
    if (!name || !*name || std::strstr(name, ".."))
        return false;
    return !std::strchr(name, '/') && !std::strchr(name, '\\');
}

// The file a typeface name stands for: the bare name first, then with
// ".ttf"; empty when neither exists inside the folder (symbolic links
// included: the canonical path decides).
std::string SystemFontPath(const char* name)
{
    namespace fs = std::filesystem;
    if (!FontNameSafe(name))
        return {};
    std::error_code ec;
    const fs::path folder = fs::canonical(fs::path(s_systemFolder), ec);
    if (ec)
        return {};
    // The slash at the end keeps a sibling folder out: "/fonts/" is no prefix of "/fonts2/a.ttf".
    const std::string prefix = folder.string() + "/";
    for (const char* suffix : {"", ".ttf"}) {
        char path[2048];
        const int n = std::snprintf(path, sizeof path, "%s/%s%s", s_systemFolder.c_str(), name, suffix);
        if (n < 0 || size_t(n) >= sizeof path)
            return {};
        // Fails if the file does not exist, in which case the loop goes on to the next suffix.
        const fs::path canonical = fs::canonical(fs::path(path), ec);
        if (ec || !fs::is_regular_file(canonical, ec))
            continue;
        const std::string text = canonical.string();
        if (text.compare(0, prefix.size(), prefix) == 0)
            return text;
    }
    return {};
}

}  // namespace

FT_LibraryRec_* Font_FreeTypeLibrary() { return s_freeType; }

// The default changes only after FreeType has accepted the value, so a refused spread leaves both
// as they were.
bool Font_SetFreeTypeSpread(int32_t spread)
{
    if (!s_freeType)
        return false;
    FT_Int value = spread;
    if (FT_Property_Set(s_freeType, "bsdf", "spread", &value) != 0)
        return false;
    s_defaultSpread = spread;
    return true;
}

// Can be called again: it closes the current library, opens a new one and leaves the table empty.
// If FreeType fails to start, s_freeType stays null and fonts from files don't load.
void Font_Init()
{
    TextureGroup_SetFontHooks({Font_GetFileFontCount, Font_RestoreFileFont, Font_Delete});
    if (s_freeType) {
        // Fonts hold faces of the library: they go before it does.
        EmptyTable();
        FT_Done_FreeType(s_freeType);
        s_freeType = nullptr;
    }
    const FT_Error error = FT_Init_FreeType(&s_freeType);
    if (error != 0) {
        s_freeType = nullptr;
        g_OutputConsole.Output("Error while initialising FreeType %d\n", error);
    } else {
        FT_Int spread = 0;
        const FT_Error e = FT_Property_Get(s_freeType, "bsdf", "spread", &spread);
        if (e != 0)
            g_OutputConsole.Output("Couldn't get SDF spread value from FreeType %d\n", e);
        else
            s_defaultSpread = spread;
    }
    // Also covers a start without a library, where the branch above was skipped but the table may
    // hold fonts.
    EmptyTable();
}

// The first loop covers fonts in use, the second also reaches file fonts whose slot was deleted or
// replaced. A file font that is still live is visited twice. Textures go before Font_Init deletes
// the objects.
void Font_Reset()
{
    for (int32_t i = 0; i < s_table.count; ++i)
        if (s_table.live[i])
            s_table.live[i]->FreeTexture();
    for (int32_t i = 0; i < s_table.fileCount; ++i)
        if (s_table.file[i])
            s_table.file[i]->FreeTexture();
    Font_Init();
}

// Works in two passes: every record is checked first, and only then is the old table dropped and
// the new one built. A false result therefore leaves the previous fonts in place.
bool Font_Load(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize,
               uint32_t bytecodeVersion)
{
    const FontChunk c{{"FONT", image, imageSize}};
    const uint64_t base = uint64_t(body - image);
    if (length < 4)
        return c.Fail(base, "no font count");
    const uint32_t n = c.U32(base);
    // The length is known to be at least 4 here, so the subtraction can't wrap. A chunk of 12
    // bytes has room for two offsets.
    if (uint64_t(n) * 4 > length - 4ull)
        return c.Fail(base, "%u font offsets past the end of the chunk", n);
    const bool newLayout = bytecodeVersion >= 17;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = c.U32(base + 4 + 4ull * i);
        if (at != 0 && !c.Record(at, newLayout))
            return false;
    }
    EmptyTable();
    if (n == 0)
        return true;
    // Records with offset 0 are skipped below but keep their index. Their slots rely on these
    // arrays starting out as null.
    s_table.live = static_cast<CFontQF**>(MEM_ALLOC(sizeof(CFontQF*) * n));
    s_table.names = static_cast<char**>(MEM_ALLOC(sizeof(char*) * n));
    s_table.file = static_cast<CFontQF**>(MEM_ALLOC(sizeof(CFontQF*) * n));
    s_table.fileNames = static_cast<const char**>(MEM_ALLOC(sizeof(char*) * n));
    s_table.count = s_table.capacity = s_table.fileCount = int32_t(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = c.U32(base + 4 + 4ull * i);
        if (at == 0)
            continue;
        auto* font = new CFontQF();
        if (newLayout)
            font->LoadFromChunk(image + at, image);
        else
            font->LoadFromChunkOld(image + at, image);
        const uint32_t nameOffset = c.U32(at);
        const char* name = nameOffset ? reinterpret_cast<const char*>(image + nameOffset) : "";
        // Both arrays share one object, and IsFileFont keeps it from being deleted twice.
        s_table.live[i] = s_table.file[i] = font;
        // Points into the image, which must stay in memory as long as the table does. The name
        // below is a copy, because Font_Delete frees it.
        s_table.fileNames[i] = name;
        s_table.names[i] = CopyText(name);
    }
    return true;
}

int32_t Font_AddFile(const char* name, float size, bool bold, bool italic, int32_t first, int32_t last)
{
    auto* font = new CFontQF();
    font->InitFromFile(name, size, bold, italic, first, last);
    // Gives the new index, or -1 if the font did not load.
    return AddBuilt(font);
}

int32_t Font_AddSprite(int32_t sprite, int32_t first, int32_t proportional, int32_t separation)
{
    const std::string characters = SpriteCharacters(sprite, first);
    return Font_AddSpriteExt(sprite, characters.c_str(), proportional, separation);
}

int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, int32_t proportional, int32_t separation)
{
    auto* font = new CFontQF();
    font->InitFromSprite(sprite, characters, proportional, separation);
    return AddBuilt(font);
}

bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, int32_t proportional, int32_t separation)
{
    // Checked before the string is built. The called function checks again, since it can be called
    // directly.
    if (index < 0 || index >= s_table.count)
        return false;
    const std::string characters = SpriteCharacters(sprite, first);
    return Font_ReplaceSpriteExt(index, sprite, characters.c_str(), proportional, separation);
}

bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* characters, int32_t proportional,
                           int32_t separation)
{
    if (index < 0 || index >= s_table.count)
        return false;
    auto* font = new CFontQF();
    font->InitFromSprite(sprite, characters, proportional, separation);
    return Replace(index, font);
}

// The slot remains, so other fonts keep their indices. Deleting an empty slot returns false.
bool Font_Delete(int32_t index)
{
    if (index < 0 || index >= s_table.count || !s_table.live[index])
        return false;
    DropLive(index);
    MEM_FREE(s_table.names[index]);
    s_table.names[index] = nullptr;
    return true;
}

void Font_RestoreFileFont(int32_t index)
{
    if (index < 0 || index >= s_table.fileCount || !s_table.file[index])
        return;
    // Nothing to restore. Going on would only empty the slot and fill it with the same font.
    if (s_table.live[index] == s_table.file[index])
        return;
    DropLive(index);
    s_table.live[index] = s_table.file[index];
    // The name is missing only after Font_Delete, as a replaced font keeps the slot's name.
    if (!s_table.names[index])
        s_table.names[index] = CopyText(s_table.fileNames[index]);
}

// Null stands for an index out of range as well as for an emptied slot.
CFontQF* Font_Get(int32_t index)
{
    if (index < 0 || index >= s_table.count)
        return nullptr;
    return s_table.live[index];
}

bool Font_Exists(int32_t index) { return Font_Get(index) != nullptr; }

int32_t Font_FindByName(const char* name)
{
    if (!name)
        return -1;
    // If several live fonts share a name, the lowest index wins.
    for (int32_t i = 0; i < s_table.count; ++i)
        if (s_table.live[i] && s_table.names[i] && std::strcmp(s_table.names[i], name) == 0)
            return i;
    return -1;
}

// The pointer belongs to the table and is valid until the slot is deleted or the table emptied.
const char* Font_GetName(int32_t index)
{
    if (!Font_Exists(index) || !s_table.names[index])
        return "<undefined>";
    return s_table.names[index];
}

int32_t Font_Count() { return s_table.count; }
int32_t Font_GetFileFontCount() { return s_table.fileCount; }

int32_t Font_CountLive()
{
    int32_t live = 0;
    for (int32_t i = 0; i < s_table.count; ++i)
        live += s_table.live[i] ? 1 : 0;
    return live;
}

void Font_CollectIds(std::vector<int32_t>* ids)
{
    // Appends in rising order and does not clear what the vector already holds.
    for (int32_t i = 0; i < s_table.count; ++i)
        if (s_table.live[i])
            ids->push_back(i);
}

int32_t Font_GetDefaultSDFSpread() { return s_defaultSpread; }
// Changes only the stored number. Font_SetFreeTypeSpread is the one that also passes it to
// FreeType.
void Font_SetDefaultSDFSpread(int32_t spread) { s_defaultSpread = spread; }

// The folder is resolved anew on each lookup, so a change takes effect with the next one. Null
// brings back the default.
void Font_SetSystemFontFolder(const char* folder) { s_systemFolder = folder ? folder : kDefaultSystemFontFolder; }
const char* Font_GetSystemFontFolder() { return s_systemFolder.c_str(); }

bool Font_SystemFontExists(const char* name) { return !SystemFontPath(name).empty(); }

uint8_t* Font_LoadSystemFontFile(const char* name, uint32_t* size)
{
    *size = 0;
    const std::string path = SystemFontPath(name);
    if (path.empty())
        return nullptr;
    return static_cast<uint8_t*>(LoadSave_ReadWholeFile(path.c_str(), size));
}

// The system font folder and the default spread are not reset here.
void Font_ResetState()
{
    g_FontAddEnableAA = true;
    g_FontTexturePageSize = 1024;
}
