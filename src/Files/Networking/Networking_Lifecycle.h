// Shutdown of the sockets. Main thread only.
#pragma once

// At game end: frees every used slot of the socket table as network_destroy
// does (servers with their clients), taking the lock per slot.
void Network_FreeAllSockets();
