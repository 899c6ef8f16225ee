// Registration of the rollback built-ins and built-in variables.
#pragma once

// The "Multiplayer.." family of the function table; none registered yet.
void Rollback_RegisterFunctions();
// The rollback built-in variables, entered after the system ones; none yet.
void Rollback_RegisterVariables();
