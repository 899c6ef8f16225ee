// The rollback state format: values and their sharing, instance records,
// the instance block with its id list, the detached read and the reference
// check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Sequence/Sequence_Curve.h"
#include "FuzzSeed.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Thread.h"
#include "RollbackRoom.h"
#include "multiplayer/Rollback_Serialise.h"

namespace {

// Little-endian bytes written by hand.
struct Bytes {
    std::vector<uint8_t> b;
    template <typename T>
    Bytes& put(T v)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        b.insert(b.end(), p, p + sizeof(T));
        return *this;
    }
    Bytes& text(const char* t)
    {
        b.insert(b.end(), t, t + std::strlen(t) + 1);
        return *this;
    }
    Bytes& s32(int32_t v) { return put(v); }
    Bytes& u32(uint32_t v) { return put(v); }
    Bytes& f32(float v) { return put(v); }
    Bytes& u8(uint8_t v) { return put(v); }
};

RValue* Var(ZRObjectBase* object, const char* name) { return object->SlotByName(name); }

std::vector<uint8_t> WriteOne(const RValue& value, CInstance* self = nullptr)
{
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    RollbackWriter writer({});
    EXPECT_TRUE(writer.WriteValue(&buffer, self, value));
    return UsedBytes(buffer);
}

RValue ReadOne(const std::vector<uint8_t>& bytes, bool* ok = nullptr)
{
    ByteBuffer in(bytes);
    RollbackReader reader(nullptr, 0);
    RValue out = RValue::Undefined();
    const bool read = reader.ReadValue(&in.buffer, nullptr, nullptr, &out);
    if (ok)
        *ok = read;
    return out;
}

void MethodTarget(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue::Real(42.0); }

using RollbackState = RollbackRoomTest;

