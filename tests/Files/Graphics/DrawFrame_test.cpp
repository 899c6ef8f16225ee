// The frame draw over a room built in memory on the recording device: the
// order of the draw-event passes and layers, views, the application
// surface, the surface-stack check, and the layer walks of the event
// passes. Events are native routines that log what ran.
#include "DeviceFixture.h"

#include <string>
#include <vector>

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_GlobalState.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Draw/Draw_Layers.h"
#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_ViewPort.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Object/EventFixture.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Room.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Main.h"

namespace {

std::vector<std::string> s_log;
std::vector<std::string> s_reports;
int32_t s_leaveTarget = -1;  // a surface the Draw event sets and leaves

std::string Name(CInstance* self) { return self->pObject ? self->pObject->m_pName : "?"; }

template <int Subtype>
void LogEvent(CInstance* self, CInstance*)
{
    s_log.push_back(Name(self) + std::to_string(Subtype));
    if (Subtype == 0 && s_leaveTarget >= 0) {
        GR_Surface_SetTarget(0, s_leaveTarget, -1);
        s_leaveTarget = -1;
    }
}
// The clears made so far, logged at the event.
template <int Subtype>
void LogClears(CInstance* self, CInstance*)
{
    s_log.push_back(Name(self) + std::to_string(Subtype) + " clears " + std::to_string(GR_D3D_ClearCount()));
}

struct FrameDraw : NullDevice {
    void SetUp() override
    {
        NullDevice::SetUp();
        s_log.clear();
        s_reports.clear();
        s_leaveTarget = -1;
        Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
        LayerPools_Init();
        Object_FreeAll();
        CameraManager_Reset();
        Graphics_ResetTransformState();
        Draw_InitSurfaceCamera();
        ApplicationSurface_Reset();
        m_room.width = 64;
        m_room.height = 64;
        Room_SetCurrent(&m_room, 0);
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);  // a pending change skips the events
        m_savedDrawEvents = g_DrawEventStats;
    }
    void TearDown() override
    {
        while (GR_Surface_StackCount() > 0)
            GR_Surface_ResetTarget();
        for (CInstance* instance : m_instances) {
            m_room.RemoveInstanceFromLayer(instance);
            m_room.RemoveInstance(instance);
            delete instance;
        }
        m_instances.clear();
        m_room.ClearLayers();
        Room_SetCurrent(nullptr, -1);
        ObjectLists_Free();
        Object_FreeAll();
        m_events.Clear();
        GR_Surface_FreeAll();
        GR_Surface_ResetState();
        ApplicationSurface_Reset();
        Graphics_ResetTransformState();
        CCameraManager::Reset();
        GameState_SetCursorSprite(-1);
        Error_SetHook(nullptr);
        NullDevice::TearDown();
    }
    CObject* Object(const char* name) { return Object_Add(name); }
    void On(CObject* object, int32_t subtype, NativeEventStore::Routine routine)
    {
        m_events.Add(object, EVENT_DRAW, subtype, routine, object->m_index, "qfl_DrawFrame_event");
    }
    CInstance* Place(CObject* object, CLayer* layer)
    {
        auto* instance = new CInstance(0.0f, 0.0f, 100000 + int32_t(m_instances.size()), object->m_index, true);
        instance->m_Instflags = INSTANCE_FLAG_ACTIVE | INSTANCE_FLAG_VISIBLE;
        m_room.AddInstance(instance);
        m_room.AddInstanceToLayer(layer, instance, 0);
        m_instances.push_back(instance);
        return instance;
    }
    // A room layer at depth 100 (B draws), one at 0 (A) and a GUI-space UI
    // layer (G): A has every draw event, B only Draw, G Draw Begin, Draw
    // End and Draw.
    void BuildLoggingRoom()
    {
        CObject* a = Object("A");
        CObject* b = Object("B");
        CObject* g = Object("G");
        On(a, 76, LogEvent<76>);
        On(a, 72, LogEvent<72>);
        On(a, 73, LogEvent<73>);
        On(a, 77, LogEvent<77>);
        On(a, 74, LogEvent<74>);
        On(a, 64, LogEvent<64>);
        On(a, 75, LogEvent<75>);
        On(a, 0, LogEvent<0>);
        On(b, 0, LogEvent<0>);
        On(g, 72, LogEvent<72>);
        On(g, 73, LogEvent<73>);
        On(g, 0, LogEvent<0>);
        ObjectLists_Build();
        Place(a, m_room.CreateLayer(0, "near"));
        Place(b, m_room.CreateLayer(100, "far"));
        Place(g, m_room.CreateLayer(0, "gui", LAYER_KIND_UI_GUI));
    }

