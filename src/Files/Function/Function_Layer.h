// The layer, tile, tilemap and layer-element built-ins: one registration
// table of 253 names (Function_Layer.inc). Main thread only.
#pragma once

void Layer_RegisterBuiltins();
