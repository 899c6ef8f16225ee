// ImPlot's entry points over Dear ImGui (Debian does not package ImPlot).
// Only the context so far; the plots come with the overlay's windows.
#pragma once

namespace ImPlot {

struct ImPlotContext;

ImPlotContext* CreateContext();
// Null destroys the current context.
void DestroyContext(ImPlotContext* context = nullptr);
ImPlotContext* GetCurrentContext();

}  // namespace ImPlot