    CRoom m_room;
    std::vector<CInstance*> m_instances;
    NativeEventStore m_events;
    DrawEventStats m_savedDrawEvents;
};

using Log = std::vector<std::string>;

TEST_F(FrameDraw, OneFrameRunsThePassesAndLayersInOrder)
{
    BuildLoggingRoom();
    Draw_Frame();
    EXPECT_EQ(s_log, (Log{"A76", "A72", "B0", "A0", "A73", "A77", "G72", "A74", "G0", "A64", "G73", "A75"}));
    EXPECT_TRUE(GR_Surface_Exists(g_ApplicationSurface.id));
    EXPECT_TRUE(s_reports.empty());
    EXPECT_FALSE(g_GuiPassActive);
}

TEST_F(FrameDraw, ViewsEnabledWithNoneVisibleDrawOnlyPreAndPostDrawAndTheGui)
{
    BuildLoggingRoom();
    m_room.viewsEnabled = true;
    Draw_Frame();
    EXPECT_EQ(s_log, (Log{"A76", "A77", "G72", "A74", "G0", "A64", "G73", "A75"}));
    EXPECT_FLOAT_EQ(g_ApplicationSurface.scaleX, 1.0f);
}

TEST_F(FrameDraw, AVisibleViewDrawsTheRoomThroughItsPort)
{
    BuildLoggingRoom();
    m_room.viewsEnabled = true;
    m_room.views[2].visible = true;
    m_room.views[2].portX = 100;
    m_room.views[2].portY = 100;
    Draw_Frame();
    EXPECT_EQ(s_log, (Log{"A76", "A72", "B0", "A0", "A73", "A77", "G72", "A74", "G0", "A64", "G73", "A75"}));
}

TEST_F(FrameDraw, AnUnbalancedSurfaceStackIsReportedAndTheCursorIsNotDrawn)
{
    BuildLoggingRoom();
    GameState_SetCursorSprite(Sprite_AddEmpty("spr_cursor"));
    Graphics_SetGuiMaximise(true);  // the GUI view moves its origin by 5
    Graphics_SetGuiOffset(5.0f, g_GuiState.guiOffsetY);
    Draw_Frame();
    EXPECT_TRUE(s_reports.empty());
    EXPECT_FLOAT_EQ(GR_GetMatrix(GR_MATRIX_VIEW).m[12], -32.0f);  // the cursor's view
    s_leaveTarget = GR_Surface_Create(8, 8, -1, 6);
    Draw_Frame();
    ASSERT_EQ(s_reports.size(), 1u);
    EXPECT_EQ(s_reports[0], "Unbalanced surface stack. You MUST use surface_reset_target() for each set. {1}\n");
    EXPECT_FLOAT_EQ(GR_GetMatrix(GR_MATRIX_VIEW).m[12], -27.0f);  // still the GUI view
}

TEST_F(FrameDraw, TheApplicationSurfaceKeepsItsSizeAcrossOffAndOnAndResizesAtTheNextFrame)
{
    Draw_Frame();
    ApplicationSurfaceRecord& a = g_ApplicationSurface;
    EXPECT_EQ(a.width, 64);
    a.pendingWidth = 32;
    a.pendingHeight = 16;
    a.resizePending = true;
    EXPECT_EQ(a.width, 64);  // surface_resize waits for the frame
    Draw_Frame();
    EXPECT_EQ(GR_Surface_GetWidth(a.id), 32);
    EXPECT_EQ(a.height, 16);
    ApplicationSurface_Enable(false);
    Draw_Frame();
    EXPECT_EQ(a.id, APPLICATION_SURFACE_NONE);
    EXPECT_EQ(a.width, 64);
    EXPECT_FALSE(a.inUse);
    ApplicationSurface_Enable(true);
    Draw_Frame();
    EXPECT_TRUE(a.inUse);
    EXPECT_EQ(a.width, 32);
    EXPECT_EQ(GR_Surface_GetHeight(a.id), 16);
}

