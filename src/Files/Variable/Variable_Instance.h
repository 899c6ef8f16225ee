// The built-in variables of instances (x, speed, image_index ...), read and
// written through the instance's own setters.
#pragma once

// Registers the instance built-ins and marks the first-global boundary after
// them, so it runs before any global built-in registers.
void Variable_RegisterInstanceBuiltins();
