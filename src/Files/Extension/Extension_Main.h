// The extension packages' start and end: every file's initialisation
// function when a game starts (restarts included) and its finalisation
// function when it ends. Main thread only.
#pragma once

#include <cstdint>

class CInstance;

// Test seam: a routine that answers instead (null: the packages' walk).
// Returns the previous routine.
using ExtensionLifecycleRoutine = bool (*)();
ExtensionLifecycleRoutine Extension_SetInitializeRoutine(ExtensionLifecycleRoutine routine);
ExtensionLifecycleRoutine Extension_SetFinalizeRoutine(ExtensionLifecycleRoutine routine);

// Who makes the instance the functions run as (at (0, 0), id 0, of the
// object; -1 asks for the internal object) and who releases it: the world
// above installs them (Room_InstallServices). Without them self and other
// are null.
using ExtensionMakeInstance = CInstance* (*)(int32_t objectIndex);
using ExtensionReleaseInstance = void (*)(CInstance* instance);
void Extension_SetInstanceHooks(ExtensionMakeInstance make, ExtensionReleaseInstance release);

// False after a reported failure, which stops the walk: a script that
// cannot run (reported with the interpreter's last error text), one whose
// error ended the game, a function that no package offers.
bool Extension_Initialize();
bool Extension_Finalize();
