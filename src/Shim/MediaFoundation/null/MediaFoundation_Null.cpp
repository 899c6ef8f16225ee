// The back end without decoders: its libraries are missing, so nothing
// gets this far; an open that does fails as an unsupported file.
#include "Shim/MediaFoundation/MediaFoundation_Backend.h"

MFDecoder* MFNull_Open(const char*, HRESULT* hr)
{
    *hr = MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    return nullptr;
}
