/*
 * Keeps the single header record and a private copy of the end-script codes.
 */
#include "Files/Option/Option_Header.h"

#include <vector>

GameHeader g_GameHeader = {};

namespace {
// Constant-initialised (an empty vector), so no start-up order applies.
std::vector<uint32_t> s_endScripts;
}  // namespace

void Option_GameSetEndScripts(const uint32_t* codes, int32_t count)
{
    // Null or an empty count clears the list; otherwise the new codes replace the old ones.
    if (!codes || count <= 0)
        s_endScripts.clear();
    else
        s_endScripts.assign(codes, codes + count);
}

int32_t Option_GameEndScriptCount() { return static_cast<int32_t>(s_endScripts.size()); }
const uint32_t* Option_GameEndScripts() { return s_endScripts.data(); }