TEST_F(FrameDraw, ThePreDrawClearComesBeforeTheFirstPreDrawOrJustBeforePostDraw)
{
    CObject* a = Object("A");
    CObject* b = Object("B");
    On(a, 76, LogClears<76>);
    On(b, 76, LogClears<76>);
    On(a, 73, LogClears<73>);
    On(a, 77, LogClears<77>);
    ObjectLists_Build();
    CLayer* layer = m_room.CreateLayer(0, "l");
    Place(a, layer);
    Place(b, layer);
    m_room.clearDisplayBuffer = true;
    // Two Pre-Draw instances: one clear, before the first of them.
    GR_D3D_ResetClearCount();
    EXPECT_TRUE(Draw_PreDrawEvent({0, 0, 64, 64}, EVENT_DRAW, 76, true));
    EXPECT_EQ(s_log.size(), 2u);
    for (const std::string& line : s_log)
        EXPECT_EQ(line.substr(3), " clears 1");
    s_log.clear();
    EXPECT_FALSE(Draw_PreDrawEvent({0, 0, 64, 64}, EVENT_DRAW, 75, true));  // nobody has it
    // No Pre-Draw event and the surface on: the window is cleared just
    // before Post-Draw (the views clear only depth).
    ObjectLists_Free();
    Object_FreeAll();
    m_events.Clear();
    for (CInstance* instance : m_instances) {
        m_room.RemoveInstanceFromLayer(instance);
        m_room.RemoveInstance(instance);
        delete instance;
    }
    m_instances.clear();
    CObject* c = Object("C");
    On(c, 73, LogClears<73>);
    On(c, 77, LogClears<77>);
    ObjectLists_Build();
    Place(c, layer);
    Draw_Frame();
    GR_D3D_ResetClearCount();
    Draw_Frame();
    ASSERT_EQ(s_log.size(), 4u);
    EXPECT_EQ(s_log[2], "C73 clears 1");  // the view's depth clear
    EXPECT_EQ(s_log[3], "C77 clears 2");
}

TEST_F(FrameDraw, EventWalksTakeTheShortcutOnlyForOneInstance)
{
    CObject* a = Object("A");
    CObject* b = Object("B");
    On(a, 64, LogEvent<64>);
    On(b, 76, LogEvent<76>);
    ObjectLists_Build();
    CLayer* layer = m_room.CreateLayer(0, "l");
    layer->beginScript = RValue::Real(5);  // would make the layer script instance
    Place(a, layer);
    Place(b, layer);
    Place(b, layer);
    // No object has Draw End: nothing is visited.
    Draw_LayerEvent({0, 0, 64, 64}, EVENT_DRAW, 73, 3);
    EXPECT_EQ(g_DrawEventStats.shortcuts, m_savedDrawEvents.shortcuts);
    EXPECT_EQ(g_DrawEventStats.fullWalks, m_savedDrawEvents.fullWalks);
    // One instance with Draw GUI: the shortcut, no layer script.
    Draw_LayerEvent({0, 0, 64, 64}, EVENT_DRAW, 64, 3);
    EXPECT_EQ(g_DrawEventStats.shortcuts, m_savedDrawEvents.shortcuts + 1);
    EXPECT_EQ(Layer_ScriptRunner(), nullptr);
    // Two instances: the full walk, still without layer scripts.
    Draw_LayerEvent({0, 0, 64, 64}, EVENT_DRAW, 76, 3);
    EXPECT_EQ(g_DrawEventStats.fullWalks, m_savedDrawEvents.fullWalks + 1);
    EXPECT_EQ(Layer_ScriptRunner(), nullptr);
    EXPECT_EQ(s_log, (Log{"A64", "B76", "B76"}));
}

