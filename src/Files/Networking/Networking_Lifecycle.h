// Shutdown of the sockets. A recorded call (Base_CallLog.h) until the
// networking subsystem grows it. Main thread only.
#pragma once

void Network_FreeAllSockets();
