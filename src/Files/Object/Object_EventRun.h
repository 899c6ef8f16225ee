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
    // The run's event context, and the one found put back at the end (also
    // when a script error unwinds).
    class ContextScope {
    public:
        explicit ContextScope(const CEventRun& run)
            : m_type(g_ErrorEventContext.eventType),
              m_number(g_ErrorEventContext.eventNumber),
              m_object(g_ErrorEventContext.objectIndex)
        {
            Error_SetEventContext(run.m_type, run.m_subtype, run.m_owner);
        }
        ~ContextScope() { PutBack(); }
        ContextScope(const ContextScope&) = delete;
        ContextScope& operator=(const ContextScope&) = delete;
        void PutBack() const { Error_SetEventContext(m_type, m_number, m_object); }

    private:
        int32_t m_type, m_number, m_object;
    };

    // What the general path sets around the call besides the context and
    // puts back after it: one nesting level, argument_relative cleared, no
    // error pending.
    class Frame {
    public:
        Frame() : m_relative(g_ArgumentRelative)
        {
            ++g_EventDepth;
            g_ArgumentRelative = false;
            Error_SetPending(false);
        }
        ~Frame()
        {
            g_ArgumentRelative = m_relative;
            --g_EventDepth;
        }
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;

    private:
        bool m_relative;
    };

public:
    using DirectFunction = void (*)(CInstance*, CInstance*);

    // event: the object's event (type, subtype), null when it has none.
    CEventRun(CEvent* event, int32_t type, int32_t subtype);

    // The compiled event function the run comes down to, or null.
    DirectFunction Function() const { return m_direct; }

    // Exactly PerformEvent_GuardedFound(self, self, event, type, subtype):
    // self must be an instance taken from that object's own list.
    bool Perform(CInstance* self) const
    {
        if (!Direct(self))
            return PerformEvent_GuardedFound(self, self, m_event, m_type, m_subtype);
        try {
            const ContextScope context(*this);
            const Frame frame;
            m_direct(self, self);
        } catch (const ZRQFLException& exception) {
            Exception_Unhandled(exception.value);
        }
        return true;
    }

    // The run on many instances in turn, each exactly as Perform, with the
    // event context, the nesting level and argument_relative set once when
    // the batch starts and put back when it ends. Every writer of the
    // context puts back what it found, also when a script error unwinds, so
    // each call finds the run's context again; each call clears
    // argument_relative and the pending error.
    class Batch {
    public:
        explicit Batch(const CEventRun& run) : m_run(run), m_context(run), m_relative(g_ArgumentRelative) { Enter(); }
        ~Batch() { Leave(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

        bool Perform(CInstance* self) const
        {
            // One level is already entered.
            if (!m_run.Direct(self, 1)) [[unlikely]]
                return PerformGeneral(self);
            Call(self, m_run.m_direct);
            return true;
        }

        // Whether the nesting limit leaves room for the batch's calls (one
        // level entered). Each call puts the level back when it returns, also
        // when a script error unwinds it, and nothing but a reset lowers it
        // meanwhile: what holds when a walk starts holds for each instance of
        // the walk.
        static bool WithinDepth() { return g_EventDepth - 1 < EVENT_MAX_DEPTH; }

        // Perform for an instance of the run's object's own list (never
        // null), in a walk that found WithinDepth, when the run's direct
        // function, read once for the walk, is `direct` (not null).
        bool PerformDirect(CInstance* self, DirectFunction direct) const
        {
            // Instances current, code on and no room change pending.
            if (g_CodeHeld == 0) [[likely]] {
                Call(self, direct);
                return true;
            }
            return PerformUnusual(self, direct);
        }

        // PerformDirect when the held word is not clear: Admits may still
        // hold (a room change pending for an instance it may not refuse).
        [[gnu::noinline]] bool PerformUnusual(CInstance* self, DirectFunction direct) const
        {
            if (!m_run.Admits(self, 1))
                return PerformGeneral(self);
            Call(self, direct);
            return true;
        }

        // The general path of Perform, out of line.
        [[gnu::noinline]] bool PerformGeneral(CInstance* self) const
        {
            const Outside outside(*this);
            return PerformEvent_GuardedFound(self, self, m_run.m_event, m_run.m_type, m_run.m_subtype);
        }

        // What was found before the batch (context, nesting level and
        // argument_relative), for work of the batch's that Perform would do
        // outside the run (the general path, other events).
        class Outside {
        public:
            explicit Outside(const Batch& batch) : m_batch(batch)
            {
                m_batch.Leave();
                m_batch.m_context.PutBack();
            }
            ~Outside()
            {
                const CEventRun& run = m_batch.m_run;
                Error_SetEventContext(run.m_type, run.m_subtype, run.m_owner);
                m_batch.Enter();
            }
            Outside(const Outside&) = delete;
            Outside& operator=(const Outside&) = delete;

        private:
            const Batch& m_batch;
        };

    private:
        void Call(CInstance* self, DirectFunction direct) const
        {
            try {
                g_ArgumentRelative = false;
                Error_SetPending(false);
                direct(self, self);
            } catch (const ZRQFLException& exception) {
                // Reported as Perform reports: outside the run.
                const Outside outside(*this);
                Exception_Unhandled(exception.value);
            }
        }

        static void Enter() { ++g_EventDepth; }
        void Leave() const
        {
            --g_EventDepth;
            g_ArgumentRelative = m_relative;
        }

        const CEventRun& m_run;
        const ContextScope m_context;
        const bool m_relative;
    };

private:
    // The general path wherever it would do more than the call: no direct
    // function, a room change pending for an instance it may refuse, the
    // nesting limit reached (it reports) or code off.
    // entered: levels the caller has already added for the run.
    bool Direct(const CInstance* self, int32_t entered = 0) const { return m_direct && self && Admits(self, entered); }
    // Direct's tests but the function's and self's.
    static bool Admits(const CInstance* self, int32_t entered)
    {
        return g_pCurrentInstances &&
               (!Object_RoomChangePending() || (self->m_Instflags & INSTANCE_FLAG_COLLISION_SPACE_1)) &&
               g_EventDepth - entered < EVENT_MAX_DEPTH && g_CodeExecutionEnabled;
    }

    CEvent* m_event;
    // The compiled event function that running the code comes down to, or
    // null: then every instance takes the general path.
    DirectFunction m_direct;
    int32_t m_type;
    int32_t m_subtype;
    int32_t m_owner;
};
