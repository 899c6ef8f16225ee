#include "Files/Graphics_API/DirectX11/DirectX11_VertexFormat.h"

#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <vector>

namespace {

struct TypeInfo {
    uint32_t size, components;
    DXGI_FORMAT format;
};
constexpr TypeInfo kTypes[] = {
    {4, 1, DXGI_FORMAT_R32_FLOAT},          {8, 2, DXGI_FORMAT_R32G32_FLOAT},
    {12, 3, DXGI_FORMAT_R32G32B32_FLOAT},   {16, 4, DXGI_FORMAT_R32G32B32A32_FLOAT},
    {4, 1, DXGI_FORMAT_R8G8B8A8_UNORM},     {4, 1, DXGI_FORMAT_R8G8B8A8_UINT},
};

constexpr const char* kSemantics[] = {
    "INVALID", "POSITION", "COLOR",    "NORMAL",    "TEXCOORD", "BLENDWEIGHT", "BLENDINDICES", "PSIZE",
    "TANGENT", "BINORMAL", "TESSFACTOR", "POSITIONT", "FOG",     "DEPTH",       "SAMPLE",
};

struct FormatTable {
    HashMap<int32_t, VertexFormat*> map;
    VertexFormat* cache = nullptr;
    int32_t ended = 0;  // formats given an id since start; ids are never reused
};
FormatTable& Table()
{
    static FormatTable t;
    return t;
}

uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }

}  // namespace

uint32_t VertexFormat_ElementSize(uint32_t type) { return (type >= 1 && type <= 6) ? kTypes[type - 1].size : 0; }
uint32_t VertexFormat_ElementComponents(uint32_t type)
{
    return (type >= 1 && type <= 6) ? kTypes[type - 1].components : 0;
}
uint32_t VertexFormat_ElementAlign(uint32_t type) { return (type >= 1 && type <= 6) ? 4 : 0; }

const char* VertexFormat_SemanticName(uint32_t usage)
{
    return usage < std::size(kSemantics) ? kSemantics[usage] : kSemantics[0];
}

void VertexFormat::AddElement(uint32_t type, uint32_t usage, uint32_t flag)
{
    const int32_t offset = elementCount > 0 ? elements[elementCount - 1].offset +
                                                  int32_t(VertexFormat_ElementSize(elements[elementCount - 1].type))
                                            : 0;
    elements = static_cast<VertexElement*>(MEM_REALLOC(elements, sizeof(VertexElement) * size_t(elementCount + 1)));
    elements[elementCount++] = {offset, type, usage, flag};
    flags |= flag;
    stride = uint32_t(offset) + VertexFormat_ElementSize(type);
    usageMask |= usage < 32 ? 1u << usage : 0u;
}

void VertexFormat::Finish()
{
    if (inputElements)
        MEM_FREE(inputElements);
    inputElements = nullptr;
    if (elementCount == 0)
        return;
    inputElements = static_cast<VertexInputElement*>(MEM_ALLOC(sizeof(VertexInputElement) * size_t(elementCount)));
    for (int32_t i = 0; i < elementCount; ++i) {
        const VertexElement& e = elements[i];
        uint32_t index = 0;
        for (int32_t j = 0; j < i; ++j)
            if (elements[j].usage == e.usage)
                ++index;
        DXGI_FORMAT format = DXGI_FORMAT_R32G32B32A32_FLOAT;
        if (e.type == 1 || e.type == 2 || e.type == 3 || e.type == 5 || e.type == 6)
            format = kTypes[e.type - 1].format;
        inputElements[i] = {e.usage, index, format, uint32_t(e.offset)};
    }
}

bool VertexFormat::Equals(const VertexFormat& other) const
{
    if (elementCount != other.elementCount)
        return false;
    for (int32_t i = 0; i < elementCount; ++i) {
        const VertexElement& a = elements[i];
        const VertexElement& b = other.elements[i];
        if (a.offset != b.offset || a.type != b.type || a.usage != b.usage || a.flag != b.flag)
            return false;
    }
    return true;
}

VertexFormat* VertexFormat_Find(int32_t id)
{
    FormatTable& t = Table();
    if (t.cache && t.cache->id == id)
        return t.cache;
    VertexFormat** found = t.map.FindValue(id);
    t.cache = found ? *found : nullptr;
    return t.cache;
}

VertexFormat* VertexFormat_New() { return static_cast<VertexFormat*>(MEM_ALLOC(sizeof(VertexFormat))); }

int32_t VertexFormat_Insert(VertexFormat* format)
{
    FormatTable& t = Table();
    format->id = VERTEX_FORMAT_ID_BIT | t.ended++;
    format->Finish();
    t.map.Insert(format->id, format);
    return format->id;
}

void VertexFormat_Free(VertexFormat* format)
{
    if (!format)
        return;
    if (Table().cache == format)
        Table().cache = nullptr;
    if (format->inputElements)
        MEM_FREE(format->inputElements);
    if (format->elements)
        MEM_FREE(format->elements);
    MEM_FREE(format);
}

bool VertexFormat_Delete(int32_t id)
{
    VertexBuilder_Flush();
    FormatTable& t = Table();
    VertexFormat** found = t.map.FindValue(id);
    if (!found)
        return false;
    VertexFormat* format = *found;
    t.map.Delete(id);
    VertexFormat_Free(format);
    return true;
}

void VertexFormat_FreeAll()
{
    VertexBuilder_Flush();
    FormatTable& t = Table();
    std::vector<int32_t> ids;
    t.map.ForEach([&](auto& e) { ids.push_back(e.key); });
    for (int32_t id : ids) {
        VertexFormat* format = *t.map.FindValue(id);
        t.map.Delete(id);
        VertexFormat_Free(format);
    }
    t.cache = nullptr;
}

void VertexFormat_SwapByteOrder(const VertexFormat* format, uint8_t* data, int32_t count, int32_t offset, int32_t size,
                                bool wrap)
{
    if (!format || !data || count <= 0 || format->stride == 0 || (wrap && size < 0))
        return;
    const int64_t stride = format->stride;
    int64_t n = count;
    bool modulo = false;
    if (size >= 0) {
        if (!wrap) {
            if (offset + n * stride > size)
                n = offset < size ? (int64_t(size) - offset) / stride : 0;
        } else {
            if (n * stride > size)
                n = size / stride;
            modulo = offset + n * stride > size;
        }
    }
    if (offset < 0 || (modulo && size == 0))
        return;
    for (int64_t v = 0; v < n; ++v) {
        const int64_t base = offset + v * stride;
        for (int32_t e = 0; e < format->elementCount; ++e) {
            const VertexElement& el = format->elements[e];
            const uint32_t units = VertexFormat_ElementComponents(el.type);
            for (uint32_t u = 0; u < units; ++u) {
                int64_t at = base + el.offset + int64_t(u) * 4;
                if (modulo)
                    at %= size;
                else if (size >= 0 && at + 4 > size)
                    continue;
                // A unit that straddles the wrap point is swapped byte by byte.
                uint8_t* p[4];
                for (int k = 0; k < 4; ++k)
                    p[k] = data + (modulo ? (at + k) % size : at + k);
                const uint32_t value = uint32_t(*p[0]) | uint32_t(*p[1]) << 8 | uint32_t(*p[2]) << 16 |
                                       uint32_t(*p[3]) << 24;
                const uint32_t swapped = Swap32(value);
                for (int k = 0; k < 4; ++k)
                    *p[k] = uint8_t(swapped >> (8 * k));
            }
        }
    }
}
