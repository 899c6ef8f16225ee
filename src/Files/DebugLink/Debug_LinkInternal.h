// The link's process-wide record and the pieces its files share.
#pragma once

#include "Files/DebugLink/Debug_LinkMain.h"

#include <cstdint>
#include <thread>
#include <vector>

class zrServer;
class zrSocket;

struct DebugLinkState {
    zrServer* server = nullptr;
    bool quitRequested = false;
    bool rearmRequested = false;
    bool announcing = false;
    zrSocket* announceSocket = nullptr;
    int32_t announceSlot = -1;
    int32_t idePort = -1;
    int64_t lastPing = 0;
    int32_t instanceUnderMouse = -1;
    bool lastMouse = false;
    std::vector<float> fpsSamples;
    std::thread::id mainThread;
};
// Owner DebugLink; written only there.
extern DebugLinkState g_DebugLink;

const DebugLinkHost& DebugLink_Host();
void ProcessDebugPacketOnLink(DbgSocket* replies, const uint8_t* packet, int32_t length);
bool DebugLink_OnMainThread();
// Packets held while the debugger thread served; run on the main thread.
void DebugLink_RunHeldPackets();
void DebugLink_DropHeldPackets();
void DebugLink_SetPausedFromCommand(bool paused);
void DebugLink_RecordStepPosition(int32_t kind);

