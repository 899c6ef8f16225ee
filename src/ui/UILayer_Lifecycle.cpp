// UI layers through the run: their room layers at the first room start,
// the layout pass of every view and GUI pass, the rebuild on a restart,
// the teardown at game end, the lookups the layer built-ins use and the
// debugger's UI-layer section.
#include "Files/Base/Base_CallLog.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Debug/Debug_String.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "ui/FlexPanel.h"
#include "ui/UILayer.h"
#include "ui/UILayer_Load.h"
#include "ui/UILayer_Records.h"

#include <cstring>

namespace {

// Drives the UI layers from outside their trees: it gives each one a room layer, lays it out for a
// draw pass and takes it down again, all over the shared UILayerList. The first
// UILayer_UpdateLayouts creates the room layers and sets LayoutsDone, so later calls do nothing
// until the flag is cleared, as UILayer_FreeAll does. A layer remembers its last rectangle and
// pass, which lets UILayer_Relayout repeat the layout after a change. The debugger section reads
// the kept chunk instead of the live layers, and takes instance names from the lookup stored here.
UILayerInstanceNameFn s_instanceName = nullptr;

qf::uilayer::Rect GuiRect()
{
    int32_t gui[4];
    Draw_GetGuiRect(gui);
    return {float(gui[0]), float(gui[1]), float(gui[2]), float(gui[3])};
}

}  // namespace

namespace qf::uilayer {

// The numbers are the pass values that Layout compares with the room layer's kind, so they must
// agree with the 4 and 2 used in UILayer_UpdateLayouts.
int32_t UILayer::DrawPass() const
{
    if (m_kind == UILAYER_KIND_GUI)
        return 4;
    if (m_kind == UILAYER_KIND_VIEW)
        return 2;
    return 1;  // kind 0 is refused by the reader
}

void UILayer::CreateRoomLayer(int32_t order)
{
    if (!g_pCurrentRoom)
        return;
    m_roomLayer = g_pCurrentRoom->CreateLayer(order, m_name.c_str(), DrawPass());
    if (!m_roomLayer)
        return;
    m_roomLayer->visible = m_visible;
    CreateElements(m_roomLayer, false);
}

// The pointer is dropped even when no room is current. Element ids are left, so a caller that
// keeps the boxes must also call ForgetElementIds.
void UILayer::DestroyRoomLayer()
{
    if (!m_roomLayer)
        return;
    if (g_pCurrentRoom)
        g_pCurrentRoom->DestroyLayer(m_roomLayer->id);
    m_roomLayer = nullptr;
}

// Destroys nothing in the room; it only drops the pointer and the ids, so that later walks cannot
// reach for elements of a room that is gone.
void UILayer::ForgetRoomLayer()
{
    m_roomLayer = nullptr;
    ForgetElementIds();
}

void UILayer::Layout(Rect rect, int32_t pass)
{
    // A hidden layer is laid out once, so its boxes have positions, and is then skipped until
    // shown. Without a room layer neither test applies and the layout runs for any pass.
    if (m_roomLayer) {
        if (!m_roomLayer->visible && m_laidOut)
            return;
        if (m_roomLayer->kind != pass)
            return;
    }
    m_lastRect = rect;
    m_lastPass = pass;
    PrepareMeasure();
    // The guarded entry: a script measure function cannot change the tree
    // while it is laid out.
    if (!FlexPanel_CalculateLayout(m_node, rect.x2 - rect.x1, rect.y2 - rect.y1, static_cast<YGDirection>(direction)))
        return;
    // The offsets move the result without changing the size given to the engine: a rectangle from
    // 0 to 640 with a GUI offset of 20 and a layer offset of 5 becomes 25 to 665.
    Rect box = rect;
    if (g_GuiState.guiOffsetX != GUI_OFFSET_UNSET) {
        box.x1 += g_GuiState.guiOffsetX;
        box.x2 += g_GuiState.guiOffsetX;
    }
    if (g_GuiState.guiOffsetY != GUI_OFFSET_UNSET) {
        box.y1 += g_GuiState.guiOffsetY;
        box.y2 += g_GuiState.guiOffsetY;
    }
    box.x1 += m_offsetX;
    box.x2 += m_offsetX;
    box.y1 += m_offsetY;
    box.y2 += m_offsetY;
    ApplyLayout(box, box, false);
    m_laidOut = true;
}

}  // namespace qf::uilayer

