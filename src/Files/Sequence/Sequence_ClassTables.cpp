/*
 * Builds one property table per script class from a fixed row list, on first request, and hands
 * out pointers into the kept copy. For each matching row, the caller's served accessors are looked
 * up by property name, with the row's placeholder pair as the fallback. Alias and read-only rules
 * are then applied on top.
 */
#include "Files/Sequence/Sequence_ClassTables.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Object.h"

#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr SequenceClassRow kRows[] = {
#include "Files/Sequence/Sequence_ClassTables.inc"
};
constexpr size_t kRowCount = std::size(kRows);

// One placeholder pair per row, so that each names its own property.
template <size_t R>
void Placeholder(RValue&, CInstance*, CInstance*, int, RValue**)
{
    Error_Report("%s.%s - not available yet", kRows[R].className, kRows[R].property);
}
// A property routine is a plain function pointer without context, so the row number is baked in as
// a template argument. The sequence 0..kRowCount-1 expands to one instance per row, in row order.
template <size_t... R>
constexpr std::array<NativePropertyRoutine, kRowCount> MakePlaceholders(std::index_sequence<R...>)
{
    return {&Placeholder<R>...};
}
constexpr std::array<NativePropertyRoutine, kRowCount> kPlaceholders =
    MakePlaceholders(std::make_index_sequence<kRowCount>{});

std::unordered_map<std::string, std::vector<NativePropertyEntry>>& Tables()
{
    static std::unordered_map<std::string, std::vector<NativePropertyEntry>> tables;
    return tables;
}

}  // namespace

const SequenceClassRow* SequenceClass_Rows(int32_t* count)
{
    *count = int32_t(kRowCount);
    return kRows;
}

const NativePropertyEntry* SequenceClass_Properties(const char* className, const NativePropertyEntry* served,
                                                    int32_t servedCount, int32_t* count)
{
    *count = 0;
    if (!className)
        return nullptr;
    auto& tables = Tables();
    auto found = tables.find(className);
    // The served list is read just on this first build; later calls for the class get the kept
    // table whatever they pass.
    if (found == tables.end()) {
        std::vector<NativePropertyEntry> table;
        auto entryFor = [&](const char* property, size_t row) {
            for (int32_t i = 0; i < servedCount; ++i)
                if (std::strcmp(served[i].name, property) == 0)
                    return NativePropertyEntry{property, served[i].getter, served[i].setter};
            return NativePropertyEntry{property, kPlaceholders[row], kPlaceholders[row]};
        };
        for (size_t r = 0; r < kRowCount; ++r) {
            if (std::strcmp(kRows[r].className, className) != 0)
                continue;
            NativePropertyEntry entry = entryFor(kRows[r].property, r);
            // The search covers rows already built, so an alias must stand after its target in the
            // list. It copies both accessors, a missing setter included.
            if (*kRows[r].aliasOf)
                for (const NativePropertyEntry& earlier : table)
                    if (std::strcmp(earlier.name, kRows[r].aliasOf) == 0) {
                        entry.getter = earlier.getter;
                        entry.setter = earlier.setter;
                    }
            entry.name = kRows[r].property;
            if (kRows[r].readOnly)
                entry.setter = nullptr;
            table.push_back(entry);
        }
        if (table.empty())
            return nullptr;
        // Map nodes stay put when other classes are added and the stored vector is not changed
        // again, so the returned pointer stays valid.
        found = tables.emplace(className, std::move(table)).first;
    }
    *count = int32_t(found->second.size());
    return found->second.data();
}
