/*
 * Converts packed colour words to and from HSV triples and blends or multiplies them channel by
 * channel. The HSV routines work on fractions of 1 and scale to 0..255 at their edges; results
 * return to a word through Colour_Make, which adds its channels and so needs each within 0..255.
 */
#include "Files/Graphics_API/DirectX11/DirectX11_Colour.h"

#include <algorithm>
#include <cmath>

namespace {

float Clamp255(float v) { return std::clamp(v, 0.0f, 255.0f); }

uint32_t ToByte(float channel)
{
    // Adding 0.5 and truncating rounds halves up. The clamp comes before the conversion because an
    // out-of-range float has no defined uint32 value.
    const float scaled = std::trunc(channel * 255.0f + 0.5f);
    return uint32_t(std::clamp(scaled, 0.0f, 255.0f));
}

}  // namespace

ColourHSV Colour_GetHSV(uint32_t colour)
{
    const float r = float(Colour_GetRed(colour)) / 255.0f;
    const float g = float(Colour_GetGreen(colour)) / 255.0f;
    const float b = float(Colour_GetBlue(colour)) / 255.0f;
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    const float delta = max - min;
    float s = 0.0f, h = 0.0f;
    if (max != 0.0f) {
        s = delta / max;
        // Greys have no hue and keep 0, which also avoids dividing by a zero delta.
        if (s != 0.0f) {
            // The largest channel picks the sector, red first on a tie. Pure green gives 120
            // degrees, stored as 120 * 255 / 360 = 85. Magenta gives -60, which becomes 300.
            if (r == max)
                h = (g - b) * 60.0f / delta;
            else if (g == max)
                h = (b - r) * 60.0f / delta + 120.0f;
            else
                h = (r - g) * 60.0f / delta + 240.0f;
            if (h < 0.0f)
                h += 360.0f;
        }
    }
    return {Clamp255(h * 255.0f / 360.0f), Clamp255(s * 255.0f), Clamp255(max * 255.0f)};
}

ColourHSV Colour_MakeHSV(float hue, float saturation, float value)
{
    return {Clamp255(hue), Clamp255(saturation), Clamp255(value)};
}

uint32_t Colour_HSVToRGB(const ColourHSV& hsv)
{
    float h = hsv.hue * 360.0f / 255.0f;
    // Hue 255 is the full circle and would otherwise reach sector 6.
    if (h == 360.0f)
        h = 0.0f;
    const float s = hsv.saturation / 255.0f;
    const float v = hsv.value / 255.0f;
    float r = v, g = v, b = v;
    if (s != 0.0f) {
        h /= 60.0f;
        // i is the sixth of the circle and f the way through it. Hue 85 is 120 degrees, so i = 2
        // and f = 0, and full saturation gives pure green again.
        const int i = int(h);
        const float f = h - float(i);
        const float p = (1.0f - s) * v;
        const float q = (1.0f - f * s) * v;
        const float t = (1.0f - (1.0f - f) * s) * v;
        switch (i) {
        case 0: r = v; g = t; b = p; break;
        case 1: r = q; g = v; b = p; break;
        case 2: r = p; g = v; b = t; break;
        case 3: r = p; g = q; b = v; break;
        case 4: r = t; g = p; b = v; break;
        default: r = v; g = p; b = q; break;
        }
    }
    return Colour_Make(ToByte(r), ToByte(g), ToByte(b));
}

uint32_t Colour_Merge(uint32_t c1, uint32_t c2, float amount)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const float a = float((c1 >> shift) & 0xFF), b = float((c2 >> shift) & 0xFF);
        // lrint rounds half to even in the default rounding mode.
        const long n = std::lrint(b * amount + a * (1.0f - amount));
        // Halves go to the even side: 0 and 5 at 0.5 give 2, while 0 and 255 give 128.
        out |= (uint32_t(n) & 0xFF) << shift;
    }
    return out;
}

uint32_t Colour_Multiply(uint32_t c1, uint32_t c2)
{
    // 255 leaves the other channel unchanged; 128 * 128 / 255 gives 64.
    return Colour_Make(Colour_GetRed(c1) * Colour_GetRed(c2) / 255, Colour_GetGreen(c1) * Colour_GetGreen(c2) / 255,
                       Colour_GetBlue(c1) * Colour_GetBlue(c2) / 255);
}

void Colour_StoreBytes(uint8_t bytes[3], uint32_t red, uint32_t green, uint32_t blue)
{
    // Colour_LoadBytes puts bytes[0] on top, so red 1, green 2, blue 3 stored here load as
    // 0x030201, the same word Colour_Make gives.
    bytes[0] = uint8_t(blue);
    bytes[1] = uint8_t(green);
    bytes[2] = uint8_t(red);
}

uint32_t Colour_LoadBytes(const uint8_t bytes[3]) { return uint32_t(bytes[0]) * 65536 + uint32_t(bytes[1]) * 256 + bytes[2]; }
