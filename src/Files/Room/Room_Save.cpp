#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Main.h"

namespace {

// The shortest instance record: 47 four-byte items (no path, no variables).
constexpr uint32_t kMinRecordBytes = 47 * 4;

void WriteCount(IBuffer* buffer, int32_t n)
{
    RValue v = RValue::Real(n);
    buffer->Write(BUFFER_S32, &v);
}

}  // namespace

void CRoom::Serialise(IBuffer* buffer)
{
    if (!buffer)
        return;
    for (const RoomInstanceList* list : {&active, &deactivated}) {
        WriteCount(buffer, list->count);
        for (CInstance* i = list->head; i; i = i->m_pNext)
            i->SaveToBuffer(buffer);
    }
}

bool CRoom::Deserialise(IBuffer* buffer)
{
    if (!buffer)
        return false;
    for (int pass = 0; pass < 2; ++pass) {
        RValue v;
        if (buffer->Read(BUFFER_S32, &v) != 0) {
            Error_Report("Unable to load room %d from the saved game: the data ends early", index);
            return false;
        }
        const int32_t count = Value_ToInt32(&v);
        const uint32_t left = buffer->position < buffer->size ? buffer->size - buffer->position : 0;
        if (count < 0 || static_cast<uint64_t>(count) * kMinRecordBytes > left) {
            Error_Report("Unable to load room %d from the saved game: %d instances do not fit the data", index, count);
            return false;
        }
        for (int32_t n = 0; n < count; ++n) {
            auto* instance = new CInstance(0.0f, 0.0f, 0, -1, false);
            if (!instance)
                return false;
            if (!instance->LoadFromBuffer(buffer, true)) {
                delete instance;
                return false;
            }
            InstanceMap_Add(instance);
            AddInstance(instance);
            if (pass == 1)
                DeactivateInstance(instance);
        }
    }
    return true;
}
