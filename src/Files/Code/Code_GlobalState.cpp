/*
 * Holds the game-wide score, lives, health and caption state, and puts it back to its starting
 * values. The three captions live in one array, reached by index in the setters and by named
 * references elsewhere, so both routes change the same values. Code_ResetState covers this state
 * first and then the interpreter's settings held by other modules.
 */
#include "Files/Code/Code_GlobalState.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Numeric.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Call.h"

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

// These initial values are repeated in GameState_Reset, so a changed default must be changed in
// both places.
int32_t g_Lives = -1;
int32_t g_Score = 0;
int32_t g_TransitionKind = 0;
int32_t g_CursorSprite = -1;
double g_Health = 100.0;
bool g_ShowScore = true;
bool g_ShowLives = false;
bool g_ShowHealth = false;
bool g_ShowScoreSet = false;
// Aliases into the store, not copies; until GameState_Reset runs they show default values, not the
// caption texts.
RValue& g_CaptionScore = s_captions.values[0];
RValue& g_CaptionLives = s_captions.values[1];
RValue& g_CaptionHealth = s_captions.values[2];
int32_t g_GameId = 0;
int32_t g_DrawFrameCounter = 0;

void GameState_SetTransitionKind(int32_t kind) { g_TransitionKind = kind; }

// The caption is an unchecked index and must be 0 to 2. A value that is not a string is not
// converted: passing the number 5 leaves the slot a default RValue.
void GameState_SetCaption(GameCaption caption, const RValue& value)
{
    RValue& slot = s_captions.values[caption];
    if (value.Kind() == VALUE_STRING)
        slot = value;
    else
        slot = RValue();
}

// The old value is released before the text is read, so the text must not point into the caption
// being replaced.
void GameState_SetCaptionText(GameCaption caption, const char* text)
{
    RValue& slot = s_captions.values[caption];
    slot.FreeValue();
    Value_InitString(&slot, text);
}

void GameState_ReleaseCaptions()
{
    Value_Release(&g_CaptionScore);
    Value_Release(&g_CaptionLives);
    Value_Release(&g_CaptionHealth);
}

void GameState_Reset()
{
    GameState_ReleaseCaptions();
    Value_InitString(&g_CaptionScore, "Score: ");
    Value_InitString(&g_CaptionLives, "Lives: ");
    Value_InitString(&g_CaptionHealth, "Health: ");
    g_Score = 0;
    g_Lives = -1;
    g_Health = 100.0;
    g_ShowScore = true;
    g_ShowLives = false;
    g_ShowHealth = false;
    g_ShowScoreSet = false;
    g_CursorSprite = -1;
    g_TransitionKind = 0;
    g_GameId = 0;
    g_DrawFrameCounter = 0;
}

void Code_ResetState()
{
    GameState_Reset();
    g_ErrorEventContext = ErrorEventContext{};
    g_ErrorOnWarning = false;
    GC_SetDisposeLookups(false);
    Code_VariableSetOlderDataFormat(false);
    VM_SetStopRequested(false);
    Code_SetMathEpsilon(MATH_EPSILON_DEFAULT);
    Code_SetStrictNumberParsing(true);
    Code_SetCopyOnWriteArrays(true);
    Code_SetCurrentArrayOwner(0);
    Code_SetArrayIndexError(ArrayIndexErrorRecord{false, 0, 0, 0, -1});
}
