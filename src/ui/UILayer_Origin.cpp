/*
 * Turns an origin name into its number by a linear table search; null is refused first, as
 * comparing a std::string with null is undefined.
 */
#include "ui/UILayer_Origin.h"

const std::vector<UIOriginName> g_UIOriginNames = {
    {"TopLeft", 0},    {"TopCentre", 1},    {"TopRight", 2},    {"MiddleLeft", 3},  {"MiddleCentre", 4},
    {"MiddleRight", 5}, {"BottomLeft", 6}, {"BottomCentre", 7}, {"BottomRight", 8}, {"Custom", 9},
};

int32_t UIOrigin_FromName(const char* name)
{
    if (!name)
        return -1;
    for (const UIOriginName& entry : g_UIOriginNames)
        if (entry.name == name)
            return entry.value;
    return -1;
}
