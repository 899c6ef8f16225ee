// Per-frame socket polling. A recorded call until sockets exist.
#pragma once

void Network_Update();
