// The Memory window (memory and collector figures with their histories),
// the Texture Groups window, the Texture window (one texture page with a
// zoom tooltip) and the FlexPanel editor.
#include "debug_overlay_windows/DebugOverlayWindows.h"

#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Json.h"
#include "Files/Code/Code_Object.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/MemoryManager_Stats.h"
#include "Shim/Yoga/Yoga.h"
#include "debug_overlay/DebugOverlay.h"
#include "debug_overlay/DebugOverlay_Flags.h"
#include "ui/FlexPanel.h"

#include <json-c/json.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Upper bound on a history's length. It stays below the 1000 elements the constructor reserves, so
// the vectors do not reallocate while they grow.
constexpr size_t kHistoryLimit = 999;

// Adds one sample and drops the oldest once 999 are held, so the length never passes the limit.
// The erase shifts the remaining elements down, which keeps index 0 the oldest, the order
// HistoryPlot relies on.
template <typename T>
void Append(std::vector<T>& history, T value)
{
    if (history.size() >= kHistoryLimit)
        history.erase(history.begin());
    history.push_back(value);
}

// Draws two histories as lines over a sliding window of 1000 frames. The samples carry no frame
// number of their own: x is worked out from the index and from draws, so callers must append one
// sample per draw to both histories.
template <typename T>
void HistoryPlot(const char* title, const char* yLabel, const char* a, const std::vector<T>& first, const char* b,
                 const std::vector<T>& second, int32_t draws)
{
    // ImPlot wants EndPlot only after a BeginPlot that returned true, hence the plain return. A
    // width of -1 fills the space available.
    if (!ImPlot::BeginPlot(title, ImVec2(-1.0f, 200.0f)))
        return;
    // Left edge of the window. With draws at 300 it stays 0. With draws at 1500 it is 500, the
    // axis runs from 500 to 1500 and the last of 999 samples lands at 500 + 998 = 1498.
    const double start = double(std::max(draws - 1000, 0));
    ImPlot::SetupAxes("frames", yLabel, kHistoryAxisFlags, kHistoryAxisFlags);
    // The limits are forced on each frame so that the window follows the counter. Like SetupAxes,
    // this must come before the first PlotLine, which locks the plot's setup.
    ImPlot::SetupAxisLimits(ImAxis_X1, start, start + 1000.0, ImPlotCond_Always);
    ImPlot::PushStyleVar(ImPlotStyleVar_FillAlpha, 0.5f);
    // PlotLine takes x and y in one element type, so both are converted to double, whatever T is.
    // The arrays need to live only for the call.
    const auto line = [&](const char* name, const std::vector<T>& values) {
        std::vector<double> xs(values.size()), ys(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            xs[i] = start + double(i);
            ys[i] = double(values[i]);
        }
        ImPlot::PlotLine(name, xs.data(), ys.data(), int(values.size()));
    };
    line(a, first);
    line(b, second);
    ImPlot::PopStyleVar();
    ImPlot::EndPlot();
}

// Writes one label and value pair into a two-column layout. The second NextColumn wraps back to
// the first column, so rows can follow each other; the caller must have set up two columns and be
// in the first. 1572864 bytes reads as 0x00180000 and 1.50MB.
void BytesRow(const char* label, int64_t bytes)
{
    ImGui::TextUnformatted(label);
    ImGui::NextColumn();
    ImGui::Text("%lld (0x%08llx) bytes %.2fMB", static_cast<long long>(bytes), static_cast<unsigned long long>(bytes),
                double(bytes) / 1048576.0);
    ImGui::NextColumn();
}

// Like BytesRow for a single value. The format goes straight to a printf-style variadic call, so
// it has to match T exactly: "%d" for a 32-bit integer, "%lld" for a long long, "%s" for a C
// string.
template <typename T>
void ValueRow(const char* label, const char* format, T value)
{
    ImGui::TextUnformatted(label);
    ImGui::NextColumn();
    ImGui::Text(format, value);
    ImGui::NextColumn();
}

}  // namespace

QFMemoryView::QFMemoryView() : QFDebugWindowBase("Memory", DEBUG_OVERLAY_MEMORY_WINDOW)
{
    allocated.reserve(1000);
    freed.reserve(1000);
    touched.reserve(1000);
    collected.reserve(1000);
}

