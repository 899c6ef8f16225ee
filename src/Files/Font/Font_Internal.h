// What the font module's files share.
#pragma once

#include <cstdint>

struct FT_FaceRec_;
struct FT_LibraryRec_;

// Null when FreeType did not initialise.
FT_LibraryRec_* Font_FreeTypeLibrary();
void Font_DoneFace(FT_FaceRec_* face);
