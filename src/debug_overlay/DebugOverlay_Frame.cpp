// The overlay frame: begun by the display's begin-scene (or by the first
// marker or end of a frame), ended by its end-scene. It measures every
// frame, shown or not; the library runs a frame only after a visible end
// rendered the previous one, so a hidden overlay costs the markers alone.
#include "debug_overlay/DebugOverlay.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Console.h"
#include "Platform/Platform_Timing.h"
#include "Shim/ImGui/ImGui.h"
#include "Shim/ImPlot/ImPlot.h"
#include "debug_overlay/DebugOverlay_Windows.h"

#include <cstdlib>
#include <cstring>

uint32_t DebugOverlay_Flags = 0;
uint32_t DebugOverlay_CollapsedFlags = 0;
float DebugOverlay_Scale = 1.0f;
float DebugOverlay_Alpha = 0.8f;
bool DebugOverlay_GamepadInput = true;
int32_t DebugOverlay_GamepadIndex = -1;
float DebugOverlay_Fps = 0.0f;
int32_t DebugOverlay_FrameNumber = 0;
int32_t DebugOverlay_TextureSwaps = 0;
int32_t DebugOverlay_BatchSubmits = 0;
float DebugOverlay_LastFrameTime = 66666.664f;

// The frame number, the per-frame counts and the timing span are not part of this reset.
void DebugOverlay_ResetState()
{
    DebugOverlay_Flags = 0;
    DebugOverlay_CollapsedFlags = 0;
    DebugOverlay_Scale = 1.0f;
    DebugOverlay_Alpha = 0.8f;
    DebugOverlay_GamepadInput = true;
    DebugOverlay_GamepadIndex = -1;
    DebugOverlay_Fps = 0.0f;
}

