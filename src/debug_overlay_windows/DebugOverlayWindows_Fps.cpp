// The FPS window (the frame's timing markers as a bar over the title and a
// scrolling history plot) and the Audio window (the mix and the sources).
#include "debug_overlay_windows/DebugOverlayWindows.h"

#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Sound/Sound_Interface.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "ZRAL/src/ZRAL.h"
#include "debug_overlay/DebugOverlay.h"
#include "debug_overlay/DebugOverlay_Flags.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

// Red sits in the lowest byte and alpha in the highest, so 0xFF0000FF becomes (1, 0, 0, 1), opaque
// red.
ImVec4 MarkerColour(uint32_t c)
{
    return ImVec4(float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float((c >> 16) & 0xFF) / 255.0f,
                  float(c >> 24) / 255.0f);
}

// The bar's full width in microseconds (what the overlay's reset sets).
float BarSpan() { return DebugOverlay_LastFrameTime; }

}  // namespace

ScrollingSeries::ScrollingSeries()
{
    xs.reserve(size_t(capacity));
    ys.reserve(size_t(capacity));
}

// The offset stays 0 until the ring is full and from then on marks the oldest point. With 2000
// points held, the next one overwrites index 0 and moves the offset to 1, so a reader that starts
// at the offset and wraps round gets the points in time order in both phases.
void ScrollingSeries::Add(float x, float y)
{
    if (Count() < capacity) {
        xs.push_back(x);
        ys.push_back(y);
        return;
    }
    xs[size_t(offset)] = x;
    ys[size_t(offset)] = y;
    offset = (offset + 1) % capacity;
}

QFFPSWindow::QFFPSWindow() : QFDebugWindowBase("FPS", DEBUG_OVERLAY_FPS_WINDOW) {}

