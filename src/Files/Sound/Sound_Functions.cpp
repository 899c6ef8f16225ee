#include "Files/Sound/Sound_Functions.h"

#include "Files/Base/Base_CallLog.h"

void Sound_RegisterFunctions()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}

void Audio_SoundStopAll() { CallLog_Record("Audio_SoundStopAll"); }
