/*
 * Writes one instance to a buffer as a flat run of numbers and reads it back in the same order.
 * Nothing in the record names a field, so the two CInstance methods must change together: a field
 * added to one shifts what the other reads after it. Writer wraps each number in an RValue for the
 * buffer. Reader unwraps it and remembers a failed read, so the load can take a run of fields and
 * test once at its end. Script variables come last, as a count followed by id and value pairs.
 */
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_TimelineFlag.h"

#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_ValueSave.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/Code_VariableMap.h"

#include <initializer_list>

namespace {

// Flags that stand for lists the load does not restore (the layer's
// element, the changed-object array, the deactivated list, the timed
// destroys): they keep the fresh instance's values.
constexpr uint32_t kFlagsKept = INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_OBJECT_CHANGE |
                                INSTANCE_FLAG_IN_DEACTIVATED_LIST | INSTANCE_FLAG_TIMED_DESTROY;
// A variable is at least its id and its kind word.
constexpr uint32_t kMinVariableBytes = 8;

// A double holds any 32-bit integer or float exactly, so the trip through RValue::Real loses
// nothing.
class Writer {
public:
    explicit Writer(IBuffer* buffer) : m_buffer(buffer) {}
    void S32(int32_t n) { Put(BUFFER_S32, static_cast<double>(n)); }
    void U32(uint32_t n) { Put(BUFFER_U32, static_cast<double>(n)); }
    void F32(float x) { Put(BUFFER_F32, static_cast<double>(x)); }

private:
    void Put(int32_t type, double x)
    {
        RValue v = RValue::Real(x);
        m_buffer->Write(type, &v);
    }
    IBuffer* m_buffer;
};

// A failure sticks: later reads return 0 and leave the buffer alone, so a caller may test Failed
// after a group of fields.
class Reader {
public:
    explicit Reader(IBuffer* buffer) : m_buffer(buffer) {}
    int32_t S32() { return Get(BUFFER_S32) ? Value_ToInt32(&m_value) : 0; }
    // Goes through 64 bits because a word above 2147483647, such as a flag word with bit 31 set,
    // does not fit a signed 32-bit integer.
    uint32_t U32() { return Get(BUFFER_U32) ? static_cast<uint32_t>(Value_ToInt64(&m_value)) : 0; }
    float F32() { return Get(BUFFER_F32) ? static_cast<float>(Value_ToReal(&m_value)) : 0.0f; }
    bool Failed() const { return m_failed; }
    void Fail() { m_failed = true; }
    uint32_t BytesLeft() const
    {
        // Gives 0 when the position is at or past the size, where the unsigned difference would
        // wrap to a huge number.
        return m_buffer->position < m_buffer->size ? m_buffer->size - m_buffer->position : 0;
    }
    IBuffer* Buffer() const { return m_buffer; }

private:
    bool Get(int32_t type)
    {
        if (m_failed)
            return false;
        if (m_buffer->Read(type, &m_value) != 0)
            m_failed = true;
        return !m_failed;
    }
    IBuffer* m_buffer;
    RValue m_value;
    bool m_failed = false;
};

}  // namespace

void CInstance::SaveToBuffer(IBuffer* buffer)
{
    if (!buffer)
        return;
    // Must come before the writes, so that the box stored below matches the instance's current
    // state.
    if (m_Instflags & INSTANCE_FLAG_BBOX_DIRTY)
        ComputeBoundingBox(true);
    Writer w(buffer);
    w.S32(i_id);
    w.U32(m_Instflags);
    w.S32(i_objectindex);
    w.S32(i_spriteindex);
    for (float x : std::initializer_list<float>{i_imageindex, i_imagespeed, i_imagescalex, i_imagescaley, i_imageangle,
                                                i_imagealpha})
        w.F32(x);
    w.U32(i_imageblend);
    w.S32(i_maskindex);
    for (float x :
         std::initializer_list<float>{i_depth, i_x, i_y, i_xstart, i_ystart, i_xprevious, i_yprevious, i_direction,
                                      i_speed, i_friction, i_gravitydir, i_gravity, i_hspeed, i_vspeed})
        w.F32(x);
    // left, right, top, bottom
    for (float x : {i_bbox[0], i_bbox[2], i_bbox[1], i_bbox[3]})
        w.F32(x);
    w.S32(IsPersistent() ? 1 : 0);
    w.S32(IsVisible() ? 1 : 0);
    for (int32_t alarm : timer)
        w.S32(alarm);
    // A 1 announces the 13 path and timeline fields; after a 0 the layer follows at once.
    w.S32(pPath ? 1 : 0);
    if (pPath) {
        const InstancePathState& p = *pPath;
        w.S32(p.i_pathindex);
        w.F32(p.i_pathposition);
        w.F32(p.i_pathpositionprevious);
        w.F32(p.i_pathspeed);
        w.F32(p.i_pathscale);
        w.F32(p.i_pathorientation);
        w.S32(p.i_pathend);
        w.F32(p.i_pathxstart);
        w.F32(p.i_pathystart);
        w.S32(p.i_timelineindex);
        w.F32(p.i_timelineprevposition);
        w.F32(p.i_timelineposition);
        w.F32(p.i_timelinespeed);
    }
    w.S32(i_layer);
    // The count is written even without a map, as 0, because the load expects one in every record.
    const int32_t n = varMap ? varMap->used : 0;
    w.S32(n);
    if (!varMap)
        return;
    int32_t written = 0;
    // A bucket with hash 0 is empty and skipped. The walk ends as soon as the announced n pairs
    // are out.
    for (int32_t b = 0; b < varMap->bucketCount && written < n; ++b) {
        const VariableMapBucket& bucket = varMap->buckets[b];
        if (bucket.hash == 0)
            continue;
        w.S32(bucket.key);
        Value_WriteToBuffer(GetOrCreateSlot(bucket.key), buffer);
        ++written;
    }
}

