/*
 * Drives the audio library once per frame and turns what it reports into posted events. Audio_Tick
 * ticks the library first, then posts ended voices, queue events and finished group loads in that
 * order, and services the inputs last. Both event helpers check a guard of their own and return
 * without posting when it refuses.
 */
#include "Files/Sound/Sound_Tick.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Sound/Sound_Interface.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "ZRAL/src/ZRAL.h"

namespace {

// Event 80 for every voice that ended since the last tick.
void GenerateEndOfPlaybackEvents()
{
    if (!Audio_Guard("Audio_GenerateEndOfPlaybackEvents"))
        return;
    ZRAL_EndOfPlayback record = {};
    // Any result other than ZRAL_OK ends the drain, an empty queue as well as an error.
    while (Audio_CheckResult(ZRAL_PopEndOfPlaybackEvent(&record)) == ZRAL_OK) {
        const AudioEventField fields[] = {{"sound_id", nullptr, double(record.voiceId)},
                                          {"asset_id", nullptr, double(record.soundId)},
                                          {"was_stopped", nullptr, record.wasStopped ? 1.0 : 0.0}};
        Audio_PostEvent(kAudioEventVoiceEnded, fields, 3);
    }
}

// Finished group loads as event 72; group files the library gave back freed.
void TickGroups()
{
    if (!Audio_Guard("Audio_TickGroups"))
        return;
    Audio_ProcessPendingGroupLoads();
    int32_t group = -1;
    while (Audio_CheckResult(ZRAL_GroupPopLoadedEvent(&group)) == ZRAL_OK) {
        const AudioEventField fields[] = {{"type", "audiogroup_load", 0}, {"group_id", nullptr, double(group)}};
        Audio_PostEvent(kAudioEventGroupLoaded, fields, 2);
    }
    Audio_FreeGroupData(false);
}

}  // namespace

void Audio_Tick()
{
    CallLog_Record("Audio_Tick");
    // Flushed ahead of the guard, so waiting lines are written even when the guard refuses the
    // tick.
    Audio_FlushLog();
    if (!Audio_Guard("Audio_Tick"))
        return;
    Audio_CheckResult(ZRAL_Tick());
    Audio_FlushLog();
    GenerateEndOfPlaybackEvents();
    Audio_GenerateQueueEvents();
    TickGroups();
    Audio_TickInputs();
}

void Audio_SubTick()
{
    CallLog_Record("Audio_SubTick");
    if (!Audio_Guard("Audio_SubTick"))
        return;
    Audio_CheckResult(ZRAL_SubTick());
}