TEST_F(FrameDraw, RoomLayersStopAtTheFirstOtherElementOrDeactivatedInstance)
{
    CObject* a = Object("A");
    On(a, 72, LogEvent<72>);
    On(a, 0, LogEvent<0>);
    ObjectLists_Build();
    struct Case {
        int32_t kind;
        bool spriteSecond;    // a sprite element after the first instance
        bool deactivateLast;  // the last instance deactivated
        size_t events;        // instances that perform Draw Begin
        size_t drawn;         // instances drawn by the layer drawing
    };
    // Layer drawing walks past other elements; only a deactivated instance
    // ends a room layer there.
    const Case cases[] = {
        {LAYER_KIND_ROOM, true, false, 1, 3},
        {LAYER_KIND_UI, true, false, 3, 3},
        {LAYER_KIND_ROOM, false, true, 2, 2},
        {LAYER_KIND_ROOM, false, false, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind * 100 + c.spriteSecond * 10 + c.deactivateLast);
        CLayer* layer = m_room.CreateLayer(0, "walk", c.kind);
        // Instances go in at the head: the first placed ends up last, as
        // deactivated instances' elements do on a room layer.
        CInstance* last = Place(a, layer);
        if (c.deactivateLast)
            last->m_Instflags |= INSTANCE_FLAG_DEACTIVATED;
        Place(a, layer);
        Place(a, layer);
        if (c.spriteSecond) {
            CLayerElement* sprite = LayerElement_NewSprite();
            CLayerElement* first = layer->elements.first;
            sprite->layer = layer;
            sprite->prev = first;
            sprite->next = first->next;
            first->next->prev = sprite;
            first->next = sprite;
            ++layer->elements.count;
        }
        s_log.clear();
        Draw_LayerEvent({0, 0, 64, 64}, EVENT_DRAW, 72, 3);
        EXPECT_EQ(s_log.size(), c.events);
        s_log.clear();
        Draw_Layers({0, 0, 64, 64}, 3);
        EXPECT_EQ(s_log.size(), c.drawn);
        for (CInstance* instance : m_instances) {
            m_room.RemoveInstanceFromLayer(instance);
            m_room.RemoveInstance(instance);
            delete instance;
        }
        m_instances.clear();
        m_room.DestroyLayer(layer->id);
    }
}

TEST_F(FrameDraw, ViewPortFactorsAndTheScreenFit)
{
    m_room.viewsEnabled = true;
    Graphics_SetApplicationSurfaceSize(640, 480);
    Draw_UpdateViewPorts();
    EXPECT_FLOAT_EQ(g_ApplicationSurface.scaleX, 1.0f);  // no visible port
    EXPECT_FLOAT_EQ(g_ApplicationSurface.scaleY, 1.0f);
    CRoomView& v = m_room.views[0];
    v.visible = true;
    v.portX = 100;
    v.portY = 100;
    v.portWidth = 640;
    v.portHeight = 480;
    Draw_UpdateViewPorts();
    EXPECT_FLOAT_EQ(g_ApplicationSurface.scaleX, 1.0f);
    EXPECT_FLOAT_EQ(g_ApplicationSurface.scaleY, 1.0f);
    EXPECT_TRUE(g_ViewPorts[0].active);
    // The back buffer is 64 x 64: never above it, never below 8 x 8.
    int32_t w = 0, h = 0;
    Draw_FitScreenToRoom(&m_room);
    GR_GetScreenSize(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    v.portX = v.portY = 0;
    v.portWidth = 2;
    v.portHeight = 3;
    Draw_FitScreenToRoom(&m_room);
    GR_GetScreenSize(&w, &h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    v.visible = false;
    Draw_FitScreenToRoom(&m_room);
    GR_GetScreenSize(&w, &h);
    EXPECT_EQ(w, 8);
}

TEST_F(FrameDraw, ABackgroundWithoutASpriteFillsTheWholeTargetInItsColour)
{
    CLayer* layer = m_room.CreateLayer(0, "bg");
    auto* e = BackgroundElementPool().Take();
    e->settings = new LayerBackgroundData();
    e->settings->blend = 0x112233;
    e->settings->alpha = 0.5f;
    m_room.AddElementToLayer(layer, e, false);
    // Any view: the fill is in clip space.
    Draw_Layers({500, 500, 600, 600}, 3);
    int32_t count = 0;
    const auto* v = static_cast<const VertexPositionColour*>(GR_GetLastVertices(&count));
    ASSERT_EQ(count, 4);
    const float xs[4] = {-1, -1, 1, 1}, ys[4] = {-1, 1, -1, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].x, xs[i]);
        EXPECT_EQ(v[i].y, ys[i]);
        EXPECT_EQ(v[i].colour, 0x7F112233u);
    }
    EXPECT_EQ(GR_GetDeviceCounters().lastPrimitive, int32_t(PRIMITIVE_TRIANGLESTRIP));
}

