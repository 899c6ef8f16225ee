// The game's header record (GEN8) as the runner read it, and the code
// entries its end list (QFEN) names. The runner's loader writes both; every
// module may read them. Main thread only.
#pragma once

#include <cstdint>

// The header (GEN8) as read. Texts point into the image or at constants.
struct GameHeader {
    const uint8_t* body;
    uint32_t length;
    uint8_t debugOff;
    uint8_t formatVersion;
    const char* fileName;
    const char* configName;   // "Default" when the offset is 0
    const char* projectName;
    const char* displayName;  // from version 10
    uint32_t firstInstanceId;
    uint32_t secondIdCounter;
    uint32_t gameId[5];       // the game id, then four words kept with it
    uint32_t windowWidth;     // from version 8
    uint32_t windowHeight;
    uint32_t optionFlags;     // bit 0 start full screen
    uint64_t featureFlags;    // from version 12, else all bits set
    uint64_t unused68;        // version 11 on
    uint32_t unused78;        // version 13 on
    uint32_t unused7C;        // version 14 on
    double gameSpeed;         // from version 14, else 0
};
// Owner Option; other modules write it only through the setters below (the
// game data loader in Runner, the window and the game restart in Win32).
extern GameHeader g_GameHeader;
inline void Option_SetGameHeader(const GameHeader& header) { g_GameHeader = header; }
inline void Option_SetHeaderWindowSize(uint32_t width, uint32_t height)
{
    g_GameHeader.windowWidth = width;
    g_GameHeader.windowHeight = height;
}
inline void Option_SetHeaderProjectName(const char* name) { g_GameHeader.projectName = name; }
// For tests that stage one field of a header.
inline void Option_SetHeaderDisplayName(const char* name) { g_GameHeader.displayName = name; }
inline void Option_SetHeaderDebugOff(uint8_t off) { g_GameHeader.debugOff = off; }
inline void Option_SetHeaderOptionFlags(uint32_t flags) { g_GameHeader.optionFlags = flags; }
inline void Option_SetHeaderFeatureFlags(uint64_t flags) { g_GameHeader.featureFlags = flags; }
inline void Option_SetHeaderGameSpeed(double speed) { g_GameHeader.gameSpeed = speed; }
// The game id and the four words kept with it back to 0.
inline void Option_ClearHeaderGameId()
{
    for (uint32_t& word : g_GameHeader.gameId)
        word = 0;
}

// Option flags of the header.
constexpr uint32_t GAME_HEADER_FULLSCREEN = 0x1;
// The save area lives under the roaming data folder.
constexpr uint32_t GAME_HEADER_SAVE_AREA_ROAMING = 0x2000;
// The largest window side a header may ask for: the back buffer is a
// texture of the window's size, and no device makes one wider.
constexpr uint32_t GAME_HEADER_MAX_WINDOW_SIDE = 16384;

// Where the room order (its u32 count, then the indices) begins in the
// header body; the place moved with the format versions.
constexpr uint32_t GameHeader_RoomOrderOffset(uint8_t version)
{
    if (version < 8)
        return 0x2C;
    if (version < 10)
        return 0x64;
    switch (version) {
    case 10: return 0x68;
    case 11: return 0x70;
    case 12: return 0x78;
    case 13: return 0x7C;
    default: return 0x80;
    }
}

// QFEN: code entries run once when the game first ends. The loader sets the
// list (a copy is kept) and clears it with its tables.
void Option_GameSetEndScripts(const uint32_t* codes, int32_t count);
int32_t Option_GameEndScriptCount();
const uint32_t* Option_GameEndScripts();