namespace {

int64_t RealClock() { return Timing_GetMicroseconds(); }
// Points at the real clock unless another is set; DebugOverlay_SetClock turns null back into
// RealClock, so it can be called unchecked.
int64_t (*s_clock)() = RealClock;

// Borrowed from DebugOverlay_SetBackends, not copied: the table must outlive its use here.
const DebugOverlayBackends* s_backends = nullptr;
bool s_libraryInitialised = false;
// 1 while the library has a frame open. A hidden overlay leaves it at 1 across many overlay
// frames, until DrawVisible renders.
int32_t s_libraryFrameBegun = 0;
// True between the begin and the end of an overlay frame, whether or not the library runs.
bool s_frameBegun = false;
ImGuiContext* s_context = nullptr;
ImPlot::ImPlotContext* s_plotContext = nullptr;
QFDebugWindowBase* s_windows = nullptr;

DebugOverlayMarker s_markers[DEBUG_OVERLAY_MARKER_POOL];
int32_t s_markerCount = 0;
// Points into s_markers, whose entries never move, so a pop can write the end time in place.
DebugOverlayMarker* s_open[DEBUG_OVERLAY_MARKER_STACK];
int32_t s_openTop = 0;
int64_t s_frameStart = 0;

DebugOverlayFontRequest* s_fontRequests = nullptr;

void Push(uint32_t colour, const char* name)
{
    // The pool bounds the frame; a full open stack (no caller nests that
    // deep) drops the push as well.
    if (s_markerCount >= DEBUG_OVERLAY_MARKER_POOL || s_openTop >= DEBUG_OVERLAY_MARKER_STACK)
        return;
    DebugOverlayMarker& m = s_markers[s_markerCount++];
    m.start = s_clock();
    // A marker that is never popped keeps a length of zero.
    m.end = m.start;
    m.colour = colour;
    m.name = name;
    s_open[s_openTop++] = &m;
}

// Needs s_backends set. The contexts come first because the style, the install hook and the IO
// flags all act on the current context.
void StartLibrary()
{
    s_context = ImGuiShim_CreateContext();
    s_plotContext = ImPlot::CreateContext();
    ImGui::StyleColorsDark();
    if (s_backends->install)
        s_backends->install();
    s_libraryInitialised = true;
    // 1.86 has no docking: only gamepad navigation of the two flags.
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    Console_SetOverlayLogHook(DebugOverlay_LogSink);
}

DebugOverlayWindowFactory s_windowFactory = nullptr;

// Builds the list in index order by appending at the tail. An index for which the factory is
// absent or answers null gets a plain base window, so the list has all eight entries.
void CreateWindows()
{
    QFDebugWindowBase* last = nullptr;
    for (int32_t i = 0; i < DEBUG_OVERLAY_WINDOW_COUNT; ++i) {
        QFDebugWindowBase* w = s_windowFactory ? s_windowFactory(i) : nullptr;
        if (!w)
            w = new QFDebugWindowBase(DebugOverlay_WindowName(i), DebugOverlay_WindowFlag(i));
        (last ? last->next : s_windows) = w;
        last = w;
    }
}

void BeginFrame()
{
    s_frameBegun = true;
    s_openTop = 0;
    s_markerCount = 0;
    s_frameStart = s_clock();
    DebugOverlay_TextureSwaps = 0;
    DebugOverlay_BatchSubmits = 0;
    // The library is started only while no windows exist, so back ends must be installed before
    // the first overlay frame, or after DebugOverlay_ShutdownLibrary has freed the list.
    if (!s_windows) {
        if (!s_libraryInitialised && s_backends)
            StartLibrary();
        CreateWindows();
    }
    // Fonts and the platform's input must be ready before NewFrame, which locks the atlas and
    // reads the input. The font texture is made after the queued requests, as these can change the
    // atlas.
    if (s_libraryInitialised && s_libraryFrameBegun == 0) {
        if (s_backends->applyFontRequests)
            s_backends->applyFontRequests();
        if (s_backends->newPlatformFrame)
            s_backends->newPlatformFrame();
        if (s_backends->hasFontTexture && !s_backends->hasFontTexture() && s_backends->createFontTexture)
            s_backends->createFontTexture();
        ImGui::NewFrame();
        s_libraryFrameBegun = 1;
    }
    // Goes in first, so it is s_markers[0], the entry DebugOverlay_EndFrame measures the frame
    // rate from.
    Push(0xff000080u, "Total");
}

// An item checked when value equals the choice, the first one also for
// anything at or below it.
void ChoiceMenu(const char* label, float* value, const char* const* names, const float* choices, int32_t count)
{
    if (!ImGui::BeginMenu(label))
        return;
    for (int32_t i = 0; i < count; ++i) {
        // With the scale choices, 0.3 checks x0.5, 2 checks x2, and 2.5 checks nothing.
        const bool checked = i == 0 ? *value <= choices[0] : *value == choices[i];
        if (ImGui::MenuItem(names[i], nullptr, checked))
            *value = choices[i];
    }
    ImGui::EndMenu();
}

void MainMenuBar()
{
    if (!ImGui::BeginMainMenuBar())
        return;
    if (ImGui::BeginMenu("Debug")) {
        // MenuItem flips open through the pointer; DrawVisible draws the windows after the menu,
        // so the change shows in the same frame.
        for (QFDebugWindowBase* w = s_windows; w; w = w->next)
            ImGui::MenuItem(w->name.c_str(), nullptr, &w->open);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Views")) {
        if (s_backends->viewsMenu)
            s_backends->viewsMenu();
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("System")) {
        static const char* const scaleNames[] = {"x0.5", "x1", "x2", "x3", "x4"};
        static const float scales[] = {0.5f, 1.0f, 2.0f, 3.0f, 4.0f};
        ChoiceMenu("Scale", &DebugOverlay_Scale, scaleNames, scales, 5);
        static const char* const alphaNames[] = {"0.5", "0.8", "1.0"};
        static const float alphas[] = {0.5f, 0.8f, 1.0f};
        ChoiceMenu("Alpha", &DebugOverlay_Alpha, alphaNames, alphas, 3);
        ImGui::EndMenu();
    }
    ImGui::SameLine(ImGui::GetWindowWidth() - 400.0f);
    ImGui::Text("Quillforge v%d.%d.%d.%d", 2026, 0, 0, 23);
    int32_t major = 0, minor = 0, revision = 0, build = 0;
    const char* name = nullptr;
    if (s_backends->gameVersion && s_backends->gameVersion(&major, &minor, &revision, &build, &name)) {
        ImGui::SameLine();
        ImGui::Text(" - v%d.%d.%d.%d %s", major, minor, revision, build, name ? name : "");
    }
    ImGui::EndMainMenuBar();
}

// One visible frame: open states in, menu, windows, render, open states out. Needs a library frame
// already begun by BeginFrame.
void DrawVisible()
{
    // The platform step divides the display size by the scale and the renderer multiplies by this
    // one. It is set before the menu, so a scale picked there waits for the next frame instead of
    // mixing two scales.
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(DebugOverlay_Scale, DebugOverlay_Scale);
    for (QFDebugWindowBase* w = s_windows; w; w = w->next)
        w->SyncOpen();
    MainMenuBar();
    for (QFDebugWindowBase* w = s_windows; w; w = w->next) {
        if (!w->open)
            continue;
        w->BeginWindowSetup();
        w->Draw();
        w->EndWindowHook();
    }
    ImGui::Render();
    if (s_backends->renderDrawData)
        s_backends->renderDrawData(ImGui::GetDrawData());
    // Lets the next BeginFrame open a new library frame.
    s_libraryFrameBegun = 0;
    for (QFDebugWindowBase* w = s_windows; w; w = w->next)
        w->StoreOpen();
}

}  // namespace

