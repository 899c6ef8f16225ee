/*
 * Updating the vector cache only records the call by name.
 */
#include "Files/Sprite/Sprite_Frame.h"

#include "Files/Base/Base_CallLog.h"

void VectorSpriteCache_Update() { CallLog_Record("VectorSpriteCache_Update"); }
