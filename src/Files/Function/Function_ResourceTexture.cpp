// Built-ins over texture pages and texture groups, tile sets, asset tags
// and timelines. Names no group has give console lines, not errors.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Function/Function_ResourceInternal.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Option/Option_Main.h"
#include "Files/Background/Background_Class.h"
#include "Files/Background/Background_Main.h"
#include "Files/Room/Room_Tags.h"
#include "Files/Room/Room_Timeline.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/MemoryManager.h"

#include <vector>

namespace {

constexpr uint32_t kSpriteTag = 0x1000001;
constexpr uint32_t kFontTag = 0x1000006;
constexpr uint32_t kTimelineTag = 0x1000007;
constexpr uint32_t kTilesetTag = 0x100000D;
// Added to an asset kind, this gives the tag of a reference: kind 1 gives 0x1000001, the same
// value as kSpriteTag. The constants above have to stay in step with the kind numbers used by
// F_tag_get_asset_ids.
constexpr uint32_t kAssetTagBase = 0x1000000;
constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

bool IsString(const RValue& value) { return value.Kind() == VALUE_STRING; }

// The page record when it is in use and not shared (shared pages borrow a
// placeholder's texture and are never flushed or prefetched here).
TexturePage* OwnPageInUse(int32_t page)
{
    // An unused page and a shared page both come back as null, so callers need a single test.
    TexturePage* p = Texture_GetPageIfInUse(page);
    return p && !p->borrowed ? p : nullptr;
}

void FlushPageTexture(int32_t page)
{
    // A page in use may have no texture at the moment, and then there is nothing to flush.
    if (TexturePage* p = OwnPageInUse(page); p && p->texture)
        DeviceTexture_Flush(p->texture);
}

// Straight off the page table: a group's test runs it per page.
inline bool PageIsReady(int32_t page)
{
    // The table is indexed directly below, so this range check also has to catch the negative ids
    // that a failed lookup may pass in.
    if (page < 0 || page >= g_TexturePageCount)
        return false;
    const TexturePage* p = g_TexturePages[page];
    // A page counts as ready when it is in use, has a texture of its own and that texture carries
    // the counted flag. A shared page is not ready, even if the texture it borrows is.
    return p && p->inUse && !p->borrowed && p->texture && (p->texture->flags & DEVICE_TEXTURE_COUNTED) != 0;
}

// Loads the record on demand; the group of the page, -1 when none.
int32_t PrefetchPage(int32_t page)
{
    TexturePage* p = Texture_GetPage(page, true, true, false, false);
    if (!p || p->borrowed)
        return -1;
    if (p->texture)
        DeviceTexture_Prefetch(p->texture);
    return p->group;
}

// An array value of count elements made by make(i, element).
template <typename Make>
void MakeFilledArray(RValue& result, int32_t count, Make make)
{
    // Releases what the result held before, such as the -1 or the empty array that some callers
    // store first.
    result.FreeValue();
    Value_MakeArray(&result);
    ValueArray* record = result.arr;
    // A count of 0 or less stops here and leaves a valid empty array. Callers use this both for
    // empty lists and to set up a default result.
    if (!record || count <= 0)
        return;
    record->items = static_cast<RValue*>(MEM_ALLOC(uint64_t(count) * sizeof(RValue)));
    if (!record->items)
        return;
    // The slots are fresh memory, and make assigns over them. Each one is given a defined state
    // first, so that no assignment meets leftover bytes as an old value.
    for (int32_t i = 0; i < count; ++i)
        record->items[i].MakeUnset();
    // The length is set after all slots are defined and before the first make call, so the array
    // is consistent even while it is partly filled.
    record->capacity = record->length = count;
    // The scope object lives until the function returns, so every make call below runs inside it.
    // Keep the loop after this line.
    ContextStackScope owner(record->holder);
    for (int32_t i = 0; i < count; ++i)
        make(i, &record->items[i]);
}

void RefArray(RValue& result, const std::vector<int32_t>& ids, uint32_t tag)
{
    // The ids are wrapped as they come, without a check that the asset exists; an id of -1 becomes
    // a reference holding -1.
    MakeFilledArray(result, int32_t(ids.size()),
                    [&](int32_t i, RValue* item) { *item = RValue::Ref(tag, ids[size_t(i)]); });
}

}  // namespace

