// Path and timeline variables over the instance's lazily made record:
// reading never makes it (fixed answers stand in while it is missing), the
// first write of a record field does. The timeline flags live in the
// instance's flags word.
#include "Files/Code/Code_VariableConvert.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_TimelineFlag.h"
#include "Files/Variable/Variable_Instance.h"

namespace {

// The record's field, or the answer for a missing record.
template <typename T>
inline double Field(const CInstance* self, T InstancePathState::*field, double missing)
{
    // The caller supplies the substitute because the fields do not share one: path_scale answers
    // 1, path_speed 0 and timeline_speed -1.
    return self->pPath ? static_cast<double>(self->pPath->*field) : missing;
}

inline void SetFlag(CInstance* self, uint32_t flag, bool on)
{
    // The complete new word is worked out first and handed over in one call, instead of changing
    // m_Instflags here. With flags 5, turning off flag 4 passes 1.
    Instance_SetFlagWord(self, on ? self->m_Instflags | flag : self->m_Instflags & ~flag);
}

}  // namespace

bool Variable_Get_path_index(CInstance* self, int32_t, RValue* out)
{
    // Answers a reference of the path kind, not a plain real; without a record it carries index
    // -1.
    return Code_VariableOutRef(out, VARIABLE_REF_PATH, self->pPath ? self->pPath->i_pathindex : -1);
}

// The set argument is the name of an instance method, which makes the record when needed. The
// getter only looks, so a script can read the missing value many times and still leave the
// instance without a record.
#define PATH_FIELD(name, field, missing, set)                           \
    bool Variable_Get_##name(CInstance* self, int32_t, RValue* out)     \
    {                                                                   \
        return Code_VariableOutReal(out, Field(self, &InstancePathState::field, missing)); \
    }                                                                   \
    bool Variable_Set_##name(CInstance* self, int32_t, RValue* value)   \
    {                                                                   \
        self->set(Code_VariableToSingle(value));                            \
        return true;                                                    \
    }

// The missing value should match what a new record holds, or a read would change its answer merely
// because another field was written.
PATH_FIELD(path_position, i_pathposition, 0.0, SetPathPosition)  // clamped to [0, 1]
PATH_FIELD(path_positionprevious, i_pathpositionprevious, 0.0, SetPathPrevPosition)
PATH_FIELD(path_speed, i_pathspeed, 0.0, SetPathSpeed)
PATH_FIELD(path_scale, i_pathscale, 1.0, SetPathScale)
PATH_FIELD(path_orientation, i_pathorientation, 0.0, SetPathOrientation)
PATH_FIELD(timeline_position, i_timelineposition, -1.0, SetTimelinePosition)
PATH_FIELD(timeline_speed, i_timelinespeed, -1.0, SetTimelineSpeed)

#undef PATH_FIELD

bool Variable_Get_path_endaction(CInstance* self, int32_t, RValue* out)
{
    return Code_VariableOutReal(out, Field(self, &InstancePathState::i_pathend, 0.0));
}
bool Variable_Set_path_endaction(CInstance* self, int32_t, RValue* value)
{
    // Narrowed to single precision before rounding to a whole number, so large values can shift:
    // 16777217 arrives as 16777216.
    self->SetPathEndAction(Code_VariableRounded(Code_VariableToSingle(value)));
    return true;
}

bool Variable_Get_timeline_index(CInstance* self, int32_t, RValue* out)
{
    // A timeline reference, with index -1 while there is no record.
    return Code_VariableOutRef(out, VARIABLE_REF_TIMELINE, self->pPath ? self->pPath->i_timelineindex : -1);
}
// Not checked against the timelines: the pass skips an index that names none.
bool Variable_Set_timeline_index(CInstance* self, int32_t, RValue* value)
{
    // Takes the same two steps as path_endaction: single precision first, then rounding.
    self->SetTimelineIndex(Code_VariableRounded(Code_VariableToSingle(value)));
    return true;
}

bool Variable_Get_timeline_running(CInstance* self, int32_t, RValue* out)
{
    // Read from the flags word, so the answer does not depend on whether a record exists.
    return Code_VariableOutReal(out, (self->m_Instflags & INSTANCE_FLAG_TIMELINE_RUNNING) ? 1.0 : 0.0);
}
bool Variable_Set_timeline_running(CInstance* self, int32_t, RValue* value)
{
    // The number is reduced to on or off: 5 sets the flag just as 1 does, and a negative number
    // clears it. No record is made.
    SetFlag(self, INSTANCE_FLAG_TIMELINE_RUNNING, Code_VariableTestRoundedAtLeast1(value));
    return true;
}
bool Variable_Get_timeline_loop(CInstance* self, int32_t, RValue* out)
{
    return Code_VariableOutReal(out, (self->m_Instflags & INSTANCE_FLAG_TIMELINE_LOOPS) ? 1.0 : 0.0);
}
bool Variable_Set_timeline_loop(CInstance* self, int32_t, RValue* value)
{
    // Changes the looping bit alone; whether the timeline is running stays as it was.
    SetFlag(self, INSTANCE_FLAG_TIMELINE_LOOPS, Code_VariableTestRoundedAtLeast1(value));
    return true;
}
