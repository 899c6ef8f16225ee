// Wide texts of the Windows-shaped calls as UTF-8, for the entry routine
// and its services.
#pragma once

#include <string>

// The UTF-8 form of a zero-terminated wide text (null gives "").
std::string Win_Utf8Of(const char16_t* wide);
