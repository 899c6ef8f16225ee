#include "Files/Graphics/Graphics_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"

void Draw_InitCircleTable() { CallLog_Record("Draw_InitCircleTable"); }
void Text_FreeDebugFont() { CallLog_Record("Text_FreeDebugFont"); }
void FlexPanel_FreeConfig() { CallLog_Record("FlexPanel_FreeConfig"); }
