// Events whose code is a native routine, for tests that dispatch through
// PerformEvent: the store owns the compiled entries, code objects and event
// records it makes; the object's event table only points at them.
#pragma once

#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Link.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"

#include <memory>
#include <vector>

class NativeEventStore {
public:
    using Routine = void (*)(CInstance* self, CInstance* other);

    // Adds event (type, subtype) to object, running routine, with owner as
    // the event's owning object.
    CEvent* Add(CObject* object, int32_t type, int32_t subtype, Routine routine, int32_t owner, const char* name)
    {
        auto entry = std::make_unique<CompiledFunctionEntry>();
        entry->name = name;
        entry->function = reinterpret_cast<void (*)()>(routine);
        entry->slot = nullptr;
        auto code = std::make_unique<CCode>(0, 0);
        code->compiled = entry.get();
        auto event = std::make_unique<CEvent>();
        event->code = code.get();
        event->owner = owner;
        object->AddEvent(type, subtype, event.get());
        m_entries.push_back(std::move(entry));
        m_codes.push_back(std::move(code));
        m_events.push_back(std::move(event));
        return m_events.back().get();
    }

    // Only once no object table refers to the events any more.
    void Clear()
    {
        m_events.clear();
        m_codes.clear();
        m_entries.clear();
    }

private:
    std::vector<std::unique_ptr<CompiledFunctionEntry>> m_entries;
    std::vector<std::unique_ptr<CCode>> m_codes;
    std::vector<std::unique_ptr<CEvent>> m_events;
};
