/*
 * Runs the debugger link's life cycle: it opens the server, polls it, keeps the game in a loop
 * while paused and closes everything down. Its routines are installed as callbacks, through which
 * the rest of the debugger calls them. While a modal dialog blocks the main thread, a helper
 * thread does the network updates, and packets it couldn't serve run after it has been joined. The
 * host's hooks are optional and are tested before use, and the link's state lives in g_DebugLink.
 */
#include "Files/DebugLink/Debug_LinkMain.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/VM_Frame.h"
#include "Files/Debug/Debug_Breakpoint.h"
#include "Files/Debug/Debug_Frame.h"
#include "Files/Debug/Debug_LineTable.h"
#include "Files/Debug/Debug_Link.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Debug/Debug_Thread.h"
#include "Files/DebugLink/Debug_LinkInternal.h"
#include "Files/DebugLink/Debug_Writers.h"
#include "Files/Networking/Networking_Server.h"
#include "Files/Networking/Networking_Table.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Room.h"
#include "Platform/Platform_Mutex.h"
#include "Shim/Kernel/Kernel.h"
#include "debug_overlay/DebugOverlay.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

DebugLinkState g_DebugLink;

namespace {

// Half a second between pings to the IDE.
constexpr int64_t kPingMicros = 500000;
// Most frame-rate samples kept between two status replies.
constexpr int32_t kFpsSamples = 128;

DebugLinkHost s_host{};

// Puts back the default step and drops any pending pause, so neither carries over into the next
// pause or resume.
void ResetStep()
{
    Debug_SetStep(DebugStepRequest{});
    Debug_SetPauseRequest(false);
}

// Acts on the moment the left button goes down, not while it is held. The instance found is kept
// until the next press, so the debugger can ask for it later.
void TrackMouse()
{
    const bool down = s_host.leftMouseDown && s_host.leftMouseDown();
    if (down == g_DebugLink.lastMouse)
        return;
    g_DebugLink.lastMouse = down;
    if (!down)
        return;
    // Reset first, so a press on empty room space or without a room position answers -1 rather
    // than the previous hit.
    g_DebugLink.instanceUnderMouse = -1;
    float x = 0, y = 0;
    if (!g_pCurrentInstances || !s_host.mouseInRoom || !s_host.mouseInRoom(&x, &y))
        return;
    for (CInstance* i = g_pCurrentInstances->active.head; i; i = i->m_pNext) {
        if (i->m_Instflags & INSTANCE_FLAGS_SKIP_PASS)
            continue;
        // The first match in list order wins; instances with the skip flag were passed over above.
        if (i->CollisionPoint(x, y, true)) {
            g_DebugLink.instanceUnderMouse = i->i_id;
            return;
        }
    }
}

void Announce()
{
    if (!g_DebugLink.announcing || !g_DebugLink.announceSocket)
        return;
    const int64_t now = Debug_NowMicros();
    if (now - g_DebugLink.lastPing <= kPingMicros)
        return;
    MutexGuard guard(Network_SocketMutex());
    // Stamped before the send, so a failed ping also waits out the full interval.
    g_DebugLink.lastPing = now;
    g_OutputConsole.Output("PingIP %s Port:%d\n", "127.0.0.1", g_DebugLink.idePort);
    static const char kPing[] = "QFS:Ping";
    // The length leaves out the terminating NUL: 8 bytes go out.
    const int32_t sent =
        g_DebugLink.announceSocket->SendTo("127.0.0.1", g_DebugLink.idePort, kPing, int32_t(sizeof kPing - 1), true);
    g_OutputConsole.Output("---sent= %d\n", sent);
}

void Poll()
{
    if (!g_DebugLink.server)
        return;
    // Breakpoints are out of the code while packets are handled, since those packets can add,
    // remove or evaluate code, and they go back in right after.
    VMBreakpoint_DisarmAll();
    g_DebugLink.server->Update();
    VMBreakpoint_ArmAll();
    // A wait request that didn't lead to a pause is withdrawn here.
    if (Debug_WaitRequested() && !g_DebugPaused)
        Debug_SetWaitRequest(false);
    Announce();
    if (g_DebugPaused)
        TrackMouse();
    if (!g_DebugPaused) {
        if (g_DebugLink.fpsSamples.capacity() < size_t(kFpsSamples))
            g_DebugLink.fpsSamples.reserve(kFpsSamples);
        // At 128 samples new ones are dropped until a status reply empties the list. Paused frames
        // aren't sampled.
        if (g_DebugLink.fpsSamples.size() < size_t(kFpsSamples))
            g_DebugLink.fpsSamples.push_back(DebugOverlay_Fps);
    }
    // Quitting waits for the debugger to disconnect. The flag is cleared first so that a server
    // started later isn't stopped by it.
    if (!Debug_IsConnected() && g_DebugLink.quitRequested) {
        g_OutputConsole.Output("Killing debug server\n");
        g_DebugLink.quitRequested = false;
        DebugLink_Stop();
    }
}

// The pause loop: 1 when a step was asked for, 0 when resumed or ending.
void PauseLoop()
{
    // Entering the loop fulfils the pause request, so it is cleared before the flag goes up.
    Debug_SetPauseRequest(false);
    Debug_SetPausedFlag(true);
    while (g_DebugPaused && !(s_host.gameEnding && s_host.gameEnding())) {
        TrackMouse();
        if (s_host.pumpMessages)
            s_host.pumpMessages();
        // Resume and step commands arrive through this call, and it is what lets the loop end. A
        // recorded step shows as a mode of 0 or more.
        Debug_NetworkUpdate();
        if (g_DebugStep.mode >= 0)
            return;
        // With the server gone no resume command could come in, so waiting on would hang the game.
        if (!g_DebugLink.server)
            break;
        Sleep(1);
    }
}

// The common path for pausing and resuming. A resume also discards an unfinished step and brings
// the game window forward.
void SetPaused(bool paused)
{
    Profiler_SetPaused(paused);
    Debug_SetPausedFlag(paused);
    ResetStep();
    if (!paused && s_host.bringToFront)
        s_host.bringToFront();
}

// A script error while a debugger is connected: the text waits for the
// debugger's state reply and the game stays in the pause loop until the
// debugger resumes (or the game ends); then the text goes.
void PauseOnError(const char* boxText)
{
    // Set before pausing, so the text is in place when the debugger asks for the state.
    DebugLink_SetPendingMessage(boxText);
    SetPaused(true);
    Debug_WaitWhilePaused();
    DebugLink_SetPendingMessage(nullptr);
}

// Disarming comes first, while the list still names the breakpoints.
void ClearBreakpoints()
{
    VMBreakpoint_DisarmAll();
    VMBreakpoint_RemoveAll();
}

// Can be called repeatedly: with no socket it just resets the slot and the announcing flag.
void DestroyAnnounce()
{
    if (g_DebugLink.announceSocket) {
        g_OutputConsole.Output("DebuggerDestroyIPSocket %d\n", g_DebugLink.announceSlot);
        g_DebugLink.announceSocket->CloseHandle();
        delete g_DebugLink.announceSocket;
        g_DebugLink.announceSocket = nullptr;
    }
    g_DebugLink.announceSlot = -1;
    g_DebugLink.announcing = false;
}

void ConnectionChanged(bool connected)
{
    if (connected) {
        g_OutputConsole.Output("Debugger connected\n");
        return;
    }
    g_OutputConsole.Output("Debugger disconnected\n");
    // Their answers were meant for the connection that has ended. The lines after this undo the
    // pacing and profiler settings a status request may have changed.
    DebugLink_DropHeldPackets();
    if (s_host.setFramePacing)
        s_host.setFramePacing(true);
    Profiler_SetEnabled(false);
}

// Completes a restart command: that command disarms the breakpoints and sets the flag, and this
// arms them again once.
void Rearm()
{
    if (!g_DebugLink.server || !g_DebugLink.rearmRequested)
        return;
    g_DebugLink.rearmRequested = false;
    VMBreakpoint_ArmAll();
}

// Filled by position, so the order must match the fields of DebugLinkHandlers.
const DebugLinkHandlers kHandlers = {ProcessDebugPacketOnLink, ClearBreakpoints, SetPaused, DestroyAnnounce,
                                     ConnectionChanged};

// ---- The thread around modal dialogs ----

struct DebuggerThread {
    std::thread thread;
    std::mutex termMutex;  // "TermMutex"
    // Read and written under termMutex.
    bool terminate = false;
};
DebuggerThread* s_thread = nullptr;

// Serves the network until told to stop. The flag is checked after each update, so stopping can
// take one more update and a 16 ms sleep.
void ThreadMain(DebuggerThread* t)
{
    pthread_setname_np(pthread_self(), "Debugger Thread");
    for (;;) {
        Debug_NetworkUpdate();
        {
            std::lock_guard<std::mutex> lock(t->termMutex);
            if (t->terminate)
                return;
        }
        Sleep(16);
    }
}

}  // namespace

