#include "ZRAL/src/SyncGroup.h"

void SyncGroup::Update()
{
    // No track has a voice yet, so a group that is not stopped has ended.
    if (m_state != SYNC_GROUP_STOPPED) {
        m_sources.clear();
        m_stopFlags.assign(m_tracks.size(), 0);
        m_state = SYNC_GROUP_STOPPED;
    }
}
