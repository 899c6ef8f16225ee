#include "Files/Room/Room_Tags.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace {

struct TagStore {
    std::unordered_map<std::string, int32_t> ids;
    std::vector<std::string> texts;
    std::unordered_map<uint32_t, std::vector<int32_t>> lists;
};

TagStore& Store()
{
    static TagStore* store = new TagStore();
    return *store;
}

uint32_t Key(int32_t index, int32_t kind)
{
    return (static_cast<uint32_t>(kind) << 24) | (static_cast<uint32_t>(index) & 0xFFFFFFu);
}

int32_t KnownTag(const char* text)
{
    if (!text)
        return -1;
    const auto found = Store().ids.find(text);
    return found == Store().ids.end() ? -1 : found->second;
}

std::vector<int32_t>* ListOf(int32_t index, int32_t kind)
{
    if (index < 0)
        return nullptr;
    const auto found = Store().lists.find(Key(index, kind));
    return found == Store().lists.end() ? nullptr : &found->second;
}

}  // namespace

bool TagManager_AddTags(int32_t index, int32_t kind, const char* const* tags, int32_t count)
{
    if (index < 0)
        return false;
    TagStore& store = Store();
    std::vector<int32_t>& list = store.lists[Key(index, kind)];
    const size_t before = list.size();
    for (int32_t i = 0; i < count; ++i) {
        if (!tags[i])
            continue;
        auto [at, added] = store.ids.try_emplace(tags[i], int32_t(store.texts.size()));
        if (added)
            store.texts.emplace_back(tags[i]);
        if (std::find(list.begin(), list.end(), at->second) == list.end())
            list.push_back(at->second);
    }
    return list.size() > before;
}

bool TagManager_RemoveTags(int32_t index, int32_t kind, const char* const* tags, int32_t count)
{
    std::vector<int32_t>* list = ListOf(index, kind);
    if (!list)
        return false;
    bool removed = false;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = KnownTag(tags[i]);
        const auto at = std::find(list->begin(), list->end(), id);
        if (id < 0 || at == list->end())
            continue;
        *at = list->back();
        list->pop_back();
        removed = true;
    }
    return removed;
}

bool TagManager_HasTag(int32_t index, int32_t kind, const char* const* tags, int32_t count, bool all)
{
    const std::vector<int32_t>* list = ListOf(index, kind);
    if (!list)
        return false;
    bool dropped = false;
    bool any = false, every = true, left = false;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = KnownTag(tags[i]);
        if (id < 0) {
            dropped = true;
            continue;
        }
        left = true;
        const bool on = std::find(list->begin(), list->end(), id) != list->end();
        any = any || on;
        every = every && on;
    }
    if (all)
        return !dropped && (!left || every);
    return left && any;
}

bool TagManager_ClearTags(int32_t index, int32_t kind)
{
    std::vector<int32_t>* list = ListOf(index, kind);
    if (!list)
        return false;
    list->clear();
    return true;
}

bool TagManager_GetTags(int32_t index, int32_t kind, std::vector<const char*>& out)
{
    const std::vector<int32_t>* list = ListOf(index, kind);
    if (!list)
        return false;
    for (int32_t id : *list)
        out.push_back(Store().texts[size_t(id)].c_str());
    return true;
}

namespace {

// Known ids of the texts; empty when none is known.
std::vector<int32_t> KnownTags(const char* const* tags, int32_t count)
{
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < count; ++i)
        if (const int32_t id = KnownTag(tags[i]); id >= 0)
            ids.push_back(id);
    return ids;
}

template <typename Visit>
bool ForEachTagged(const char* const* tags, int32_t count, Visit visit)
{
    const std::vector<int32_t> wanted = KnownTags(tags, count);
    if (wanted.empty())
        return false;
    for (const auto& [key, list] : Store().lists) {
        const bool shares = std::any_of(list.begin(), list.end(), [&](int32_t id) {
            return std::find(wanted.begin(), wanted.end(), id) != wanted.end();
        });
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
    store.ids.clear();
    store.texts.clear();
    store.lists.clear();
}