// ---- Textures ----

void F_texture_flush(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The result stays -1 on every path, so it does not tell the script whether anything was
    // flushed.
    result.AssignReal(-1.0);
    // A string names a whole group; any other value is taken as a single page.
    if (IsString(args[0])) {
        int32_t index = -1;
        const TextureGroup* group = TextureGroup_FindByName(Value_StringText(&args[0]), &index);
        if (!group) {
            g_OutputConsole.Output("texture_flush(): Texture group %s not found\n", Value_StringText(&args[0]));
            return;
        }
        // The group's requests are cancelled before its page textures are flushed, the same order
        // as the single page path below, which goes to the load manager first.
        g_TextureLoadManager.CancelRequests(index, true);
        // The cancel may grow nothing, but read the pages afresh all the same.
        if ((group = TextureGroup_Get(index)) != nullptr)
            for (int32_t page : std::vector<int32_t>(group->pages))
                FlushPageTexture(page);
        return;
    }
    const int32_t page = Texture_GetIdFromValue(args[0]);
    // A value that gives no page id ends here without a console line, unlike an unknown group
    // name.
    if (page < 0)
        return;
    g_TextureLoadManager.FlushPage(page, true);
    FlushPageTexture(page);
}

void F_texture_is_ready(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.AssignReal(-1.0);
    if (IsString(args[0])) {
        const TextureGroup* group = TextureGroup_FindByName(Value_StringText(&args[0]));
        if (!group) {
            g_OutputConsole.Output("texture_is_ready(): Texture group %s not found\n", Value_StringText(&args[0]));
            // An unknown group gives 0, the same answer as a group that is not ready, so the
            // console line is what tells them apart.
            result.AssignReal(0.0);
            return;
        }
        // Starts true, so a group without pages counts as ready. The first page that is not ready
        // settles the answer and ends the loop.
        bool ready = true;
        for (int32_t page : group->pages)
            if (!PageIsReady(page)) {
                ready = false;
                break;
            }
        result.AssignReal(ready ? 1.0 : 0.0);
        return;
    }
    // No check of the id is needed here, since PageIsReady turns down ids outside the table. The
    // script then gets 0, not -1.
    result.AssignReal(PageIsReady(Texture_GetIdFromValue(args[0])) ? 1.0 : 0.0);
}

void F_texture_prefetch(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.AssignReal(-1.0);
    if (IsString(args[0])) {
        int32_t index = -1;
        const TextureGroup* group = TextureGroup_FindByName(Value_StringText(&args[0]), &index);
        if (!group) {
            g_OutputConsole.Output("texture_prefetch(): Texture group %s not found\n", Value_StringText(&args[0]));
            return;
        }
        // Loading a page may add records; the group's list is copied first.
        for (int32_t page : std::vector<int32_t>(group->pages))
            PrefetchPage(page);
        // The group's state is brought up to date once, after all its pages have been handled, not
        // after each page.
        TextureGroup_UpdateLoadedState(index);
        return;
    }
    const int32_t page = Texture_GetIdFromValue(args[0]);
    if (page < 0)
        return;
    TexturePage* p = Texture_GetPage(page, true, true, false, false);
    // A shared page stops here, before the state update, since nothing was prefetched for its
    // group.
    if (!p || p->borrowed)
        return;
    if (p->texture)
        DeviceTexture_Prefetch(p->texture);
    // A single page call names no group, so the group is taken from the page record.
    TextureGroup_UpdateLoadedState(p->group);
}

void F_texture_debug_messages(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GR_Texture_SetDebugLevel(Arg_GetInt32(args, 0));
    result.AssignReal(-1.0);
}

// ---- Texture groups ----

void F_texturegroup_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The count is tested first, so args[0] is not read when the script passes nothing. A value
    // that is not a string gives false without a report.
    result.AssignBool(argc > 0 && IsString(args[0]) && TextureGroup_FindByName(Value_StringText(&args[0])));
}

