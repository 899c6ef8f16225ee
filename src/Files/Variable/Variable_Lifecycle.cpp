/*
 * Defines four game-wide values and their starting states, before any game changes them.
 */
#include "Files/Variable/Variable_Lifecycle.h"

double g_Lives = -1.0;
double g_Score = 0.0;
int32_t g_TransitionKind = 0;
int32_t g_CursorSprite = -1;