using qf::uilayer::Rect;
using qf::uilayer::UILayer;
using qf::uilayer::UILayerList;

void UILayer_CreateAll() { qf::uilayer::UILayer_BuildFromKeptChunk(); }

void UILayer_UpdateLayouts()
{
    using namespace qf::uilayer;
    CallLog_Record("UILayer_UpdateLayouts");
    if (LayoutsDone)
        return;
    const Rect gui = GuiRect();
    const Rect display = UILayer_GetDisplaySize();
    // A layout's measure functions may run script code: the list is walked
    // by position.
    for (size_t i = 0; i < UILayerList.size(); ++i) {
        UILayer* layer = UILayerList[i];
        // The room layer must exist before Layout, which checks its visibility and kind. Orders
        // start at 1 and follow list position.
        layer->CreateRoomLayer(static_cast<int32_t>(i + 1));
        if (layer->GetKind() == UILAYER_KIND_GUI)
            layer->Layout(gui, 4);
        else if (layer->GetKind() == UILAYER_KIND_VIEW)
            layer->Layout(display, 2);
    }
    LayoutsDone = true;
}

void UILayer_FreeAll()
{
    using namespace qf::uilayer;
    for (UILayer* layer : UILayerList) {
        layer->DestroyRoomLayer();
        // The room elements went with the room layer.
        layer->ForgetElementIds();
    }
    // Deletion needs its own loop, since each destructor erases from the list that the loop above
    // iterates. The kept chunk stays, so UILayer_CreateAll can build the layers again.
    while (!UILayerList.empty())
        delete UILayerList.front();  // each layer leaves the list
    ElementOrderCounter = 10;
    LayoutsDone = false;
}

void UILayer_ForgetRoomLayers()
{
    for (UILayer* layer : qf::uilayer::UILayerList)
        layer->ForgetRoomLayer();
}

void UILayer_LayoutAllForTarget(Rect rect, int32_t pass)
{
    for (size_t i = 0; i < UILayerList.size(); ++i)
        UILayerList[i]->Layout(rect, pass);
}

void UILayer_Relayout(UILayer* layer)
{
    if (layer)
        layer->Layout(layer->GetLastRect(), layer->GetLastPass());
}

Rect UILayer_GetDisplaySize()
{
    const CRoom* room = g_pCurrentRoom;
    if (!room)
        return {0, 0, 0, 0};
    // The first visible view decides, taking its camera, then its surface, then its port size.
    // With no visible view the room's size is used.
    if (room->viewsEnabled)
        for (const CRoomView& view : room->views) {
            if (!view.visible)
                continue;
            if (const CCamera* camera = view.cameraId >= 0 ? CCameraManager::GetCamera(view.cameraId) : nullptr)
                return {0, 0, camera->GetViewWidth(), camera->GetViewHeight()};
            if (view.surfaceId >= 0 && GR_Surface_Exists(view.surfaceId))
                return {0, 0, float(GR_Surface_GetWidth(view.surfaceId)), float(GR_Surface_GetHeight(view.surfaceId))};
            return {0, 0, float(view.portWidth), float(view.portHeight)};
        }
    return {0, 0, float(room->width), float(room->height)};
}

Rect UILayer_GetBackBufferRect()
{
    return {0, 0, float(GR_Display_GetBackBufferWidth()), float(GR_Display_GetBackBufferHeight())};
}

UILayer* UILayer_FindByRoomLayer(const CLayer* layer)
{
    // A null query would otherwise match a UI layer that has no room layer.
    if (!layer)
        return nullptr;
    for (UILayer* ui : UILayerList)
        if (ui->GetRoomLayer() == layer)
            return ui;
    return nullptr;
}