// Takes one sample of each figure before the window is opened, so the histories go on growing
// while it is collapsed, then draws the two sections from the same values.
void QFMemoryView::Draw()
{
    int64_t used = 0, pooled = 0;
    Debug_GetMemoryStats(&used, &pooled, nullptr);
    Append(allocated, double(used) / 1048576.0);
    Append(freed, double(pooled) / 1048576.0);
    const int32_t g = g_GCStatus.generationCollected;
    // The generation is an array index below, so it is range-checked here along with the flag.
    // When the check fails record is null and the rows fed from it show 0.
    const bool valid = g_GCStatus.statisticsValid && g >= 0 && g < GC_GENERATIONS;
    const GCGeneration* record = valid ? &g_GCGenerations[g] : nullptr;
    // A zero is appended when there is no record. Skipping the sample would shorten these two
    // histories against draws and shift their points in the plot.
    Append(touched, record ? uint32_t(record->touched) : 0u);
    Append(collected, record ? uint32_t(record->collected) : 0u);

    ImGui::SetNextWindowSize(ImVec2(500.0f, 400.0f), kCondOnce);
    if (ImGui::Begin("Memory", &open)) {
        if (ImGui::CollapsingHeader("Memory##header", kHeaderOpenFlags)) {
            ImGui::Columns(2, nullptr, false);
            BytesRow("Allocated memory", used);
            BytesRow("Free memory", pooled);
            // Back to one column before plotting, otherwise the graph would be squeezed into half
            // the window.
            ImGui::Columns(1);
            HistoryPlot("Memory Graph", "MB", "alloc", allocated, "free", freed, draws);
        }
        if (ImGui::CollapsingHeader("Garbage Collector##header", kHeaderOpenFlags)) {
            if (ImGui::Button("Force Collection")) {
                GC_RequestCollection(3);
            }
            ImGui::SameLine();
            if (ImGui::Button("Toggle GC"))
                GC_SetEnabled(!g_GCSettings.enabled);
            // Counts live objects per generation by walking the slot table afresh in each frame
            // the section is open.
            int32_t live[GC_GENERATIONS] = {};
            int32_t seen = 0;
            // Free slots are null and can lie between used ones, so the walk ends at whichever
            // comes first, the table's capacity or the last live object. With 10 live objects in
            // the first 12 slots it stops after slot 11.
            for (int32_t slot = 0; slot < g_GCSlotTable.capacity && seen < g_GCSlotTable.liveCount; ++slot) {
                const ZRObjectBase* object = g_GCSlotTable.entries[slot];
                if (!object)
                    continue;
                // Counted before the generation is checked, so an object with a generation out of
                // range still brings the walk nearer its end but is left out of live.
                ++seen;
                if (object->gcGeneration >= 0 && object->gcGeneration < GC_GENERATIONS)
                    ++live[object->gcGeneration];
            }
            ImGui::Columns(2, nullptr, false);
            ValueRow("GC Enabled", "%s", g_GCSettings.enabled ? "true" : "false");
            ValueRow("Objects Touched", "%d", record ? record->touched : 0);
            ValueRow("Objects Collected", "%d", record ? record->collected : 0);
            ValueRow("Traversal Time", "%lld", static_cast<long long>(record ? record->traversalTime : 0));
            ValueRow("Collection Time", "%lld", static_cast<long long>(GC_GetSweepWorkTime()));
            ValueRow("GC Frame", "%d", g_GCStatus.collectionCounter);
            // Shows the raw number from the status, even when it failed the range check above and
            // the other rows fell back to 0.
            ValueRow("Generation Collected", "%d", g);
            for (int32_t i = 0; i < GC_GENERATIONS; ++i) {
                char label[32];
                std::snprintf(label, sizeof label, "Generation %d", i);
                ValueRow(label, "%d", live[i]);
            }
            ImGui::Columns(1);
            HistoryPlot("GC graph", "num objects", "touched", touched, "collected", collected, draws);
        }
    }
    CaptureCollapsed();
    // ImGui wants End for each Begin, whatever Begin returned, so this stays outside the if.
    ImGui::End();
    // Advanced after the plots, and also when the window is collapsed, to keep step with the
    // samples appended at the top.
    draws += 1;
}

