/*
 * Plays several tracks as one by giving each a voice and passing all their sources to AL in a
 * single array call. Play fills m_sources in track order, so source i, stop flag i and track i
 * belong together. Voices are shared with the rest of the library and can be reused, so a track
 * keeps the voice's id beside the pointer and acts on the voice only while the two still match.
 * Stop may leave sources fading, and Update later notices when the last voice is gone.
 */
#include "ZRAL/src/SyncGroup.h"

#include <memory>

#include "ZRAL/src/AudioEngine.h"
#include "ZRAL/src/Audio_Asset.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/Audio_Noise.h"
#include "ZRAL/src/DecoderManager.h"
#include "ZRAL/src/EndOfPlayback.h"
#include "ZRAL/src/ZROpenAL/AL.h"

SyncGroup::~SyncGroup()
{
    if (m_state != SYNC_GROUP_STOPPED)
        ForceStop();
}

// Forgets the voices without stopping or releasing them, so callers that still hold any must do
// that first. The tracks keep their assets, and the group can be played again.
void SyncGroup::Reset()
{
    for (Track& track : m_tracks) {
        track.voice = nullptr;
        track.voiceId = -1;
    }
    m_stopFlags.assign(m_tracks.size(), 0);
    m_sources.clear();
    m_state = SYNC_GROUP_STOPPED;
}

void SyncGroup::ReleaseVoices(bool onlyStopped)
{
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        Track& track = m_tracks[i];
        if (!track.voice || (onlyStopped && !m_stopFlags[i]))
            continue;
        // Only a voice still bound to this track: a released one may play another sound by now.
        if (track.voice->active && track.voice->voiceId == track.voiceId)
            Audio_ReleaseVoice(track.voice);
    }
}

void SyncGroup::MarkStopped()
{
    for (const Track& track : m_tracks)
        if (track.voice && track.voice->voiceId == track.voiceId)
            EndOfPlayback_MarkStopped(track.voice->sourceIndex);
}

void SyncGroup::AddTrack(int32_t asset)
{
    if (m_state != SYNC_GROUP_STOPPED && m_state != SYNC_GROUP_STOPPING) {
        ZRAL_Log(ZRAL_LOG_ERROR, "Error: Cannot add assets to a sync group that isn't stopped\n");
        return;
    }
    m_tracks.push_back({asset, nullptr, -1});
    // Grows with m_tracks, since ReleaseVoices indexes the flags by track. A track added during a
    // fade has no voice until the next Play.
    m_stopFlags.push_back(0);
}

void SyncGroup::Play()
{
    // Playing again during a fade cuts the fade short; ForceStop leaves the group stopped, so the
    // check below passes.
    if (m_state == SYNC_GROUP_STOPPING)
        ForceStop();
    if (m_state == SYNC_GROUP_PLAYING || m_state == SYNC_GROUP_PAUSED) {
        ZRAL_Log(ZRAL_LOG_ERROR, "Error: Cannot play a sync group that isn't stopped\n");
        return;
    }
    if (m_tracks.empty()) {
        ZRAL_Log(ZRAL_LOG_ERROR, "Error: Cannot play a sync group that contains no tracks\n");
        return;
    }
    m_sources.clear();
    for (Track& track : m_tracks) {
        bool invalid = false;
        AudioNoise* voice = Audio_AcquireTrackVoice(track.asset, m_loop != 0, &invalid);
        if (!voice) {
            ZRAL_Log(ZRAL_LOG_ERROR, invalid ? "Error: Failed to play sync group - playback configuration was invalid\n"
                                             : "Error: Failed to play sync group - could not acquire voice for channel\n");
            // The voices taken so far would stay active at the largest
            // priority with sources that never start: give them back.
            for (Track& taken : m_tracks) {
                if (taken.voice && taken.voice->voiceId == taken.voiceId) {
                    zralSourceStop(Audio_VoiceSource(taken.voice));
                    ZRAL_CHECK_AL("Stopping source", "Play");
                    AudioEngine* engine = AudioEngine_Get();
                    if (taken.voice->streamed && engine && engine->decoder)
                        engine->decoder->PostMessage(taken.voiceId, {STREAM_STOP, 1.0});
                    // The taken voices are registered already. A record left behind would be the
                    // oldest on its source and come out in place of the next voice's.
                    EndOfPlayback_MarkStopped(taken.voice->sourceIndex);
                    Audio_ReleaseVoice(taken.voice);
                }
            }
            Reset();
            return;
        }
        const int32_t source = Audio_VoiceSource(voice);
        m_sources.push_back(source);
        // The source is pushed first, so the first track's source names itself as master and the
        // later ones name that same source.
        zralSourcei(source, AL_SOURCE_SYNC_MASTER, m_sources.front());
        ZRAL_CHECK_AL("Setting source sync master", "Play");
        track.voice = voice;
        track.voiceId = voice->voiceId;
        AudioAsset* asset = Audio_GetAsset(track.asset);
        if (voice->streamed) {
            AudioEngine* engine = AudioEngine_Get();
            if (engine && engine->decoder)
                engine->decoder->AddTask(new DecodingTask(asset, voice));
        } else if (asset && asset->alBuffer > 0) {
            zralBufferSetName(asset->alBuffer, asset->name.c_str());
            ZRAL_CHECK_AL("Setting source buffer name", "Play");
        }
        // Registered before the sources start: if a very short sound ran out without a record, its
        // end would be ignored when the mixer reported it.
        EndOfPlayback_Register(voice->sourceIndex, voice->voiceId, voice->soundId);
    }
    zralSourcePlayv(int32_t(m_sources.size()), m_sources.data());
    ZRAL_CHECK_AL("Playing sources", "Play");
    m_state = SYNC_GROUP_PLAYING;
}