TEST_F(RollbackState, PrimitiveValuesKeepKindAndBits)
{
    RValue text;
    Value_InitString(&text, "hello");
    RValue missing;
    missing.v64 = 0;
    missing.flags = 0;
    missing.kind = VALUE_STRING;  // a string without a record
    double tiny;
    const uint64_t bits = 0x3FB999999999999Bull;  // 0.1 plus two units in the last place
    std::memcpy(&tiny, &bits, 8);
    struct Case {
        const char* name;
        RValue value;
        uint32_t kind;
        size_t size;
    } cases[] = {
        {"real", RValue::Real(tiny), VALUE_REAL, 12},
        {"bool", RValue::Bool(true), VALUE_BOOL, 12},
        {"int32", RValue::Int32(-7), VALUE_INT32, 8},
        {"int64", RValue::Int64(int64_t(1) << 40), VALUE_INT64, 12},
        {"undefined", RValue::Undefined(), VALUE_UNDEFINED, 4},
        {"null", RValue::Null(), VALUE_NULL, 4},
        {"string", text, VALUE_STRING, 10},
        {"no text", missing, VALUE_STRING, 6},
        {"array without storage", [] {
             RValue v;
             v.v64 = 0;
             v.flags = 0;
             v.kind = VALUE_ARRAY;
             return v;
         }(), VALUE_ARRAY, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = WriteOne(c.value);
        ASSERT_EQ(bytes.size(), c.size);
        uint32_t kind;
        std::memcpy(&kind, bytes.data(), 4);
        EXPECT_EQ(kind, c.kind);
        const RValue back = ReadOne(bytes);
        EXPECT_EQ(back.kind, c.kind);
        if (c.kind == VALUE_STRING)
            EXPECT_STREQ(Value_StringText(&back), c.value.str ? "hello" : "\x04");
        else if (c.kind == VALUE_ARRAY)
            EXPECT_EQ(back.arr->length, 0);
        else
            EXPECT_EQ(back.v64, c.value.v64);
    }
}

TEST_F(RollbackState, SharedArraysAndCyclesAreWrittenOnce)
{
    // [a, a] with a = [1]: the second element is a back-reference.
    RValue inner;
    Value_MakeRealArray(&inner, 1, std::vector<double>{1.0}.data());
    RValue outer;
    Value_MakeArrayOfLength(&outer, 2);
    outer.arr->items[0] = inner;
    outer.arr->items[1] = inner;
    const std::vector<uint8_t> bytes = WriteOne(outer);
    const std::vector<uint8_t> expected = Bytes()
                                              .u32(VALUE_ARRAY).u8(0).s32(0).s32(2)
                                              .u32(VALUE_ARRAY).u8(0).s32(1).s32(1).u32(VALUE_REAL).put(1.0)
                                              .u32(VALUE_ARRAY).u8(1).s32(1)
                                              .b;
    EXPECT_EQ(bytes, expected);
    FuzzSeed_Write("rollback", 'v', bytes.data(), bytes.size());
    const RValue back = ReadOne(bytes);
    ASSERT_EQ(back.Kind(), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(back.arr->length, 2);
    EXPECT_EQ(back.arr->items[0].arr, back.arr->items[1].arr);
    EXPECT_NE(back.arr->items[0].arr, inner.arr);
    EXPECT_EQ(back.arr->items[0].arr->items[0].real, 1.0);

    // A struct holding itself and a nested struct.
    RValue s;
    ZRObjectBase* object = Value_MakeStruct(&s);
    RValue child;
    Value_MakeStruct(&child)->SetRealByName("n", 5.0, 7);
    object->SetObjectByName("me", object, 7);
    object->SetValueByName("child", &child, 7);
    const RValue copy = ReadOne(WriteOne(s));
    ASSERT_EQ(copy.Kind(), uint32_t(VALUE_OBJECT));
    EXPECT_NE(copy.obj, object);
    EXPECT_STREQ(copy.obj->className, "___struct___");
    EXPECT_EQ(copy.obj->FindSlotByName("me")->obj, copy.obj);
    EXPECT_EQ(copy.obj->FindSlotByName("child")->obj->FindSlotByName("n")->real, 5.0);

    // Sharing is per writer: a writer made while another lives, and one made
    // after both, each write the array in full the first time.
    const std::vector<uint8_t> full = Bytes().u32(VALUE_ARRAY).u8(0).s32(0).s32(1).u32(VALUE_REAL).put(1.0).b;
    const std::vector<uint8_t> again = Bytes().u32(VALUE_ARRAY).u8(1).s32(0).b;
    const auto write = [&inner](RollbackWriter& writer) {
        Buffer_Standard buffer(16, BUFFER_GROW, 1);
        EXPECT_TRUE(writer.WriteValue(&buffer, nullptr, inner));
        return UsedBytes(buffer);
    };
    {
        RollbackWriter outerWriter({});
        EXPECT_EQ(write(outerWriter), full);
        {
            RollbackWriter nested({});
            EXPECT_EQ(write(nested), full);
            EXPECT_EQ(write(nested), again);
        }
        EXPECT_EQ(write(outerWriter), again);
    }
    for (int i = 0; i < 2; ++i) {
        RollbackWriter later({});
        EXPECT_EQ(write(later), full);
    }
}

// A variable list comes out in id order whatever the buckets hold: ids in
// bucket order, a run wrapping around the table's end, and no order at all.
TEST_F(RollbackState, VariableListsAreInIdOrder)
{
    // Four fresh consecutive ids whose run wraps around an 8-bucket table.
    std::vector<std::string> wrap;
    for (int i = 0; wrap.size() < 4 && i < 64; ++i) {
        std::string name = "wrap_" + std::to_string(i);
        const int32_t id = Variable_Instance_FindOrAdd(name.c_str());
        if (!wrap.empty() && id != Variable_GetId(wrap.back().c_str()) + 1)
            wrap.clear();
        if (wrap.empty() && ((id + 1) & 7) != 6)
            continue;
        wrap.push_back(name);
    }
    ASSERT_EQ(wrap.size(), 4u);
    std::vector<std::string> spread;
    for (int i = 0; i < 40; ++i)
        spread.push_back("spread_" + std::to_string(i));
    for (const std::string& name : spread)
        Variable_Instance_FindOrAdd(name.c_str());
    std::vector<std::string> shuffled;
    for (int i : {17, 3, 39, 0, 25, 8, 31, 12, 36, 5, 21, 14, 28, 1, 33, 10, 19, 7, 38, 23, 2, 30, 15, 35, 9, 26,
                  4, 37, 11, 20, 6, 32, 13, 24, 18, 34, 22, 16, 29, 27})
        shuffled.push_back(spread[size_t(i)]);
    struct Case {
        const char* name;
        std::vector<std::string> order;
        std::vector<std::string> unset;  // slots made and left unset: not written
    } cases[] = {{"ascending", {"v_a", "v_b", "v_c"}, {}},
                 {"wrapping", {wrap[2], wrap[3], wrap[0], wrap[1]}, {}},
                 {"shuffled", shuffled, {}},
                 {"with unset slots", {"v_a", "v_c"}, {"v_b", "v_unset"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RValue s;
        ZRObjectBase* object = Value_MakeStruct(&s);
        for (size_t i = 0; i < c.order.size(); ++i)
            object->SetRealByName(c.order[i].c_str(), double(i), 7);
        for (const std::string& name : c.unset)
            object->SlotByName(name.c_str())->MakeUnset();
        const std::vector<uint8_t> bytes = WriteOne(s);
        // Kind word, null flag, object kind, header (byte, id), count.
        size_t at = 4 + 4 + 4 + 1 + 4;
        int32_t count;
        std::memcpy(&count, bytes.data() + at, 4);
        at += 4;
        ASSERT_EQ(count, int32_t(c.order.size()));
        int32_t last = -1;
        for (int32_t i = 0; i < count; ++i) {
            const char* name = reinterpret_cast<const char*>(bytes.data() + at);
            const int32_t id = Variable_GetId(name);
            EXPECT_GT(id, last) << name;
            last = id;
            at += std::strlen(name) + 1 + 12;
        }
        EXPECT_EQ(at, bytes.size());
    }
}

TEST_F(RollbackState, MethodsAndCurvesRoundTrip)
{
    Function_Add("qf_rollback_method_target", MethodTarget, 0, false);
    int32_t index = -1;
    ASSERT_TRUE(Function_Find("qf_rollback_method_target", &index));
    CInstance* holder = Make(m_managed, 1, 2);
    RValue args[2];
    args[0].v64 = 0;
    args[0].flags = 0;
    args[0].FromObject(holder);
    args[1] = RValue::Real(index);
    RValue method = RValue::Undefined();
    F_method(method, nullptr, nullptr, 2, args);
    args[0].kind = VALUE_UNDEFINED;
    ASSERT_EQ(method.Kind(), uint32_t(VALUE_OBJECT));

    CAnimCurve* curve = AnimCurveManager::Create();
    curve->name = "bounce";
    auto* channel = new CAnimCurveChannel();
    channel->name = "y";
    channel->type = ANIMCURVE_BEZIER;
    channel->iterations = 8;
    for (float x : {0.0f, 1.0f}) {
        auto* point = new CCurvePoint();
        point->posx = x;
        point->value = x * 3;
        point->inX = -0.25f;
        point->inY = 0.5f;
        point->outX = 0.25f;
        point->outY = -0.5f;
        channel->points.push_back(point);
    }
    curve->channels.push_back(channel);
    RValue curveValue;
    curveValue.v64 = 0;
    curveValue.flags = 0;
    curveValue.FromObject(curve);

    *Var(holder, "m") = method;
    *Var(holder, "c") = curveValue;
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    ASSERT_TRUE(RollbackState_WriteInstances(&buffer, nullptr, nullptr, nullptr));
    const std::vector<uint8_t> block = UsedBytes(buffer);
    FuzzSeed_Write("rollback", 'd', block.data(), block.size());
    ByteBuffer in(block);
    ASSERT_TRUE(RollbackState_ReadDetachedInstances(&in.buffer, &m_detached));
    ASSERT_EQ(m_detached.size(), 1u);
    CInstance* copy = m_detached[0];
    // A free-standing copy takes the object without joining its instances.
    EXPECT_EQ(copy->pObject, m_managed);
    int listed = 0;
    for (InstanceIterator it(m_managed->m_index, nullptr, nullptr, false); it.Current(); it.Next())
        ++listed;
    EXPECT_EQ(listed, 1);

    const RValue* m = copy->FindSlotByName("m");
    ASSERT_EQ(m->Kind(), uint32_t(VALUE_OBJECT));
    EXPECT_NE(m->obj, method.obj);
    EXPECT_EQ(Method_GetIndex(m), index);
    EXPECT_EQ(static_cast<CScriptRef*>(m->obj)->boundSelf.obj, copy);  // the bound self was this instance

    const RValue* c = copy->FindSlotByName("c");
    ASSERT_EQ(c->Kind(), uint32_t(VALUE_OBJECT));
    ASSERT_EQ(c->obj->objectKind, OBJECT_KIND_ANIM_CURVE);
    auto* back = static_cast<CAnimCurve*>(c->obj);
    EXPECT_NE(back, curve);
    EXPECT_TRUE(AnimCurveManager::Contains(back));
    EXPECT_EQ(back->name, "bounce");
    ASSERT_EQ(back->channels.size(), 1u);
    const CAnimCurveChannel* ch = back->channels[0];
    EXPECT_EQ(ch->name, "y");
    EXPECT_EQ(ch->type, ANIMCURVE_BEZIER);
    EXPECT_EQ(ch->iterations, 8);
    ASSERT_EQ(ch->points.size(), 2u);
    const CCurvePoint* p = ch->points[1];
    EXPECT_EQ(std::vector<float>({p->posx, p->value, p->inX, p->inY, p->outX, p->outY}),
              std::vector<float>({1.0f, 3.0f, -0.25f, 0.5f, 0.25f, -0.5f}));
    AnimCurveManager::Destroy(back);
    AnimCurveManager::Destroy(curve);
}

TEST_F(RollbackState, ReportsOfWriterAndReader)
{
    RValue vec;
    vec.v64 = 0;
    vec.flags = 0;
    vec.kind = VALUE_VEC3;
    const std::vector<uint8_t> bytes = WriteOne(vec);
    EXPECT_EQ(bytes, Bytes().u32(VALUE_VEC3).b);
    ASSERT_EQ(RollbackReports().size(), 1u);
    EXPECT_EQ(RollbackReports()[0].rfind("Can't serialize RValue with kind=4 (", 0), 0u) << RollbackReports()[0];

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* report;
        bool ok;
    } cases[] = {
        {"unsupported kind", Bytes().u32(VALUE_VEC3).b, "Invalid RValue in deserialisation.", true},
        {"unknown object id", Bytes().u32(VALUE_OBJECT).s32(0).s32(OBJECT_KIND_STRUCT).u8(1).s32(9).b,
         "RefID 9 has no object (malformed input?).", true},
        {"unknown array id", Bytes().u32(VALUE_ARRAY).u8(1).s32(4).b, "RefID 4 has no object (malformed input?).", true},
        {"bad reference kind", Bytes().u32(VALUE_OBJECT).s32(0).s32(OBJECT_KIND_STRUCT).u8(7).b,
         "Invalid ReferenceKind 7 (malformed input?).", false},
        {"unknown object kind", Bytes().u32(VALUE_OBJECT).s32(0).s32(40).u8(0).s32(0).s32(0).b,
         "No idea how to create OBJECT_KIND=40.", true},
        {"truncated", Bytes().u32(VALUE_REAL).u32(0).b, nullptr, false},
        {"huge array", Bytes().u32(VALUE_ARRAY).u8(0).s32(0).s32(0x7FFFFFFF).b, nullptr, false},
        {"deep nesting", [] {
             Bytes b;
             for (int i = 0; i < 300; ++i)
                 b.u32(VALUE_ARRAY).u8(3).s32(1);
             return b.u32(VALUE_UNDEFINED).b;
         }(), "Rollback data nests deeper than 256 (malformed input?).", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RollbackReports().clear();
        bool ok = false;
        ReadOne(c.bytes, &ok);
        EXPECT_EQ(ok, c.ok);
        if (c.report) {
            ASSERT_EQ(RollbackReports().size(), 1u);
            EXPECT_EQ(RollbackReports()[0], c.report);
        } else {
            EXPECT_TRUE(RollbackReports().empty());
        }
    }
}

TEST_F(RollbackState, InstanceRecordMatchesTheFieldTable)
{
    CInstance* in = Make(m_managed, 10, 20);
    in->m_Instflags &= ~INSTANCE_FLAG_BBOX_DIRTY;
    in->m_Instflags |= INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_IN_COLLISION_TREE | INSTANCE_FLAG_PERSISTENT;
    in->i_spriteindex = 3;
    float* floats[] = {&in->i_sequencePos,      &in->i_lastSequencePos,  &in->i_sequenceDir,
                       in->i_imageindex.Home(), in->i_imagespeed.Home(), &in->i_imagescalex,
                       &in->i_imagescaley,      &in->i_imageangle,       &in->i_imagealpha};
    for (int i = 0; i < 9; ++i)
        *floats[i] = 1.5f + i;
    in->i_imageblend = 0x123456;
    in->i_maskindex = 4;
    float* motion[] = {&in->i_depth,        in->i_x.Home(),         in->i_y.Home(),         &in->i_xstart,
                       &in->i_ystart,       in->i_xprevious.Home(), in->i_yprevious.Home(), &in->i_direction,
                       &in->i_speed,        in->i_friction.Home(),  &in->i_gravitydir,      in->i_gravity.Home(),
                       in->i_hspeed.Home(), in->i_vspeed.Home()};
    for (int i = 0; i < 14; ++i)
        *motion[i] = 100.0f + i;
    in->i_bbox[0] = 1;  // left
    in->i_bbox[1] = 2;  // top
    in->i_bbox[2] = 3;  // right
    in->i_bbox[3] = 4;  // bottom
    for (int i = 0; i < 12; ++i)
        in->timer[i] = i - 1;
    in->m_nMouseOver = 5;
    in->i_lastImageNumber = 6.0f;
    *Var(in, "hp") = RValue::Int32(9);
    const uint32_t flags = in->m_Instflags;

    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    uint8_t* ids = nullptr;
    int32_t idsSize = 0, count = 0;
    ASSERT_TRUE(RollbackState_WriteInstances(&buffer, &ids, &idsSize, &count));
    EXPECT_EQ(count, 1);
    ASSERT_EQ(idsSize, 8);
    EXPECT_EQ(std::vector<uint8_t>(ids, ids + 8), Bytes().s32(1).s32(in->i_id).b);
    MemoryManager_Free(ids);

    Bytes e;
    e.s32(1).u32(flags & ~0x8400u).s32(m_managed->m_index).s32(3);
    for (int i = 0; i < 9; ++i)
        e.f32(1.5f + i);
    e.u32(0x123456).s32(4);
    for (int i = 0; i < 14; ++i)
        e.f32(100.0f + i);
    e.f32(1).f32(3).f32(2).f32(4);  // left, right, top, bottom
    e.s32(1);
    for (int i = 0; i < 12; ++i)
        e.s32(i - 1);
    e.s32(0);  // no path
    e.put<int16_t>(5).f32(6.0f);
    e.s32(1).text("hp").u32(VALUE_INT32).s32(9);
    EXPECT_EQ(UsedBytes(buffer), e.b);
}

// An instance's leading fixed-size values are written by copying the names
// and kind words of the record before when its ids and kinds repeat: over
// records that repeat it and records that differ from the one before at each
// place (a kind, an int32 for a real, a slot without value, a missing or an
// added variable, undefined, a long name, fewer variables), the block is
// every record as a writer of that record alone writes it.
TEST_F(RollbackState, RecordsRepeatingTheRunBeforeThemAreWrittenAsAlone)
{
    const char* names[] = {"run_r0", "run_r1", "run_r1b", "run_name_longer_than_sixteen", "run_n",
                           "run_r2", "run_r3", "run_s",   "run_r4"};
    for (const char* name : names)
        Variable_Instance_FindOrAdd(name);
    enum Variant {
        BASE,
        R1_TEXT,
        R1_MISSING,
        R1_RENAMED,
        N_REAL,
        R2_NO_VALUE,
        R2_MISSING,
        R0_UNDEFINED,
        LONG_NAME,
        R4_ADDED,
        ONLY_R0
    };
    const Variant variants[] = {BASE,      BASE,         R1_TEXT,    R1_MISSING, BASE,     R1_RENAMED, BASE,
                                N_REAL,    BASE,         R2_NO_VALUE, BASE,      R2_MISSING, R0_UNDEFINED, BASE,
                                BASE,      LONG_NAME,    BASE,       R4_ADDED,   BASE,     ONLY_R0,    BASE,
                                BASE};
    for (size_t i = 0; i < std::size(variants); ++i) {
        const Variant v = variants[i];
        CInstance* in = Make(m_managed, float(i), 0);
        const double x = 0.5 + double(i);
        if (v == R0_UNDEFINED)
            *Var(in, "run_r0") = RValue::Undefined();
        else
            in->SetRealByName("run_r0", x, 7);
        if (v == ONLY_R0)
            continue;
        if (v == R1_TEXT)
            in->SetStringByName("run_r1", "text", 7);
        else if (v != R1_MISSING)
            in->SetRealByName(v == R1_RENAMED ? "run_r1b" : "run_r1", -x, 7);
        if (v == LONG_NAME)
            in->SetRealByName("run_name_longer_than_sixteen", 2 * x, 7);
        if (v == N_REAL)
            in->SetRealByName("run_n", 3 * x, 7);
        else
            *Var(in, "run_n") = RValue::Int32(int32_t(0x01020304 + i));
        if (v == R2_NO_VALUE)
            Var(in, "run_r2")->kind = VALUE_UNSET;
        else if (v != R2_MISSING)
            in->SetRealByName("run_r2", 4 * x, 7);
        in->SetRealByName("run_r3", 5 * x, 7);
        in->SetStringByName("run_s", "tag", 7);
        if (v == R4_ADDED)
            in->SetRealByName("run_r4", 6 * x, 7);
    }
    // In a buffer with room for the block, and in ones that grow on the way,
    // from start sizes up to the block's, so that some growth falls
    // inside a repeated run.
    Buffer_Standard roomy(1 << 16, BUFFER_GROW, 1);
    int32_t count = 0;
    ASSERT_TRUE(RollbackState_WriteInstances(&roomy, nullptr, nullptr, &count));
    ASSERT_EQ(count, int32_t(std::size(variants)));

    Bytes expected;
    expected.s32(count);
    for (CInstance* in = m_room.active.head; in; in = in->m_pNext) {
        Buffer_Standard alone(16, BUFFER_GROW, 1);
        RollbackWriter writer({});
        ASSERT_TRUE(writer.WriteInstance(&alone, in));
        const std::vector<uint8_t> bytes = UsedBytes(alone);
        expected.b.insert(expected.b.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(UsedBytes(roomy), expected.b);
    for (int32_t start = 16; start <= int32_t(expected.b.size()); start += 7) {
        Buffer_Standard growing(start, BUFFER_GROW, 1);
        ASSERT_TRUE(RollbackState_WriteInstances(&growing, nullptr, nullptr, nullptr));
        ASSERT_EQ(UsedBytes(growing), expected.b) << "start size " << start;
    }
}

TEST_F(RollbackState, LoadRestoresInstancesAndTheirReferences)
{
    CInstance* a = Make(m_managed, 10, 20);
    CInstance* b = Make(m_managed, 30, 40);
    CInstance* outsider = Make(m_plain, 0, 0);  // not managed
    a->EnsurePathState()->i_pathposition = 0.5f;
    a->pPath->i_timelinespeed = 2.0f;
    RValue shared;
    Value_MakeRealArray(&shared, 2, std::vector<double>{1.0, 2.0}.data());
    *Var(a, "first") = shared;
    *Var(a, "second") = shared;
    Var(a, "me")->FromObject(a);
    Var(a, "other")->FromObject(b);
    *Var(a, "friend") = RValue::Ref(REF_TAG_INSTANCE, b->i_id);
    *Var(a, "stranger") = RValue::Ref(REF_TAG_INSTANCE, outsider->i_id);
    *Var(b, "count") = RValue::Int32(3);
    *Var(b, "ratio") = RValue::Real(0.1);
    a->i_spriteindex = 2;

    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    uint8_t* ids = nullptr;
    int32_t idsSize = 0, count = 0;
    ASSERT_TRUE(RollbackState_WriteInstances(&buffer, &ids, &idsSize, &count));
    const std::vector<uint8_t> block = UsedBytes(buffer);
    std::vector<uint8_t> idList(ids, ids + idsSize);
    MemoryManager_Free(ids);
    FuzzSeed_Write("rollback", 'd', block.data(), block.size());
    // The stranger is written as the kind word of undefined alone.
    const std::vector<uint8_t> stranger = Bytes().text("stranger").u32(VALUE_UNDEFINED).b;
    EXPECT_NE(std::search(block.begin(), block.end(), stranger.begin(), stranger.end()), block.end());
    // The instance itself is the id -1 with its object index.
    const std::vector<uint8_t> me =
        Bytes().text("me").u32(VALUE_OBJECT).s32(0).s32(OBJECT_KIND_INSTANCE).s32(-1).s32(m_managed->m_index).b;
    EXPECT_NE(std::search(block.begin(), block.end(), me.begin(), me.end()), block.end());

    // Change everything, lose b, then load.
    a->i_x = -1;
    a->i_spriteindex = 5;
    *Var(a, "first") = RValue::Real(0);
    *Var(a, "me") = RValue::Undefined();
    *Var(a, "added") = RValue::Real(8);
    const int32_t oldB = b->i_id;
    Remove(b);
    ByteBuffer in(block);
    ASSERT_TRUE(RollbackState_LoadInstances(&in.buffer, idList.data()));
    // b comes back with a new id: the instance object naming the old one
    // stays null.
    ASSERT_EQ(RollbackReports().size(), 1u);
    EXPECT_EQ(RollbackReports()[0], "Couldn't find instance " + std::to_string(oldB) +
                                        " of object " + std::to_string(m_managed->m_index) + " (obj_player) referenced in rollback data.");

    const std::vector<CInstance*> live = Live();
    ASSERT_EQ(live.size(), 3u);
    CInstance* madeB = nullptr;
    for (CInstance* i : live)
        if (i != a && i != outsider)
            madeB = i;
    ASSERT_NE(madeB, nullptr);
    EXPECT_NE(madeB->i_id, oldB);
    EXPECT_EQ(madeB->i_objectindex, m_managed->m_index);
    EXPECT_EQ(madeB->pObject, m_managed);
    EXPECT_EQ(madeB->i_x, 30.0f);
    EXPECT_EQ(a->i_spriteindex, 2);
    EXPECT_EQ(madeB->FindSlotByName("count")->kind, uint32_t(VALUE_INT32));
    EXPECT_EQ(madeB->FindSlotByName("count")->v32, 3);
    EXPECT_EQ(madeB->FindSlotByName("ratio")->real, 0.1);

    EXPECT_EQ(a->i_x, 10.0f);
    ASSERT_NE(a->pPath, nullptr);
    EXPECT_EQ(a->pPath->i_pathposition, 0.5f);
    EXPECT_EQ(a->pPath->i_timelinespeed, 2.0f);
    EXPECT_EQ(a->FindSlotByName("me")->obj, a);
    EXPECT_EQ(a->FindSlotByName("first")->arr, a->FindSlotByName("second")->arr);
    EXPECT_EQ(a->FindSlotByName("first")->arr->items[1].real, 2.0);
    EXPECT_EQ(a->FindSlotByName("added")->real, 8.0);  // kept: the record does not name it
    EXPECT_EQ(a->FindSlotByName("stranger")->Kind(), uint32_t(VALUE_UNDEFINED));
    // Instance objects are resolved once all records are read; positions in
    // the id list come back as the listed id.
    EXPECT_EQ(a->FindSlotByName("other")->Kind(), uint32_t(VALUE_NULL));
    const RValue* friendRef = a->FindSlotByName("friend");
    EXPECT_EQ(friendRef->Kind(), uint32_t(VALUE_REF));
    EXPECT_EQ(friendRef->v64, RValue::Ref(REF_TAG_INSTANCE, oldB).v64);
}

TEST_F(RollbackState, LoadDestroysUnlistedAndResolvesPending)
{
    CInstance* a = Make(m_managed, 1, 1);
    CInstance* b = Make(m_managed, 2, 2);
    Var(a, "other")->FromObject(b);
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    uint8_t* ids = nullptr;
    int32_t idsSize = 0;
    ASSERT_TRUE(RollbackState_WriteInstances(&buffer, &ids, &idsSize, nullptr));
    std::vector<uint8_t> idList(ids, ids + idsSize);
    MemoryManager_Free(ids);

    CInstance* late = Make(m_managed, 3, 3);  // made after the save: destroyed by the load
    *Var(a, "other") = RValue::Undefined();
    ByteBuffer in(UsedBytes(buffer));
    ASSERT_TRUE(RollbackState_LoadInstances(&in.buffer, idList.data()));
    EXPECT_TRUE(late->IsDestroyed());
    EXPECT_FALSE(a->IsDestroyed());
    EXPECT_EQ(a->FindSlotByName("other")->obj, b);

    // An instance object whose instance is gone stays null and is reported.
    Remove(b);
    late = nullptr;
    ByteBuffer again(UsedBytes(buffer));
    std::vector<uint8_t> onlyA = Bytes().s32(1).s32(a->i_id).b;
    // Only a's record: the block holds a's first.
    ASSERT_TRUE(RollbackState_LoadInstances(&again.buffer, onlyA.data()));
    EXPECT_EQ(a->FindSlotByName("other")->Kind(), uint32_t(VALUE_NULL));
    ASSERT_EQ(RollbackReports().size(), 1u);
    EXPECT_EQ(RollbackReports()[0].rfind("Couldn't find instance ", 0), 0u);
    EXPECT_NE(RollbackReports()[0].find("(obj_player) referenced in rollback data."), std::string::npos);
}

// A damaged block is refused before the room changes: cut short anywhere,
// a count larger than the bytes left, a reference kind no writer makes.
TEST_F(RollbackState, DamagedBlockChangesNothing)
{
    CInstance* a = Make(m_managed, 5, 6);
    RValue list;
    Value_MakeRealArray(&list, 2, std::vector<double>{1.0, 2.0}.data());
    *Var(a, "list") = list;
    RValue s;
    Value_MakeStruct(&s)->SetRealByName("hp", 9.0, 7);
    *Var(a, "stats") = s;
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    uint8_t* ids = nullptr;
    int32_t idsSize = 0;
    ASSERT_TRUE(RollbackState_WriteInstances(&buffer, &ids, &idsSize, nullptr));
    const std::vector<uint8_t> block = UsedBytes(buffer);
    std::vector<uint8_t> idList(ids, ids + idsSize);
    MemoryManager_Free(ids);

    // Past a variable's name and the given number of bytes of its value.
    auto at = [&](const char* name, size_t skip) {
        const std::vector<uint8_t> pattern = Bytes().text(name).b;
        auto it = std::search(block.begin(), block.end(), pattern.begin(), pattern.end());
        EXPECT_NE(it, block.end());
        return std::min(block.size() - 1, size_t(it - block.begin()) + pattern.size() + skip);
    };
    const size_t lengthAt = at("list", 4 + 1 + 4);  // kind word, header
    const size_t refAt = at("stats", 4 + 4 + 4);   // kind word, null flag, object kind
    std::vector<std::pair<std::string, std::vector<uint8_t>>> damaged;
    for (size_t cut : {size_t(0), size_t(3), size_t(100), lengthAt, block.size() - 1})
        damaged.emplace_back("cut at " + std::to_string(cut), std::vector<uint8_t>(block.begin(), block.begin() + cut));
    std::vector<uint8_t> longArray = block;
    const int32_t huge = 1 << 28;
    std::memcpy(longArray.data() + lengthAt, &huge, 4);
    damaged.emplace_back("array longer than the block", longArray);
    std::vector<uint8_t> badRef = block;
    badRef[refAt] = 9;
    damaged.emplace_back("reference kind 9", badRef);

    CInstance* late = Make(m_managed, 7, 8);  // a load would destroy it
    a->i_x = 50;
    *Var(a, "list") = RValue::Real(3);
    for (const auto& [name, bytes] : damaged) {
        SCOPED_TRACE(name);
        ByteBuffer in(bytes);
        EXPECT_FALSE(RollbackState_CheckInstances(&in.buffer, -1));
        EXPECT_FALSE(RollbackState_LoadInstances(&in.buffer, idList.data()));
        EXPECT_FALSE(late->IsDestroyed());
        EXPECT_EQ(a->i_x, 50.0f);
        EXPECT_EQ(a->FindSlotByName("list")->real, 3.0);
        EXPECT_EQ(Live().size(), 2u);
    }
    ByteBuffer whole(block);
    EXPECT_TRUE(RollbackState_LoadInstances(&whole.buffer, idList.data()));
    EXPECT_TRUE(late->IsDestroyed());
    EXPECT_EQ(a->i_x, 5.0f);
    EXPECT_EQ(a->FindSlotByName("list")->arr->items[1].real, 2.0);
}

// Records that repeat the names and kinds of the one before are checked by
// comparison with it: over a block whose records repeat, then change a kind
// and then their names, the check agrees with the reader for every cut of
// the later records and for every byte of them changed.
// The room's block cut at every byte and with every byte changed, from the
// second record on (the first's fixed fields end before 4 + 194): how often
// the check and the detached read disagree.
int CheckAndReadDisagreements(std::vector<CInstance*>& detached)
{
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    EXPECT_TRUE(RollbackState_WriteInstances(&buffer, nullptr, nullptr, nullptr));
    const std::vector<uint8_t> block = UsedBytes(buffer);
    FuzzSeed_Write("rollback", 'd', block.data(), block.size());
    auto check = [](const std::vector<uint8_t>& bytes) {
        ByteBuffer in(bytes);
        return RollbackState_CheckInstances(&in.buffer, -1);
    };
    auto read = [&](const std::vector<uint8_t>& bytes) {
        ByteBuffer in(bytes);
        std::vector<CInstance*> made;
        const bool ok = RollbackState_ReadDetachedInstances(&in.buffer, &made);
        detached.insert(detached.end(), made.begin(), made.end());
        return ok;
    };
    EXPECT_TRUE(check(block));
    EXPECT_TRUE(read(block));
    int disagreements = 0;
    for (size_t at = 4 + 194; at < block.size(); ++at) {
        const std::vector<uint8_t> cut(block.begin(), block.begin() + at);
        std::vector<uint8_t> changed = block;
        changed[at] ^= 0x5A;
        disagreements += check(cut) != read(cut);
        disagreements += check(changed) != read(changed);
        for (CInstance* instance : detached)
            delete instance;
        detached.clear();
    }
    return disagreements;
}

// Records whose variables partly repeat the record before them.
TEST_F(RollbackState, CheckOfRepeatingRecordsAgreesWithTheReader)
{
    for (int i = 0; i < 4; ++i) {
        CInstance* in = Make(m_managed, float(i), 0);
        in->SetRealByName("x1", i, 7);
        if (i == 2)
            in->SetRealByName("count", 2.5, 7);
        else
            *Var(in, "count") = RValue::Int32(i);
        in->SetStringByName("tag", i == 1 ? "a longer tag" : "t", 7);
        RValue list;
        Value_MakeRealArray(&list, 2, std::vector<double>{1.0, double(i)}.data());
        *Var(in, "list") = list;
        RValue stats;
        Value_MakeStruct(&stats)->SetRealByName("hp", 100, 7);
        *Var(in, i == 3 ? "stats_renamed" : "stats") = stats;
        in->SetRealByName("y1", -i, 7);
    }
    EXPECT_EQ(CheckAndReadDisagreements(m_detached), 0);
}

// Records of one shape, values and reference ids apart (the check then
// compares each record with the one it walked): a changed byte anywhere,
// in a name, a kind, a count, a reference kind or a value, and every cut.
TEST_F(RollbackState, CheckOfRecordsOfOneShapeAgreesWithTheReader)
{
    std::vector<CInstance*> made;
    for (int i = 0; i < 4; ++i) {
        CInstance* in = Make(m_managed, float(i), float(2 * i));
        made.push_back(in);
        in->SetRealByName("x1", i * 0.25, 7);
        *Var(in, "count") = RValue::Int32(i);
        in->SetStringByName("tag", "same", 7);
        RValue inner;
        Value_MakeRealArray(&inner, 1, std::vector<double>{double(-i)}.data());
        RValue list;
        Value_MakeArrayOfLength(&list, 2);
        list.arr->items[0] = RValue::Real(i);
        list.arr->items[1] = inner;
        *Var(in, "list") = list;
        RValue stats;
        Value_MakeStruct(&stats)->SetRealByName("hp", 100 - i, 7);
        *Var(in, "stats") = stats;
        in->SetRealByName("y1", -i, 7);
    }
    for (int i = 0; i < 4; ++i)
        Var(made[size_t(i)], "other")->FromObject(made[size_t((i + 1) % 4)]);
    EXPECT_EQ(CheckAndReadDisagreements(m_detached), 0);
}

// Names of every length around the reader's word sizes, some differing in
// one byte only, over two records: each value goes back to its own name.
// A string slot takes the saved text, whoever else shares its old one.
TEST_F(RollbackState, LoadPutsEachValueUnderItsOwnName)
{
    const char* names[] = {"a",        "b",         "ab",        "ba",        "aab",
                           "abb",      "abcd",      "abce",      "ebcd",      "abcdefg",
                           "abcdefh",  "abcdefgh",  "abcdefgi",  "hbcdefgh",  "abcdefghijklmnop",
                           "abcdefghijklmnoq",      "qbcdefghijklmnop",       "abcdefghijklmnopq",
                           "abcdefghijklmnopr",     "abcdefghijklmnopqrstuvwxyz"};
    CInstance* first = Make(m_managed, 0, 0);
    CInstance* second = Make(m_managed, 0, 0);
    const int n = int(std::size(names));
    for (int i = 0; i < n; ++i) {
        *Var(first, names[i]) = RValue::Real(i);
        *Var(second, names[i]) = RValue::Real(100 + i);
    }
    first->SetStringByName("same", "kept text", 7);
    first->SetStringByName("changed", "saved", 7);
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    uint8_t* ids = nullptr;
    int32_t idsSize = 0;
    ASSERT_TRUE(RollbackState_WriteInstances(&buffer, &ids, &idsSize, nullptr));
    std::vector<uint8_t> idList(ids, ids + idsSize);
    MemoryManager_Free(ids);

    for (int i = 0; i < n; ++i) {
        *Var(first, names[i]) = RValue::Real(-1);
        *Var(second, names[i]) = RValue::Real(-1);
    }
    RValue holder;
    first->SetStringByName("changed", "other", 7);  // same length as the saved text
    holder = *Var(first, "changed");              // shares the record
    ByteBuffer in(UsedBytes(buffer));
    ASSERT_TRUE(RollbackState_LoadInstances(&in.buffer, idList.data()));
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(first->FindSlotByName(names[i])->real, double(i));
        EXPECT_EQ(second->FindSlotByName(names[i])->real, double(100 + i));
    }
    const RValue* same = first->FindSlotByName("same");
    ASSERT_EQ(same->Kind(), uint32_t(VALUE_STRING));
    EXPECT_STREQ(same->str->text, "kept text");
    const RValue* changed = first->FindSlotByName("changed");
    ASSERT_EQ(changed->Kind(), uint32_t(VALUE_STRING));
    EXPECT_STREQ(changed->str->text, "saved");
    EXPECT_EQ(changed->flags, uint32_t(VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE));
    EXPECT_STREQ(holder.str->text, "other");
}

// Live instances whose variables no longer follow the saved list (a name
// one byte shorter in a saved one's place, one gained between saved ones,
// kinds changed, a name too long for the short form): every saved value
// lands under its own name, bit for bit, and the others keep theirs.
TEST_F(RollbackState, LoadIntoChangedVariablesKeepsEveryName)
{
    CInstance* prefix = Make(m_managed, 0, 0);
    CInstance* gained = Make(m_managed, 0, 0);
    CInstance* kinds = Make(m_managed, 0, 0);
    // Ids follow first use: "fsh" before "fsha", "fgained" between "fp" and "fq".
    for (const char* name : {"fsh", "fsha", "fp", "fgained", "fq", "fr", "fs", "ft", "f_name_of_twenty_bytes"})
        Var(prefix, name)->MakeUnset();
    *Var(prefix, "fsha") = RValue::Real(2.5);
    *Var(prefix, "fp") = RValue::Real(1);
    *Var(gained, "fp") = RValue::Real(1.5);
    *Var(gained, "fq") = RValue::Int32(-7);
    *Var(kinds, "fr") = RValue::Undefined();
    *Var(kinds, "fs") = RValue::Int32(4);
    kinds->SetStringByName("ft", "text", 7);
    *Var(kinds, "f_name_of_twenty_bytes") = RValue::Real(3.5);
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    uint8_t* ids = nullptr;
    int32_t idsSize = 0;
    ASSERT_TRUE(RollbackState_WriteInstances(&buffer, &ids, &idsSize, nullptr));
    std::vector<uint8_t> idList(ids, ids + idsSize);
    MemoryManager_Free(ids);

    *Var(prefix, "fsh") = RValue::Real(8);
    Var(prefix, "fsha")->MakeUnset();
    *Var(gained, "fgained") = RValue::Real(9);
    gained->SetStringByName("fq", "now a text", 7);
    RValue bits = RValue::Real(0);
    bits.v64 = -1;  // every payload bit set: an int32 read must clear the high half
    *Var(kinds, "fr") = bits;
    *Var(kinds, "fs") = bits;
    *Var(kinds, "ft") = RValue::Real(6);
    *Var(kinds, "f_name_of_twenty_bytes") = RValue::Real(0);
    ByteBuffer load(UsedBytes(buffer));
    ASSERT_TRUE(RollbackState_LoadInstances(&load.buffer, idList.data()));

    struct Case {
        CInstance* in;
        const char* name;
        uint32_t kind;
        int64_t bits;
        bool saved;  // read back as a member
    } cases[] = {
        {prefix, "fsh", VALUE_REAL, RValue::Real(8).v64, false},
        {prefix, "fsha", VALUE_REAL, RValue::Real(2.5).v64, true},
        {prefix, "fp", VALUE_REAL, RValue::Real(1).v64, true},
        {gained, "fp", VALUE_REAL, RValue::Real(1.5).v64, true},
        {gained, "fgained", VALUE_REAL, RValue::Real(9).v64, false},
        {gained, "fq", VALUE_INT32, int64_t(uint32_t(-7)), true},
        {kinds, "fr", VALUE_UNDEFINED, 0, true},
        {kinds, "fs", VALUE_INT32, 4, true},
        {kinds, "f_name_of_twenty_bytes", VALUE_REAL, RValue::Real(3.5).v64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RValue* slot = c.in->FindSlotByName(c.name);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->Kind(), c.kind);
        EXPECT_EQ(slot->v64, c.bits);
        if (c.saved) {
            EXPECT_EQ(slot->flags, uint32_t(VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE));
        }
    }
    const RValue* t = kinds->FindSlotByName("ft");
    ASSERT_EQ(t->Kind(), uint32_t(VALUE_STRING));
    EXPECT_STREQ(t->str->text, "text");
}

// Records the check finds like the first are read by the first's list of
// ids, kinds and places. Live instances that no longer fit it (kinds
// changed under the same names, a variable gained between saved ones, a
// saved one unset) and one after them that fits again: every saved value
// lands under its own name, bit for bit, and the others keep theirs.
TEST_F(RollbackState, RecordsLikeTheModelFallBackWhereTheLiveVariablesDiffer)
{
    std::vector<CInstance*> made;
    for (const char* name : {"mx", "mgained", "mcount", "mtag", "mlist", "mstats", "my"})
        Var(Make(m_managed, 0, 0), name)->MakeUnset();  // ids in this order
    // The last record is read by the general path: one more than the cases.
    constexpr int kMade = 6;
    for (int i = 0; i < kMade; ++i) {
        CInstance* in = Make(m_managed, float(i), 0);
        made.push_back(in);
        *Var(in, "mx") = RValue::Real(i + 0.5);
        *Var(in, "mcount") = RValue::Int32(-i);
        in->SetStringByName("mtag", "same", 7);
        RValue list;
        Value_MakeRealArray(&list, 2, std::vector<double>{double(i), 0}.data());
        list.arr->items[1] = RValue::Int32(i);
        *Var(in, "mlist") = list;
        RValue stats;
        ZRObjectBase* members = Value_MakeStruct(&stats);
        members->SetRealByName("hp", 100 - i, 7);
        *members->SlotByName("level") = RValue::Int32(i);
        *Var(in, "mstats") = stats;
        *Var(in, "my") = RValue::Real(-i - 0.25);
    }
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    uint8_t* ids = nullptr;
    int32_t idsSize = 0;
    ASSERT_TRUE(RollbackState_WriteInstances(&buffer, &ids, &idsSize, nullptr));
    std::vector<uint8_t> idList(ids, ids + idsSize);
    MemoryManager_Free(ids);
    const std::vector<uint8_t> block = UsedBytes(buffer);
    {
        ByteBuffer in(block);
        std::vector<uint8_t> verdicts;
        ASSERT_TRUE(RollbackState_CheckInstances(&in.buffer, -1, &verdicts));
        ASSERT_GE(verdicts.size(), size_t(kMade));
        const size_t first = verdicts.size() - kMade;  // the room's own come first
        EXPECT_EQ(verdicts[first], ROLLBACK_RECORD_MODEL);
        for (size_t i = first + 1; i < verdicts.size(); ++i)
            EXPECT_EQ(verdicts[i], ROLLBACK_RECORD_LIKE_MODEL) << i;
    }

    for (CInstance* in : made) {
        *Var(in, "mx") = RValue::Real(-100);
        *Var(in, "mcount") = RValue::Int32(100);
        *Var(in, "my") = RValue::Real(-100);
    }
    // Kinds that differ: a text over the saved real, a real over the saved
    // int32, a real where the array was.
    made[1]->SetStringByName("mx", "a text", 7);
    *Var(made[1], "mcount") = RValue::Real(7);
    *Var(made[1], "mlist") = RValue::Real(7);
    *Var(made[2], "mgained") = RValue::Int32(9);  // the kind of the saved one in its place
    Var(made[3], "my")->MakeUnset();
    made[3]->SetStringByName("mtag", "emas", 7);  // the saved text's length
    ByteBuffer load(block);
    ASSERT_TRUE(RollbackState_LoadInstances(&load.buffer, idList.data()));

    constexpr uint32_t kMember = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
    for (int i = 0; i < kMade; ++i) {
        SCOPED_TRACE(i);
        CInstance* in = made[size_t(i)];
        const RValue* x = in->FindSlotByName("mx");
        const RValue* count = in->FindSlotByName("mcount");
        const RValue* tag = in->FindSlotByName("mtag");
        const RValue* list = in->FindSlotByName("mlist");
        const RValue* y = in->FindSlotByName("my");
        EXPECT_EQ(x->Kind(), uint32_t(VALUE_REAL));
        EXPECT_EQ(x->v64, RValue::Real(i + 0.5).v64);
        EXPECT_EQ(count->Kind(), uint32_t(VALUE_INT32));
        EXPECT_EQ(count->v64, int64_t(uint32_t(-i)));
        ASSERT_EQ(tag->Kind(), uint32_t(VALUE_STRING));
        EXPECT_STREQ(tag->str->text, "same");
        ASSERT_EQ(list->Kind(), uint32_t(VALUE_ARRAY));
        ASSERT_EQ(list->arr->length, 2);
        EXPECT_EQ(list->arr->items[0].Kind(), uint32_t(VALUE_REAL));
        EXPECT_EQ(list->arr->items[0].real, double(i));
        EXPECT_EQ(list->arr->items[1].Kind(), uint32_t(VALUE_INT32));
        EXPECT_EQ(list->arr->items[1].v64, i);
        EXPECT_EQ(y->Kind(), uint32_t(VALUE_REAL));
        EXPECT_EQ(y->v64, RValue::Real(-i - 0.25).v64);
        for (const RValue* slot : {x, count, tag, list, y})
            EXPECT_EQ(slot->flags, kMember);
    }
    EXPECT_EQ(made[2]->FindSlotByName("mgained")->v64, 9);

    // The structs of the records like the model are made as the model's
    // own was, by the general read.
    const auto statsOf = [&](int i) { return made[size_t(i)]->FindSlotByName("mstats")->obj; };
    const ZRObjectBase* general = statsOf(0);
    const GCArrayThing* generalList = made[0]->FindSlotByName("mlist")->arr->holder;
    for (int i = 0; i < kMade; ++i) {
        SCOPED_TRACE(i);
        const RValue* slot = made[size_t(i)]->FindSlotByName("mstats");
        ASSERT_EQ(slot->Kind(), uint32_t(VALUE_OBJECT));
        EXPECT_EQ(slot->flags, kMember);
        const ZRObjectBase* stats = slot->obj;
        EXPECT_EQ(stats->objectKind, general->objectKind);
        EXPECT_STREQ(stats->className, general->className);
        EXPECT_EQ(stats->protoObject, general->protoObject);
        EXPECT_TRUE(stats->getHook == general->getHook && stats->deleteHook == general->deleteHook &&
                    stats->putHook == general->putHook);
        EXPECT_EQ(stats->objectFlags, general->objectFlags);
        EXPECT_EQ(stats->gcGeneration, general->gcGeneration);
        ASSERT_NE(stats->varMap, nullptr);
        EXPECT_EQ(stats->varMap->bucketCount, general->varMap->bucketCount);
        EXPECT_EQ(stats->varMap->used, 2);
        const GCArrayThing* list = made[size_t(i)]->FindSlotByName("mlist")->arr->holder;
        EXPECT_EQ(list->objectKind, generalList->objectKind);
        EXPECT_EQ(list->gcGeneration, generalList->gcGeneration);
        // The items' kind and flag words as the general read leaves them.
        const ValueArray* items = made[size_t(i)]->FindSlotByName("mlist")->arr;
        const ValueArray* generalItems = made[0]->FindSlotByName("mlist")->arr;
        for (int32_t k = 0; k < 2; ++k) {
            EXPECT_EQ(items->items[k].kind, generalItems->items[k].kind) << k;
            EXPECT_EQ(items->items[k].flags, generalItems->items[k].flags) << k;
        }
        const RValue* hp = stats->FindSlotByName("hp");
        const RValue* level = stats->FindSlotByName("level");
        ASSERT_TRUE(hp && level);
        EXPECT_EQ(hp->Kind(), uint32_t(VALUE_REAL));
        EXPECT_EQ(hp->real, 100.0 - i);
        EXPECT_EQ(level->Kind(), uint32_t(VALUE_INT32));
        EXPECT_EQ(level->v64, i);
        for (const RValue* member : {hp, level})
            EXPECT_EQ(member->flags, kMember);
    }
}

TEST_F(RollbackState, WithoutIdListEveryRecordIsMadeAgain)
{
    Make(m_managed, 5, 6);
    Make(m_managed, 7, 8);
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    ASSERT_TRUE(RollbackState_WriteInstances(&buffer, nullptr, nullptr, nullptr));
    const std::vector<uint8_t> block = UsedBytes(buffer);
    ClearRoom();
    BuildRoom();
    ByteBuffer in(block);
    ASSERT_TRUE(RollbackState_LoadInstances(&in.buffer, nullptr));
    const std::vector<CInstance*> live = Live();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0]->i_x, 5.0f);
    EXPECT_EQ(live[1]->i_y, 8.0f);
    EXPECT_EQ(live[1]->pObject, m_managed);
}

// Arrays and structs made for an older instance's variables (also nested in
// each other) are entered in the young generation's remembered set once the
// load is done, as a store by a script would enter them.
TEST_F(RollbackState, LoadedContainersOfAnOldInstanceAreRemembered)
{
    CInstance* a = Make(m_managed, 1, 2);
    RValue list;
    Value_MakeRealArray(&list, 2, std::vector<double>{1.0, 2.0}.data());
    *Var(a, "list") = list;
    RValue stats;
    ZRObjectBase* made = Value_MakeStruct(&stats);
    RValue inner;
    Value_MakeRealArray(&inner, 1, std::vector<double>{3.0}.data());
    *made->SlotByName("inner") = inner;
    *Var(a, "stats") = stats;
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    uint8_t* ids = nullptr;
    int32_t idsSize = 0;
    ASSERT_TRUE(RollbackState_WriteInstances(&buffer, &ids, &idsSize, nullptr));
    const std::vector<uint8_t> block = UsedBytes(buffer);
    std::vector<uint8_t> idList(ids, ids + idsSize);
    MemoryManager_Free(ids);

    const bool active = g_GCActive;
    const int32_t generation = a->gcGeneration;
    Thread_SetMain();
    GC_ClearGenerations();
    GC_SetActive(true);
    GC_SetNewObjectGeneration(0);
    a->gcGeneration = 2;
    ByteBuffer in(block);
    const bool loaded = RollbackState_LoadInstances(&in.buffer, idList.data());
    const RValue* listSlot = a->FindSlotByName("list");
    const RValue* statsSlot = a->FindSlotByName("stats");
    ASSERT_TRUE(loaded);
    ASSERT_EQ(listSlot->Kind(), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(statsSlot->Kind(), uint32_t(VALUE_OBJECT));
    EXPECT_NE(listSlot->arr, list.arr);
    EXPECT_NE(statsSlot->obj, made);
    EXPECT_TRUE(g_GCGenerations[0].Contains(listSlot->arr->holder));
    EXPECT_TRUE(g_GCGenerations[0].Contains(statsSlot->obj));
    EXPECT_TRUE(g_GCGenerations[1].Contains(a));
    // The inner array is held by a young struct: nothing to remember.
    const RValue* innerSlot = statsSlot->obj->FindSlotByName("inner");
    ASSERT_EQ(innerSlot->Kind(), uint32_t(VALUE_ARRAY));
    EXPECT_FALSE(g_GCGenerations[0].Contains(innerSlot->arr->holder));
    a->gcGeneration = generation;
    GC_ClearGenerations();
    GC_SetActive(active);
}

// The record's flags are the saved state; which room list holds the
// instance is the live record's own, for a kept instance and a made one.
TEST_F(RollbackState, LoadKeepsTheRoomListFlagOfTheLiveRecord)
{
    CInstance* a = Make(m_managed, 1, 2);
    CInstance* b = Make(m_managed, 3, 4);
    a->m_Instflags |= INSTANCE_FLAG_IN_DEACTIVATED_LIST;
    b->m_Instflags |= INSTANCE_FLAG_IN_DEACTIVATED_LIST;
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    uint8_t* ids = nullptr;
    int32_t idsSize = 0;
    ASSERT_TRUE(RollbackState_WriteInstances(&buffer, &ids, &idsSize, nullptr));
    const std::vector<uint8_t> block = UsedBytes(buffer);
    std::vector<uint8_t> idList(ids, ids + idsSize);
    MemoryManager_Free(ids);
    a->m_Instflags &= ~INSTANCE_FLAG_IN_DEACTIVATED_LIST;
    b->m_Instflags &= ~INSTANCE_FLAG_IN_DEACTIVATED_LIST;
    Remove(b);
    ByteBuffer in(block);
    ASSERT_TRUE(RollbackState_LoadInstances(&in.buffer, idList.data()));
    const std::vector<CInstance*> live = Live();
    ASSERT_EQ(live.size(), 2u);
    for (CInstance* i : live) {
        EXPECT_FALSE(i->m_Instflags & INSTANCE_FLAG_IN_DEACTIVATED_LIST) << i->i_id;
        EXPECT_TRUE(m_room.active.Contains(i)) << i->i_id;
    }
    for (CInstance* i : live)
        Remove(i);
    EXPECT_EQ(m_room.active.count, 0);
    EXPECT_EQ(m_room.active.head, nullptr);
    EXPECT_EQ(m_room.deactivated.count, 0);
}

TEST_F(RollbackState, LoadPutsAKeptInstanceOffItsLayerOnTheLayerItNames)
{
    CLayer* other = Layer_Take();
    other->id = 8;
    other->depth = 200;
    other->SetOwnedName("Other");
    m_room.InsertLayer(other);
    CInstance* on = Make(m_managed, 1, 2);
    CInstance* off = Make(m_managed, 3, 4);
    CInstance* lost = Make(m_managed, 5, 6);
    const int32_t start = m_room.GetLayerIdOfInstance(on->i_id);
    ASSERT_NE(start, -1);
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    uint8_t* ids = nullptr;
    int32_t idsSize = 0;
    ASSERT_TRUE(RollbackState_WriteInstances(&buffer, &ids, &idsSize, nullptr));
    const std::vector<uint8_t> block = UsedBytes(buffer);
    std::vector<uint8_t> idList(ids, ids + idsSize);
    MemoryManager_Free(ids);
    // Two instances taken off their layer, one naming a layer the room has
    // and one naming a layer it does not have.
    m_room.RemoveInstanceFromLayer(off);
    m_room.RemoveInstanceFromLayer(lost);
    ASSERT_EQ(m_room.GetLayerIdOfInstance(off->i_id), -1);
    off->i_layer = 8;
    lost->i_layer = 99;
    ByteBuffer in(block);
    ASSERT_TRUE(RollbackState_LoadInstances(&in.buffer, idList.data()));
    EXPECT_EQ(m_room.GetLayerIdOfInstance(on->i_id), start);
    EXPECT_EQ(m_room.GetLayerIdOfInstance(off->i_id), 8);
    EXPECT_TRUE(off->m_Instflags & INSTANCE_FLAG_ON_LAYER);
    EXPECT_EQ(m_room.GetLayerIdOfInstance(lost->i_id), -1);
    EXPECT_FALSE(lost->m_Instflags & INSTANCE_FLAG_ON_LAYER);
}

TEST_F(RollbackState, ReferenceCheckWarnsAndChangesNothing)
{
    CInstance* keeper = Make(m_managed, 0, 0);
    keeper->m_Instflags |= INSTANCE_FLAG_PERSISTENT;
    CInstance* kept = Make(m_managed, 0, 0);
    const int32_t elsewhere = 123456;  // an instance of another room
    RValue list;
    Value_MakeArrayOfLength(&list, 2);
    list.arr->items[0] = RValue::Ref(REF_TAG_INSTANCE, kept->i_id);
    list.arr->items[1] = RValue::Ref(REF_TAG_INSTANCE, elsewhere);
    *Var(keeper, "targets") = list;
    *Var(keeper, "again") = list;  // visited once
    *Var(keeper, "buddy") = RValue::Ref(REF_TAG_INSTANCE, kept->i_id);

    RollbackRefCheck check({keeper, kept});
    check.CheckInstance(keeper);
    const std::string expected =
        "Warning! Object referenced in variable 'targets' does not exist in the current room. Likely caused by "
        "creating the object in a different room. This reference will be replaced with 'undefined' in Rollback "
        "state.\n";
    EXPECT_EQ(RollbackConsole(), expected);
    EXPECT_EQ(keeper->FindSlotByName("targets")->arr->items[1].v64, RValue::Ref(REF_TAG_INSTANCE, elsewhere).v64);
}

}  // namespace
