// Local motion planners: the linear planner steps straight at the goal,
// the potential-field one turns away from the goal in widening steps. The
// planners themselves are CInstance methods (Object_Instance.h). Single
// precision throughout. Main thread only.
#pragma once

struct PotentialSettings {
    float maxRotation = 30;  // degrees between the current and a tried direction
    float rotateStep = 10;   // degrees added to the deviation between tries
    float ahead = 3;         // steps ahead that must be free
    bool onSpot = true;      // turn by maxRotation when no direction works
};

// Degrees, 0 along +x and 90 up the screen (y grows downwards).
float MotionPlan_PointDirection(float x1, float y1, float x2, float y2);
// Each number raised to at least 1.
void MotionPlan_SetPotentialSettings(float maxRotation, float rotateStep, float ahead, bool onSpot);
const PotentialSettings& MotionPlan_GetPotentialSettings();
