// The drawing side of room changes. A recorded call (Base_CallLog.h) until
// sequence elements draw.
#include "Files/Base/Base_CallLog.h"
#include "Files/Draw/Draw_Layers.h"
#include "Files/Graphics/Graphics_Frame.h"

void Draw_SequenceElement(CLayer*, CLayerSequenceElement*) { CallLog_Record("Draw_SequenceElement"); }
