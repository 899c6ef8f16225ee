#include "Files/Sprite/Sprite_Visibility.h"

#include <cmath>

#include "Files/Code/Code_Value.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Matrix.h"
#include "Files/Graphics/Graphics_State.h"

bool Sprite_IsSphereInView(float x, float y, float z, float radius, bool throughWorld)
{
    if (throughWorld) {
        const float* m = GR_GetMatrix(GR_MATRIX_WORLD).m;
        const float ax = m[0] * m[0] + m[4] * m[4] + m[8] * m[8];
        const float ay = m[1] * m[1] + m[5] * m[5] + m[9] * m[9];
        const float az = m[2] * m[2] + m[6] * m[6] + m[10] * m[10];
        radius *= std::sqrt(std::fmax(ax, std::fmax(ay, az)));
        const float tx = x * m[0] + y * m[4] + z * m[8] + m[12];
        const float ty = x * m[1] + y * m[5] + z * m[9] + m[13];
        const float tz = x * m[2] + y * m[6] + z * m[10] + m[14];
        x = tx;
        y = ty;
        z = tz;
    }
    const GRFrustum& f = GR_GetFrustum();
    for (const float* p : f.planes)
        if (p[0] * x + p[1] * y + p[2] * z + p[3] < -radius)
            return false;
    return true;
}

void F_SphereIsVisible(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 4 || !args)
        return;
    result.FromBool(Sprite_IsSphereInView(float(args[0].AsReal()), float(args[1].AsReal()), float(args[2].AsReal()),
                                          float(args[3].AsReal()), false));
}