// A colour fill is a clear only where the quad it stands for would write
// the same pixels over the whole target.
TEST_F(FrameDraw, ABackgroundColourIsAClearOnlyWhereItWritesTheSamePixels)
{
    struct Case {
        const char* name;
        float alpha;
        void (*states)();
        const char* clear;  // null: drawn as a quad
    };
    const Case cases[] = {
        {"opaque under the normal blend", 1.0f, [] {}, "ClearRenderTargetView 0.2 0.133333 0.0666667 1"},
        {"translucent, blending off", 0.5f, [] { RenderStateManager::SetRenderState(RS_ALPHABLENDENABLE, 0); },
         "ClearRenderTargetView 0.2 0.133333 0.0666667 0.498039"},
        {"translucent under the blend", 0.5f, [] {}, nullptr},
        {"additive blend", 1.0f, [] { GR_SetBlendMode(1); }, nullptr},
        {"subtracting blend", 1.0f, [] { RenderStateManager::SetRenderState(RS_BLENDOP, 1); }, nullptr},
        {"scissor on part of the target", 1.0f, [] { GR_SetScissor(0, 0, 32, 64); }, nullptr},
        {"viewport on part of the target", 1.0f, [] { GR_D3D_SetViewport(0, 8, 64, 56); }, nullptr},
        {"one channel masked", 1.0f, [] { RenderStateManager::SetRenderState(RS_COLORWRITEENABLE, 7); }, nullptr},
        {"alpha test", 1.0f, [] { RenderStateManager::SetRenderState(RS_ALPHATESTENABLE, 1); }, nullptr},
        {"lighting", 1.0f, [] { RenderStateManager::SetRenderState(RS_LIGHTING, 1); }, nullptr},
        {"fog", 1.0f, [] { RenderStateManager::SetRenderState(RS_FOGENABLE, 1); }, nullptr},
        {"wireframe", 1.0f, [] { RenderStateManager::SetRenderState(RS_FILLMODE, 2); }, nullptr},
    };
    CLayer* layer = m_room.CreateLayer(0, "bg");
    auto* e = BackgroundElementPool().Take();
    e->settings = new LayerBackgroundData();
    e->settings->blend = 0x112233;
    m_room.AddElementToLayer(layer, e, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderStateManager::SaveStates();
        GR_D3D_SetViewport(0, 0, 64, 64);
        GR_SetScissor(0, 0, 64, 64);
        e->settings->alpha = c.alpha;
        c.states();
        Take();
        Draw_Layers({0, 0, 64, 64}, 3);
        std::vector<std::string> clears;
        int32_t draws = 0;
        for (const std::string& call : ShimD3D11Null_TakeCalls()) {
            if (call.rfind("ClearRenderTargetView", 0) == 0)
                clears.push_back(call);
            draws += call.rfind("Draw ", 0) == 0;
        }
        if (c.clear) {
            EXPECT_EQ(clears, (Log{c.clear}));
            EXPECT_EQ(draws, 0);
        } else {
            EXPECT_TRUE(clears.empty());
            EXPECT_EQ(draws, 1);
        }
        RenderStateManager::RestoreStates();
        RenderStateManager::Flush();
    }
}

TEST_F(FrameDraw, ClipRectanglesSetTheScissorOnlyWhenTheyChange)
{
    CLayer* layer = m_room.CreateLayer(0, "ui", LAYER_KIND_UI);
    const float clips[4][4] = {{1, 2, 10, 20}, {1, 2, 10, 20}, {0, 0, -1, -1}, {5, 5, 6, 6}};
    for (const auto& clip : clips) {
        CLayerElement* e = LayerElement_NewSprite();
        if (clip[2] >= 0) {
            e->clipRect = new float[4];
            std::copy(clip, clip + 4, e->clipRect);
        }
        m_room.LinkElement(layer, e, true);
    }
    GR_SetScissor(0, 0, 64, 64);
    Take();
    Draw_Layers({0, 0, 64, 64}, 3);
    std::vector<std::string> scissors;
    for (const std::string& call : ShimD3D11Null_TakeCalls())
        if (call.rfind("RSSetScissorRects", 0) == 0)
            scissors.push_back(call);
    // The first clip once, the remembered scissor for the element without
    // one, the last clip, and the remembered scissor after the layer.
    EXPECT_EQ(scissors, (Log{"RSSetScissorRects 1,2 10x19", "RSSetScissorRects 0,0 64x64", "RSSetScissorRects 5,5 2x2",
                             "RSSetScissorRects 0,0 64x64"}));
}