void SyncGroup::Pause()
{
    if (m_state != SYNC_GROUP_PLAYING) {
        ZRAL_Log(ZRAL_LOG_ERROR, "Error: Cannot pause a sync group that isn't playing\n");
        return;
    }
    zralSourcePausev(int32_t(m_sources.size()), m_sources.data());
    ZRAL_CHECK_AL("Pausing sources", "Pause");
    m_state = SYNC_GROUP_PAUSED;
}

void SyncGroup::Resume()
{
    if (m_state != SYNC_GROUP_PAUSED) {
        ZRAL_Log(ZRAL_LOG_ERROR, "Error: Cannot resume a sync group that isn't paused\n");
        return;
    }
    zralSourcePlayv(int32_t(m_sources.size()), m_sources.data());
    ZRAL_CHECK_AL("Playing sources", "Resume");
    m_state = SYNC_GROUP_PLAYING;
}

void SyncGroup::Stop()
{
    if (m_state != SYNC_GROUP_PLAYING && m_state != SYNC_GROUP_PAUSED) {
        ZRAL_Log(ZRAL_LOG_ERROR, "Error: Cannot stop a sync group that isn't playing\n");
        return;
    }
    // Marked before the fade, so that a source which stops during it is recorded as stopped and
    // not as run out.
    MarkStopped();
    std::unique_ptr<bool[]> stopped(new bool[m_sources.size() + 1]());
    for (size_t i = 0; i < m_sources.size(); ++i)
        stopped[i] = m_stopFlags[i] != 0;
    // A true entry afterwards means the source has stopped already and its voice can go now. With
    // true, false, true, voices 0 and 2 are released, voice 1 fades on and the group is left
    // stopping; with all true it resets at once.
    zralSourceFadeStopv(int32_t(m_sources.size()), m_sources.data(), stopped.get());
    ZRAL_CHECK_AL("Fading sources", "Stop");
    bool all = true;
    for (size_t i = 0; i < m_sources.size(); ++i) {
        m_stopFlags[i] = stopped[i] ? 1 : 0;
        all = all && stopped[i];
    }
    ReleaseVoices(true);
    if (all)
        Reset();
    else
        m_state = SYNC_GROUP_STOPPING;
}

void SyncGroup::ForceStop()
{
    if (m_state == SYNC_GROUP_STOPPED) {
        ZRAL_Log(ZRAL_LOG_ERROR, "Error: Cannot force stop a sync group that is already stopped\n");
        return;
    }
    // A stopping group had its records marked by Stop when the fade began.
    if (m_state == SYNC_GROUP_PLAYING || m_state == SYNC_GROUP_PAUSED)
        MarkStopped();
    zralSourceStopv(int32_t(m_sources.size()), m_sources.data());
    ZRAL_CHECK_AL("Stopping sources", "ForceStop");
    ReleaseVoices(false);
    Reset();
}

float SyncGroup::GetPlaybackPosition() const
{
    // The first source speaks for the group, as the others follow its timing. A group that is
    // fading out reports 0.
    if ((m_state != SYNC_GROUP_PLAYING && m_state != SYNC_GROUP_PAUSED) || m_sources.empty())
        return 0.0f;
    float offset = 0.0f;
    zralGetSourcef(m_sources.front(), AL_SEC_OFFSET, &offset);
    ZRAL_CHECK_AL("Getting source offset", "GetPlaybackPosition");
    return offset;
}

void SyncGroup::Update()
{
    if (m_state == SYNC_GROUP_STOPPED)
        return;
    // One voice that is active and still has the track's id keeps the group as it is, paused or
    // fading included. A voice reused for another sound has a different id and counts as ended.
    for (const Track& track : m_tracks)
        if (track.voice && track.voice->active && track.voice->voiceId == track.voiceId)
            return;
    Reset();
}
