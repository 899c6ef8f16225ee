// The node table, node contexts, the measure-function array and the shared
// engine configuration.
#include "ui/FlexPanel.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "Platform/MemoryManager.h"
#include "ui/UILayer.h"
#include "ui/FlexPanel_Internal.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

// Indices handed out so far, and the entries behind them (null: deleted).
YGNodeRef* g_Nodes = nullptr;
int32_t g_NodeCount = 0;
int32_t g_NodeCapacity = 0;

// The script array of measure functions, one entry per index; its holder is
// in the root container, so the callables in it are never collected.
RValue g_MeasureFunctions;
bool g_MeasureArrayMade = false;
bool g_MeasureArrayRooted = false;

// Made on first use (which comes before any node); point scale factor 1.
// After FlexPanel_FreeConfig it stays null: the engine then uses its
// built-in default and setting the scale does nothing.
YGConfigRef g_Config = nullptr;
bool g_ConfigFreed = false;

// Data structs are rooted once however many nodes hold them, and let go
// when the last one drops them: the root container is a set.
std::unordered_map<ZRObjectBase*, int32_t> g_DataHolds;

void HoldData(ZRObjectBase* object)
{
    if (g_DataHolds[object]++ == 0)
        GC_AddToRootContainer(object);
}

void DropData(ZRObjectBase* object)
{
    const auto it = g_DataHolds.find(object);
    if (it == g_DataHolds.end() || --it->second > 0)
        return;
    g_DataHolds.erase(it);
    GC_RemoveFromContainer(object);
}

void GrowTable()
{
    const int32_t capacity = std::max(10, g_NodeCapacity * 3 / 2);
    g_Nodes = static_cast<YGNodeRef*>(MEM_REALLOC(g_Nodes, sizeof(YGNodeRef) * static_cast<uint64_t>(capacity)));
    for (int32_t i = g_NodeCapacity; i < capacity; ++i)
        g_Nodes[i] = nullptr;
    g_NodeCapacity = capacity;
}

}  // namespace

void FlexPanel_MakeMeasureArray()
{
    if (!g_MeasureArrayMade) {
        Value_MakeArray(&g_MeasureFunctions);
        g_MeasureFunctions.arr->flags |= ARRAY_FLAG_GROW_BY_HALF;
        g_MeasureArrayMade = true;
    }
    // A node made before the collector's root container exists roots the
    // array with a later node.
    if (!g_MeasureArrayRooted && g_pRootContainer) {
        GC_AddToRootContainer(g_MeasureFunctions.arr->holder);
        g_MeasureArrayRooted = true;
    }
}

void FlexPanelNodeContext::SetName(const char* text)
{
    MEM_FREE(name);
    name = nullptr;
    nameHash = 0;
    if (!text)
        return;
    const size_t n = std::strlen(text);
    name = static_cast<char*>(MEM_ALLOC(n + 1));
    std::memcpy(name, text, n + 1);
    nameHash = Variable_Instance_FindOrAdd(text);
}

void FlexPanelNodeContext::SetData(ZRObjectBase* object)
{
    if (object)
        HoldData(object);
    if (data)
        DropData(data);
    data = object;
}

YGConfigRef FlexPanel_Config()
{
    if (!g_Config && !g_ConfigFreed)
        g_Config = YGConfigNew();
    return g_Config;
}

void FlexPanel_FreeConfig()
{
    YGConfigFree(g_Config);
    g_Config = nullptr;
    g_ConfigFreed = true;
    // Released while the collector and the pools still stand: as a static
    // its value would be released again at exit, after both are gone.
    if (g_MeasureArrayMade) {
        if (g_MeasureArrayRooted && g_MeasureFunctions.arr)
            GC_RemoveFromContainer(g_MeasureFunctions.arr->holder);
        g_MeasureFunctions.FreeValue();
        g_MeasureFunctions = RValue::Undefined();
        g_MeasureArrayMade = g_MeasureArrayRooted = false;
    }
}

int32_t FlexPanel_NodeCount() { return g_NodeCount; }
int32_t FlexPanel_TableCapacity() { return g_NodeCapacity; }

YGNodeRef FlexPanel_NodeAt(int32_t index)
{
    return index >= 0 && index < g_NodeCount ? g_Nodes[index] : nullptr;
}

RValue* FlexPanel_MeasureEntry(int32_t index)
{
    if (!g_MeasureArrayMade || index < 0)
        return nullptr;
    ValueArray* record = g_MeasureFunctions.arr;
    return record && index < record->length ? record->ItemAt(index) : nullptr;
}

void FlexPanel_SetMeasureEntry(int32_t index, const RValue& value)
{
    FlexPanel_MakeMeasureArray();
    RValue copy = value;
    ValueArray_Put(&g_MeasureFunctions, &copy, nullptr, index);
}

