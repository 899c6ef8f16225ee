// Live-wallpaper mode: the settings a game offers its companion app, the
// desktop data it subscribes to, and the link to the companion.
//
// The game describes its settings with wallpaper_set_config (an array of
// member structs; "section" members nest through "children"), reads them in
// wallpaper_config and the desktop data in wallpaper_subscription_data.
// Both are held in holder structs {"type", "value"} that stay in the
// collector's root container while they are stored; a change from the
// companion replaces a holder's value and runs the "other" event 79
// (configuration) or 81 (desktop data) on every instance.
//
// The link (NetworkManager) is a TCP client to the local machine on port
// 38183. Both directions carry a 4-byte little-endian signed length, then
// that many bytes of UTF-8 JSON. Messages from the companion are outside
// input: a length below 0 or above 16 MiB drops the connection, a message
// split across reads waits for its rest, and the link is only accepted when
// the listening socket belongs to the runner's own user (any local program
// could listen there first). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class zrSocket;
class CInstance;
struct RValue;

constexpr int32_t WALLPAPER_PORT = 38183;
constexpr int32_t WALLPAPER_CHUNK_SIZE = 65536;
constexpr int64_t WALLPAPER_RETRY_INTERVAL_US = 10000000;
constexpr int32_t WALLPAPER_MESSAGE_LIMIT = 16 * 1024 * 1024;
// The "other" events of a new configuration and of new desktop data.
constexpr int32_t WALLPAPER_EVENT_CONFIG = 79;
constexpr int32_t WALLPAPER_EVENT_SUBSCRIPTION = 81;

// Cuts the byte stream into messages. Bytes of a message that has not fully
// arrived are kept for the next feed.
class WallpaperReceiver {
public:
    using Handler = void (*)(const char* text, int32_t length, void* context);
    // Appends n bytes and hands every whole message to handler, in order
    // (text is NUL-terminated at length). False, with everything held
    // dropped, at a length below 0 or above WALLPAPER_MESSAGE_LIMIT.
    bool Feed(const uint8_t* data, int32_t n, Handler handler, void* context);
    void Clear();
    size_t Pending() const { return m_bytes.size() - m_start; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_start = 0;  // first byte not yet handled
    std::string m_text;  // the message being handled, NUL-terminated
};

// The link to the companion app, in its fields' order: socket (null while
// disconnected), receive chunk size, time of the last connection attempt
// (microseconds), host, port, retry interval (microseconds).
class NetworkManager {
public:
    NetworkManager();
    ~NetworkManager();
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // Once per frame from the update: every retry interval a connection
    // attempt when disconnected and a ping; then every whole message waiting
    // is read and handled.
    void Process();
    // Connects when there is no socket; false when that fails (the socket
    // is then deleted).
    bool Connect();
    // The 4-byte length and the text in one write: the socket's result, -1
    // without a socket. A negative result is logged.
    int32_t Send(const char* text, int32_t length);
    void Disconnect();
    bool IsConnected() const { return socket != nullptr; }

    zrSocket* socket = nullptr;
    int32_t chunkSize = WALLPAPER_CHUNK_SIZE;
    int64_t lastAttempt = 0;
    std::string host = "127.0.0.1";
    int32_t port = WALLPAPER_PORT;
    int64_t retryInterval = WALLPAPER_RETRY_INTERVAL_US;
    WallpaperReceiver receiver;
};

// Makes the link once (wallpaper-mode start-up) and tries to connect.
void Wallpaper_CreateNetworkManager();
// The link, or null outside wallpaper mode.
NetworkManager* Wallpaper_GetNetworkManager();
// Deletes the link (end of the run and tests).
void Wallpaper_DestroyNetworkManager();

// Handles one message from the companion (the link's reassembly calls it;
// tests and the fuzz target too). text is NUL-terminated at length.
void Wallpaper_HandleMessage(const char* text, int32_t length);

// The desktop mouse hook, on or off (the window layer installs
// Win_HookMouseInput at start-up; without it nothing happens).
using WallpaperMouseHook = void (*)(bool on);
void Wallpaper_SetMouseHook(WallpaperMouseHook hook);

// Whether the listening socket on a loopback port belongs to this process's
// user. The start-up default asks the kernel's TCP table; tests install
// their own answer (null restores the default).
using WallpaperOwnerCheck = bool (*)(int32_t port);
void Wallpaper_SetOwnerCheck(WallpaperOwnerCheck check);
bool Wallpaper_ListenerIsOurs(int32_t port);

// The built-ins and the variables' getters.
void F_WallpaperSetConfig(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_WallpaperSetSubscriptions(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
bool Wallpaper_GetConfig(CInstance* self, int32_t index, RValue* out);
bool Wallpaper_GetSubscriptionData(CInstance* self, int32_t index, RValue* out);
void Wallpaper_RegisterVariables();

// The stored texts ("" when none) and holders, for tests; a reset forgets
// holders, texts and the link.
const std::string& Wallpaper_DefinitionMessage();
const std::string& Wallpaper_ConfigText();
const std::string& Wallpaper_SubscriptionsMessage();
void Wallpaper_Reset();
