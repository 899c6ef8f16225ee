// Registration routines of the networking built-ins.
#pragma once

void Network_RegisterFunctions();
