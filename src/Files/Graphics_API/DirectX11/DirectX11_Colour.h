// Pure routines on the packed colour word 0xAABBGGRR (red in the low byte)
// and on HSV triples whose three parts run 0..255 (hue 255 is 360 degrees).
// Single-precision arithmetic throughout; no state.
#pragma once

#include <cstdint>

struct ColourHSV {
    float hue, saturation, value;
};

inline uint32_t Colour_Make(uint32_t red, uint32_t green, uint32_t blue) { return red + green * 256 + blue * 65536; }
// Each channel masked to 8 bits.
inline uint32_t Colour_MakeRGB(int32_t red, int32_t green, int32_t blue)
{
    return (static_cast<uint32_t>(red) & 0xFF) | (static_cast<uint32_t>(green) & 0xFF) << 8 |
           (static_cast<uint32_t>(blue) & 0xFF) << 16;
}
// The alpha byte in the top byte of a 24-bit colour.
inline uint32_t Colour_CombineAlpha(uint32_t colour, uint32_t alphaByte)
{
    return alphaByte << 24 | (colour & 0xFFFFFFu);
}
inline uint32_t Colour_PackAlpha(uint32_t colour, uint32_t alphaByte) { return Colour_CombineAlpha(colour, alphaByte); }
// truncate(clamp(alpha, 0, 1) * 255), the upper bound first (NaN gives 0).
inline uint32_t Colour_AlphaToByte(float alpha)
{
    if (alpha > 1.0f)
        alpha = 1.0f;
    if (!(alpha > 0.0f))
        return 0;
    return static_cast<uint32_t>(alpha * 255.0f);
}
inline uint32_t Colour_GetRed(uint32_t colour) { return colour & 0xFF; }
inline uint32_t Colour_GetGreen(uint32_t colour) { return (colour >> 8) & 0xFF; }
inline uint32_t Colour_GetBlue(uint32_t colour) { return (colour >> 16) & 0xFF; }

ColourHSV Colour_GetHSV(uint32_t colour);
// Each part clamped to 0..255.
ColourHSV Colour_MakeHSV(float hue, float saturation, float value);
// Alpha 0.
uint32_t Colour_HSVToRGB(const ColourHSV& hsv);
// Per channel c2 * amount + c1 * (1 - amount), rounded half to even; only
// the low 8 bits stay, so amounts outside 0..1 wrap. Alpha 0.
uint32_t Colour_Merge(uint32_t c1, uint32_t c2, float amount);
inline uint32_t Colour_MergeRounded(uint32_t c1, uint32_t c2, float amount) { return Colour_Merge(c1, c2, amount); }
// Per channel c1 * c2 / 255, truncated. Alpha 0.
uint32_t Colour_Multiply(uint32_t c1, uint32_t c2);
// bytes[0] blue, bytes[1] green, bytes[2] red.
void Colour_StoreBytes(uint8_t bytes[3], uint32_t red, uint32_t green, uint32_t blue);
// bytes[0] * 65536 + bytes[1] * 256 + bytes[2].
uint32_t Colour_LoadBytes(const uint8_t bytes[3]);