void F_texturegroup_get_names(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Holds pointers into the groups' own name strings, so the groups must not be changed until
    // the texts have been copied into values below.
    std::vector<const char*> names;
    for (int32_t i = 0; i < TextureGroup_Count(); ++i)
        if (const TextureGroup* g = TextureGroup_Get(i))
            names.push_back(g->name.c_str());
    // With no groups the result is left as the caller set it, not turned into an empty array.
    if (names.empty())
        return;
    MakeFilledArray(result, int32_t(names.size()), [&](int32_t i, RValue* item) {
        RValue text;
        Value_MakeString(&text, names[size_t(i)]);
        *item = text;
    });
}

namespace {

// The group named by the one argument; the count report otherwise.
bool GroupListArgument(RValue& result, int argc, RValue* args, const char* builtin, const TextureGroup** group)
{
    // There are two kinds of failure. A wrong count reports an error, leaves -1 and returns false.
    // An unknown name, or a value that is not a string, returns true with a null group, which the
    // callers turn into an empty array.
    result.AssignReal(-1.0);
    if (argc != 1) {
        Error_Report("%s() - needs the name of the texture group", builtin);
        return false;
    }
    *group = IsString(args[0]) ? TextureGroup_FindByName(Value_StringText(&args[0])) : nullptr;
    return true;
}

}  // namespace

void F_texturegroup_get_textures(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const TextureGroup* group = nullptr;
    if (!GroupListArgument(result, argc, args, "texturegroup_get_textures", &group))
        return;
    // A copy of the page list, or an empty list for a null group, so the array is filled without
    // depending on the group record.
    const std::vector<int32_t> pages = group ? group->pages : std::vector<int32_t>();
    // The page number itself is carried in a pointer value: page 5 becomes the pointer value 5. It
    // is a handle and must not be dereferenced.
    MakeFilledArray(result, int32_t(pages.size()), [&](int32_t i, RValue* item) {
        *item = RValue::Ptr(reinterpret_cast<void*>(static_cast<intptr_t>(pages[size_t(i)])));
    });
}

void F_texturegroup_get_sprites(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const TextureGroup* group = nullptr;
    // RefArray replaces the -1 stored by GroupListArgument, so -1 remains in the result just for a
    // wrong argument count.
    if (GroupListArgument(result, argc, args, "texturegroup_get_sprites", &group))
        RefArray(result, group ? group->sprites : std::vector<int32_t>(), kSpriteTag);
}

void F_texturegroup_get_fonts(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const TextureGroup* group = nullptr;
    if (GroupListArgument(result, argc, args, "texturegroup_get_fonts", &group))
        RefArray(result, group ? group->fonts : std::vector<int32_t>(), kFontTag);
}

void F_texturegroup_get_tilesets(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const TextureGroup* group = nullptr;
    if (GroupListArgument(result, argc, args, "texturegroup_get_tilesets", &group))
        RefArray(result, group ? group->tilesets : std::vector<int32_t>(), kTilesetTag);
}

void F_texturegroup_get_status(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Stays -1 for a value that is not a string and for an unknown group. A status of -1 looks the
    // same to the script, and the console lines tell the cases apart.
    result.AssignReal(-1.0);
    if (!IsString(args[0]))
        return;
    const char* name = Value_StringText(&args[0]);
    int32_t index = -1;
    if (!TextureGroup_FindByName(name, &index)) {
        g_OutputConsole.Output("texturegroup_load(): Texture group %s not found\n", name);
        return;
    }
    const int32_t status = TextureGroup_GetStatus(index);
    if (status == -1)
        g_OutputConsole.Output("texturegroup_load(): Texture group %s status can't be determined\n", name);
    result.AssignReal(status);
}

void F_texturegroup_load(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    // The count is checked before args[0] is read. A missing or non-string name returns -1 with no
    // console line.
    if (argc < 1 || !IsString(args[0]))
        return;
    const char* name = Value_StringText(&args[0]);
    int32_t index = -1;
    if (!TextureGroup_FindByName(name, &index)) {
        g_OutputConsole.Output("texturegroup_load(): Texture group \"%s\" not found\n", name);
        return;
    }
    // Prefetching is on unless the script passes a second argument that turns it off.
    const bool prefetch = argc > 1 ? Arg_GetBool(args, 1) : true;
    // Success gives 0 and failure leaves -1, so a script must not test the result as a plain true
    // or false.
    if (g_TextureLoadManager.LoadGroup(index, prefetch, g_TextureLoadManager.async))
        result.AssignReal(0.0);
}

