// Own member slots of the structs a hot walk reads, kept per struct with the
// variable-map slot stamp they were found at. A slot's address holds for
// its variable's life and every way a slot leaves its map moves the stamp,
// so a kept pointer is used only while the stamp is unchanged; once it
// moved, each struct's slots are found again at its next read. The struct's
// map is watched from its first fill on (a new member moves the stamp too),
// so a member kept as null is one the struct lacks, as long as the struct
// had a map then ("sure"); without one, null says nothing. Entries are
// placed by address with linear probing; the table empties itself when
// half full. Reads only; every store goes through SetMember and its write
// barrier. Main thread only.
#pragma once

#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_VariableStamp.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qfl::qui {

template <size_t N>
class SlotCache {
public:
    explicit SlotCache(const std::array<const NameSlot*, N>& members) : m_members(members) {}

    // The kept own slots of the members, in their order; a null one is a
    // member the struct lacks when the struct is sure (View::sure), else it
    // says nothing and the caller looks it up. Valid until script code runs or a
    // member is made or removed.
    RValue* const* Of(ZRObjectBase* object) { return EntryOf(object).slots; }
    RValue* Kept(ZRObjectBase* object, size_t i) { return EntryOf(object).slots[i]; }
    // The kept slots, whether a null slot is an absent member, and the
    // struct's kind (only when sure).
    struct View {
        RValue* const* slots;
        int32_t kind;
        bool sure;
    };
    View Take(ZRObjectBase* object)
    {
        const Entry& e = EntryOf(object);
        return {e.slots, e.kind, e.sure};
    }
    // Member i as Peek finds it: the kept slot, else (unless the struct is
    // sure to lack it) the own map, then the prototypes.
    const RValue* Read(ZRObjectBase* object, size_t i) { return Read(Take(object), object, i); }
    // The same from the struct's view, just taken with no script code run
    // since.
    const RValue* Read(const View& view, ZRObjectBase* object, size_t i) const
    {
        if (RValue* kept = view.slots[i])
            return kept;
        for (ZRObjectBase* o = view.sure ? object->protoObject : object; o; o = o->protoObject)
            if (const RValue* v = o->FindSlot(m_members[i]->id))
                return v;
        return nullptr;
    }

    // The same kept by position in a list the caller reads in order (a
    // content or grid-cell array), so that a pass over the list reads its
    // entries in order. The list and the position only place the entry; it
    // is checked by struct and stamp as any other. Another list placed at
    // the same row (a pass run by script code in between) takes it over, and
    // the entries are found again.
    class Row;
    Row& RowOf(const void* list);
    View TakeAt(Row& row, size_t at, ZRObjectBase* object);

private:
    static constexpr size_t kEntries = 4096;  // a power of two
    struct Entry {
        ZRObjectBase* object = nullptr;
        uint64_t stamp = 0;
        int32_t kind = 0;    // the struct's objectKind
        bool sure = false;   // it had a map, now watched
        RValue* slots[N] = {};
    };

    static size_t Place(const ZRObjectBase* object)
    {
        // Structs made one after another lie a fixed stride apart: the
        // multiply spreads every address bit over the top bits taken.
        static_assert(kEntries == 4096);
        const uint64_t at = uint64_t(reinterpret_cast<uintptr_t>(object)) * 0x9E3779B97F4A7C15ull;
        return size_t(at >> 52);
    }

    Entry& EntryOf(ZRObjectBase* object)
    {
        if (!m_entries)
            m_entries = std::make_unique<Entry[]>(kEntries);
        const uint64_t stamp = VariableSlotStamp();
        size_t at = Place(object);
        for (;; at = (at + 1) & (kEntries - 1)) {
            Entry& e = m_entries[at];
            if (e.object == object) {
                if (e.stamp != stamp)
                    Fill(e, stamp);
                return e;
            }
            if (!e.object)
                break;
        }
        // Entries of freed structs stay until the table is half full; then
        // it starts empty.
        if (m_used >= kEntries / 2) {
            for (size_t i = 0; i < kEntries; ++i)
                m_entries[i].object = nullptr;
            m_used = 0;
            at = Place(object);
        }
        Entry& e = m_entries[at];
        e.object = object;
        ++m_used;
        Fill(e, stamp);
        return e;
    }

    // A sure entry's struct had a map, whose emptying or freeing when the
    // struct is freed moves the stamp: a current sure entry's kind is its
    // struct's own.
    void Fill(Entry& e, uint64_t stamp)
    {
        VariableMap* map = e.object->varMap;
        if (map)
            map->Watch();
        e.stamp = stamp;
        e.kind = e.object->objectKind;
        e.sure = map != nullptr;
        for (size_t i = 0; i < N; ++i)
            e.slots[i] = e.object->FindSlot(m_members[i]->id);
    }

    static constexpr size_t kRows = 64;  // by list address
    std::unique_ptr<Row[]> m_rows;

    std::array<const NameSlot*, N> m_members;
    std::unique_ptr<Entry[]> m_entries;
    size_t m_used = 0;
};

template <size_t N>
class SlotCache<N>::Row {
public:
    const void* list = nullptr;
    size_t count = 0;  // entries.size()
    std::vector<Entry> entries;
};

template <size_t N>
typename SlotCache<N>::Row& SlotCache<N>::RowOf(const void* list)
{
    static_assert(kRows == 64);
    if (!m_rows)
        m_rows = std::make_unique<Row[]>(kRows);
    Row& row = m_rows[size_t((uint64_t(reinterpret_cast<uintptr_t>(list)) * 0x9E3779B97F4A7C15ull) >> 58)];
    if (row.list != list) {
        row.list = list;
        row.entries.clear();
        row.count = 0;
    }
    return row;
}

template <size_t N>
typename SlotCache<N>::View SlotCache<N>::TakeAt(Row& row, size_t at, ZRObjectBase* object)
{
    if (at >= row.count) {
        row.entries.resize(at + 1);
        row.count = at + 1;
    }
    Entry& e = row.entries.data()[at];
    const uint64_t stamp = VariableSlotStamp();
    if (e.object != object || e.stamp != stamp) [[unlikely]] {
        e.object = object;
        Fill(e, stamp);
    }
    return {e.slots, e.kind, e.sure};
}

}  // namespace qfl::qui