void DebugOverlay_BeginFrame()
{
    CallLog_Record("DebugOverlay_BeginFrame");
    BeginFrame();
}

void DebugOverlay_PushMarker(uint32_t colour, const char* name)
{
    // The marker's name is what the call log shows.
    CallLog_Record(name);
    if (!s_frameBegun)
        BeginFrame();
    Push(colour, name);
}

void DebugOverlay_PopMarker()
{
    if (s_openTop > 0)
        s_open[--s_openTop]->end = s_clock();
}

void DebugOverlay_EndFrame()
{
    CallLog_Record("DebugOverlay_EndFrame");
    if (!s_frameBegun)
        BeginFrame();
    // With pushes and pops balanced, the marker still open here is Total. It closes before the
    // overlay draws, so the drawing does not count in the rate.
    if (s_openTop > 0)
        s_open[--s_openTop]->end = s_clock();
    const DebugOverlayMarker& total = s_markers[0];
    // A Total of 16667 microseconds gives 1000000 / 16667, about 60.
    const float fps = s_markerCount > 0 ? 1000000.0f / float(total.end - total.start) : 0.0f;
    s_openTop = 0;
    DebugOverlay_FrameNumber += 1;
    // A missing table or a missing member counts as drawing enabled.
    const bool drawEnabled = !s_backends || !s_backends->drawEnabled || s_backends->drawEnabled();
    if (s_libraryInitialised && (DebugOverlay_Flags & DEBUG_OVERLAY_OPEN) != 0 && drawEnabled)
        DrawVisible();
    // Published after the windows have drawn, so they see the previous frame's rate.
    DebugOverlay_Fps = fps;
    s_frameBegun = false;
}

// Drops the frame in progress: the next marker, begin or end starts a fresh one.
void DebugOverlay_Reset()
{
    CallLog_Record("DebugOverlay_Reset");
    DebugOverlay_LastFrameTime = 66666.664f;
    s_openTop = 0;
    if (s_backends && s_backends->resetDevice)
        s_backends->resetDevice();
    s_frameBegun = false;
}

void DebugOverlay_OnDeviceShutdown() {}

int32_t DebugOverlay_MarkerCount() { return s_markerCount; }

