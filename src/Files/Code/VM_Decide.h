// The compare instruction's order decisions over doubles: d is left minus
// right, e the epsilon; kinds 1 < ... 6 >, 3 equal and 4 not equal.
#pragma once

#include <cmath>
#include <cstdint>

inline bool VM_Decide(int32_t kind, double d, double e)
{
    switch (kind) {
    case 1: return d < -e;
    case 2: return d <= e;
    case 3: return -e <= d && d <= e;
    case 4: return d < -e || d > e;
    case 5: return d >= -e;
    case 6: return d > e;
    default: return false;
    }
}

// The NaN rule: a NaN of two infinities counts as 0; any other NaN is only
// "not equal".
inline bool VM_DecideWithNaN(int32_t kind, double left, double right, double e, bool nanRule)
{
    double d = left - right;
    if (std::isnan(d)) {
        if (nanRule && std::isinf(left) && std::isinf(right))
            d = 0;
        else
            return nanRule && kind == 4;
    }
    return VM_Decide(kind, d, e);
}
