#include "Files/Networking/Networking_Rollback.h"

bool RandomSeedReadOnly = false;
