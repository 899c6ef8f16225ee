#include "Files/Variable/Variable_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Variable/Variable_Instance.h"

double g_Lives = -1.0;
double g_Score = 0.0;
int32_t g_TransitionKind = 0;
int32_t g_CursorSprite = -1;

// The instance built-ins first: their count is the first-global boundary.
void Variable_BuiltIn_Init()
{
    CallLog_Record("Variable_BuiltIn_Init");
    Variable_RegisterInstanceBuiltins();
}
