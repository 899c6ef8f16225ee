// Argument readers shared by the draw_* built-ins.
#pragma once

#include <cstdint>

#include "Files/Code/Code_Args.h"

namespace DrawArgs {

template <int N>
struct Floats {
    float f[N];
};

// Reads n floats from args[i] on, in order.
template <int N>
Floats<N> ReadFloats(RValue* args, int i)
{
    Floats<N> out;
    for (int n = 0; n < N; ++n)
        out.f[n] = Arg_GetFloat(args, i + n);
    return out;
}

inline uint32_t ColourArg(RValue* args, int i) { return uint32_t(Arg_GetInt32(args, i)); }

}  // namespace DrawArgs
