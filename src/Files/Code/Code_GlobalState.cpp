#include "Files/Code/Code_GlobalState.h"

#include "Files/Code/Code_Value.h"

#include <new>

namespace {

// Never destroyed: at exit the memory manager may already be gone (the
// runner's release frees the texts while it still runs).
union CaptionStore {
    RValue values[3];
    CaptionStore() { new (values) RValue[3]; }
    ~CaptionStore() {}
} s_captions;

}  // namespace

int32_t g_Lives = -1;
int32_t g_Score = 0;
int32_t g_TransitionKind = 0;
int32_t g_CursorSprite = -1;
double g_Health = 100.0;
bool g_ShowScore = true;
bool g_ShowLives = false;
bool g_ShowHealth = false;
bool g_ShowScoreSet = false;
RValue& g_CaptionScore = s_captions.values[0];
RValue& g_CaptionLives = s_captions.values[1];
RValue& g_CaptionHealth = s_captions.values[2];
int32_t g_GameId = 0;
int32_t g_DrawFrameCounter = 0;
