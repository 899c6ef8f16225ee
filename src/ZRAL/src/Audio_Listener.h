// The library's one listener, and the listener, audio group and sync
// group calls of the C interface. Its settings are mirrored into the context on
// every tick (Update); the gain goes to the context at once.
#pragma once

class AudioListener {
public:
    void SetPosition(float x, float y, float z);
    void SetVelocity(float x, float y, float z);
    void SetOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ);
    void SetGain(float gain);
    float Gain() const { return m_gain; }
    bool Dirty() const { return m_dirty; }
    // Position, velocity, look-at and up.
    void GetData(float* values) const;
    // Pushes position, velocity and orientation to the current context.
    void Update();

private:
    float m_position[3] = {0, 0, 0};
    float m_velocity[3] = {0, 0, 0};
    float m_lookAt[3] = {0, 0, 0};
    float m_up[3] = {0, 0, 0};
    float m_gain = 1.0f;
    bool m_dirty = true;
};

// The listener, from ZRAL_Init to ZRAL_Quit (main thread).
// Owner ZRAL; written only there.
extern AudioListener* g_AudioListener;