// ---- Texture groups ----

QFTextureGroupView::QFTextureGroupView() : QFDebugWindowBase("Texture Groups", DEBUG_OVERLAY_TEXTURE_GROUPS_WINDOW) {}

// Lists the texture groups with a load or unload button each. Changes go to the manager at once;
// the window itself keeps just the prefetch choice per group.
void QFTextureGroupView::Draw()
{
    ImGui::SetNextWindowSize(ImVec2(500.0f, 400.0f), kCondOnce);
    if (ImGui::Begin("TextureGroup", &open)) {
        TextureLoadManager& manager = g_TextureLoadManager;
        // The checkboxes edit local copies, and the setters are called only when one is clicked,
        // so the manager's own fields are not written directly from here.
        bool autoLoad = manager.autoLoad, async = manager.async;
        if (ImGui::Checkbox("Autoload textures", &autoLoad))
            TextureLoad_SetAutoLoad(autoLoad);
        if (ImGui::Checkbox("Async textures", &async))
            TextureLoad_SetAsync(async);
        ImGui::Text("Default Sprite : %d", manager.defaultSprite);
        if (ImGui::BeginTable("Texture Groups", 4, kTextureGroupTableFlags)) {
            ImGui::TableSetupColumn("Name  ");
            ImGui::TableSetupColumn("Status");
            ImGui::TableSetupColumn("");
            ImGui::TableSetupColumn("");
            ImGui::TableHeadersRow();
            const int32_t count = TextureGroup_Count();
            // Group indices also index prefetch. Groups that appear later start with prefetch on,
            // while earlier choices survive the resize. A negative count is taken as 0, since as a
            // size_t it would be enormous.
            prefetch.resize(size_t(count > 0 ? count : 0), 1);
            for (int32_t i = 0; i < count; ++i) {
                const TextureGroup* group = TextureGroup_Get(i);
                // Groups whose name begins with this prefix, in upper or lower case, get no row.
                // The skip comes before PushID, so the ID stack stays balanced.
                if (!group || strncasecmp(group->name.c_str(), "__ZR__", 6) == 0)
                    continue;
                // The checkbox and buttons carry the same labels in each row; the index on the ID
                // stack is what tells ImGui which row was clicked.
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(group->name.c_str());
                ImGui::TableNextColumn();
                static const char* const kStatus[] = {"Unloaded", "Loading", "Loaded", "Fetched"};
                const int32_t status = TextureGroup_GetStatus(i);
                // The status is checked against the four names before it indexes them; other
                // values read as "Unknown".
                ImGui::TextUnformatted(status >= 0 && status <= 3 ? kStatus[status] : "Unknown");
                ImGui::TableNextColumn();
                bool wanted = prefetch[size_t(i)] != 0;
                if (ImGui::Checkbox("prefetch", &wanted))
                    prefetch[size_t(i)] = wanted ? 1 : 0;
                ImGui::TableNextColumn();
                // The status is tested first, so the button exists only in the matching state:
                // Load at 0, Unload at 2 or 3. At 1, while loading, the cell stays empty.
                if (status == 0 && ImGui::Button("Load"))
                    manager.LoadGroup(i, prefetch[size_t(i)] != 0, manager.async);
                else if ((status == 2 || status == 3) && ImGui::Button("Unload"))
                    manager.UnloadGroup(i);
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
    }
    CaptureCollapsed();
    ImGui::End();
}

// ---- Texture ----

namespace {

// The states the page's image changes, saved by one draw callback and put
// back by the next. Sampler 0 and 1 of stage 0 are the two filters.
struct TextureStates {
    uint32_t magFilter, minFilter;
    uint32_t srcBlend, srcBlendAlpha, destBlend, destBlendAlpha;
    bool alphaMode;
};
// A single save slot. It is enough because each image's save, draw and restore sit together in the
// draw list and run in that order; nesting two such pairs would overwrite the outer pair's saved
// values.
TextureStates s_states{};

// Runs when the renderer walks the draw list, after the window code has finished, so it can use
// only what the command carries and what is static. The callback datum is tested for null and
// never read through.
void SaveAndSetStates(const ImDrawList*, const ImDrawCmd* cmd)
{
    s_states.magFilter = RenderStateManager::GetSamplerState(0, SS_MAGFILTER);
    s_states.minFilter = RenderStateManager::GetSamplerState(0, SS_MINFILTER);
    // The blend states are saved in both modes, so RestoreStates can put all of them back without
    // knowing which mode was drawn.
    s_states.srcBlend = RenderStateManager::GetRenderState(RS_SRCBLEND);
    s_states.srcBlendAlpha = RenderStateManager::GetRenderState(RS_SRCBLENDALPHA);
    s_states.destBlend = RenderStateManager::GetRenderState(RS_DESTBLEND);
    s_states.destBlendAlpha = RenderStateManager::GetRenderState(RS_DESTBLENDALPHA);
    RenderStateManager::SetSamplerState(0, SS_MAGFILTER, 0);
    RenderStateManager::SetSamplerState(0, SS_MINFILTER, 0);
    if (cmd->UserCallbackData) {
        // The image's own alpha over a white ground: colour blends as one, destination by inverse source alpha.
        RenderStateManager::SetRenderState(RS_SRCBLEND, 1);
        RenderStateManager::SetRenderState(RS_SRCBLENDALPHA, 1);
        RenderStateManager::SetRenderState(RS_DESTBLEND, 5);
        RenderStateManager::SetRenderState(RS_DESTBLENDALPHA, 2);
    }
}

void RestoreStates(const ImDrawList*, const ImDrawCmd*)
{
    RenderStateManager::SetSamplerState(0, SS_MAGFILTER, s_states.magFilter);
    RenderStateManager::SetSamplerState(0, SS_MINFILTER, s_states.minFilter);
    RenderStateManager::SetRenderState(RS_SRCBLEND, s_states.srcBlend);
    RenderStateManager::SetRenderState(RS_SRCBLENDALPHA, s_states.srcBlendAlpha);
    RenderStateManager::SetRenderState(RS_DESTBLEND, s_states.destBlend);
    RenderStateManager::SetRenderState(RS_DESTBLENDALPHA, s_states.destBlendAlpha);
}

// Fills the rectangle from a to b with squares of two colours, chosen by whether row plus column
// is even. Squares are cut at b: a width of 100 with squares of 32 gives columns at 0, 32, 64 and
// 96, the last 4 wide. The square size must be above 0 or the loops would not advance.
void Checkerboard(ImDrawList* list, ImVec2 a, ImVec2 b, float square, const float* lightColour, const float* darkColour)
{
    const ImU32 light = ImGui::ColorConvertFloat4ToU32(ImVec4(lightColour[0], lightColour[1], lightColour[2], 1.0f));
    const ImU32 dark = ImGui::ColorConvertFloat4ToU32(ImVec4(darkColour[0], darkColour[1], darkColour[2], 1.0f));
    int32_t row = 0;
    for (float y = a.y; y < b.y; y += square, ++row) {
        int32_t column = 0;
        for (float x = a.x; x < b.x; x += square, ++column)
            list->AddRectFilled(ImVec2(x, y), ImVec2(std::min(x + square, b.x), std::min(y + square, b.y)),
                                (row + column) % 2 == 0 ? light : dark);
    }
}

// The image with its states bracketed by the two callbacks.
void TextureImage(ImDrawList* list, ImTextureID texture, ImVec2 a, ImVec2 b, ImVec2 uv0, ImVec2 uv1, bool alpha)
{
    if (alpha)
        list->AddRectFilled(a, b, IM_COL32_WHITE);
    // A non-null datum asks for the alpha mode.
    static int s_alphaMark = 0;
    // The datum is kept until rendering, long after this function has returned, so the mark is
    // static. Its address is the message and its value does not matter.
    list->AddCallback(SaveAndSetStates, alpha ? &s_alphaMark : nullptr);
    list->AddImage(texture, a, b, uv0, uv1);
    list->AddCallback(RestoreStates, nullptr);
}

// Restores automatic loading however the window ends.
struct AutoLoadOff {
    // Member initialisers run before the constructor's body, so this reads the setting before the
    // body turns it off.
    bool saved = g_TextureLoadManager.autoLoad;
    AutoLoadOff() { TextureLoad_SetAutoLoad(false); }
    ~AutoLoadOff() { TextureLoad_SetAutoLoad(saved); }
};

}  // namespace

QFTextureView::QFTextureView() : QFDebugWindowBase("Texture", DEBUG_OVERLAY_TEXTURE_WINDOW) {}

void QFTextureView::Draw()
{
    // It has to be a named object: an unnamed temporary would be destroyed at the end of this
    // statement, and the setting would be back before the page is fetched.
    const AutoLoadOff autoLoadOff;
    ImGui::SetNextWindowSize(ImVec2(500.0f, 400.0f), kCondOnce);
    if (ImGui::Begin("Textures", &open)) {
        ImGui::Columns(2, nullptr, false);
        ImGui::TextUnformatted("Texture Index");
        ImGui::NextColumn();
        ImGui::SliderInt("##1", &textureIndex, 0, Texture_PageCount() - 1, "%d");
        ImGui::NextColumn();
        TexturePage* page = Texture_GetPage(textureIndex, false, false, false, false);
        if (!page) {
            ImGui::TextUnformatted("texture is NULL");
            // Both branches return to one column, so the layout is closed whether or not there is
            // a page.
            ImGui::Columns(1);
        } else {
            const TextureGroup* group = TextureGroup_Get(page->group);
            ValueRow("width", "%d", int32_t(page->width));
            ValueRow("height", "%d", int32_t(page->height));
            ValueRow("group", "%s", group ? group->name.c_str() : "<unknown>");
            ValueRow("index in group", "%d", page->groupFileIndex);
            ValueRow("num mips", "%d", page->mipLevels);
            ImGui::Columns(1);
            ImGui::Checkbox("Grid Enable", &gridEnable);
            ImGui::ColorEdit3("dark", dark, ImGuiColorEditFlags_NoInputs);
            ImGui::ColorEdit3("light", light, ImGuiColorEditFlags_NoInputs);
            ImGui::Checkbox("Draw Alpha Enable", &drawAlphaEnable);
            ImGui::Checkbox("Tooltip Zoom Enable", &tooltipZoomEnable);
            ImGui::TextUnformatted("zoom");
            ImGui::SameLine();
            ImGui::SliderInt("##2", &zoom, 1, 5, "%d");

            const float available = ImGui::GetContentRegionAvail().x;
            // Doubles up to the largest power of two below the available width, and never goes
            // under 1. With 500 available the steps end at 256, since 512 would not fit.
            float d = 1.0f;
            while (d * 2.0f < available)
                d *= 2.0f;
            // Keeps the page's proportions: a page of 2048 by 1024 shown 256 wide is 128 high. A
            // page of zero width gets height 0 instead of a division by zero.
            const float h = page->width > 0 ? float(page->height) * d / float(page->width) : 0.0f;
            const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + d, a.y + h);
            ImDrawList* list = ImGui::GetWindowDrawList();
            if (gridEnable)
                Checkerboard(list, a, b, 32.0f, light, dark);
            if (page->texture)
                TextureImage(list, static_cast<ImTextureID>(page->texture), a, b, ImVec2(0, 0), ImVec2(1, 1),
                             drawAlphaEnable);
            // Draw list calls neither move the layout cursor nor create an item. The Dummy
            // reserves the image's area and is the item that IsItemHovered tests next, so nothing
            // may be placed between the two.
            ImGui::Dummy(ImVec2(d, h));
            // Both sizes must be above 0 because they divide the texture coordinates below.
            if (tooltipZoomEnable && page->texture && ImGui::IsItemHovered() && d > 0.0f && h > 0.0f) {
                // The slider's 1 to 5 become factors of 2 to 32, and the side of the sampled
                // square, measured in pixels of the shown image, shrinks from 64 to 4.
                const float z = float(1 << zoom);
                const float region = 128.0f / z;
                const ImVec2 mouse = ImGui::GetIO().MousePos;
                // Centres the square on the mouse, then pushes it back inside the image. With d at
                // 256 and zoom 1, a mouse 10 pixels from the left gives 10 - 32 = -22, which
                // becomes 0, so u runs from 0 to 64 / 256 = 0.25. The inner max keeps clamp's
                // upper bound from falling below its lower one, which is undefined.
                float rx = std::clamp(mouse.x - a.x - region * 0.5f, 0.0f, std::max(d - region, 0.0f));
                float ry = std::clamp(mouse.y - a.y - region * 0.5f, 0.0f, std::max(h - region, 0.0f));
                const ImVec2 uv0(rx / d, ry / h), uv1((rx + region) / d, (ry + region) / h);
                // Side of the tooltip's picture, capped at 256: zoom 1 gives 128, zoom 2 and above
                // give 256.
                const float shown = std::min(64.0f * z, 256.0f);
                ImGui::BeginTooltip();
                // Between BeginTooltip and EndTooltip the current window is the tooltip, so the
                // cursor and the draw list are asked for again.
                const ImVec2 ta = ImGui::GetCursorScreenPos(), tb(ta.x + shown, ta.y + shown);
                ImDrawList* tip = ImGui::GetWindowDrawList();
                Checkerboard(tip, ta, tb, 16.0f, light, dark);
                TextureImage(tip, static_cast<ImTextureID>(page->texture), ta, tb, uv0, uv1, drawAlphaEnable);
                // Gives the tooltip its size, as the drawing above does not count as content.
                ImGui::Dummy(ImVec2(shown, shown));
                ImGui::EndTooltip();
            }
        }
    }
    CaptureCollapsed();
    ImGui::End();
}

// ---- FlexPanel ----

const uint32_t kFlexPanelPalette[14] = {0xff808080, 0xff000080, 0xff008000, 0xff800000, 0xff008080,
                                        0xff808000, 0xff800080, 0xffc0c0c0, 0xff0000c0, 0xff00c000,
                                        0xffc00000, 0xff00c0c0, 0xffc0c000, 0xffc000c0};

namespace {

// The editor's starting text. It mixes fixed, weighted, percentage and absolutely placed nodes,
// nested three levels below the root.
const char kSampleLayout[] = R"({
    "width": 250,
    "height": 475,
    "padding": 10,
    "nodes": [
        {
            "flex": 1,
            "rowGap": 10,
            "nodes": [
                { "height": 60 },
                { "flex": 1, "marginInline": 10 },
                { "flex": 2, "marginInline": 10 },
                {
                    "position": "absolute",
                    "width": "100%",
                    "bottom": 0,
                    "height": 64,
                    "flexDirection": "row",
                    "alignItems": "center",
                    "justifyContent": "space-around",
                    "nodes": [
                        { "width": 40, "height": 40 },
                        { "width": 40, "height": 40 },
                        { "width": 40, "height": 40 },
                        { "width": 40, "height": 40 }
                    ]
                }
            ]
        }
    ]
}
)";

