// SIGINT and SIGTERM end a run as closing its main window does. The handler
// only records the signal and writes a byte to a wake-up pipe (both safe in
// a signal handler); the next message pump turns the record into WM_CLOSE
// for the main window, or WM_QUIT while there is none. A second signal ends
// the process at once with 128 + its number: the first one's shutdown is
// what hangs, and the user asked twice.
#include "Shim/User/User_WindowBackend.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<int> s_signal{0};  // the first quit signal caught, 0 none
std::atomic<bool> s_delivered{false};
int s_wake[2] = {-1, -1};  // read end, write end
bool s_installed = false;
static_assert(std::atomic<int>::is_always_lock_free, "the handler's record must be lock-free");

void Signal_Handler(int signal)
{
    const int saved = errno;
    if (s_signal.exchange(signal) != 0)
        _exit(128 + signal);
    if (s_wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = write(s_wake[1], &byte, 1);
    }
    errno = saved;
}

}  // namespace

void ShimWindow_InstallQuitSignals()
{
    if (s_installed)
        return;
    s_installed = true;
    if (pipe2(s_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        s_wake[0] = s_wake[1] = -1;
    struct sigaction action{};
    action.sa_handler = Signal_Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int ShimWindow_QuitSignal() { return s_signal.load(); }
int ShimWindow_QuitWakeHandle() { return s_wake[0]; }

void ShimWindow_RequestClose()
{
    if (s_delivered.exchange(true))
        return;
    if (ShimWindow* main = ShimWindow_Main())
        PostMessageW(main, WM_CLOSE, 0, 0);
    else
        PostQuitMessage(0);
}

void ShimWindow_DeliverQuitSignal()
{
    if (s_signal.load(std::memory_order_relaxed) == 0)
        return;
    if (s_wake[0] >= 0) {
        char drain[16];
        while (read(s_wake[0], drain, sizeof drain) > 0) {
        }
    }
    ShimWindow_RequestClose();
}

void ShimWindow_ResetQuitSignal()
{
    s_signal.store(0);
    s_delivered.store(false);
}
