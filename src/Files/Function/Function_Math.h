// The math settings shared by the value operators, the comparisons of
// built-ins and the collision routines, and the built-in that changes them.
#pragma once

#include "Files/Code/Code_Value.h"

constexpr double MATH_EPSILON_DEFAULT = 0.00001;

// Tolerance within which two reals compare equal. Callers of Value_Compare
// pass its current value; math_set_epsilon changes it.
extern double MathEpsilon;

void Math_SetEpsilon(double epsilon);

// math_set_epsilon(epsilon): the argument becomes MathEpsilon.
void F_math_set_epsilon(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
