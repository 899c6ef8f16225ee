#include "Files/Graphics/Draw_Shape.h"

#include "Files/Base/Base_CallLog.h"

void Draw_Circle(float, float, float, bool) { CallLog_Record("Draw_Circle"); }
