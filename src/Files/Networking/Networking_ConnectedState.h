// The internet-connection test and the connection-state queries over it.
// States: 2 connected, 0 not. Main thread.
#pragma once

#include <cstdint>

// Whether the system reports a connection (InternetGetConnectedState).
bool OS_IsNetworkConnected();
int32_t Network_ConnectedState();
int32_t Network_ConnectedStateAttempt();
// force: ask again rather than take a remembered answer; there is none to
// remember here, so both ask.
int32_t Network_ConnectedStateCheck(int32_t force);