// After a failure the fields and variables read so far stay in the instance; nothing is rolled
// back. The id is read first, so the error names the saved instance.
bool CInstance::LoadFromBuffer(IBuffer* buffer, bool registerWith)
{
    if (!buffer)
        return false;
    Reader r(buffer);
    auto fail = [this](const char* why) {
        Error_Report("Unable to load instance %d from the saved game: %s", i_id, why);
        return false;
    };

    i_id = r.S32();
    const uint32_t saved = r.U32();
    // Takes the kept bits from this instance and the others from the record. An instance saved on
    // a layer, but loaded while on none, comes back with its on-layer bit clear.
    Instance_SetFlagWord(this, (saved & ~kFlagsKept) | (m_Instflags & kFlagsKept));
    const int32_t objectIndex = r.S32();
    if (r.Failed())
        return fail("the record ends early");
    // Precedes the remaining fields so that the saved values win over anything this call sets. An
    // instance saved as deactivated is not registered, even if the caller asks for it.
    SetObject(objectIndex, registerWith && !(saved & INSTANCE_FLAG_DEACTIVATED));
    i_lastImageNumber = -1.0f;

    i_spriteindex = r.S32();
    for (float* x :
         {i_imageindex.Home(), i_imagespeed.Home(), &i_imagescalex, &i_imagescaley, &i_imageangle, &i_imagealpha})
        *x = r.F32();
    i_imageblend = r.U32();
    i_maskindex = r.S32();
    for (float* x :
         {&i_depth, i_x.Home(), i_y.Home(), &i_xstart, &i_ystart, i_xprevious.Home(), i_yprevious.Home(), &i_direction,
          &i_speed, i_friction.Home(), &i_gravitydir, i_gravity.Home(), i_hspeed.Home(), i_vspeed.Home()})
        *x = r.F32();
    // Same order as in the save: left, right, top, bottom, which is not the order of the array
    // indices.
    for (float* x : {&i_bbox[0], &i_bbox[2], &i_bbox[1], &i_bbox[3]})
        *x = r.F32();

    // This word and the next one have the last say over the two bits that already arrived with the
    // flag word.
    if (r.S32())
        m_Instflags |= INSTANCE_FLAG_PERSISTENT;
    else
        m_Instflags &= ~INSTANCE_FLAG_PERSISTENT;
    if (r.S32())
        m_Instflags |= INSTANCE_FLAG_VISIBLE;
    else
        m_Instflags &= ~INSTANCE_FLAG_VISIBLE;
    for (int32_t& alarm : timer)
        alarm = r.S32();

    // With a 0 here the present path state is left untouched. Each read stands in its own
    // statement, which fixes the order of the fields.
    if (r.S32() && !r.Failed()) {
        SetPathIndex(r.S32());
        SetPathPosition(r.F32());
        SetPathPrevPosition(r.F32());
        SetPathSpeed(r.F32());
        SetPathScale(r.F32());
        SetPathOrientation(r.F32());
        SetPathEndAction(r.S32());
        SetPathXStart(r.F32());
        SetPathYStart(r.F32());
        SetTimelineIndex(r.S32());
        SetTimelinePrevPosition(r.F32());
        SetTimelinePosition(r.F32());
        SetTimelineSpeed(r.F32());
    }
    i_layer = r.S32();
    const int32_t n = r.S32();
    if (r.Failed())
        return fail("the record ends early");
    // Rejects an impossible count before the loop starts: 3 variables need at least 24 bytes, so
    // 20 bytes left fail. The product is taken in 64 bits because a large n times 8 overflows 32.
    if (n < 0 || static_cast<uint64_t>(n) * kMinVariableBytes > r.BytesLeft())
        return fail("the variable count does not fit the data");
    for (int32_t i = 0; i < n; ++i) {
        const int32_t id = r.S32();
        if (r.Failed())
            return fail("the record ends early");
        if (id < 0)
            return fail("a variable id is negative");
        // Read directly from the buffer. This fits between Reader calls because Reader keeps no
        // position of its own.
        RValue value;
        if (!Value_ReadFromBuffer(&value, buffer))
            return fail("a variable's value is malformed");
        *GetOrCreateSlot(id) = value;
    }
    return true;
}
