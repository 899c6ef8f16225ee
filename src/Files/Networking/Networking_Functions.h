// Registration routines of the networking and rollback built-ins.
#pragma once

void Network_RegisterFunctions();
void Rollback_RegisterFunctions();
