/*
 * Records the flex panel shutdown call in the call log and does nothing else.
 */
#include "Files/Graphics/Graphics_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"

void FlexPanel_FreeConfig() { CallLog_Record("FlexPanel_FreeConfig"); }
