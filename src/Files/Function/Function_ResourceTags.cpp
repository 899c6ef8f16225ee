// The asset tag built-ins and the tag argument readers.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Function/Function_ResourceInternal.h"
#include "Files/Room/Room_Tags.h"
#include "Platform/MemoryManager.h"

#include <vector>

namespace {

// The asset argument (0) and the optional kind argument at t: index and
// kind, or false once a fault is reported.
bool AssetArgument(RValue* args, int argc, int t, const char* builtin, int32_t* index, int32_t* kind)
{
    // The count has to be t or t + 1. For the tag built-ins t is 2, so two or three arguments
    // pass; for clear and get t is 1, so one or two pass.
    if (argc != t && argc != t + 1) {
        Error_Report("%s() - wrong number of arguments", builtin);
        return false;
    }
    const uint32_t k = args[0].kind & KIND_MASK;
    const bool named = k == VALUE_STRING || k == VALUE_REF;
    const bool hasKind = argc == t + 1;
    // A plain number does not say which asset type it indexes, so it needs the kind argument. A
    // string or a reference brings its own kind, which makes the argument optional there.
    if (!named && !hasKind) {
        Error_Report("%s() - asset type argument is required for numeric asset indexes", builtin);
        return false;
    }
    *kind = -1;
    // Both lookups write the kind as well as the index. The -1 set above stays unless the lookup
    // replaces it.
    if (k == VALUE_STRING) {
        *index = Asset_FindByName(Value_StringText(&args[0]), kind);
    } else if (k == VALUE_REF) {
        *index = Asset_FromRef(&args[0], kind);
    } else {
        *index = Arg_GetInt32(args, 0);
        *kind = Arg_GetInt32(args, t);
        // With a number, the kind comes straight from the caller, so there is nothing to compare
        // it with. Neither value is range checked here.
        return true;
    }
    // A negative index skips the comparison and still returns true, so callers pass it on to the
    // tag manager. False is kept for faults that have been reported.
    if (*index >= 0 && hasKind) {
        const int32_t asked = Arg_GetInt32(args, t);
        if (asked != *kind) {
            const char* name = Asset_GetName(*index, *kind);
            Error_Report("%s() - asset '%s' is a %s, but optional asset type argument specified a %s", builtin,
                         name ? name : "", AssetType_Name(*kind), AssetType_Name(asked));
            return false;
        }
    }
    return true;
}

// Owns the pointer array from Tags_FromArgument, but not the texts it points to. The destructor
// frees it on every way out of the caller's scope. Keep one instance per list, because a copy
// would free the same array again.
struct TagList {
    const char** texts = nullptr;
    int32_t count = 0;
    ~TagList()
    {
        if (texts)
            MEM_FREE(texts);
    }
};

// Adding and removing differ just in the tag manager function passed as change. It is called with
// index, kind, texts and count, and its outcome becomes 1 or 0.
template <typename Change>
void ChangeTags(RValue& result, RValue* args, int argc, const char* builtin, Change change)
{
    // Set before the checks, so a bad argument leaves 0 in the result.
    result.AssignReal(0.0);
    int32_t index, kind;
    if (!AssetArgument(args, argc, 2, builtin, &index, &kind))
        return;
    TagList tags;
    tags.texts = Tags_FromArgument(args, 1, builtin, &tags.count);
    // Null means the tag argument could not be used. An array holding no strings gives a non-null
    // list with count 0, which does reach change.
    if (!tags.texts)
        return;
    result.AssignReal(change(index, kind, tags.texts, tags.count) ? 1.0 : 0.0);
}

}  // namespace

void F_asset_add_tags(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ChangeTags(result, args, argc, "asset_add_tags", TagManager_AddTags);
}

void F_asset_remove_tags(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ChangeTags(result, args, argc, "asset_remove_tags", TagManager_RemoveTags);
}

