#include "Files/Object/Object_Lifecycle.h"

bool Object_Prepare() { return true; }
