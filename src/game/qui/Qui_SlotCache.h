// Own member slots of the structs a hot walk reads, kept per struct with the
// variable-map slot stamp they were found at. A slot's address holds for
// its variable's life and every way a slot leaves its map moves the stamp,
// so a kept pointer is used only while the stamp is unchanged; once it
// moved, each struct's slots are found again at its next read. A member the
// struct does not hold itself is kept as null and looked up at every read,
// as a new member moves no stamp. Entries are placed by address with linear
// probing; the table empties itself when half full. Reads only; every
// store goes through SetMember and its write barrier. Main thread only.
#pragma once

#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_VariableStamp.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qfl::qui {

template <size_t N>
class SlotCache {
public:
    explicit SlotCache(const std::array<const NameSlot*, N>& members) : m_members(members) {}

    // The kept own slots of the members, in their order; a null one says
    // nothing (the struct may have made the member since), and the caller
    // looks it up. Valid until script code runs or a member is removed.
    RValue* const* Of(ZRObjectBase* object) { return EntryOf(object).slots; }
    RValue* Kept(ZRObjectBase* object, size_t i) { return EntryOf(object).slots[i]; }
    // Member i as Peek finds it: the kept slot, else the own map and the
    // prototypes.
    const RValue* Read(ZRObjectBase* object, size_t i)
    {
        if (RValue* kept = Kept(object, i))
            return kept;
        for (ZRObjectBase* o = object; o; o = o->protoObject)
            if (const RValue* v = o->FindSlot(m_members[i]->id))
                return v;
        return nullptr;
    }

private:
    static constexpr size_t kEntries = 4096;  // a power of two
    struct Entry {
        ZRObjectBase* object = nullptr;
        uint64_t stamp = 0;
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

    void Fill(Entry& e, uint64_t stamp)
    {
        e.stamp = stamp;
        for (size_t i = 0; i < N; ++i)
            e.slots[i] = e.object->FindSlot(m_members[i]->id);
    }

    std::array<const NameSlot*, N> m_members;
    std::unique_ptr<Entry[]> m_entries;
    size_t m_used = 0;
};

}  // namespace qfl::qui
