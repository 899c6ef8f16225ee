// The texture-load manager's frame step and the vector-sprite cache upkeep.
// Recorded calls until texture groups stream and vector sprites exist.
// Main thread only.
#pragma once

class TextureLoadManager {
public:
    static void Update();
};

// Runs in the frame's pacing wait.
void VectorSpriteCache_Update();
