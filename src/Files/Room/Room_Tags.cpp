/*
 * Keeps tag lists for game assets and answers which assets carry which tags. A caller's texts
 * first pass through Canonical, which turns them into shared pointers, so the list work after that
 * compares addresses instead of characters. The lists sit in one process-wide store under a key
 * packed from asset kind and index. Loading a chunk parses it into temporary vectors and then
 * replaces the store's contents. Clearing or reloading ends the life of tag pointers handed out
 * earlier, so callers must fetch them again afterwards.
 */
#include "Files/Room/Room_Tags.h"

#include "Files/Base/Base_ChunkRead.h"
#include "Files/Base/Base_Console.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace {

constexpr uint32_t kTagsVersion = 1;

// Tag table: text -> canonical pointer, the key viewing the canonical text
// itself. Canonical texts lie in the loaded game data or in `copies` (run-time
// tags; stable, since only the owning pointers move), so every pointer handed
// out lives until the manager is cleared. Lists hold canonical pointers only,
// each at most once, so tags compare by pointer.
struct TagStore {
    std::unordered_map<std::string_view, const char*> tags;
    std::vector<std::unique_ptr<char[]>> copies;
    // An entry with an empty vector is not the same as no entry: clearing or removing tags keeps
    // the entry, and lookups then still find a list.
    std::unordered_map<uint32_t, std::vector<const char*>> lists;
};

TagStore& Store()
{
    // Built on the first call and never deleted, so it stays usable while other static objects are
    // destroyed at exit.
    static TagStore* store = new TagStore();
    return *store;
}

uint32_t Key(int32_t index, int32_t kind)
{
    // Kind 3, index 5 gives 0x03000005. The mask keeps the index out of the kind's byte.
    return (static_cast<uint32_t>(kind) << 24) | (static_cast<uint32_t>(index) & 0xFFFFFFu);
}

// Looks up without creating an entry, unlike the operator[] in TagManager_AddTags. The pointer
// survives later insertions into the map but not TagManager_Clear.
std::vector<const char*>* ListOf(int32_t index, int32_t kind)
{
    if (index < 0)
        return nullptr;
    const auto found = Store().lists.find(Key(index, kind));
    return found == Store().lists.end() ? nullptr : &found->second;
}

// Compares addresses, so the tag must already be canonical; an equal text at another address is
// not found.
bool Holds(const std::vector<const char*>& list, const char* tag)
{
    return std::find(list.begin(), list.end(), tag) != list.end();
}

const char* Enter(const char* text)
{
    TagStore& store = Store();
    const auto found = store.tags.find(text);
    if (found != store.tags.end())
        return found->second;
    const size_t n = std::strlen(text);
    auto copy = std::make_unique<char[]>(n + 1);
    std::memcpy(copy.get(), text, n + 1);
    // Taken before the move empties the owner. The characters stay where they are when the vector
    // of owners grows.
    const char* canonical = copy.get();
    store.copies.push_back(std::move(copy));
    // The key must view the copy, not the caller's text, which may be gone by the next lookup.
    store.tags.emplace(std::string_view(canonical, n), canonical);
    return canonical;
}

// The canonical tags of the texts, in order; unknown texts are dropped, or
// entered when adding (never the empty text).
std::vector<const char*> Canonical(const char* const* texts, int32_t count, bool add)
{
    // Duplicates stay in. With only "a" known, the texts "a", null, "x", "a" give a, a without
    // adding and a, x, a with it.
    std::vector<const char*> out;
    for (int32_t i = 0; i < count; ++i) {
        if (!texts || !texts[i])
            continue;
        const auto found = Store().tags.find(texts[i]);
        if (found != Store().tags.end())
            out.push_back(found->second);
        else if (add && texts[i][0] != 0)
            out.push_back(Enter(texts[i]));
    }
    return out;
}

}  // namespace

int32_t TagManager_InternTags(const char** texts, int32_t count, bool add)
{
    const std::vector<const char*> canonical = Canonical(texts, count, add);
    // The result is never longer than count, so it fits in the caller's array. Slots past the
    // returned number keep their old pointers.
    std::copy(canonical.begin(), canonical.end(), texts);
    return static_cast<int32_t>(canonical.size());
}

