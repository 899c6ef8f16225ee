// ImPlot's entry points over Dear ImGui (Debian does not package ImPlot):
// the subset the overlay's windows call. A plot collects its series between
// BeginPlot and EndPlot and draws them with the window's draw list at
// EndPlot: frame and plot background, axis labels, lines, shaded fills and
// the legend. Axis limits set with ImGuiCond_Always hold every frame; an
// auto-fit axis without them fits the data; others keep their last range.
// A series takes the next entry of the current colormap the first time its
// label appears in a plot and keeps that entry.
// The test hook lists each frame's plots with their limits and series.
#pragma once

#include "Shim/ImGui/ImGui.h"

#include <string>
#include <vector>

typedef int ImAxis;
typedef int ImPlotFlags;
typedef int ImPlotAxisFlags;
typedef int ImPlotLegendFlags;
typedef int ImPlotLineFlags;
typedef int ImPlotShadedFlags;
typedef int ImPlotLocation;
typedef int ImPlotCol;
typedef int ImPlotStyleVar;
typedef int ImPlotColormap;
typedef int ImPlotCond;

enum ImAxis_ { ImAxis_X1 = 0, ImAxis_Y1 = 3 };
enum ImPlotAxisFlags_ {
    ImPlotAxisFlags_None = 0,
    ImPlotAxisFlags_NoHighlight = 1 << 7,  // no hover highlight of the axis
    ImPlotAxisFlags_AutoFit = 1 << 11,     // fit the data every frame
};
enum ImPlotLegendFlags_ { ImPlotLegendFlags_None = 0, ImPlotLegendFlags_Horizontal = 1 << 5 };
enum ImPlotLocation_ {
    ImPlotLocation_Center = 0,
    ImPlotLocation_North = 1 << 0,
    ImPlotLocation_South = 1 << 1,
    ImPlotLocation_West = 1 << 2,
    ImPlotLocation_East = 1 << 3,
    ImPlotLocation_NorthWest = ImPlotLocation_North | ImPlotLocation_West,
    ImPlotLocation_NorthEast = ImPlotLocation_North | ImPlotLocation_East,
};
enum ImPlotCol_ { ImPlotCol_FrameBg = 3, ImPlotCol_PlotBg = 4, ImPlotCol_COUNT = 5 };
enum ImPlotStyleVar_ { ImPlotStyleVar_FillAlpha = 3 };
enum ImPlotCond_ { ImPlotCond_None = ImGuiCond_None, ImPlotCond_Always = ImGuiCond_Always, ImPlotCond_Once = ImGuiCond_Once };

namespace ImPlot {

struct ImPlotContext;

ImPlotContext* CreateContext();
// Null destroys the current context.
void DestroyContext(ImPlotContext* context = nullptr);
ImPlotContext* GetCurrentContext();

// size: x 0 or less takes the available width, y 0 or less 300.
bool BeginPlot(const char* title, const ImVec2& size = ImVec2(-1, 0), ImPlotFlags flags = 0);
void EndPlot();
void SetupAxes(const char* xLabel, const char* yLabel, ImPlotAxisFlags xFlags = 0, ImPlotAxisFlags yFlags = 0);
void SetupAxisLimits(ImAxis axis, double minimum, double maximum, ImPlotCond cond = ImPlotCond_Once);
void SetupLegend(ImPlotLocation location, ImPlotLegendFlags flags = 0);

void PushStyleColor(ImPlotCol index, const ImVec4& colour);
void PopStyleColor(int count = 1);
void PushStyleVar(ImPlotStyleVar index, float value);
void PopStyleVar(int count = 1);

// A new colormap; -1 when the name exists or size is not positive.
ImPlotColormap AddColormap(const char* name, const ImVec4* colours, int size, bool qualitative = true);
ImPlotColormap GetColormapIndex(const char* name);
void PushColormap(ImPlotColormap colormap);
void PopColormap(int count = 1);

// count points; point i is read at index (offset + i) mod count, each array
// stepping stride bytes.
void PlotLine(const char* label, const float* xs, const float* ys, int count, ImPlotLineFlags flags = 0, int offset = 0,
              int stride = sizeof(float));
void PlotLine(const char* label, const double* xs, const double* ys, int count, ImPlotLineFlags flags = 0,
              int offset = 0, int stride = sizeof(double));
// ys against y = reference, filled with the fill alpha.
void PlotShaded(const char* label, const float* xs, const float* ys, int count, double reference = 0,
                ImPlotShadedFlags flags = 0, int offset = 0, int stride = sizeof(float));
void PlotShaded(const char* label, const double* xs, const double* ys, int count, double reference = 0,
                ImPlotShadedFlags flags = 0, int offset = 0, int stride = sizeof(double));

}  // namespace ImPlot

// ---- Test hook ----
struct ImPlotShimSeries {
    std::string name;
    int points;
    bool shaded;
    ImU32 colour;
};
struct ImPlotShimPlot {
    std::string title;
    double xMin, xMax, yMin, yMax;
    std::string xLabel, yLabel;
    float fillAlpha;  // in effect for its series
    std::vector<ImPlotShimSeries> series;
};
// The plots ended during the library's current frame, in order.
const std::vector<ImPlotShimPlot>& ImPlotShim_FramePlots();