// Finds the furthest right and bottom edges among a node's descendants. Yoga reports left and top
// relative to the parent, so a child at left 10 and 230 wide counts as 240 there. The node passed
// in is not counted itself. The results only grow, so the caller starts them at 0, and the layout
// must have been calculated first.
void LargestEdges(YGNodeRef node, float* right, float* bottom)
{
    const size_t n = YGNodeGetChildCount(node);
    for (size_t i = 0; i < n; ++i) {
        YGNodeRef child = YGNodeGetChild(node, i);
        *right = std::max(*right, YGNodeLayoutGetLeft(child) + YGNodeLayoutGetWidth(child));
        *bottom = std::max(*bottom, YGNodeLayoutGetTop(child) + YGNodeLayoutGetHeight(child));
        LargestEdges(child, right, bottom);
    }
}

// Draws a node and then its children, so children lie on top of their parent. A child's position
// is relative to its parent, which is why the node's own screen corner is handed down as the next
// corner.
void DrawNode(ImDrawList* list, YGNodeRef node, ImVec2 corner, float s, std::vector<uint32_t>& drawn)
{
    const ImVec2 at(corner.x + YGNodeLayoutGetLeft(node) * s, corner.y + YGNodeLayoutGetTop(node) * s);
    const ImVec2 end(at.x + YGNodeLayoutGetWidth(node) * s, at.y + YGNodeLayoutGetHeight(node) * s);
    // The colours drawn so far serve as the counter, read before the push: the first node takes
    // entry 0 and the fifteenth takes entry 0 again. The caller must clear the list before each
    // frame's tree.
    const uint32_t colour = kFlexPanelPalette[drawn.size() % 14];
    drawn.push_back(colour);
    list->AddRectFilled(at, end, colour);
    list->AddRect(at, end, IM_COL32_BLACK, 0.0f, 0, 1.0f);
    const size_t n = YGNodeGetChildCount(node);
    for (size_t i = 0; i < n; ++i)
        DrawNode(list, YGNodeGetChild(node, i), at, s, drawn);
}

}  // namespace