// A Draw event of C that takes another instance off the layer.
CInstance* s_victim = nullptr;
CRoom* s_victimRoom = nullptr;
void LogAndRemove(CInstance* self, CInstance* other)
{
    LogEvent<0>(self, other);
    if (s_victim) {
        s_victimRoom->RemoveInstanceFromLayer(s_victim);
        s_victim = nullptr;
    }
}

// Draws after the first walk the layer's kept order: each change between
// or during draws must show in the next one, and an unchanged layer draws
// as before.
TEST_F(FrameDraw, RepeatedLayerDrawsFollowEveryChangeToTheLayer)
{
    CObject* a = Object("A");
    CObject* b = Object("B");
    CObject* c = Object("C");
    CObject* d = Object("D");
    On(a, 0, LogEvent<0>);
    On(b, 0, LogEvent<0>);
    On(c, 0, LogAndRemove);
    On(d, 0, LogEvent<0>);
    ObjectLists_Build();
    enum Change { kNone, kPlace, kRemove, kRemoveDuringDraw, kHide, kDeactivate, kMoveLayer };
    struct Case {
        Change change;
        Log first, again;  // the draw after the change, and the one after that
    };
    const Case cases[] = {
        {kNone, {"C0", "B0", "A0"}, {"C0", "B0", "A0"}},
        {kPlace, {"D0", "C0", "B0", "A0"}, {"D0", "C0", "B0", "A0"}},
        {kRemove, {"C0", "A0"}, {"C0", "A0"}},
        {kRemoveDuringDraw, {"C0", "B0"}, {"C0", "B0"}},
        {kHide, {"C0", "A0"}, {"C0", "A0"}},
        // Deactivated, its element goes last, where the walk stops.
        {kDeactivate, {"C0", "A0"}, {"C0", "A0"}},
        {kMoveLayer, {"C0", "A0"}, {"C0", "A0"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.change));
        CLayer* layer = m_room.CreateLayer(0, "walk");
        CLayer* other = m_room.CreateLayer(50, "other");
        other->visible = false;
        CInstance* ia = Place(a, layer);
        CInstance* ib = Place(b, layer);
        Place(c, layer);
        // Twice: the second draw walks the kept order.
        for (int i = 0; i < 2; ++i) {
            s_log.clear();
            Draw_Layers({0, 0, 64, 64}, 3);
            EXPECT_EQ(s_log, (Log{"C0", "B0", "A0"}));
        }
        switch (k.change) {
        case kNone: break;
        case kPlace: Place(d, layer); break;
        case kRemove: m_room.RemoveInstanceFromLayer(ib); break;
        case kRemoveDuringDraw:
            s_victim = ia;
            s_victimRoom = &m_room;
            break;
        case kHide:
            m_room.FindInstanceElement(ib->i_id)->visible = false;
            Layer_ElementsChanged(layer);
            break;
        case kDeactivate:
            ib->m_Instflags |= INSTANCE_FLAG_DEACTIVATED;
            m_room.ResortInstanceElement(ib);
            break;
        case kMoveLayer:
            m_room.RemoveInstanceFromLayer(ib);
            m_room.AddInstanceToLayer(other, ib, 0);
            break;
        }
        s_log.clear();
        Draw_Layers({0, 0, 64, 64}, 3);
        EXPECT_EQ(s_log, k.first);
        s_log.clear();
        Draw_Layers({0, 0, 64, 64}, 3);
        EXPECT_EQ(s_log, k.again);
        for (CInstance* instance : m_instances) {
            m_room.RemoveInstanceFromLayer(instance);
            m_room.RemoveInstance(instance);
            delete instance;
        }
        m_instances.clear();
        m_room.DestroyLayer(layer->id);
        m_room.DestroyLayer(other->id);
    }
}

}  // namespace