// Takes one sample per marker first and then draws, so the history keeps growing while the window
// is collapsed and its body is skipped.
void QFFPSWindow::Draw()
{
    // The first five calls only count down, so those frames reach neither the history nor the y
    // maximum, which could not shrink again.
    if (skipFrames > 0) {
        --skipFrames;
        return;
    }
    const int32_t n = DebugOverlay_MarkerCount();
    if (n <= 0)
        return;
    // A series belongs to a marker index, so a change in the number of markers throws the old
    // history away instead of joining unrelated times into one line.
    if (series.empty() || seriesCount != n) {
        series.assign(size_t(n), ScrollingSeries());
        seriesCount = n;
        if (colormap < 0) {
            // Entry 0 is the "FrameTime" line's slot; then markers 1 to n-1.
            std::vector<ImVec4> colours;
            colours.push_back(ImVec4(1, 1, 1, 1));
            for (int32_t i = 1; i < n; ++i)
                colours.push_back(MarkerColour(DebugOverlay_Marker(i)->colour));
            colours.push_back(ImVec4(1, 1, 1, 1));
            // ImPlot keeps colour maps by name in its context and does not accept the same name
            // twice, so an existing map is looked up first. A second window object then reuses it.
            colormap = ImPlot::GetColormapIndex("FPS");
            if (colormap < 0)
                colormap = ImPlot::AddColormap("FPS", colours.data(), int(colours.size()), true);
        }
    }
    time += ImGui::GetIO().DeltaTime;
    const DebugOverlayMarker* total = DebugOverlay_Marker(0);
    // Marker times are in microseconds and the plot is in seconds: a span of 16667 is stored as
    // 0.016667.
    series[0].Add(time, float(double(total->end - total->start) / 1000000.0));
    double sum = 0.0;
    for (int32_t i = 1; i < n; ++i) {
        const DebugOverlayMarker* m = DebugOverlay_Marker(i);
        // Each series holds the running sum and not its own duration, which is what makes the
        // lines stack. Markers of 2000 and 3000 microseconds are stored as 0.002 and 0.005.
        sum += double(m->end - m->start) / 1000000.0;
        series[size_t(i)].Add(time, float(sum));
    }
    // The axis top is the next power of ten and only grows: a sum of 0.004 gives 0.01, and a sum
    // of 0.016 gives 0.1. Sums of a thirtieth of a second or more are left out so that one long
    // frame does not flatten the plot for good, and a zero sum has no logarithm.
    if (sum > 0.0 && sum < 1.0 / 30.0) {
        const double top = std::pow(10.0, std::ceil(std::log10(sum)));
        if (top > yMaximum)
            yMaximum = top;
    }

    ImGui::SetNextWindowSize(ImVec2(float(g_BackBufferWidth) * 0.8f, 0.0f), kCondFirstUseEver);
    char title[256];
    // ImGui takes the window's identity from the text after ###, so the numbers in the title can
    // change each frame without making a new window that loses its place and size.
    std::snprintf(title, sizeof title, "FPS - tswaps=%d, vbatches=%d, %dfps###%s", DebugOverlay_TextureSwaps,
                  DebugOverlay_BatchSubmits, int32_t(DebugOverlay_Fps), name.c_str());
    const bool visible = ImGui::Begin(title, &open);

    // The timing bar over the title bar.
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 pos = ImGui::GetWindowPos();
    const float windowWidth = ImGui::GetWindowWidth();
    const float titleWidth = float(int32_t(ImGui::CalcTextSize(title).x));
    // Rounds the title's width up to the next step of 75 pixels, so the bar stays put while digits
    // in the title come and go. A title of 310 pixels puts the bar at 375, and one of exactly 300
    // does too.
    const float offset = (std::floor(titleWidth / 75.0f) + 1.0f) * 75.0f;
    const float left = pos.x + offset;
    const float width = windowWidth - 75.0f - offset;
    const float top = pos.y + ImGui::GetStyle().FramePadding.y;
    const float height = ImGui::GetTextLineHeight();
    list->PushClipRect(pos, ImVec2(pos.x + windowWidth, pos.y + ImGui::GetWindowHeight()), true);
    // A narrow window leaves no room beside the title: 400 pixels with an offset of 375 gives a
    // width of -50, and the bar is left out.
    if (width > 0.0f) {
        for (int32_t i = 1; i < n; ++i) {
            const DebugOverlayMarker* m = DebugOverlay_Marker(i);
            // Positions count from the start of marker 0, so a marker that begins halfway through
            // the span begins at the middle of the bar.
            const float x0 = left + float(m->start - total->start) / BarSpan() * width;
            const float x1 = left + float(m->end - total->start) / BarSpan() * width;
            list->AddRectFilled(ImVec2(x0, top), ImVec2(x1, top + height), ImGui::ColorConvertFloat4ToU32(MarkerColour(m->colour)));
        }
        // Five ticks, at both ends and at each quarter of the span.
        for (int32_t q = 0; q <= 4; ++q) {
            const float x = left + width * float(q) / 4.0f;
            list->AddLine(ImVec2(x, top), ImVec2(x, top + height), IM_COL32_WHITE, 1.0f);
        }
    }
    list->PopClipRect();

    if (visible) {
        ImGui::Checkbox("Stacked", &stacked);
        ImGui::SameLine();
        ImGui::TextUnformatted("       ");
        ImGui::SameLine();
        ImGui::SliderFloat("History", &history, 1.0f, 30.0f, "%.1f s");
        const ImVec4 background(0.2f, 0.2f, 0.2f, DebugOverlay_Alpha);
        ImPlot::PushStyleColor(ImPlotCol_FrameBg, background);
        ImPlot::PushStyleColor(ImPlotCol_PlotBg, background);
        if (ImPlot::BeginPlot("##Scrolling", ImVec2(-1.0f, 200.0f))) {
            ImPlot::SetupAxes(nullptr, nullptr, kScrollingAxisFlags, kScrollingAxisFlags);
            // The limits are forced on each frame so that the view follows the clock: at time 12.5
            // with a history of 10 the axis runs from 2.5 to 12.5.
            ImPlot::SetupAxisLimits(ImAxis_X1, double(time - history), double(time), ImPlotCond_Always);
            ImPlot::SetupAxisLimits(ImAxis_Y1, 0.0, yMaximum, ImPlotCond_Always);
            ImPlot::SetupLegend(ImPlotLocation_NorthEast, ImPlotLegendFlags_Horizontal);
            ImPlot::PushStyleVar(ImPlotStyleVar_FillAlpha, 0.5f);
            ImPlot::PushColormap(colormap);
            // The sums are recorded whether or not the box is ticked, so ticking it shows the past
            // frames at once.
            if (stacked) {
                for (int32_t i = 1; i < n; ++i) {
                    const ScrollingSeries& s = series[size_t(i)];
                    ImPlot::PlotLine(DebugOverlay_Marker(i)->name, s.xs.data(), s.ys.data(), s.Count(), 0, s.offset);
                }
            }
            const ScrollingSeries& frame = series[0];
            // Passing the ring's offset makes ImPlot start at the oldest point; without it a full
            // ring would draw a line from the newest point back to the oldest.
            ImPlot::PlotLine("FrameTime", frame.xs.data(), frame.ys.data(), frame.Count(), 0, frame.offset);
            ImPlot::PopColormap();
            ImPlot::PopStyleVar();
            ImPlot::EndPlot();
        }
        ImPlot::PopStyleColor(2);
    }
    CaptureCollapsed();
    // ImGui wants End after every Begin, also when Begin answered false, so this stands outside
    // the visible block.
    ImGui::End();
}