const DebugOverlayMarker* DebugOverlay_Marker(int32_t index)
{
    return index >= 0 && index < s_markerCount ? &s_markers[index] : nullptr;
}

int32_t DebugOverlay_OpenMarkerCount() { return s_openTop; }

namespace {
bool s_forceKeyboard = false;
bool s_forceMouse = false;
}  // namespace

bool DebugOverlay_LibraryInitialised() { return s_libraryInitialised; }

bool DebugOverlay_WantsKeyboard()
{
    if (s_forceKeyboard)
        return true;
    // The library test comes first because GetIO needs a context.
    return s_libraryInitialised && (DebugOverlay_Flags & DEBUG_OVERLAY_OPEN) != 0 && ImGui::GetIO().WantCaptureKeyboard;
}

bool DebugOverlay_WantsMouse()
{
    if (s_forceMouse)
        return true;
    return s_libraryInitialised && (DebugOverlay_Flags & DEBUG_OVERLAY_OPEN) != 0 && ImGui::GetIO().WantCaptureMouse;
}

void DebugOverlay_SetInputCapture(bool keyboard, bool mouse)
{
    s_forceKeyboard = keyboard;
    s_forceMouse = mouse;
}

void DebugOverlay_AddInputChar(uint32_t unit)
{
    // The window's character messages are UTF-16 units; the library pairs
    // surrogates itself.
    if (s_libraryInitialised && unit != 0)
        ImGui::GetIO().AddInputCharacterUTF16(static_cast<ImWchar16>(unit));
}

void DebugOverlay_AddFontGlyphs(const void* data, uint32_t size, int32_t pixelSize, int32_t range)
{
    // The upper bound keeps the size within the record's int32_t.
    if (!data || size == 0 || size > 0x7FFFFFFFu)
        return;
    auto* request = new DebugOverlayFontRequest{};
    request->data = static_cast<uint8_t*>(std::malloc(size));
    if (!request->data) {
        delete request;
        return;
    }
    std::memcpy(request->data, data, size);
    request->size = int32_t(size);
    request->pixelSize = pixelSize;
    request->range = range;
    // Prepending gives the newest-first order that DebugOverlay_TakeFontRequests hands out.
    request->next = s_fontRequests;
    s_fontRequests = request;
}

// Emptying the head passes ownership on, so no request is handed out twice.
DebugOverlayFontRequest* DebugOverlay_TakeFontRequests()
{
    DebugOverlayFontRequest* list = s_fontRequests;
    s_fontRequests = nullptr;
    return list;
}

int32_t DebugOverlay_PendingFontRequests()
{
    int32_t n = 0;
    for (DebugOverlayFontRequest* r = s_fontRequests; r; r = r->next)
        ++n;
    return n;
}

void DebugOverlay_SetBackends(const DebugOverlayBackends* backends) { s_backends = backends; }

// Frees the windows even when the library never started. With the list empty, the next overlay
// frame starts the library and makes the windows anew.
void DebugOverlay_ShutdownLibrary()
{
    while (s_windows) {
        QFDebugWindowBase* next = s_windows->next;
        delete s_windows;
        s_windows = next;
    }
    if (s_libraryInitialised) {
        // A library frame can still be open here, since a hidden overlay never renders it.
        if (s_libraryFrameBegun)
            ImGui::EndFrame();
        Console_SetOverlayLogHook(nullptr);
        ImPlot::DestroyContext(s_plotContext);
        ImGuiShim_DestroyContext(s_context);
        s_plotContext = nullptr;
        s_context = nullptr;
    }
    s_libraryInitialised = false;
    s_libraryFrameBegun = 0;
    s_frameBegun = false;
}

void DebugOverlay_SetWindowFactory(DebugOverlayWindowFactory factory) { s_windowFactory = factory; }

void DebugOverlay_SetClock(int64_t (*clock)()) { s_clock = clock ? clock : RealClock; }

QFDebugWindowBase* DebugOverlay_Windows() { return s_windows; }