void F_texturegroup_unload(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.AssignReal(-1.0);
    if (!IsString(args[0]))
        return;
    const char* name = Value_StringText(&args[0]);
    int32_t index = -1;
    if (!TextureGroup_FindByName(name, &index)) {
        g_OutputConsole.Output("texturegroup_load(): Texture group %s not found\n", name);
        return;
    }
    // Uses the same result values as loading: 0 when the manager accepts the unload, otherwise -1.
    if (g_TextureLoadManager.UnloadGroup(index))
        result.AssignReal(0.0);
}

void F_texturegroup_set_mode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    // The meaning is inverted: passing true turns automatic loading off. Each setting is changed
    // just when its argument is present, so a call with one argument leaves debug and the default
    // sprite alone.
    if (argc >= 1)
        TextureLoad_SetAutoLoad(!Arg_GetBool(args, 0));
    if (argc >= 2) {
        TextureLoad_SetDebug(Arg_GetBool(args, 1));
        // The overlay follows the manager's flag, not the argument. Switching debug on sets both
        // bits, while switching it off clears 0x80 and leaves 0x40000000 as it was.
        if (g_TextureLoadManager.debug)
            DebugOverlay_Flags |= 0x40000000u | 0x80u;
        else
            DebugOverlay_Flags &= ~0x80u;
    }
    if (argc >= 3) {
        int32_t sprite = Arg_GetInt32(args, 2);
        // A sprite that does not exist is replaced by -1 before it is stored, so the loader is not
        // handed an index that failed this check.
        if (!Sprite_Exists(sprite)) {
            g_OutputConsole.Output(
                "texturegroup_mode: Specified sprite %d does not exist, switching back to default\n", sprite);
            sprite = -1;
        }
        TextureLoad_SetDefaultSprite(sprite);
    }
}

// ---- Tile sets ----

namespace {

// The tile set's entry (or own page) value; false, reported, without one.
bool TileSetTexture(RValue* args, int64_t* texture)
{
    const int32_t index = Arg_GetInt32(args, 0);
    // This test has to come before the lookup below, whose result is used without a null check.
    if (!Background_Exists(index)) {
        Error_Report("Trying to get texture from non-existing tileset.");
        return false;
    }
    *texture = Background_Get(index)->GetTexturePageEntry();
    return true;
}

}  // namespace

void F_tileset_get_texture(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int64_t texture = -1;
    // When the tile set is missing the error has been reported, and the result is left as the
    // caller set it.
    if (!TileSetTexture(args, &texture))
        return;
    result.FreeValue();
    // The value may be an entry or a page, and both travel to the script as a pointer value, like
    // the pages of texturegroup_get_textures.
    result = RValue::Ptr(reinterpret_cast<void*>(static_cast<intptr_t>(texture)));
}

void F_tileset_get_uvs(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int64_t texture = -1;
    if (!TileSetTexture(args, &texture))
        return;
    // The size has to match the count of 8 passed to Value_MakeRealArray below; change both
    // together.
    double uv[8];
    TexturePageEntry_GetUVs(Texture_EntryFromHandle(static_cast<intptr_t>(texture)), uv);
    Value_MakeRealArray(&result, 8, uv);
}

void F_tileset_get_name(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Value_MakeString(&result, Background_GetName(Arg_GetInt32(args, 0)));
}

