// The camera and view built-ins.
#pragma once

#include <cstdint>

// The 48 camera and view built-ins, in table order.
void Camera_RegisterBuiltins();
int32_t Camera_FunctionCount();
bool Camera_FunctionInfo(int32_t row, const char** name, int32_t* argc);
