#pragma once

#include <cstdint>

#include "Files/Object/Object_Instance.h"

// How many records have INSTANCE_FLAG_TIMELINE_RUNNING set. Every write that
// may set the flag goes through Instance_SetFlagWord, and a record destroyed
// with it set takes itself off, so none here means no record has it.
extern int32_t g_TimelineRunningCount;

// Writes the record's flag word, keeping the count.
inline void Instance_SetFlagWord(CInstance* instance, uint32_t flags)
{
    const uint32_t was = instance->m_Instflags & INSTANCE_FLAG_TIMELINE_RUNNING;
    const uint32_t now = flags & INSTANCE_FLAG_TIMELINE_RUNNING;
    if (was != now)
        g_TimelineRunningCount += now != 0 ? 1 : -1;
    instance->m_Instflags = flags;
}
