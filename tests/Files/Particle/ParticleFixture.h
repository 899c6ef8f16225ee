// A current room with the element pools ready, a fixed seed, errors and
// console lines captured, and every particle table emptied afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_ElementRemovals.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Platform/Platform_Random.h"

// The string is a function-local static, so each file that includes this header shares one text
// and a lambda without captures can append to it.
inline std::string& ParticleErrors()
{
    static std::string text;
    return text;
}
inline std::string& ParticleConsole()
{
    static std::string text;
    return text;
}

struct ParticleRoom : testing::Test {
    void SetUp() override
    {
        ParticleErrors().clear();
        ParticleConsole().clear();
        // Reports are appended with no separator, so two errors read back as one run-on string and
        // comparisons must spell out both.
        Error_SetHook([](const char* text) { ParticleErrors() += text; });
        Console_SetSink([](unsigned char, const char* text) { ParticleConsole() += text; });
        LayerPools_Init();
        room = new CRoom();
        Room_SetCurrentPointer(room);
        Random_SeedShort(1234);
    }
    // Systems and types go while the room is still current, and the current pointer is dropped
    // before the room is deleted, so it is not left pointing at freed memory.
    void TearDown() override
    {
        ParticleSystem_DestroyAll();
        ParticleType_DestroyAll();
        ParticleAssets_FreeAll();
        room->ClearLayers();
        Room_SetCurrentPointer(nullptr);
        delete room;
        Object_ResetDeferred();
        Room_ElementRemovals().Clear();
        Error_SetHook(nullptr);
        Console_SetSink(nullptr);
    }
    CRoom* room = nullptr;
};