void F_asset_has_tags(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The flag reaches TagManager_HasTag unchanged; it is the one thing, besides the name in error
    // reports, that sets this built-in apart from asset_has_any_tag.
    result.AssignReal(Asset_HasTags(args, true, argc, "asset_has_tags") ? 1.0 : 0.0);
}

void F_asset_has_any_tag(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(Asset_HasTags(args, false, argc, "asset_has_any_tag") ? 1.0 : 0.0);
}

void F_asset_clear_tags(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(0.0);
    int32_t index, kind;
    // There is no tag argument here, so the optional kind sits at position 1 instead of 2.
    if (AssetArgument(args, argc, 1, "asset_clear_tags", &index, &kind))
        result.AssignReal(TagManager_ClearTags(index, kind) ? 1.0 : 0.0);
}

void F_asset_get_tags(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The result becomes an empty array before the arguments are checked, so a script gets an
    // array back even after a fault or when the asset has no tags.
    result.FreeValue();
    Value_MakeArray(&result);
    int32_t index, kind;
    if (!AssetArgument(args, argc, 1, "asset_get_tags", &index, &kind))
        return;
    std::vector<const char*> tags;
    ValueArray* record = result.arr;
    if (!TagManager_GetTags(index, kind, tags) || tags.empty() || !record)
        return;
    const int32_t n = int32_t(tags.size());
    record->items = static_cast<RValue*>(MEM_ALLOC(uint64_t(n) * sizeof(RValue)));
    if (!record->items)
        return;
    record->capacity = record->length = n;
    ContextStackScope owner(record->holder);
    for (int32_t i = 0; i < n; ++i) {
        RValue text;
        Value_MakeString(&text, tags[size_t(i)]);
        record->items[i] = text;
    }
}

// On success the caller must release the list with MEM_FREE. The texts still belong to the
// argument values, so the list must not be used after those are gone. Null means no list, with
// count left at 0.
const char** Tags_FromArgument(RValue* args, int i, const char* name, int32_t* count)
{
    *count = 0;
    const RValue& v = args[i];
    const uint32_t k = v.kind & KIND_MASK;
    if (k == VALUE_STRING) {
        // A single string becomes a list of one, so callers handle and free both argument forms
        // alike.
        auto** list = static_cast<const char**>(MEM_ALLOC(sizeof(const char*)));
        if (!list)
            return nullptr;
        list[0] = Value_StringText(&v);
        *count = 1;
        return list;
    }
    if (k == VALUE_ARRAY) {
        const ValueArray* array = v.arr;
        if (!array || !array->items) {
            // Positions are printed from 1: args[1] is reported as parameter 2.
            g_OutputConsole.Output("%s: array parameter %d invalid\n", name, i + 1);
            return nullptr;
        }
        // One slot per element, as if every element were a text.
        auto** list = static_cast<const char**>(MEM_ALLOC(uint64_t(array->length > 0 ? array->length : 1) *
                                                          sizeof(const char*)));
        if (!list)
            return nullptr;
        // Elements that are not strings are skipped without a report, and the kept texts close up.
        // An array of "a", 5, "b" takes three slots but gives a count of 2.
        for (int32_t e = 0; e < array->length; ++e)
            if ((array->items[e].kind & KIND_MASK) == VALUE_STRING)
                list[(*count)++] = Value_StringText(&array->items[e]);
        return list;
    }
    g_OutputConsole.Output("%s: parameter %d should be string or array of strings\n", name, i + 1);
    return nullptr;
}

bool Asset_HasTags(RValue* args, bool all, int argc, const char* builtin)
{
    int32_t index, kind;
    // False stands both for a reported fault and for an asset without the tags, so the script sees
    // 0 in either case.
    if (!AssetArgument(args, argc, 2, builtin, &index, &kind))
        return false;
    TagList tags;
    // Both built-ins name themselves "asset_has_tag" in the console lines.
    tags.texts = Tags_FromArgument(args, 1, "asset_has_tag", &tags.count);
    if (!tags.texts)
        return false;
    return TagManager_HasTag(index, kind, tags.texts, tags.count, all);
}
