// The remote debugger link: the debug server (started only by the
// "-debugserver" switch, on the loopback address, for clients that send the
// run's token first), the per-frame poll, packet dispatch and replies, the
// pause loop, stepping, breakpoints and the thread that keeps the link
// alive while a modal dialog holds the main thread. Main thread, except
// while that thread runs (then only commands that read no script state are
// served; the rest wait for the dialog to close, see Debug_LinkMain.cpp).
#pragma once

#include <cstdint>

class DbgSocket;
class IBuffer;

// The environment variable that carries the run's token.
constexpr const char* DEBUG_TOKEN_VARIABLE = "QUILLFORGE_DEBUG_TOKEN";

// What the link asks of the runner around it (installed by the entry
// routine; tests install their own). Any member may be null.
struct DebugLinkHost {
    void (*pumpMessages)();
    // Shows the main window in front, unless full screen.
    void (*bringToFront)();
    void (*setFramePacing)(bool on);
    bool (*leftMouseDown)();
    // The mouse in room coordinates; false without a room or view.
    bool (*mouseInRoom)(float* x, float* y);
    // The debug data file as loaded at start (null: none).
    const uint8_t* (*debugFile)(int32_t* length);
    // The game is ending (the pause loop returns).
    bool (*gameEnding)();
    int32_t (*fps)();
    void (*restartGame)();
    // Entry k of the debug data file's instance-name table (null: none).
    const char* (*instanceCodeName)(int32_t k);
};
void DebugLink_SetHost(const DebugLinkHost& host);

// Installs the link's handlers (packets, connection changes, pause, the
// poll and pause loops, re-arming); the server starts separately.
void DebugLink_Install();
// Starts the debug server on 127.0.0.1:port with the token from the
// environment; idePort > 0 also announces the runner to that loopback port.
// Without a token of at least 16 characters one line is printed and
// nothing listens. False when no server runs.
bool DebugLink_Start(int32_t port, int32_t idePort);
// Deletes the server and forgets the connection.
void DebugLink_Stop();
bool DebugLink_ServerRunning();
int32_t DebugLink_InstanceUnderMouse();
bool DebugLink_QuitRequested();

// The pause state, frame skipping read by the frame loop (g_DebugPaused).
bool DebugLink_Paused();

// The reply builder of a data command (for one entry of a batch): reads the
// request fields from the request buffer and appends the payload.
void Debug_ReadCommand(int32_t command, IBuffer* reply, IBuffer* request);

// The game-information payload (after the reply header): tagged sections
// of code objects, objects, scripts, names, room code, UI layers, timelines.
void DebugLink_WriteGameInfo(IBuffer* out);

