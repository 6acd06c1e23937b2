// Colours and 2D primitives: the colour conventions of the drawing layer, the
// 2D drawing state and the untextured primitives (points, lines, triangles,
// rectangles, ellipses, rounded rectangles, arrows, buttons, health bars) and
// the user primitive. Everything becomes vertices in the batch.
//
// Colour words: BGR (red in bits 0-7) is what scripts and game data give;
// device colours are ARGB (alpha in bits 24-31, red in 16-23).
#pragma once
#include "Render/Render_API.h"

#include <cstdint>

struct TexturePageEntry;

// ---- colours ----
uint32_t MakeColourRGB(int red, int green, int blue);
uint32_t ColourToARGB(uint32_t bgr, uint32_t alphaByte);
// 255 above 1, 0 below 0, else alpha x 255 truncated.
uint32_t AlphaToByte(double alpha);
uint32_t ColourRGBAToARGB(int red, int green, int blue, uint32_t alphaByte);
// The packing of the quad and glyph drawers: alpha x 255 truncated, then clamped.
uint32_t ColourAlphaToARGB(uint32_t bgr, float alpha);
uint32_t ColourSetAlpha(uint32_t argb, uint32_t alphaByte);
uint32_t ColourSwapRB(uint32_t argb);
// Each channel round(b f + a (1 - f)).
uint32_t ColourMerge(uint32_t a, uint32_t b, double f);

// ---- the 2D drawing state ----
constexpr int kUserPrimitiveVertices = 1001;
struct DrawStateRecord
{
    uint32_t colour = 0xFF000000u; // ARGB
    uint32_t alpha = 255;          // byte
    float offsetX = 1.0f, offsetY = 1.0f;
    float depth = 0.0f;
    int circlePrecision = 0;
    float cosTable[67] = {};
    float sinTable[67] = {};
    bool cornerIds = false;
    // The user primitive.
    int primitiveKind = 0;
    int primitiveTexture = -1;
    uint32_t primitiveSerial = 0; // of the texture when the primitive began
    // With a page handle, u and v are mapped into the entry's region: the
    // entry's values are copied at the begin, so freeing its holder meanwhile
    // reads nothing freed.
    bool primitiveMapped = false;
    int pageSourceX = 0, pageSourceY = 0, pageTargetWidth = 0, pageTargetHeight = 0;
    int pageWidth = 0, pageHeight = 0;
    int vertexCount = 0;
    BatchVertex vertices[kUserPrimitiveVertices] = {};
};
extern DrawStateRecord DrawState;

void GR_Draw_SetColour(uint32_t bgr);
void GR_Draw_SetColourRGB(int red, int green, int blue);
void GR_Draw_SetColourRGBA(int red, int green, int blue, double alpha);
void GR_Draw_SetAlpha(double alpha);
// BGR in the low 24 bits, the alpha byte on top.
uint32_t GR_Draw_GetColour();
int GR_Draw_GetColourRed();
int GR_Draw_GetColourGreen();
int GR_Draw_GetColourBlue();
uint32_t GR_Draw_GetColourARGB();
double GR_Draw_GetAlpha();
void GR_Draw_Clear(uint32_t bgr);
void GR_Draw_ClearAlpha(uint32_t bgr, double alpha);
void GR_Draw_Init();

// ---- primitives ----
void GR_Draw_Point(float x, float y);
void GR_Draw_PointColour(float x, float y, uint32_t c);
void GR_Draw_Line(float x1, float y1, float x2, float y2);
void GR_Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2);
void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1,
                            uint32_t c2, uint32_t c3, bool outline);
void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
// c1 top-left, c2 top-right, c3 bottom-right, c4 bottom-left (BGR).
void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, bool outline);
void GR_Draw_SetCirclePrecision(int n);
void GR_Draw_EllipseCore(float x1, float y1, float x2, float y2, uint32_t centreARGB, uint32_t edgeARGB,
                         bool outline);
void GR_Draw_Circle(float x, float y, float r, bool outline);
void GR_Draw_CircleColour(float x, float y, float r, uint32_t c1, uint32_t c2, bool outline);
void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, bool outline);
void GR_Draw_RoundRectCore(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                           uint32_t centreARGB, uint32_t edgeARGB, bool outline);
void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                       bool outline);
void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                             uint32_t c1, uint32_t c2, bool outline);
void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float headSize);
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool raised);
void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back,
                       uint32_t minColour, uint32_t midColour, uint32_t maxColour, int direction,
                       bool showBack, bool showBorder);

// The user primitive: kinds 1-6 (point list, line list, line strip, triangle
// list, strip, fan); the texture is a texture id, -1 for none, or a
// texture-page handle (GR_TexturePage_Handle). Up to 1001 vertices.
void GR_Draw_PrimitiveBegin(int kind, int texture);
void GR_Draw_Vertex(double x, double y);
void GR_Draw_VertexColour(double x, double y, uint32_t c, double alpha);
void GR_Draw_VertexTexture(double x, double y, double u, double v);
void GR_Draw_VertexTextureColour(double x, double y, double u, double v, uint32_t c, double alpha);
void GR_Draw_PrimitiveEnd();