static void StartThread();
static void StopThread();

void DebugLink_SetHost(const DebugLinkHost& host) { s_host = host; }
const DebugLinkHost& DebugLink_Host() { return s_host; }

void DebugLink_Install()
{
    Debug_InstallLinkHandlers(&kHandlers);
    Debug_SetPollRoutine(Poll);
    Debug_SetWaitRoutine(PauseLoop);
    Debug_SetRearmRoutine(Rearm);
    Debug_SetThreadRoutines(StartThread, StopThread);
    Error_Services().debuggerPause = PauseOnError;
    // The calling thread becomes the main thread for the link, so this must be called from the
    // thread that runs scripts.
    g_DebugLink.mainThread = std::this_thread::get_id();
}

// Opens the server and, given a valid IDE port, the announcing socket. It gives false without an
// accepted token or when the server can't start.
bool DebugLink_Start(int32_t port, int32_t idePort)
{
    const char* token = std::getenv(DEBUG_TOKEN_VARIABLE);
    if (!Debug_SetLinkToken(token)) {
        g_OutputConsole.Output("Debug server not started: %s must hold a token of at least %d characters\n",
                               DEBUG_TOKEN_VARIABLE, DEBUG_TOKEN_MIN_LENGTH);
        return false;
    }
    DebugLink_Install();
    // Closes any earlier server and announcing socket before new ones are made.
    DebugLink_Stop();
    auto* server = new zrServer(false);
    {
        MutexGuard guard(Network_SocketMutex());
        if (server->Start(eSocketType_tcp, port, 1, true) != 0) {
            delete server;
            return false;
        }
    }
    g_DebugLink.server = server;
    g_OutputConsole.Output("Debug server listening on 127.0.0.1:%d\n", port);
    // Announcing is optional: a port outside 1 to 65535, or a socket that can't be created, leaves
    // the server running and the result true.
    if (idePort > 0 && idePort < 65536) {
        auto* s = new zrSocket(eSocketType_udp, SOCKET_MESSAGE_LIMIT_SERVER);
        s->Init();
        s->CreateSocket();
        if (s->handle == INVALID_SOCKET) {
            delete s;
        } else {
            g_DebugLink.announceSocket = s;
            g_DebugLink.announceSlot = 0;
            g_DebugLink.idePort = idePort;
            g_DebugLink.announcing = true;
            g_DebugLink.lastPing = 0;
        }
    }
    return true;
}

