// Flex-panel nodes: one run-wide table of layout nodes, known to scripts by
// "flexpanel" handles (reference tag 0x8000007, the table index in the low
// 32 bits), styled from structs or one property at a time, laid out by the
// flexbox engine (Shim/Yoga) and read back.
//
// Table. Indices are handed out in order and never reused: a deleted node
// leaves a null entry for the rest of the run. The table grows to
// max(10, capacity * 3 / 2). Nodes are never freed behind a script's back;
// only flexpanel_delete_node frees them.
//
// Every node in the table has a context whose index is its table index. A
// context may name an owner container (a UI-layer box); code reads that link
// through the context at every use and keeps no copy of it.
//
// Layout guard. Measure functions run script code inside a layout run. While
// a tree is being laid out, deleting, inserting, removing and laying out its
// nodes is refused ("flexpanel node tree cannot be changed during layout").
// FlexPanel_CalculateLayout is the one entry to the engine's layout for
// script-made trees and UI layers alike. Main thread only.
#pragma once

#include "Files/Code/Code_Value.h"
#include "Shim/Yoga/Yoga.h"

#include <cstdint>

class ZRObjectBase;
struct RValue;

namespace qf::uilayer {
class UILayerContainer;
}

constexpr uint32_t FLEXPANEL_REF_TAG = 0x8000007;

struct FlexPanelNodeContext {
    char* name;          // owned copy, null when unnamed
    ZRObjectBase* data;  // rooted in the collector's root container while held
    int32_t nameHash;    // instance-variable id of the name, 0 when unnamed
    int32_t index;       // table index
    qf::uilayer::UILayerContainer* owner;

    void SetName(const char* text);
    void SetData(ZRObjectBase* object);
};

// ---- Node table ----
// Null only when the engine gives no node.
YGNodeRef FlexPanel_CreateNode(qf::uilayer::UILayerContainer* owner);
void FlexPanel_FreeNode(YGNodeRef node, bool recursive);
FlexPanelNodeContext* FlexPanel_GetContext(YGNodeConstRef node);
int32_t FlexPanel_NodeGetIndex(YGNodeConstRef node);
qf::uilayer::UILayerContainer* FlexPanel_NodeGetContainer(YGNodeConstRef node);
void FlexPanel_SetNodeContainer(YGNodeRef node, qf::uilayer::UILayerContainer* owner);
void FlexPanel_SetNodeName(YGNodeRef node, const char* text);
// Pre-order search of the subtree, the node itself first. With a name: a
// named node with the same bytes; without: a node whose name hash is hash.
YGNodeRef FlexPanel_FindNode(YGNodeRef node, const char* name, int32_t hash);
bool FlexPanel_NodeHasMeasureFunction(YGNodeConstRef node);
// The node a built-in's argument names; null after the two reports (the
// reference reader's with the 1-based number, then "invalid flexpanel node
// at argument %d" with the 0-based position).
YGNodeRef FlexPanel_ArgNode(RValue* args, int position);
// Frees the shared configuration; the shutdown sequence calls it once.
void FlexPanel_FreeConfig();
YGConfigRef FlexPanel_Config();

// Table state, for the debugger's node query and tests.
int32_t FlexPanel_NodeCount();
int32_t FlexPanel_TableCapacity();
YGNodeRef FlexPanel_NodeAt(int32_t index);  // null outside the table or when deleted
// The node's measure-function entry (undefined when none), null outside.
RValue* FlexPanel_MeasureEntry(int32_t index);
// Stores a copy of value in the entry through the array's write barrier.
void FlexPanel_SetMeasureEntry(int32_t index, const RValue& value);
RValue FlexPanel_MakeHandle(YGNodeConstRef node);

// ---- Style structs ----
void FlexPanel_InitStyleKeys();
// False when this struct or one below it had an unrecognised key; the text
// of the last one is FlexPanel_LastConversionError.
bool FlexPanel_NodeFromStruct(YGNodeRef node, const RValue& value);
const char* FlexPanel_LastConversionError();
void FlexPanel_NodeToStruct(YGNodeRef node, RValue& result);
// Unset (kind 0xFFFFFF) for an index outside the table or a deleted node.
void FlexPanel_NodeStructByIndex(int32_t index, RValue& result);

// ---- Layout ----
// True while a layout run over the node's tree is in progress.
bool FlexPanel_TreeInLayout(YGNodeRef node);
// Reports the refusal and answers true when the node's tree is in layout.
bool FlexPanel_RefuseDuringLayout(YGNodeRef node);
// Lays the node's subtree out as a root; refused (reported, false) while a
// run over its tree is in progress. A script error from a measure function
// passes through with the guard released.
bool FlexPanel_CalculateLayout(YGNodeRef node, float width, float height, YGDirection direction);
void FlexPanel_MarkMeasuredLeavesDirty(YGNodeRef node);
// The engine measure callback of nodes with a script measure function.
YGSize FlexPanel_MeasureCallback(YGNodeConstRef node, float width, YGMeasureMode widthMode, float height,
                                 YGMeasureMode heightMode);
// The left, top, width and height that flexpanel_node_layout_get_position
// puts in its struct (relative to the parent, or with every ancestor's
// offset added), for native readers that need no struct. False, with no
// report, when value is not the handle of a live node: the built-in then
// answers, with its reports.
bool FlexPanel_LayoutBox(const RValue& value, bool relative, double box[4]);
// The same for a live node.
void FlexPanel_NodeBox(YGNodeRef node, bool relative, double box[4]);
// The routine flexpanel_node_layout_get_position is registered with: a
// native reader takes the box itself only while the name still calls it.
BuiltinRoutine FlexPanel_LayoutPositionRoutine();
// The node of a live handle, or null with no report (the built-ins then
// answer, with their reports).
YGNodeRef FlexPanel_LiveNode(const RValue& value);
// The routines of flexpanel_node_get_data, flexpanel_node_get_num_children
// and flexpanel_node_get_child: a native reader walks the tree itself only
// while the names still call them.
BuiltinRoutine FlexPanel_NodeDataRoutine();
BuiltinRoutine FlexPanel_ChildCountRoutine();
BuiltinRoutine FlexPanel_ChildRoutine();

// ---- Built-ins ----
void FlexPanel_RegisterFunctions();
