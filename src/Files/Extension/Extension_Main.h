// The extension packages' start and end. Their functions go into the
// extension function table (Code_ExtensionTable.h). Main thread only.
#pragma once

// The extension packages' start (game start) and end (game end). With no
// packages both succeed; a test can install a routine that answers instead
// (null: the default). Returns the previous routine.
using ExtensionLifecycleRoutine = bool (*)();
ExtensionLifecycleRoutine Extension_SetInitializeRoutine(ExtensionLifecycleRoutine routine);
ExtensionLifecycleRoutine Extension_SetFinalizeRoutine(ExtensionLifecycleRoutine routine);
bool Extension_Initialize();
bool Extension_Finalize();
