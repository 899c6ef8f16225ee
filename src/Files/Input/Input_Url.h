// Opening URLs in the user's browser: url_open and its variants, and the
// routine behind them. A URL reaches the desktop's opener as one argument,
// never through a shell or a command line. Main thread.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

// Backslashes become slashes and doubled slashes are shortened, except
// the two after a colon; then the URL is opened. 0 when the opener
// started, 1 otherwise (logged).
int32_t OpenURL(const char* utf8);
// The cleaning alone (tests).
void OpenURL_Normalise(const char* utf8, char* out, int32_t size);

void F_url_open(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_url_open_ext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_url_open_full(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_url_get_domain(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