QFFlexPanelView::QFFlexPanelView() : QFDebugWindowBase("FlexPanel", DEBUG_OVERLAY_FLEX_PANEL_WINDOW)
{
    std::snprintf(source, sizeof source, "%s", kSampleLayout);
}

QFFlexPanelView::~QFFlexPanelView()
{
    // The parsed children carry the panel's own node records.
    if (root)
        FlexPanel_FreeNode(root, true);
}

// Turns the edited text into the node tree: text to JSON objects, those to a runtime value, and
// that value into root. The tree is made on the first call and refilled on later ones.
void QFFlexPanelView::Parse()
{
    // Cleared before anything can fail, so a bad text is parsed once per edit and not again in
    // each frame.
    needsParse = false;
    if (!root)
        root = YGNodeNewWithConfig(FlexPanel_Config());
    json_tokener* tokener = json_tokener_new_ex(JSON_MAX_DEPTH);
    if (!tokener)
        return;
    // The length includes the terminating zero, which tells json-c that the text is over. Without
    // it a text cut short would yield json_tokener_continue, a request for more input, instead of
    // a final error.
    json_object* tree = json_tokener_parse_ex(tokener, source, int(strnlen(source, sizeof source)) + 1);
    const json_tokener_error status = json_tokener_get_error(tokener);
    if (status != json_tokener_success || !tree) {
        // The old layout stays.
        error = json_tokener_error_desc(status);
    } else {
        // The value is just a carrier between the JSON tree and the nodes, and is released below
        // whether or not the conversion succeeded.
        RValue value = RValue::Undefined();
        JSON_ToValue(&value, nullptr, tree);
        error.clear();
        if (!FlexPanel_NodeFromStruct(root, value)) {
            const char* why = FlexPanel_LastConversionError();
            // A std::string must not be assigned a null pointer, so a missing reason becomes an
            // empty text.
            error = why ? why : "";
        }
        value.FreeValue();
    }
    // Drops the reference the parser handed over, once the conversion no longer needs the tree.
    if (tree)
        json_object_put(tree);
    json_tokener_free(tokener);
}

