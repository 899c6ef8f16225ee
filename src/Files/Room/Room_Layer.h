// Registration routine of the layer built-ins.
#pragma once

void Layer_RegisterBuiltins();