UILayer* UILayer_FindByName(const char* name)
{
    if (!name)
        return nullptr;
    const size_t length = std::strlen(name);
    for (UILayer* ui : UILayerList)
        if (ui->GetName().size() == length && std::memcmp(ui->GetName().data(), name, length) == 0)
            return ui;
    return nullptr;
}

// ---- Debugger ----

void UILayer_SetInstanceNameLookup(UILayerInstanceNameFn lookup) { s_instanceName = lookup; }

namespace {

uint32_t Word(const uint8_t* image, uint64_t offset)
{
    // Copied bytewise because image offsets need not be aligned.
    uint32_t v;
    std::memcpy(&v, image + offset, 4);
    return v;
}

void WriteU32(IBuffer* buffer, uint32_t value)
{
    // A double holds every 32-bit value exactly.
    RValue v = RValue::Real(value);
    buffer->Write(BUFFER_U32, &v);
}

// Writes one entry per instance that has an object and creation code, going into panels in child
// order. The count is both the total for the header and the step for instance numbers, so skipped
// instances use up none: with first 100, the third entry asks for name 102.
struct DebugWalk {
    IBuffer* buffer;
    const qf::uilayer::KeptChunk& chunk;
    int32_t first;
    uint32_t count = 0;

    // The chunk was checked whole when it was read: every record and child
    // array lies inside the image.
    void Node(uint32_t offset, int32_t depth)
    {
        if (offset == 0 || depth > 64)
            return;
        const uint32_t type = Word(chunk.image, offset);
        if (type == qf::uilayer::UILR_PANEL) {
            Children(offset, depth);
            return;
        }
        if (type != qf::uilayer::UILR_INSTANCE)
            return;
        qf::uilayer::UILRInstance r;
        std::memcpy(&r, chunk.image + offset, sizeof r);
        if (r.objectIndex < 0)
            return;
        const CCode* code = Code_Get(r.creationCode);
        if (!code || code->index == -1)
            return;
        const char* name = s_instanceName ? s_instanceName(first + static_cast<int32_t>(count)) : nullptr;
        WriteU32(buffer, static_cast<uint32_t>(code->index));
        // The bytecode block's address; natively compiled code has none.
        const uint64_t identity = code->bytecode ? reinterpret_cast<uintptr_t>(code->bytecode->code) : 0;
        // The address goes as a 64-bit integer because a real keeps only 53 bits.
        RValue id = RValue::Int64(static_cast<int64_t>(identity));
        buffer->Write(BUFFER_U64, &id);
        Debug_WriteString(buffer, name);
        WriteU32(buffer, static_cast<uint32_t>(r.objectIndex));
        ++count;
    }

    void Children(uint32_t offset, int32_t depth)
    {
        const uint32_t n = Word(chunk.image, offset + 8ull);
        for (uint32_t i = 0; i < n; ++i)
            Node(Word(chunk.image, offset + 12ull + 4ull * i), depth + 1);
    }
};

}  // namespace

void UILayer_WriteDebugInfo(IBuffer* buffer, int32_t firstInstanceNumber)
{
    using namespace qf::uilayer;
    if (!buffer)
        return;
    const KeptChunk& c = KeptUILRChunk;
    if (!c.body) {
        WriteU32(buffer, 0);
        return;
    }
    // The count is known only after the walk, so a zero holds its place and is overwritten at
    // start, and the cursor then returns to the end.
    const int32_t start = buffer->Seek(1, 0);
    WriteU32(buffer, 0);
    DebugWalk walk{buffer, c, firstInstanceNumber};
    const uint64_t base = static_cast<uint64_t>(c.body - c.image);
    const uint32_t layers = Word(c.image, base);
    for (uint32_t i = 0; i < layers; ++i) {
        const uint32_t offset = Word(c.image, base + 4 + 4ull * i);
        if (offset != 0 && Word(c.image, offset) == UILR_LAYER)
            walk.Children(offset, 0);
    }
    const int32_t end = buffer->Seek(1, 0);
    buffer->Seek(0, start);
    WriteU32(buffer, walk.count);
    buffer->Seek(0, end);
}
