// Registration of the rollback built-ins and built-in variables.
#pragma once

// The "Multiplayer.." family of the function table: the twenty rollback_*
// built-ins in their order (Rollback_Functions.inc).
void Rollback_RegisterFunctions();
// The six read-only rollback variables, entered after the system ones.
void Rollback_RegisterVariables();
