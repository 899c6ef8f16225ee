// The script's HTTP built-ins over the transport (IO_Http.h): the front
// ends, header text from a ds_map, the body choice, the connect timeout
// (g_HttpConnectTimeout, kept with the transport) and the three result maps
// (event kind 62). Main thread only.
#pragma once

#include <cstdint>

// "Name: value\r\n" for each entry of the map, in its order; "" for a
// handle that names no map. With contentLength, a "Content-Length" key
// (any case) lowers *contentLength (or sets it when negative) and its line
// carries the final length; with noCookies, a "Cookie" key sets it.
// Entries whose name is not an RFC 7230 token, or whose value holds CR, LF
// or NUL, are dropped with a console line: the map is game-filled, often
// from player or server data. A new memory-manager text.
char* HTTP_BuildHeaderText(int32_t mapIndex, int64_t* contentLength, bool* noCookies);

// Registers http_get ... http_set_request_crossorigin in their order.
void HTTP_RegisterFunctions();
