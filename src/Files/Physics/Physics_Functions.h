// Registration routine of the physics built-ins.
#pragma once

void Physics_RegisterFunctions();