void DebugLink_Stop()
{
    DestroyAnnounce();
    if (g_DebugLink.server) {
        MutexGuard guard(Network_SocketMutex());
        g_DebugLink.server->Shutdown();
        delete g_DebugLink.server;
        g_DebugLink.server = nullptr;
    }
    // If a debugger was still connected, its breakpoints go and the paused flag drops, which lets
    // a waiting pause loop end.
    if (Debug_IsConnected()) {
        ClearBreakpoints();
        Debug_SetPausedFlag(false);
        Debug_SetConnected(false);
    }
}

bool DebugLink_ServerRunning() { return g_DebugLink.server != nullptr; }
int32_t DebugLink_InstanceUnderMouse() { return g_DebugLink.instanceUnderMouse; }
bool DebugLink_QuitRequested() { return g_DebugLink.quitRequested; }
bool DebugLink_Paused() { return g_DebugPaused; }

// Before installation the stored id names no thread, so the answer is false everywhere.
bool DebugLink_OnMainThread() { return std::this_thread::get_id() == g_DebugLink.mainThread; }

void DebugLink_SetPausedFromCommand(bool paused) { SetPaused(paused); }

// Notes where the game stands, then lets it run on with the step pending. The line, object and
// depth saved here describe the starting point. Without a running VM just the mode is set.
void DebugLink_RecordStepPosition(int32_t kind)
{
    VMExec* vm = g_pVMExec;
    DebugStepRequest step;
    if (vm) {
        const DebugLineEntry* entry =
            vm->lineTable
                ? DebugInfo_FindLineEntry(vm->lineTable->code, vm->lineTable->size, uint32_t(vm->currentOffset))
                : nullptr;
        step.line = DebugInfo_GetLineNumber(entry, vm->debugKey);
        step.debugKey = vm->debugKey;
        step.self = vm->self;
        int32_t depth = 0;
        VMExec* base = vm;
        // Depth counts frames over all nested executions, so it goes back to the outermost first.
        // An outer one with callDepth 2 and an inner one with 0 give 3 + 1 = 4.
        while (base->outer)
            base = base->outer;
        for (VMExec* v = base; v; v = v->inner)
            depth += 1 + v->callDepth;
        step.depth = depth;
    }
    step.mode = kind;
    // The step is stored before the pause flag drops, so it is in place when the game goes on.
    Debug_SetStep(step);
    Debug_SetPausedFlag(false);
}

static void StartThread()
{
    // Done even when no thread gets started; StopThread likewise undoes it before its own early
    // return.
    Profiler_SetPaused(true);
    if (s_thread || !g_DebugLink.server)
        return;
    Debug_SetPauseRequest(false);
    s_thread = new DebuggerThread();
    s_thread->thread = std::thread(ThreadMain, s_thread);
}

static void StopThread()
{
    Profiler_SetPaused(false);
    if (!s_thread)
        return;
    {
        // The lock must be released before the join. Otherwise the thread would wait for the mutex
        // while this call waits for the thread.
        std::lock_guard<std::mutex> lock(s_thread->termMutex);
        s_thread->terminate = true;
    }
    s_thread->thread.join();
    delete s_thread;
    s_thread = nullptr;
    // Runs after the join, when the helper thread can no longer add packets, and on the calling
    // thread.
    DebugLink_RunHeldPackets();
}