// ---- Audio ----

namespace {

// Nothing clears this again, so the engine is asked for its debug mode once per run of the
// program.
bool s_audioDebugOn = false;
// Carries the extremes and the frame count from one draw to the next, because the axes have to be
// set up before the new signal is read. The extremes start reversed so that the first sample
// replaces both, and later they only widen.
struct MixSnapshot {
    double minimum = DBL_MAX;
    double maximum = -DBL_MAX;
    int32_t frames = 0;
    int32_t channels = 0;
    int32_t channel = 0;
};
MixSnapshot s_mix;

// The records go back to the engine however the table ends. The count is
// declared first: members are made in this order, and the fetch writes it.
struct DebugInfoRecords {
    int32_t count = 0;
    ZRAL_SourceDebugInfo* records;
    DebugInfoRecords() : records(Audio_EngineGetDebugInfo(&count)) {}
    ~DebugInfoRecords()
    {
        if (records)
            AudioDebugInfo_Free(records);
    }
    // A copy would free the same records a second time.
    DebugInfoRecords(const DebugInfoRecords&) = delete;
    DebugInfoRecords& operator=(const DebugInfoRecords&) = delete;
};

// For a state outside 1 to 5 the colour is left unwritten, so the caller must test the answer
// before using it.
bool StateColour(int32_t state, ImVec4* colour)
{
    switch (state) {
    case 1: *colour = ImVec4(1, 0, 1, 1); return true;
    case 2: *colour = ImVec4(1, 1, 1, 1); return true;
    case 3: *colour = ImVec4(1, 1, 0, 1); return true;
    case 4: *colour = ImVec4(0, 1, 1, 1); return true;
    case 5: *colour = ImVec4(1, 0, 0, 1); return true;
    default: return false;
    }
}

void MainMix()
{
    const double difference = s_mix.maximum - s_mix.minimum;
    // Pads the y axis by half the range on each side: samples from -0.2 to 0.6 give an axis from
    // -0.6 to 1.0. A flat signal gets 0.5 instead, since an axis without height could not be
    // drawn.
    const double c = difference <= 0.000001 ? 0.5 : difference / 2.0;
    if (!ImPlot::BeginPlot("##MainMix", ImVec2(-1.0f, 200.0f)))
        return;
    ImPlot::SetupAxes(nullptr, nullptr, kScrollingAxisFlags, kScrollingAxisFlags);
    ImPlot::SetupAxisLimits(ImAxis_X1, 0.0, double(s_mix.frames), ImPlotCond_Always);
    ImPlot::SetupAxisLimits(ImAxis_Y1, s_mix.minimum - c, s_mix.maximum + c, ImPlotCond_Always);
    ImPlot::SetupLegend(ImPlotLocation_NorthEast, ImPlotLegendFlags_Horizontal);
    ImPlot::PushStyleVar(ImPlotStyleVar_FillAlpha, 0.5f);
    // Debug mode goes on the first time the mix plot is really drawn, and before the signal is
    // asked for.
    if (!s_audioDebugOn) {
        s_audioDebugOn = true;
        Audio_CheckResult(ZRAL_EngineSetDebugMode(1));
    }
    // The samples are read only between this call and the release below, which also runs when the
    // signal is empty. No return may be put between the two.
    const ZRAL_DebugSignal signal = Audio_EngineAcquireDebugSignal();
    if (signal.samples && signal.frames > 0 && signal.channels > 0) {
        std::vector<float> xs(size_t(signal.frames)), ys(size_t(signal.frames));
        for (int32_t f = 0; f < signal.frames; ++f)
            xs[size_t(f)] = float(f);
        for (int32_t ch = 0; ch < signal.channels; ++ch) {
            s_mix.channel = ch;
            for (int32_t f = 0; f < signal.frames; ++f) {
                // Samples are interleaved by channel: with two channels, frame 3 of channel 1 is
                // at 3 * 2 + 1 = 7.
                const float v = signal.samples[size_t(f) * size_t(signal.channels) + size_t(ch)];
                ys[size_t(f)] = v;
                s_mix.minimum = v < s_mix.minimum ? v : s_mix.minimum;
                s_mix.maximum = v > s_mix.maximum ? v : s_mix.maximum;
            }
            char label[16];
            std::snprintf(label, sizeof label, "ch%d", ch);
            ImPlot::PlotLine(label, xs.data(), ys.data(), signal.frames);
        }
    }
    // Kept for the x axis of the next draw, as this draw's limits were set before the signal
    // arrived.
    s_mix.frames = signal.frames;
    s_mix.channels = signal.channels;
    Audio_EngineReleaseDebugSignal();
    ImPlot::PopStyleVar();
    ImPlot::EndPlot();
}

void Sources(void (*onRecord)(const ZRAL_SourceDebugInfo&))
{
    if (!ImGui::BeginTable("Sources", 8))
        return;
    // A script error unwinding the rows still ends the table, and the
    // records (declared after this) go back first.
    struct TableEnd {
        ~TableEnd() { ImGui::EndTable(); }
    };
    const TableEnd end;
    static const char* const kHeaders[] = {"source", "buffer", "syncSource", "numQueued", "gain", "name", "pos"};
    static const float kWidths[] = {45, 45, 70, 65, 40, 100, 80};
    for (int32_t i = 0; i < 7; ++i)
        ImGui::TableSetupColumn(kHeaders[i], ImGuiTableColumnFlags_WidthFixed, kWidths[i]);
    ImGui::TableSetupColumn("");
    ImGui::TableHeadersRow();
    const DebugInfoRecords info;
    for (int32_t i = 0; i < info.count; ++i) {
        const ZRAL_SourceDebugInfo& r = info.records[i];
        // Runs ahead of the state test, so it also sees records that get no row.
        if (onRecord)
            onRecord(r);
        ImVec4 colour;
        if (!StateColour(r.state, &colour))
            continue;
        ImGui::TableNextRow();
        // The value goes on to a printf-style function, so its type has to match the format; that
        // is why the offset is cast to 32 bits for %08x.
        const auto cell = [&](const char* format, auto value) {
            ImGui::TableNextColumn();
            ImGui::TextColored(colour, format, value);
        };
        cell("%d", r.source);
        cell("%d", r.buffer);
        cell("%d", r.syncMaster);
        cell("%d", r.buffersQueued);
        cell("%d", r.gain);
        cell("%-10s", r.bufferName ? r.bufferName : "");
        cell("%08x", uint32_t(r.sampleOffset));
    }
}

}  // namespace

