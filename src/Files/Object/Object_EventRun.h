// One object's event run on many of its instances in turn (a broadcast to
// every instance with the event). The event's code is looked at once, when
// the run is made, and the common case is inline, so that each instance
// costs its admission, the event context and the call. Main thread only.
#pragma once

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Room.h"

#include <cstdint>

class CEventRun {
public:
    // event: the object's event (type, subtype), null when it has none.
    CEventRun(CEvent* event, int32_t type, int32_t subtype);

    // Exactly PerformEvent_GuardedFound(self, self, event, type, subtype):
    // self must be an instance taken from that object's own list.
    bool Perform(CInstance* self) const
    {
        // The general path wherever it would do more than the call: no
        // direct function, a room change pending for an instance it may
        // refuse, the nesting limit reached (it reports) or code off.
        if (!m_direct || !self || !g_pCurrentInstances ||
            (!(self->m_Instflags & INSTANCE_FLAG_COLLISION_SPACE_1) && Room_ChangePending()) ||
            g_EventDepth >= EVENT_MAX_DEPTH || !g_CodeExecutionEnabled)
            return PerformEvent_GuardedFound(self, self, m_event, m_type, m_subtype);
        try {
            const Frame frame(*this);
            m_direct(self, self);
        } catch (const ZRQFLException& exception) {
            Exception_Unhandled(exception.value);
        }
        return true;
    }

private:
    // What the general path sets around the call and puts back after it,
    // also when a script error unwinds: the event context, one nesting
    // level, argument_relative cleared, no error pending.
    class Frame {
    public:
        explicit Frame(const CEventRun& run)
            : m_context(g_ErrorEventContext), m_relative(g_ArgumentRelative)
        {
            ++g_EventDepth;
            Error_SetEventContext(run.m_type, run.m_subtype, run.m_owner);
            g_ArgumentRelative = false;
            g_ErrorPending = false;
        }
        ~Frame()
        {
            g_ArgumentRelative = m_relative;
            --g_EventDepth;
            Error_SetEventContext(m_context.eventType, m_context.eventNumber, m_context.objectIndex);
        }
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;

    private:
        struct Saved {
            explicit Saved(const ErrorEventContext& c)
                : eventType(c.eventType), eventNumber(c.eventNumber), objectIndex(c.objectIndex)
            {
            }
            int32_t eventType, eventNumber, objectIndex;
        } m_context;
        bool m_relative;
    };

    CEvent* m_event;
    // The compiled event function that running the code comes down to, or
    // null: then every instance takes the general path.
    void (*m_direct)(CInstance*, CInstance*);
    int32_t m_type;
    int32_t m_subtype;
    int32_t m_owner;
};
