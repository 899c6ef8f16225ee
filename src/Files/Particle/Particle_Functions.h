// Registration routine of the particle built-ins.
#pragma once

void Particle_RegisterFunctions();