void F_tileset_get_info(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CBackground* b = Background_Get(Arg_GetInt32(args, 0));
    // A missing tile set returns without an error and leaves the result untouched, unlike the
    // texture and UV built-ins above.
    if (!b)
        return;
    result.FreeValue();
    ZRObjectBase* info = Value_MakeStruct(&result);
    if (!info)
        return;
    info->SetRealByName("width", b->width, kMemberFlags);
    info->SetRealByName("height", b->height, kMemberFlags);
    // The page comes from the texture page entry when the tile set has one, and otherwise from the
    // tile set's own page field.
    info->SetRealByName("texture", b->pageEntry ? b->pageEntry->texturePage : b->texturePage, kMemberFlags);
    info->SetRealByName("tile_width", b->tileWidth, kMemberFlags);
    info->SetRealByName("tile_height", b->tileHeight, kMemberFlags);
    info->SetRealByName("tile_horizontal_separator", b->separatorX, kMemberFlags);
    info->SetRealByName("tile_vertical_separator", b->separatorY, kMemberFlags);
    info->SetRealByName("tile_border_x", b->borderX, kMemberFlags);
    info->SetRealByName("tile_border_y", b->borderY, kMemberFlags);
    info->SetRealByName("tile_columns", b->columns, kMemberFlags);
    info->SetRealByName("tile_count", b->tileCount, kMemberFlags);
    info->SetRealByName("frame_count", b->framesPerTile, kMemberFlags);
    // The field is in microseconds, and 1000 of them make a millisecond.
    info->SetRealByName("frame_length_ms", double(b->frameLengthMicroseconds / 1000), kMemberFlags);

    // Maps a tile number, written as text, to the array of its frames. Tiles without a real
    // animation get no member, so a script has to check for the key before reading it.
    RValue frames;
    ZRObjectBase* table = Value_MakeStruct(&frames);
    const int32_t perTile = b->framesPerTile;
    if (table && b->animation && perTile > 0) {
        for (int32_t t = 0; t < b->tileCount; ++t) {
            // The table holds perTile entries for each tile, one tile after another: with 4 frames
            // per tile, tile 3 starts at entry 12. The product is made in 64 bits so a large table
            // cannot overflow it.
            const uint32_t* row = b->animation + int64_t(t) * perTile;
            // A zero in the first place means the tile has no frames listed.
            if (row[0] == 0)
                continue;
            int32_t length = 0;
            bool onlySelf = true;
            // A zero ends the list early. A row of 5, 6, 0, 0 gives a length of 2, while a full
            // row has no zero and stops at perTile.
            while (length < perTile && row[length] != 0) {
                onlySelf = onlySelf && row[length] == uint32_t(t);
                ++length;
            }
            // A tile whose frames all show itself does not animate, so it is left out. For tile 7
            // the row 7, 7 is skipped, but 7, 8 is kept.
            if (onlySelf)
                continue;
            RValue list;
            MakeFilledArray(list, length, [&](int32_t i, RValue* item) { item->FromReal(double(row[i])); });
            // The longest 32-bit number in base 10 takes 11 characters with its sign, plus the
            // ending zero, so 16 is enough.
            char key[16];
            table->SetValueByName(String_FromInt(t, key, 10), &list, kMemberFlags);
        }
    }
    info->SetValueByName("frames", &frames, kMemberFlags);
    info->SetRealByName("sprite_index", b->sprite, kMemberFlags);
}

// ---- Tags ----

void F_tag_get_asset_ids(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The result is an empty array from the start, so a wrong count or an unusable tag argument
    // still gives the script an array.
    MakeFilledArray(result, 0, [](int32_t, RValue*) {});
    if (argc != 2) {
        Error_Report("tag_get_asset_ids() - wrong number of arguments");
        return;
    }
    int32_t count = 0;
    const char** tags = Tags_FromArgument(args, 0, "tag_get_asset_ids", &count);
    if (!tags)
        return;
    const int32_t kind = Arg_GetInt32(args, 1);
    std::vector<int32_t> ids;
    TagManager_GetAssetIds(tags, kind, count, ids);
    // The ids are plain numbers, so the tag list can go as soon as they are collected. There is no
    // return between taking the list and freeing it; one added there would have to free it too.
    MEM_FREE(tags);
    if (kind == ASSET_SCRIPT)
        // Scripts are found by name, so the id is the one lookups give.
        for (int32_t& id : ids) {
            // Receives the kind that the lookup writes, which is not needed because the kind is
            // already known to be a script.
            int32_t found = -1;
            const char* name = Asset_GetName(id, ASSET_SCRIPT);
            // A script without a name becomes -1 but keeps its place, so the array has as many
            // elements as the manager found.
            id = name ? Asset_FindByName(name, &found) : -1;
        }
    // The reference type follows from the requested kind: kind 1 gives references tagged
    // 0x1000001, as in texturegroup_get_sprites.
    RefArray(result, ids, kAssetTagBase + uint32_t(kind));
}

