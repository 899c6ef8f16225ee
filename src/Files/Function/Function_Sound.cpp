#include "Files/Function/Function_Sound.h"

#include "Files/Function/Function_DataStructures.h"
#include "Files/IO/IO_Http.h"
#include "Files/Sound/Sound_Lifecycle.h"

namespace {

// A new map with the fields in order, numbers as reals.
void PostAudioEvent(int32_t kind, const AudioEventField* fields, int32_t count)
{
    const int32_t map = CreateDsMap(0, static_cast<const DsMapTriple*>(nullptr));
    for (int32_t i = 0; i < count; ++i) {
        if (fields[i].text)
            DsMap_AddString(map, fields[i].key, fields[i].text);
        else
            DsMap_AddReal(map, fields[i].key, fields[i].value);
    }
    Async_PostEvent(map, kind);
}

}  // namespace

void FunctionSound_InstallEventPoster() { Audio_SetEventPoster(PostAudioEvent); }
