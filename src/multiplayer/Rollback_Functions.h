// What the rollback built-ins offer besides their registration
// (Rollback_Register.h). Main thread only.
#pragma once

#include <string>

// The text after the first "=" of the first command-line parameter, from
// the second on, that begins with key (exact bytes) and holds "="; empty
// without one.
std::string CommandLine_GetKeyValue(const char* key);
// rollback_api_server: "https://" and the API host, or the host a
// non-empty "api_env" parameter names.
std::string Rollback_ApiServer();
// Tests: the default API host again.
void Rollback_ResetApiHostForTest();