// Shows the text editor on the left and the resulting layout on the right. An edit is parsed in
// the same frame, so the drawing already follows the new text.
void QFFlexPanelView::Draw()
{
    ImGui::SetNextWindowSize(ImVec2(500.0f, 400.0f), kCondOnce);
    if (ImGui::Begin("FlexPanel", &open)) {
        ImGui::Columns(2);
        if (!needsParse) {
            // The negative minimum width stretches the box to the column's right edge; the height
            // leaves one line free for the status text below it.
            const ImVec2 size(-FLT_MIN, ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing());
            if (ImGui::InputTextMultiline("##flexpanelsource", source, size_t(bufferSize), size,
                                          ImGuiInputTextFlags_AllowTabInput))
                needsParse = true;
        }
        if (needsParse)
            Parse();
        ImGui::TextUnformatted(error.empty() ? "ok" : error.c_str());
        ImGui::NextColumn();
        drawnColours.clear();
        if (root) {
            // LargestEdges and DrawNode read the results stored in the nodes, so the layout is
            // calculated before either of them.
            FlexPanel_CalculateLayout(root, 1920.0f, 1080.0f, YGDirectionLTR);
            float right = 0.0f, bottom = 0.0f;
            LargestEdges(root, &right, &bottom);
            const ImVec2 available = ImGui::GetContentRegionAvail();
            // The drawing is shrunk to fit and never enlarged: an extent of 500 in a column of 250
            // gives 0.5 for the width. The test on right also guards the division.
            float s = 1.0f;
            if (right > 0.0f && available.x < right) {
                s = available.x / right;
                if (bottom > 0.0f && available.y < bottom)
                    s *= available.y / bottom;
            }
            DrawNode(ImGui::GetWindowDrawList(), root, ImGui::GetCursorScreenPos(), s, drawnColours);
        }
        ImGui::Columns(1);
    }
    CaptureCollapsed();
    ImGui::End();
}
