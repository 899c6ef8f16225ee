/*
 * Draws line and shaded plots straight into the ImGui window's draw list. BeginPlot finds or makes
 * the plot's lasting state and reserves its space, the setup and plot calls then only store
 * settings and copied points, and EndPlot fits the axes, draws everything and records the plot for
 * ImPlotShim_FramePlots. The calls share one current context, which allows a single open plot at a
 * time; setup and plot calls outside one do nothing. A series takes its colour when it is added,
 * while the background colours are looked up in EndPlot.
 */
#include "Shim/ImPlot/ImPlot.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

namespace ImPlot {

namespace {

struct Colormap {
    std::string name;
    std::vector<ImVec4> colours;
    bool qualitative;
};

// One plotted item. Its points are copies in reading order, so the caller's arrays need to last
// only through the plot call.
struct Series {
    std::string name;
    std::vector<ImVec2> points;  // data space
    bool shaded;
    double reference;
    ImU32 colour;
};

// limitsSetOnce lasts as long as the plot's state, while BeginPlot clears lockedThisFrame. Flags
// and label stay from the last SetupAxes call.
struct AxisState {
    double minimum = 0.0, maximum = 1.0;
    bool limitsSetOnce = false;
    bool lockedThisFrame = false;
    ImPlotAxisFlags flags = 0;
    std::string label;
};

// What a plot keeps across frames, by its library id.
struct PlotState {
    ImGuiID id;
    AxisState x, y;
    // An item keeps the colormap entry it took when it first appeared.
    std::vector<std::pair<std::string, int>> itemColours;
};

}  // namespace

struct ImPlotContext {
    std::vector<Colormap> colormaps;
    std::vector<ImPlotColormap> colormapStack;
    std::vector<std::pair<ImPlotCol, ImVec4>> colourStack;
    std::vector<float> fillAlphaStack;
    std::vector<PlotState> plots;
    // The plot being built.
    bool inPlot = false;
    // Points into plots, whose elements may move when it grows. BeginPlot looks it up afresh, and
    // no plot can be added while one is open.
    PlotState* plot = nullptr;
    std::string title;
    ImVec2 frameMin, frameMax;
    std::vector<Series> series;
    float seriesFillAlpha = 1.0f;  // in effect when the last series came
    ImPlotLocation legendLocation = ImPlotLocation_NorthWest;
    ImPlotLegendFlags legendFlags = 0;
    // The test hook.
    int hookFrame = -1;
    std::vector<ImPlotShimPlot> framePlots;
};

namespace {

ImPlotContext* s_current = nullptr;

// The default colormap, qualitative.
const ImVec4 kDefaultColours[] = {
    {0.30f, 0.45f, 0.69f, 1.0f}, {0.87f, 0.52f, 0.32f, 1.0f}, {0.33f, 0.66f, 0.41f, 1.0f}, {0.77f, 0.31f, 0.32f, 1.0f},
    {0.51f, 0.45f, 0.70f, 1.0f}, {0.58f, 0.47f, 0.38f, 1.0f}, {0.85f, 0.55f, 0.76f, 1.0f}, {0.55f, 0.55f, 0.55f, 1.0f},
    {0.80f, 0.73f, 0.46f, 1.0f}, {0.39f, 0.71f, 0.80f, 1.0f},
};

// Searches from the top of the stack, so the latest push for this index wins.
ImVec4 StyleColour(ImPlotCol index, const ImVec4& fallback)
{
    for (auto it = s_current->colourStack.rbegin(); it != s_current->colourStack.rend(); ++it)
        if (it->first == index)
            return it->second;
    return fallback;
}

float FillAlpha() { return s_current->fillAlphaStack.empty() ? 1.0f : s_current->fillAlphaStack.back(); }

// A name gets the next free number at its first use in this plot and keeps it in later frames,
// even if other series come or go. The number wraps around the palette: with the ten default
// colours the twelfth name has number 11 and takes entry 1. The palette is chosen at each call, so
// the same number can give another colour under another pushed colormap.
ImVec4 ItemColour(const std::string& name)
{
    ImPlotContext& c = *s_current;
    int n = -1;
    for (const auto& item : c.plot->itemColours)
        if (item.first == name)
            n = item.second;
    if (n < 0) {
        n = int(c.plot->itemColours.size());
        c.plot->itemColours.emplace_back(name, n);
    }
    if (!c.colormapStack.empty()) {
        const Colormap& map = c.colormaps[size_t(c.colormapStack.back())];
        if (!map.colours.empty())
            return map.colours[size_t(n) % map.colours.size()];
    }
    return kDefaultColours[size_t(n) % (sizeof kDefaultColours / sizeof kDefaultColours[0])];
}

// Copies the points into a new Series of the open plot. stride is the distance in bytes from one
// value to the next, and offset is the index of the first value to read, for arrays used as rings.
// A count of 0 or less still adds the series, which then takes a colour number and a legend entry.
template <typename T>
void AddSeries(const char* label, const T* xs, const T* ys, int count, int offset, int stride, bool shaded,
               double reference)
{
    if (!s_current || !s_current->inPlot)
        return;
    Series s;
    s.name = label ? label : "";
    // The part after "##" is an id only.
    if (const size_t hidden = s.name.find("##"); hidden != std::string::npos)
        s.name.resize(hidden);
    s.shaded = shaded;
    s.reference = reference;
    s_current->seriesFillAlpha = FillAlpha();
    ImVec4 colour = ItemColour(s.name);
    if (shaded)
        colour.w *= FillAlpha();
    s.colour = ImGui::ColorConvertFloat4ToU32(colour);
    if (count > 0) {
        s.points.reserve(size_t(count));
        const auto* xb = reinterpret_cast<const unsigned char*>(xs);
        const auto* yb = reinterpret_cast<const unsigned char*>(ys);
        // Brings the offset into 0..count-1, since % keeps a negative sign. With count 5, an
        // offset of 7 starts at 2, and -1 starts at 4 and reads 4, 0, 1, 2, 3.
        int start = offset % count;
        if (start < 0)
            start += count;
        for (int i = 0; i < count; ++i) {
            const int at = (start + i) % count;
            T x, y;
            // memcpy reads from any byte address, so stride need not respect the type's alignment.
            std::memcpy(&x, xb + size_t(at) * size_t(stride), sizeof x);
            std::memcpy(&y, yb + size_t(at) * size_t(stride), sizeof y);
            s.points.emplace_back(float(x), float(y));
        }
    }
    s_current->series.push_back(std::move(s));
}

// Sets the axis to the smallest and largest value in the series, if auto-fit is on and
// SetupAxisLimits has not locked the axis this frame.
void Fit(AxisState& axis, bool horizontal, const std::vector<Series>& series)
{
    if (axis.lockedThisFrame || (axis.flags & ImPlotAxisFlags_AutoFit) == 0)
        return;
    double lo = DBL_MAX, hi = -DBL_MAX;
    for (const Series& s : series) {
        for (const ImVec2& p : s.points) {
            const double v = horizontal ? p.x : p.y;
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        // A shaded area reaches to its reference, so the y range takes that in: points from 2 to 5
        // over reference 0 fit to 0..5.
        if (!horizontal && s.shaded) {
            lo = s.reference < lo ? s.reference : lo;
            hi = s.reference > hi ? s.reference : hi;
        }
    }
    // Still the starting values, so there was nothing to fit and the old limits stay.
    if (lo > hi)
        return;
    // Equal ends would make a range of zero; 3 becomes 2.5..3.5.
    if (lo == hi) {
        lo -= 0.5;
        hi += 0.5;
    }
    axis.minimum = lo;
    axis.maximum = hi;
}

}  // namespace

// The new context becomes current only if there is none. The caller ends it with DestroyContext,
// where null stands for the current one.
ImPlotContext* CreateContext()
{
    auto* context = new ImPlotContext();
    if (!s_current)
        s_current = context;
    return context;
}

void DestroyContext(ImPlotContext* context)
{
    if (!context)
        context = s_current;
    if (context == s_current)
        s_current = nullptr;
    delete context;
}

ImPlotContext* GetCurrentContext() { return s_current; }

// Returns false without a context or inside another plot. Call EndPlot only after true: after a
// refused inner BeginPlot it would close the outer plot.
bool BeginPlot(const char* title, const ImVec2& size, ImPlotFlags)
{
    if (!s_current || s_current->inPlot)
        return false;
    ImPlotContext& c = *s_current;
    const ImGuiID id = ImGui::GetID(title);
    c.plot = nullptr;
    for (PlotState& p : c.plots)
        if (p.id == id)
            c.plot = &p;
    if (!c.plot) {
        c.plots.push_back(PlotState{id, {}, {}, {}});
        c.plot = &c.plots.back();
    }
    c.plot->x.lockedThisFrame = c.plot->y.lockedThisFrame = false;
    const float width = size.x > 0.0f ? size.x : ImGui::GetContentRegionAvail().x;
    const float height = size.y > 0.0f ? size.y : 300.0f;
    c.frameMin = ImGui::GetCursorScreenPos();
    c.frameMax = ImVec2(c.frameMin.x + (width > 1.0f ? width : 1.0f), c.frameMin.y + height);
    // Reserves the rectangle in ImGui's layout and moves the cursor past it; EndPlot draws at the
    // stored screen position.
    ImGui::Dummy(ImVec2(c.frameMax.x - c.frameMin.x, height));
    c.title = title ? title : "";
    c.series.clear();
    c.seriesFillAlpha = FillAlpha();
    c.legendLocation = ImPlotLocation_NorthWest;
    c.legendFlags = 0;
    c.inPlot = true;
    return true;
}

void SetupAxes(const char* xLabel, const char* yLabel, ImPlotAxisFlags xFlags, ImPlotAxisFlags yFlags)
{
    if (!s_current || !s_current->inPlot)
        return;
    PlotState& p = *s_current->plot;
    p.x.label = xLabel ? xLabel : "";
    p.y.label = yLabel ? yLabel : "";
    p.x.flags = xFlags;
    p.y.flags = yFlags;
}

// ImPlotCond_Always writes the limits at each call and shuts out auto-fit for the frame. Another
// condition writes them only if this plot has had none set before, and on an auto-fit axis the
// data then replaces them in EndPlot.
void SetupAxisLimits(ImAxis axis, double minimum, double maximum, ImPlotCond cond)
{
    if (!s_current || !s_current->inPlot)
        return;
    AxisState& a = axis == ImAxis_X1 ? s_current->plot->x : s_current->plot->y;
    if (cond == ImPlotCond_Always || !a.limitsSetOnce) {
        a.minimum = minimum;
        a.maximum = maximum;
        a.limitsSetOnce = true;
    }
    if (cond == ImPlotCond_Always)
        a.lockedThisFrame = true;
}

void SetupLegend(ImPlotLocation location, ImPlotLegendFlags flags)
{
    if (!s_current || !s_current->inPlot)
        return;
    s_current->legendLocation = location;
    s_current->legendFlags = flags;
}

void EndPlot()
{
    if (!s_current || !s_current->inPlot)
        return;
    ImPlotContext& c = *s_current;
    c.inPlot = false;
    PlotState& p = *c.plot;
    // Fitting needs all the series, so it waits until here, and it must come before the drawing,
    // which scales by the limits.
    Fit(p.x, true, c.series);
    Fit(p.y, false, c.series);

    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImGuiStyle& style = ImGui::GetStyle();
    list->AddRectFilled(c.frameMin, c.frameMax,
                        ImGui::ColorConvertFloat4ToU32(StyleColour(ImPlotCol_FrameBg, style.Colors[ImGuiCol_FrameBg])));
    const float line = ImGui::GetTextLineHeight();
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    // Room for the title, the x label below and the y label on the left.
    std::string shownTitle = c.title.substr(0, c.title.find("##"));
    // An empty text leaves a 4 pixel margin on its side. With text 13 pixels high, a title puts
    // top 17 pixels below the frame's edge.
    const float top = c.frameMin.y + (shownTitle.empty() ? 4.0f : line + 4.0f);
    const float bottom = c.frameMax.y - (p.x.label.empty() ? 4.0f : line + 4.0f);
    const float left = c.frameMin.x + (p.y.label.empty() ? 4.0f : line + 4.0f);
    const float right = c.frameMax.x - 4.0f;
    if (!shownTitle.empty()) {
        const float w = ImGui::CalcTextSize(shownTitle.c_str()).x;
        list->AddText(ImVec2((c.frameMin.x + c.frameMax.x - w) * 0.5f, c.frameMin.y + 2.0f), text, shownTitle.c_str());
    }
    if (!p.x.label.empty()) {
        const float w = ImGui::CalcTextSize(p.x.label.c_str()).x;
        list->AddText(ImVec2((left + right - w) * 0.5f, bottom + 2.0f), text, p.x.label.c_str());
    }
    if (!p.y.label.empty())
        list->AddText(ImVec2(c.frameMin.x + 2.0f, (top + bottom - line) * 0.5f), text, p.y.label.substr(0, 1).c_str());
    // Gives the plot area a positive width and height even when the margins use up the frame.
    const ImVec2 plotMin(left, top), plotMax(right > left ? right : left + 1.0f, bottom > top ? bottom : top + 1.0f);
    list->AddRectFilled(plotMin, plotMax,
                        ImGui::ColorConvertFloat4ToU32(StyleColour(ImPlotCol_PlotBg, ImVec4(0.0f, 0.0f, 0.0f, 0.5f))));
    const double xr = p.x.maximum - p.x.minimum, yr = p.y.maximum - p.y.minimum;
    // Maps data to pixels; y is flipped because screen y grows downwards. With y limits 0..10 and
    // the area from pixel 100 to 200, 2.5 is a quarter of the range and lands at 175. A zero range
    // puts points on the left or bottom edge instead of dividing by zero.
    const auto toScreen = [&](double x, double y) {
        const float fx = xr != 0.0 ? float((x - p.x.minimum) / xr) : 0.0f;
        const float fy = yr != 0.0 ? float((y - p.y.minimum) / yr) : 0.0f;
        return ImVec2(plotMin.x + fx * (plotMax.x - plotMin.x), plotMax.y - fy * (plotMax.y - plotMin.y));
    };
    // Points beyond the limits map outside the plot area; the clip cuts them off there.
    list->PushClipRect(plotMin, plotMax, true);
    for (const Series& s : c.series) {
        if (s.shaded) {
            // Each pair of neighbouring points makes one piece, so a lone point draws nothing.
            for (size_t i = 1; i < s.points.size(); ++i) {
                const ImVec2 a = toScreen(s.points[i - 1].x, s.points[i - 1].y), b = toScreen(s.points[i].x, s.points[i].y);
                const ImVec2 a0 = toScreen(s.points[i - 1].x, s.reference), b0 = toScreen(s.points[i].x, s.reference);
                list->AddQuadFilled(a0, a, b, b0, s.colour);
            }
        } else {
            for (size_t i = 1; i < s.points.size(); ++i)
                list->AddLine(toScreen(s.points[i - 1].x, s.points[i - 1].y), toScreen(s.points[i].x, s.points[i].y),
                              s.colour);
        }
    }
    list->PopClipRect();
    // The legend: a swatch and the name of each series, in a row or a column.
    const bool horizontal = (c.legendFlags & ImPlotLegendFlags_Horizontal) != 0;
    float width = 0.0f, height = 0.0f;
    // Measures the legend before placing it. With text 13 high and names 40 and 60 wide, the
    // entries are 65 and 85 wide: a row takes 150 by 13, a column 85 by 26. The drawing loop below
    // must advance by the same sums.
    for (const Series& s : c.series) {
        const float w = line + 4.0f + ImGui::CalcTextSize(s.name.c_str()).x + 8.0f;
        width = horizontal ? width + w : (w > width ? w : width);
        height = horizontal ? line : height + line;
    }
    // Only the East and South bits are tested; without them the legend sits at the left and top.
    float lx = (c.legendLocation & ImPlotLocation_East) ? plotMax.x - width - 4.0f : plotMin.x + 4.0f;
    float ly = (c.legendLocation & ImPlotLocation_South) ? plotMax.y - height - 4.0f : plotMin.y + 4.0f;
    for (const Series& s : c.series) {
        // The alpha bits are forced on, so the swatch of a faint shaded series is still opaque.
        list->AddRectFilled(ImVec2(lx, ly + 2.0f), ImVec2(lx + line - 4.0f, ly + line - 2.0f), s.colour | IM_COL32_A_MASK);
        list->AddText(ImVec2(lx + line, ly), text, s.name.c_str());
        if (horizontal)
            lx += line + 4.0f + ImGui::CalcTextSize(s.name.c_str()).x + 8.0f;
        else
            ly += line;
    }

    const int frame = ImGui::GetFrameCount();
    // The first plot to end in a new frame drops the records of the earlier one.
    if (c.hookFrame != frame) {
        c.hookFrame = frame;
        c.framePlots.clear();
    }
    // Taken after the fit, so the limits are those drawn. The title keeps its "##" part here.
    ImPlotShimPlot record{c.title, p.x.minimum, p.x.maximum, p.y.minimum, p.y.maximum, p.x.label, p.y.label,
                          c.seriesFillAlpha, {}};
    for (const Series& s : c.series)
        record.series.push_back(ImPlotShimSeries{s.name, int(s.points.size()), s.shaded, s.colour});
    c.framePlots.push_back(std::move(record));
    c.series.clear();
}

void PushStyleColor(ImPlotCol index, const ImVec4& colour)
{
    if (s_current)
        s_current->colourStack.emplace_back(index, colour);
}

// Popping more than was pushed stops at the empty stack.
void PopStyleColor(int count)
{
    while (s_current && count-- > 0 && !s_current->colourStack.empty())
        s_current->colourStack.pop_back();
}

// Only the fill alpha has a stack; a value under another index is not kept.
void PushStyleVar(ImPlotStyleVar index, float value)
{
    if (s_current && index == ImPlotStyleVar_FillAlpha)
        s_current->fillAlphaStack.push_back(value);
}

void PopStyleVar(int count)
{
    while (s_current && count-- > 0 && !s_current->fillAlphaStack.empty())
        s_current->fillAlphaStack.pop_back();
}

// Copies the name and colours and returns the map's index, or -1 for a null name, an empty map or
// a name already taken. Maps are not removed, so an index stays good for the context's life.
ImPlotColormap AddColormap(const char* name, const ImVec4* colours, int size, bool qualitative)
{
    if (!s_current || !name || size <= 0 || GetColormapIndex(name) >= 0)
        return -1;
    s_current->colormaps.push_back(Colormap{name, std::vector<ImVec4>(colours, colours + size), qualitative});
    return ImPlotColormap(s_current->colormaps.size() - 1);
}

ImPlotColormap GetColormapIndex(const char* name)
{
    if (!s_current || !name)
        return -1;
    for (size_t i = 0; i < s_current->colormaps.size(); ++i)
        if (s_current->colormaps[i].name == name)
            return ImPlotColormap(i);
    return -1;
}

// An index out of range is dropped here, which lets ItemColour use the stack's top without a
// check.
void PushColormap(ImPlotColormap colormap)
{
    if (s_current && colormap >= 0 && size_t(colormap) < s_current->colormaps.size())
        s_current->colormapStack.push_back(colormap);
}

void PopColormap(int count)
{
    while (s_current && count-- > 0 && !s_current->colormapStack.empty())
        s_current->colormapStack.pop_back();
}

void PlotLine(const char* label, const float* xs, const float* ys, int count, ImPlotLineFlags, int offset, int stride)
{
    AddSeries(label, xs, ys, count, offset, stride, false, 0.0);
}

void PlotLine(const char* label, const double* xs, const double* ys, int count, ImPlotLineFlags, int offset, int stride)
{
    AddSeries(label, xs, ys, count, offset, stride, false, 0.0);
}

void PlotShaded(const char* label, const float* xs, const float* ys, int count, double reference, ImPlotShadedFlags,
                int offset, int stride)
{
    AddSeries(label, xs, ys, count, offset, stride, true, reference);
}

void PlotShaded(const char* label, const double* xs, const double* ys, int count, double reference, ImPlotShadedFlags,
                int offset, int stride)
{
    AddSeries(label, xs, ys, count, offset, stride, true, reference);
}

}  // namespace ImPlot

// The plots ended so far in the current ImGui frame, in that order, or an empty list. The
// reference is to the live list, which later EndPlot calls extend or clear.
const std::vector<ImPlotShimPlot>& ImPlotShim_FramePlots()
{
    static const std::vector<ImPlotShimPlot> none;
    ImPlot::ImPlotContext* c = ImPlot::GetCurrentContext();
    if (!c || c->hookFrame != ImGui::GetFrameCount())
        return none;
    return c->framePlots;
}
