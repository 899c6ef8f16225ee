#include "Shim/ImPlot/ImPlot.h"

namespace ImPlot {

// Plot state lives here as the plots arrive.
struct ImPlotContext {
    int unused = 0;
};

namespace {
ImPlotContext* s_current = nullptr;
}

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

}  // namespace ImPlot
