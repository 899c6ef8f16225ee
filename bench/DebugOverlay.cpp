// The overlay's script-built views and its Log window against the library
// calls they stand for, in a headless Dear ImGui frame (1280 x 720, font atlas
// built, nothing rendered to a device). Each iteration is one library frame:
// NewFrame, the window's contents, Render.
// - Views200Controls: one view, one section, 200 controls (100 check boxes,
//   100 stepped sliders) each reading its own global through a reference.
// - Direct200Widgets: the same window, header, two columns and 200 widgets
//   over plain C++ values, with hidden labels of the same "##%p" form.
// - LogWindowFull: the Log window with a full 10 KB log.
// - TextUnformattedFull: one TextUnformatted of that text in a window.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Shim/ImGui/ImGui.h"
#include "Shim/ImPlot/ImPlot.h"
#include "Shim/User/User.h"
#include "debug_overlay/DebugOverlay.h"
#include "debug_overlay_views/DebugViews.h"
#include "debug_overlay_windows/DebugOverlayWindows.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

struct Library {
    ImGuiContext* context;
    Library()
    {
        ShimUser_ForceBackend("null");
        context = ImGuiShim_CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280.0f, 720.0f);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~Library() { ImGuiShim_DestroyContext(context); }
};

RValue s_globals;

void MakeViews()
{
    if (!g_pGlobalObject) {
        Struct_New(&s_globals);
        GC_SetGlobalObject(s_globals.obj);
    }
    DebugView_Reset();
    DebugView_AddView("Bench", true, 0, 0, 1280, 720);
    DebugView_AddSection("Controls", true);
    for (int i = 0; i < 200; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "bench_%d", i);
        const int32_t id = Variable_Instance_FindOrAdd(name);
        RValue v = i % 2 ? RValue::Real(0.5) : RValue::Bool(true);
        Variable_SetOnObject(g_pGlobalObject, id, ARRAY_NO_INDEX, &v);
        const int32_t ref = DebugRef_Create(name, g_pGlobalObject, id, DEBUG_REF_NO_INDEX);
        if (i % 2)
            DebugView_AddSlider(ref, 0.0, 1.0, nullptr, 0.25);
        else
            DebugView_AddCheckBox(ref, nullptr);
    }
}

void Views200Controls(benchmark::State& state)
{
    Library library;
    MakeViews();
    for (auto _ : state) {
        ImGui::NewFrame();
        DebugView_DrawViews();
        ImGui::Render();
    }
    DebugView_Reset();
}
BENCHMARK(Views200Controls);

void Direct200Widgets(benchmark::State& state)
{
    Library library;
    bool flags[100];
    int positions[100];
    std::string labels[200];
    char hidden[200][24];
    for (int i = 0; i < 200; ++i) {
        labels[i] = "bench_" + std::to_string(i);
        std::snprintf(hidden[i], sizeof hidden[i], "##%p", static_cast<void*>(&labels[i]));
    }
    for (int i = 0; i < 100; ++i) {
        flags[i] = true;
        positions[i] = 2;
    }
    for (auto _ : state) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Once);
        ImGui::SetNextWindowSize(ImVec2(1280, 720), ImGuiCond_Once);
        if (ImGui::Begin("Bench")) {
            ImGui::BeginChild("##Sections");
            if (ImGui::CollapsingHeader("Controls", ImGuiTreeNodeFlags_DefaultOpen)) {
                ImGui::Columns(2, nullptr, false);
                for (int i = 0; i < 200; ++i) {
                    ImGui::PushID(i);
                    ImGui::TextUnformatted(labels[i].c_str());
                    ImGui::NextColumn();
                    if (i % 2)
                        ImGui::SliderInt(hidden[i], &positions[i / 2], 0, 4, "0.500");
                    else
                        ImGui::Checkbox(hidden[i], &flags[i / 2]);
                    ImGui::NextColumn();
                    ImGui::PopID();
                }
                ImGui::Columns(1);
            }
            ImGui::EndChild();
        }
        ImGui::End();
        ImGui::Render();
    }
}
BENCHMARK(Direct200Widgets);

std::string FullLog()
{
    std::string text;
    for (int i = 0; text.size() < size_t(DEBUG_OVERLAY_LOG_LIMIT) - 40; ++i)
        text += "frame " + std::to_string(i) + ": a line of console output\n";
    return text;
}

void LogWindowFull(benchmark::State& state)
{
    Library library;
    DebugOverlay_ClearLog();
    DebugOverlay_LogSink(FullLog().c_str());
    QFLogWindow log;
    log.open = true;
    for (auto _ : state) {
        ImGui::NewFrame();
        log.Draw();
        ImGui::Render();
    }
    DebugOverlay_ClearLog();
}
BENCHMARK(LogWindowFull);

void TextUnformattedFull(benchmark::State& state)
{
    Library library;
    const std::string text = FullLog();
    for (auto _ : state) {
        ImGui::NewFrame();
        ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_Once);
        ImGui::Begin("console");
        ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
        ImGui::End();
        ImGui::Render();
    }
}
BENCHMARK(TextUnformattedFull);

}  // namespace

BENCHMARK_MAIN();
