/*
 * Answers every connection-state query by asking WinINet afresh and turning its yes or no into 2
 * or 0; nothing is kept between calls.
 */
#include "Files/Networking/Networking_ConnectedState.h"

#include "Shim/WinINet/WinINet.h"

namespace {

constexpr int32_t kConnected = 2;

int32_t State() { return OS_IsNetworkConnected() ? kConnected : 0; }

}  // namespace

bool OS_IsNetworkConnected()
{
    uint32_t flags = 0;
    return InternetGetConnectedState(&flags, 0);
}

int32_t Network_ConnectedState() { return State(); }
int32_t Network_ConnectedStateAttempt() { return State(); }
int32_t Network_ConnectedStateCheck(int32_t) { return State(); }