bool TagManager_AddTags(int32_t index, int32_t kind, const char* const* tags, int32_t count)
{
    if (index < 0)
        return false;
    // Creates the entry even if no tag follows. The reference stays good during the loop because
    // Canonical touches the tags and copies, not the lists.
    std::vector<const char*>& list = Store().lists[Key(index, kind)];
    const size_t before = list.size();
    for (const char* tag : Canonical(tags, count, true))
        if (!Holds(list, tag))
            list.push_back(tag);
    return list.size() > before;
}

bool TagManager_RemoveTags(int32_t index, int32_t kind, const char* const* tags, int32_t count)
{
    std::vector<const char*>* list = ListOf(index, kind);
    if (!list)
        return false;
    bool removed = false;
    for (const char* tag : Canonical(tags, count, false)) {
        const auto at = std::find(list->begin(), list->end(), tag);
        if (at == list->end())
            continue;
        *at = list->back();
        // Filling the gap from the end avoids shifting but changes the order: removing a from a,
        // b, c leaves c, b.
        list->pop_back();
        removed = true;
    }
    return removed;
}

bool TagManager_HasTag(int32_t index, int32_t kind, const char* const* tags, int32_t count, bool all)
{
    const std::vector<const char*>* list = ListOf(index, kind);
    if (!list)
        return false;
    const std::vector<const char*> wanted = Canonical(tags, count, false);
    // A shorter result means some text was null or unknown, and such a text cannot be on the
    // asset. Repeated texts stay in the result, so they do not upset the count.
    if (all && static_cast<int32_t>(wanted.size()) < count)
        return false;
    for (const char* tag : wanted) {
        const bool on = Holds(*list, tag);
        if (all && !on)
            return false;
        if (!all && on)
            return true;
    }
    // Reaching this point means no tag was missing when all were asked for, or none was found when
    // any would do.
    return all;
}

bool TagManager_ClearTags(int32_t index, int32_t kind)
{
    std::vector<const char*>* list = ListOf(index, kind);
    if (!list)
        return false;
    list->clear();
    return true;
}

bool TagManager_GetTags(int32_t index, int32_t kind, std::vector<const char*>& out)
{
    const std::vector<const char*>* list = ListOf(index, kind);
    if (!list)
        return false;
    // Appends, so what the caller already had in the vector stays in front.
    out.insert(out.end(), list->begin(), list->end());
    return true;
}

namespace {

// Walks the whole table and hands visit the index and kind unpacked from the key: 0x03000005 gives
// 5 and 3. The visitor must not add lists, since an insertion can invalidate the running
// iteration. True means a text was known, even if no asset matched.
template <typename Visit>
bool ForEachTagged(const char* const* tags, int32_t count, Visit visit)
{
    const std::vector<const char*> wanted = Canonical(tags, count, false);
    if (wanted.empty())
        return false;
    for (const auto& [key, list] : Store().lists) {
        const bool shares =
            std::any_of(list.begin(), list.end(), [&](const char* tag) { return Holds(wanted, tag); });
        if (shares)
            visit(int32_t(key & 0xFFFFFFu), int32_t(key >> 24));
    }
    return true;
}

}  // namespace

bool TagManager_GetAssets(const char* const* tags, int32_t count, const char* (*nameOf)(int32_t index, int32_t kind),
                          std::vector<const char*>& out)
{
    return ForEachTagged(tags, count, [&](int32_t index, int32_t kind) {
        if (const char* name = nameOf ? nameOf(index, kind) : nullptr)
            out.push_back(name);
    });
}

bool TagManager_GetAssetIds(const char* const* tags, int32_t kind, int32_t count, std::vector<int32_t>& out)
{
    return ForEachTagged(tags, count, [&](int32_t index, int32_t assetKind) {
        if (kind == -1 || assetKind == kind)
            out.push_back(index);
    });
}

void TagManager_Clear()
{
    TagStore& store = Store();
    store.tags.clear();
    store.lists.clear();
    store.copies.clear();
}

