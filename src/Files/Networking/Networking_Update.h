// The per-frame socket step of the update. Main thread only.
#pragma once

// Follows interface changes, finishes connects, runs every server and reads
// every script socket that is not connecting, then the reliable-UDP timers;
// what a socket reads and hands on stays within the frame's budget
// (Networking_Socket.h).
void Network_Update();