void F_tag_get_assets(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    MakeFilledArray(result, 0, [](int32_t, RValue*) {});
    if (argc != 1) {
        Error_Report("tag_get_assets() - wrong number of arguments");
        return;
    }
    int32_t count = 0;
    const char** tags = Tags_FromArgument(args, 0, "tag_get_assets", &count);
    if (!tags)
        return;
    std::vector<const char*> names;
    // Asset_GetName is handed over so that the manager can turn the assets it finds into names.
    TagManager_GetAssets(tags, count, Asset_GetName, names);
    // Frees the array of pointers and not the texts, which belong to the argument values.
    MEM_FREE(tags);
    MakeFilledArray(result, int32_t(names.size()), [&](int32_t i, RValue* item) {
        RValue text;
        Value_MakeString(&text, names[size_t(i)]);
        *item = text;
    });
}

// ---- Timelines ----

int32_t Resource_ScriptIndex(const RValue& value)
{
    // A callable value has to be asked for its method index. Anything else is read as a number and
    // cut to 32 bits, with no check that such a script exists.
    if (JS_IsCallable(&value))
        return Method_GetIndex(&value);
    return static_cast<int32_t>(Value_ToInt64(&value));
}

namespace {

int32_t TimelineArg(RValue* args, int i, bool lenient = false)
{
    // The timeline count is passed as the limit for the index. The lenient flag fills both last
    // parameters; the exists and name built-ins set it, while those that change or measure a
    // timeline do not.
    return Arg_GetRef(args, i, kTimelineTag, Timeline_GetCount(), nullptr, lenient, lenient);
}

}  // namespace

void F_timeline_add(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue::Ref(kTimelineTag, Timeline_Add());
}

void F_timeline_delete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = TimelineArg(args, 0);
    // Checked apart from the deletion, so that a missing timeline gives an error while a failed
    // Timeline_Delete just gives 0.
    if (!Timeline_Exists(index)) {
        Error_Report("Trying to delete non-existing timeline.");
        result.AssignReal(0.0);
        return;
    }
    result.AssignReal(Timeline_Delete(index) ? 1.0 : 0.0);
}

void F_timeline_exists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.AssignReal(Timeline_Exists(TimelineArg(args, 0, true)) ? 1.0 : 0.0);
}

void F_timeline_get_name(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Timeline_GetName(TimelineArg(args, 0, true));
    // A null name becomes an empty text, so the script receives a string either way.
    Value_MakeString(&result, name ? name : "");
}

void F_timeline_clear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // A missing timeline is passed over without an error, and the result is not written in either
    // case.
    if (CTimeLine* timeline = Timeline_Get(TimelineArg(args, 0)))
        timeline->Clear();
}

void F_timeline_size(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CTimeLine* timeline = Timeline_Get(TimelineArg(args, 0));
    // A missing timeline gives -1, which keeps it apart from an existing one with no moments,
    // whose size is 0.
    result.AssignReal(timeline ? timeline->GetMomentCount() : -1);
}

void F_timeline_max_moment(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CTimeLine* timeline = Timeline_Get(TimelineArg(args, 0));
    if (!timeline) {
        result.AssignReal(-1.0);
        return;
    }
    const int32_t count = timeline->GetMomentCount();
    // Takes the time of the last moment in the list, which is the largest only as long as the
    // moments are kept in order of time. An empty timeline gives 0, the same as one whose last
    // moment is at 0, so use timeline_size to tell them apart.
    result.AssignReal(count > 0 ? timeline->GetMomentTime(count - 1) : 0);
}

void F_timeline_moment_add_script(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CTimeLine* timeline = Timeline_Get(TimelineArg(args, 0));
    if (!timeline)
        return;
    const int32_t time = Arg_GetInt32(args, 1);
    const int32_t script = Resource_ScriptIndex(args[2]);
    // A negative position means there is no moment at this time yet, so one is added. Otherwise
    // the script goes to the moment already there: two calls for time 30 take the first branch and
    // then the second, provided the first one succeeded.
    if (timeline->FindMoment(time) < 0)
        timeline->AddMoment(time, script);
    else
        timeline->InsertMomentTime(time, script);
}

void F_timeline_moment_clear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The moment itself is deleted, not just emptied, so a later timeline_moment_add_script for
    // that time starts again with AddMoment.
    if (CTimeLine* timeline = Timeline_Get(TimelineArg(args, 0)))
        timeline->DeleteMoment(Arg_GetInt32(args, 1));
}
