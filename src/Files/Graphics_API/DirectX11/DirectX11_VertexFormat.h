// Vertex formats: ordered lists of typed elements with usages, built by
// the vertex-format built-ins and looked up by id by vertex buffers, the
// batcher and game shaders. Main thread only.
#pragma once

#include <cstdint>

#include "Shim/D3D11/D3D11.h"

// Element types: 1..4 float1..4, 5 colour (4 bytes), 6 ubyte4.
// Usages: 1 POSITION, 2 COLOR, 3 NORMAL, 4 TEXCOORD, 5 BLENDWEIGHT,
// 6 BLENDINDICES, 7 PSIZE, 8 TANGENT, 9 BINORMAL, 10 TESSFACTOR,
// 11 POSITIONT, 12 FOG, 13 DEPTH, 14 SAMPLE.
struct VertexElement {
    int32_t offset;  // sum of the sizes of the earlier elements
    uint32_t type;
    uint32_t usage;
    uint32_t flag;  // 1 << position, 0 past the 32nd
};

// Input elements keep the usage number as their semantic until a shader's
// input layout names it (VertexFormat_SemanticName).
struct VertexInputElement {
    uint32_t usage;
    uint32_t semanticIndex;  // earlier elements of the same usage
    DXGI_FORMAT format;
    uint32_t offset;
};

struct VertexFormat {
    int32_t id;  // 0x1000000 | n
    int32_t elementCount;
    VertexElement* elements;
    VertexInputElement* inputElements;  // made by Finish
    uint32_t flags;
    uint32_t stride;
    uint32_t usageMask;  // bit 1 << usage per usage present

    void AddElement(uint32_t type, uint32_t usage, uint32_t flag);
    void Finish();
    bool Equals(const VertexFormat& other) const;
};

// Script values of formats are references with this tag in the high word.
constexpr uint32_t VERTEX_FORMAT_REF_TAG = 0x8000003;

uint32_t VertexFormat_ElementSize(uint32_t type);
uint32_t VertexFormat_ElementComponents(uint32_t type);
uint32_t VertexFormat_ElementAlign(uint32_t type);
// "POSITION" ... "SAMPLE"; "INVALID" for 0 and anything outside.
const char* VertexFormat_SemanticName(uint32_t usage);
inline bool VertexFormat_HasPositionAndColour(uint32_t usageMask) { return (usageMask & 0x6) == 0x6; }

// The cache first, then the table; null when missing.
VertexFormat* VertexFormat_Find(int32_t id);
// A new empty format, not in the table yet.
VertexFormat* VertexFormat_New();
// Gives the format the next id, finishes it and puts it in the table.
int32_t VertexFormat_Insert(VertexFormat* format);
// Unfinished formats (never inserted) are freed with this too.
void VertexFormat_Free(VertexFormat* format);
// Flushes the batch, then removes and frees the format; false when unknown.
bool VertexFormat_Delete(int32_t id);
// Reverses the byte order of every 4-byte unit of every element of count
// vertices from offset. A non-negative size cuts the run: without wrap to
// what fits before the end, with wrap to size / stride vertices, positions
// taken modulo the size. Nothing for null data or a negative size with wrap.
void VertexFormat_SwapByteOrder(const VertexFormat* format, uint8_t* data, int32_t count, int32_t offset, int32_t size,
                                bool wrap);
// VertexFormat_FreeAll (DirectX11_Device.h) frees the table.