YGNodeRef FlexPanel_CreateNode(qf::uilayer::UILayerContainer* owner)
{
    FlexPanel_InitStyleKeys();
    YGNodeRef node = YGNodeNewWithConfig(FlexPanel_Config());
    if (!node)
        return nullptr;
    const int32_t index = g_NodeCount++;
    if (index >= g_NodeCapacity)
        GrowTable();
    g_Nodes[index] = node;
    auto* context = static_cast<FlexPanelNodeContext*>(MEM_ALLOC(sizeof(FlexPanelNodeContext)));
    *context = FlexPanelNodeContext{nullptr, nullptr, 0, index, owner};
    FlexPanel_SetMeasureEntry(index, RValue::Undefined());
    YGNodeSetContext(node, context);
    return node;
}

void FlexPanel_FreeNode(YGNodeRef node, bool recursive)
{
    FlexPanelNodeContext* context = FlexPanel_GetContext(node);
    if (recursive) {
        for (size_t n = YGNodeGetChildCount(node); n > 0; --n)
            FlexPanel_FreeNode(YGNodeGetChild(node, 0), true);
    }
    // The box goes with its node, before it: a UI layer's box walks the
    // node's children to detach the boxes below it.
    if (context) {
        qf::uilayer::UILayerContainer* owner = context->owner;
        context->owner = nullptr;
        delete owner;
    }
    YGNodeFree(node);
    if (!context)
        return;
    FlexPanel_SetMeasureEntry(context->index, RValue::Undefined());
    if (context->index >= 0 && context->index < g_NodeCount)
        g_Nodes[context->index] = nullptr;
    if (context->data)
        DropData(context->data);
    MEM_FREE(context->name);
    MEM_FREE(context);
}

FlexPanelNodeContext* FlexPanel_GetContext(YGNodeConstRef node)
{
    return node ? static_cast<FlexPanelNodeContext*>(YGNodeGetContext(node)) : nullptr;
}

int32_t FlexPanel_NodeGetIndex(YGNodeConstRef node)
{
    const FlexPanelNodeContext* context = FlexPanel_GetContext(node);
    return context ? context->index : -1;
}

qf::uilayer::UILayerContainer* FlexPanel_NodeGetContainer(YGNodeConstRef node)
{
    const FlexPanelNodeContext* context = FlexPanel_GetContext(node);
    return context ? context->owner : nullptr;
}

void FlexPanel_SetNodeContainer(YGNodeRef node, qf::uilayer::UILayerContainer* owner)
{
    if (FlexPanelNodeContext* context = FlexPanel_GetContext(node))
        context->owner = owner;
}

void FlexPanel_SetNodeName(YGNodeRef node, const char* text)
{
    if (FlexPanelNodeContext* context = FlexPanel_GetContext(node))
        context->SetName(text);
}

YGNodeRef FlexPanel_FindNode(YGNodeRef node, const char* name, int32_t hash)
{
    if (!node)
        return nullptr;
    const FlexPanelNodeContext* context = FlexPanel_GetContext(node);
    const bool match = name ? context && context->name && std::strcmp(context->name, name) == 0
                            : (context ? context->nameHash : 0) == hash;
    if (match)
        return node;
    const size_t count = YGNodeGetChildCount(node);
    for (size_t i = 0; i < count; ++i)
        if (YGNodeRef found = FlexPanel_FindNode(YGNodeGetChild(node, i), name, hash))
            return found;
    return nullptr;
}

bool FlexPanel_NodeHasMeasureFunction(YGNodeConstRef node)
{
    const FlexPanelNodeContext* context = FlexPanel_GetContext(node);
    if (!context)
        return false;
    const RValue* entry = FlexPanel_MeasureEntry(context->index);
    return entry && entry->Kind() != VALUE_UNDEFINED && entry->Kind() != VALUE_UNSET;
}

YGNodeRef FlexPanel_ArgNode(RValue* args, int position)
{
    // The common case, a handle to a live node, needs no reader.
    const RValue& v = args[position];
    if (v.kind == VALUE_REF && static_cast<uint32_t>(static_cast<uint64_t>(v.v64) >> 32) == FLEXPANEL_REF_TAG) {
        const auto index = static_cast<uint32_t>(v.v64);
        if (index < static_cast<uint32_t>(g_NodeCount) && g_Nodes[index])
            return g_Nodes[index];
    }
    const int32_t index = Arg_GetRef(args, position, FLEXPANEL_REF_TAG, g_NodeCount,
                                     reinterpret_cast<void* const*>(g_Nodes), false, false);
    // Only a handle or a plain number names a node: after a refused kind the
    // reader's fallback index must not reach a live node.
    YGNodeRef node = FlexPanel_IsHandleKind(args[position]) ? FlexPanel_NodeAt(index) : nullptr;
    if (!node) {
        Error_Report("invalid flexpanel node at argument %d", position);
        return nullptr;
    }
    return node;
}

bool FlexPanel_IsHandleKind(const RValue& value)
{
    const uint32_t kind = value.Kind();
    return kind == VALUE_REF || kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

RValue FlexPanel_MakeHandle(YGNodeConstRef node)
{
    return RValue::Ref(FLEXPANEL_REF_TAG, FlexPanel_NodeGetIndex(node));
}
