#include "Files/Function/Function_Math.h"

#include "Files/Code/Code_Args.h"

double MathEpsilon = MATH_EPSILON_DEFAULT;

void Math_SetEpsilon(double epsilon) { MathEpsilon = epsilon; }

void F_math_set_epsilon(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    Math_SetEpsilon(Arg_GetReal(args, 0));
}
