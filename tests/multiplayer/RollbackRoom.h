// A small room for the rollback state tests: a managed object, a plain one
// and the internal object, one instance layer, error reports and console
// text captured.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_Object.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Deferred.h"

// Sets up a room with three objects and one layer before each test and clears it afterwards, so no
// test sees another's instances or output. The hooks set in SetUp are lambdas without captures, so
// they append to function-level statics instead of fixture members. Tests add instances with Make,
// write them to a buffer, take its content with UsedBytes and wrap those bytes in a ByteBuffer to
// read them back.
inline std::vector<std::string>& RollbackReports()
{
    static std::vector<std::string> reports;
    return reports;
}
inline std::string& RollbackConsole()
{
    static std::string text;
    return text;
}

struct RollbackRoomTest : testing::Test {
    void SetUp() override
    {
        RollbackReports().clear();
        RollbackConsole().clear();
        // The hook returned here is kept so that TearDown can put it back.
        m_hook = Error_SetHook([](const char* text) { RollbackReports().emplace_back(text); });
        Console_SetSink([](unsigned char, const char* text) { RollbackConsole() += text; });
        BuildRoom();
    }
    void TearDown() override
    {
        // Detached instances are in no room list, so ClearRoom would not reach them; they go while
        // the objects they point at still exist.
        for (CInstance* instance : m_detached)
            delete instance;
        m_detached.clear();
        ClearRoom();
        Console_SetSink(nullptr);
        Error_SetHook(m_hook);
    }
    void BuildRoom()
    {
        Object_FreeAll();
        m_managed = Object_Add("obj_player");
        m_managed->m_flags |= OBJECT_MANAGED;
        m_plain = Object_Add("obj_plain");
        m_internal = Object_Add("__ZRInternalObject__");
        Object_SetInternalObjectIndex(m_internal->m_index);
        CLayer* layer = Layer_Take();
        layer->id = 7;
        layer->depth = 100;
        layer->SetOwnedName("Instances");
        m_room.InsertLayer(layer);
        Room_SetCurrent(&m_room, 0);
    }
    void ClearRoom()
    {
        Run_ResetDeferred();
        // Reads the head anew on each pass, so the loop ends only because RemoveInstance unlinks
        // it.
        while (CInstance* instance = m_room.active.head) {
            m_room.RemoveInstance(instance);
            Room_ReleaseInstance(instance);
        }
        m_room.ClearLayers();
        Room_SetCurrent(nullptr, -1);
        Object_FreeAll();
        Object_SetInternalObjectIndex(-1);
    }
    CInstance* Make(CObject* object, float x, float y) { return m_room.CreateInstance(object->m_index, x, y); }
    // Takes an instance out of the room and every table at once.
    void Remove(CInstance* instance)
    {
        m_room.RemoveInstance(instance);
        Room_ReleaseInstance(instance);
    }
    std::vector<CInstance*> Live() const
    {
        std::vector<CInstance*> out;
        // Destroyed instances can still be linked here, so they are skipped; the rest keep list
        // order.
        for (CInstance* i = m_room.active.head; i; i = i->m_pNext)
            if (!i->IsDestroyed())
                out.push_back(i);
        return out;
    }

    CRoom m_room;
    CObject* m_managed = nullptr;
    CObject* m_plain = nullptr;
    CObject* m_internal = nullptr;
    std::vector<CInstance*> m_detached;
    ErrorHook m_hook = nullptr;
};

// A fixed buffer over a copy of the bytes.
struct ByteBuffer {
    explicit ByteBuffer(const std::vector<uint8_t>& bytes) : copy(bytes)
    {
        // Gives data() a byte to point at for empty input; the size below still comes from bytes,
        // so 0 bytes wrap as 0, not 1.
        if (copy.empty())
            copy.push_back(0);
        buffer.ConstructWrap(copy.data(), int32_t(bytes.size()), BUFFER_FIXED, 1, false);
    }
    std::vector<uint8_t> copy;
    Buffer_Standard buffer{0, BUFFER_FIXED, 1};
};

inline std::vector<uint8_t> UsedBytes(const IBuffer& buffer)
{
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.usedSize);
}
