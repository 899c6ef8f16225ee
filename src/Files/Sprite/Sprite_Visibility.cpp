#include "Files/Sprite/Sprite_Visibility.h"

#include "Files/Base/Base_Error.h"

void F_SphereIsVisible(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Error_Report("sphere_is_visible() - not available yet");
}
