#include "Files/Graphics/Draw_Shape.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Graphics/Graphics_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"

void Draw_Point(float, float) {}
void Draw_PointColour(float, float, uint32_t) {}
void Draw_Line(float, float, float, float) {}
void Draw_LineColour(float, float, float, float, uint32_t, uint32_t) {}
void Draw_LineWidth(float, float, float, float, float) {}
void Draw_LineWidthColour(float, float, float, float, float, uint32_t, uint32_t) {}
void Draw_Arrow(float, float, float, float, float) {}
void Draw_Rectangle(float, float, float, float, bool) {}
void Draw_RoundRect(float, float, float, float, float, float, bool) {}
void Draw_RoundRectColour(float, float, float, float, float, float, uint32_t, uint32_t, bool) {}
void Draw_Triangle(float, float, float, float, float, float, bool) {}
void Draw_TriangleColour(float, float, float, float, float, float, uint32_t, uint32_t, uint32_t, bool) {}
void Draw_Circle(float, float, float, bool) { CallLog_Record("Draw_Circle"); }
void Draw_CircleColour(float, float, float, uint32_t, uint32_t, bool) {}
void Draw_Ellipse(float, float, float, float, bool) {}
void Draw_EllipseColour(float, float, float, float, uint32_t, uint32_t, bool) {}
void Draw_Button(float, float, float, float, bool) {}
void Draw_Healthbar(float, float, float, float, float, uint32_t, uint32_t, uint32_t, uint32_t, int32_t, bool, bool) {}

void Draw_Clear(uint32_t word)
{
    VertexBuilder_Flush();
    GR_D3D_Clear(word, 1.0f, 0, 7);
}
void Draw_ClearAlpha(uint32_t, float) {}
void Draw_ClearDepth(float) {}
void Draw_ClearStencil(int32_t) {}
void Draw_ClearExt(bool, uint32_t, bool, float, bool, int32_t) {}

void Draw_PrimitiveBegin(int32_t, int64_t) {}
void Draw_Vertex(float, float) {}
void Draw_VertexColour(float, float, uint32_t, float) {}
void Draw_VertexTexture(float, float, float, float) {}
void Draw_VertexTextureColour(float, float, float, float, uint32_t, float) {}
void Draw_PrimitiveEnd() {}