bool DebugOverlayWindows_AudioDebugModeOn() { return s_audioDebugOn; }

QFAudioWindow::QFAudioWindow() : QFDebugWindowBase("Audio", DEBUG_OVERLAY_AUDIO_WINDOW) {}

void QFAudioWindow::Draw()
{
    ImGui::SetNextWindowPos(ImVec2(20.0f, 40.0f), kCondOnce);
    ImGui::SetNextWindowSize(ImVec2(520.0f, 400.0f), kCondOnce);
    // The library window ends also when a script error unwinds the table.
    struct WindowEnd {
        QFAudioWindow* w;
        ~WindowEnd()
        {
            w->CaptureCollapsed();
            ImGui::End();
        }
    };
    const bool visible = ImGui::Begin("Audio", &open);
    // Made right after Begin so that the early return below also ends the window.
    const WindowEnd end{this};
    if (!visible)
        return;
    struct ChildEnd {
        ~ChildEnd() { ImGui::EndChild(); }
    };
    ImGui::BeginChild("##Audio");
    // Destructors run in reverse order, so the child ends before the window, as ImGui's nesting
    // requires. EndChild is due whatever BeginChild answered.
    const ChildEnd child;
    // With the header closed the mix is skipped, and so is switching on debug mode; the sources
    // are listed either way.
    if (ImGui::CollapsingHeader("Main Mix", kHeaderOpenFlags))
        MainMix();
    Sources(onRecord);
}