// Checks: the body holds the version; for version 1 the tag and asset
// tables fit the body, every tag and record offset is non-zero, every
// record with its n offsets lies in the image, every string is terminated
// inside it, and all records together name no more tags than the image has
// words (records shared between assets cannot multiply the memory). All of
// it is checked before the manager changes. Asset tags that the tag list
// lacks are entered; a tag named twice by one record is kept once.
bool TagManager_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    const ChunkReader r{"TAGS", image, imageSize};
    // The null and order tests come first so that the subtraction cannot wrap to a huge offset.
    if (!image || body < image || !r.Holds(uint64_t(body - image), length))
        return r.Fail(0, "the body lies outside the game data");
    const uint64_t base = uint64_t(body - image);
    const uint64_t end = base + length;
    if (length < 4)
        return r.Fail(base, "body of %u bytes has no version", length);
    const uint32_t version = r.U32(base);
    // Tested before the remaining fields are looked at, so a four-byte body is enough for an
    // unknown version.
    if (version != kTagsVersion) {
        TagManager_Clear();
        g_OutputConsole.Output("unknown TAGS_VERSION:%d expected:%d\n", static_cast<int32_t>(version),
                               static_cast<int32_t>(kTagsVersion));
        return true;
    }
    if (length < 8)
        return r.Fail(base + 4, "body of %u bytes has no tag count", length);
    const uint32_t tagCount = r.U32(base + 4);
    const uint64_t tagTable = base + 8;
    // The length test above keeps the subtraction from wrapping. Three tags need 12 bytes plus 4
    // for the asset count, so the body must have at least 24 bytes; at exactly 24, no room is left
    // for assets.
    if (4ull * tagCount + 4 > end - tagTable)
        return r.Fail(base + 4, "%u tags and the asset count need more than the body's %u bytes", tagCount, length);
    const uint64_t assetAt = tagTable + 4ull * tagCount;
    const uint32_t assetCount = r.U32(assetAt);
    if (4ull * assetCount > end - assetAt - 4)
        return r.Fail(assetAt, "%u assets need more than the body's %u bytes", assetCount, length);

    std::vector<const char*> tags(tagCount);
    for (uint32_t i = 0; i < tagCount; ++i) {
        const uint64_t at = tagTable + 4ull * i;
        if (r.U32(at) == 0)
            return r.Fail(at, "tag %u has offset 0", i);
        if (!r.String(at, &tags[i]))
            return false;
    }
    struct Record {
        uint32_t key;
        std::vector<const char*> tags;
    };
    std::vector<Record> records(assetCount);
    // A running budget across records: a 64-byte image gives 16, so a first asset with 10 tags
    // leaves 6 and a second one sharing that record fails.
    uint64_t wordsLeft = imageSize / 4;
    for (uint32_t a = 0; a < assetCount; ++a) {
        const uint64_t at = assetAt + 4 + 4ull * a;
        const uint32_t record = r.U32(at);
        if (record == 0)
            return r.Fail(at, "asset %u has offset 0", a);
        if (!r.Holds(record, 8))
            return r.Fail(at, "asset %u record at %u lies outside the game data", a, record);
        const uint32_t n = r.U32(record + 4ull);
        // Must pass before the resize below, so that a bad count cannot ask for a huge allocation.
        if (n > INT32_MAX || !r.Holds(record + 8ull, 4ull * n))
            return r.Fail(record + 4ull, "asset %u has %u tags, more than the bytes left", a, n);
        if (n > wordsLeft)
            return r.Fail(record + 4ull, "asset %u tags overlap other assets", a);
        wordsLeft -= n;
        // The stored word is used as the list key unchanged, so it has to have the layout that Key
        // builds.
        records[a].key = r.U32(record);
        records[a].tags.resize(n);
        for (uint32_t t = 0; t < n; ++t)
            if (!r.String(record + 8ull + 4ull * t, &records[a].tags[t]))
                return false;
    }

    // From here on no check can fail. Until this point a bad body returned with the store
    // untouched.
    TagManager_Clear();
    TagStore& store = Store();
    for (const char* tag : tags)
        store.tags.emplace(tag, tag);
    for (Record& record : records) {
        std::vector<const char*> list;
        for (const char* text : record.tags) {
            // Gives the tag list's pointer for a known text, otherwise a new copy, so equal texts
            // in different records end up as one pointer.
            const char* tag = text ? Enter(text) : nullptr;
            if (tag && !Holds(list, tag))
                list.push_back(tag);
        }
        // If two records have the same key, the later one replaces the earlier list instead of
        // merging with it.
        store.lists[record.key] = std::move(list);
    }
    return true;
}
