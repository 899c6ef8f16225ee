#include "ZRAL/src/Audio_Listener.h"

#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"

AudioListener* g_AudioListener = nullptr;

void AudioListener::SetPosition(float x, float y, float z)
{
    m_position[0] = x, m_position[1] = y, m_position[2] = z;
    m_dirty = true;
}

void AudioListener::SetVelocity(float x, float y, float z)
{
    m_velocity[0] = x, m_velocity[1] = y, m_velocity[2] = z;
    m_dirty = true;
}

void AudioListener::SetOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ)
{
    m_lookAt[0] = atX, m_lookAt[1] = atY, m_lookAt[2] = atZ;
    m_up[0] = upX, m_up[1] = upY, m_up[2] = upZ;
    m_dirty = true;
}

void AudioListener::SetGain(float gain)
{
    m_gain = gain;
    Listener_SetGain(AL_GAIN, gain);
    ZRAL_CHECK_AL("Setting listener gain", "SetGain");
}

void AudioListener::Update()
{
    if (!ALCcontext_Current())
        return;
    Listener_Set3f(AL_POSITION, m_position[0], m_position[1], m_position[2]);
    ZRAL_CHECK_AL("Setting listener position", "Update");
    Listener_Set3f(AL_VELOCITY, m_velocity[0], m_velocity[1], m_velocity[2]);
    ZRAL_CHECK_AL("Setting listener velocity", "Update");
    const float orientation[6] = {m_lookAt[0], m_lookAt[1], m_lookAt[2], m_up[0], m_up[1], m_up[2]};
    Listener_Setfv(AL_ORIENTATION, orientation);
    ZRAL_CHECK_AL("Setting listener orientation", "Update");
    m_dirty = false;
}
