// A headless library frame for the overlay's windows and views: a fresh
// Dear ImGui and plot context with a built font atlas, the null user back
// end (its clipboard) and a struct standing in for the global object.
#pragma once

#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Shim/ImGui/ImGui.h"
#include "Shim/ImPlot/ImPlot.h"
#include "Shim/User/User.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

class OverlayFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShimUser_ForceBackend("null");
        m_context = ImGuiShim_CreateContext();
        m_plot = ImPlot::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280.0f, 720.0f);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(intptr_t(1)));
        m_global = g_pGlobalObject;
        Struct_New(&m_globals);
        GC_SetGlobalObject(m_globals.obj);
    }
    void TearDown() override
    {
        GC_SetGlobalObject(m_global);
        ImPlot::DestroyContext(m_plot);
        ImGuiShim_DestroyContext(m_context);
        ShimUser_ForceBackend(nullptr);
    }
    template <typename F>
    void Frame(F draw)
    {
        ImGui::NewFrame();
        draw();
        ImGui::Render();
    }
    static void Mouse(float x, float y, bool down)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        io.MouseDown[0] = down;
    }
    // A global variable of the stand-in global object.
    static int32_t Global(const char* name, RValue value)
    {
        const int32_t id = Variable_Instance_FindOrAdd(name);
        Variable_SetOnObject(g_pGlobalObject, id, ARRAY_NO_INDEX, &value);
        value.FreeValue();
        return id;
    }
    // The characters the last rendered frame drew (glyphs only: spaces
    // leave no trace), recovered from each glyph quad's texture corner.
    static std::string DrawnText()
    {
        ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
        std::map<std::pair<float, float>, char> corners;
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible && g.Codepoint < 128)
                corners[{g.U0, g.V0}] = char(g.Codepoint);
        std::string text;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int32_t n = 0; data && n < data->CmdListsCount; ++n) {
            const ImDrawList* list = data->CmdLists[n];
            for (int32_t i = 0; i + 2 < list->VtxBuffer.Size; ++i) {
                const ImDrawVert& v = list->VtxBuffer[i];
                const auto found = corners.find({v.uv.x, v.uv.y});
                // A glyph quad: its second corner shares the first's top edge.
                if (found != corners.end() && list->VtxBuffer[i + 1].uv.y == v.uv.y &&
                    list->VtxBuffer[i + 2].uv.x == list->VtxBuffer[i + 1].uv.x) {
                    text += found->second;
                    i += 3;
                }
            }
        }
        return text;
    }
    static std::string NoSpaces(std::string s)
    {
        s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
        return s;
    }
    static RValue Read(int32_t id)
    {
        RValue out = RValue::Undefined();
        Variable_GetOnInstance(g_pGlobalObject, id, ARRAY_NO_INDEX, &out, false, 0);
        return out;
    }

    ImGuiContext* m_context = nullptr;
    ImPlot::ImPlotContext* m_plot = nullptr;
    ZRObjectBase* m_global = nullptr;
    RValue m_globals;
};
