// The rollback state format: the managed instances of the room and every
// value their variables reach, written to and read from an engine buffer.
//
// All numbers little-endian and unaligned; a text is its bytes and a NUL.
// Instance block: s32 count, then one record per instance (the fixed
// fields, then its variable list). Id list: s32 count, then the ids in
// record order. Objects and arrays carry a reference header (byte kind: 0
// first occurrence + s32 id, 1 back-reference + s32 id, 2 the instance being
// written, 3 new without id), so shared objects and cycles are written once.
// Main thread only.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Files/Code/Code_Value.h"

class CInstance;
class IBuffer;
class ZRObjectBase;

// Reference header kinds.
enum RollbackRefKind : uint8_t {
    ROLLBACK_REF_NEW = 0,
    ROLLBACK_REF_SEEN = 1,
    ROLLBACK_REF_SELF = 2,
    ROLLBACK_REF_ANONYMOUS = 3,
};

// FNV-1a over the bytes of a key.
struct RollbackFnv1a {
    template <typename T>
    size_t operator()(const T& key) const
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&key);
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < sizeof(T); ++i)
            h = (h ^ p[i]) * 16777619u;
        return h;
    }
};

// Object address -> reference id, open addressing over a multiplicative
// hash of the address; no allocation per entry. The entries outlive the
// table: a thread's tables take turns with one array whose entries carry
// the stamp of the table that made them, so a new table starts without
// clearing it (a table made while another has the array keeps its own).
class RollbackObjectTable {
public:
    RollbackObjectTable();
    ~RollbackObjectTable();
    RollbackObjectTable(const RollbackObjectTable&) = delete;
    RollbackObjectTable& operator=(const RollbackObjectTable&) = delete;

    // The id entered for the object, or -1 after entering it under id.
    int32_t FindOrInsert(const void* object, int32_t id);
    // Room for about n objects without growing.
    void Reserve(size_t n);

    struct Entry {
        const void* key;
        int32_t id;
        uint32_t stamp;  // the entry is this table's when it equals m_stamp
    };

private:
    void Grow(size_t size);
    std::vector<Entry>& m_entries;
    std::vector<Entry> m_own;
    size_t m_used = 0;
    uint32_t m_stamp = 1;
    bool m_shared;
};

class RollbackWriter {
public:
    // Instance mapping is on when the list is not empty: instance references
    // are written as positions in it.
    explicit RollbackWriter(const std::vector<CInstance*>& instances);

    // False when the buffer could not take the bytes or a nested value failed.
    bool WriteValue(IBuffer* buffer, CInstance* self, const RValue& value);
    bool WriteInstance(IBuffer* buffer, CInstance* instance);

private:
    // instance: the list is an instance record's (the run below is used and learnt).
    bool WriteVariables(IBuffer* buffer, CInstance* self, ZRObjectBase* object, bool instance = false);
    // The run of the last record learnt, written again when the instance's
    // leading entries have its ids and kind words: its names and kind words
    // copied from that record, the values stored at their places. The
    // entries written (0 when they differ or the buffer has no room).
    int32_t WriteRun(IBuffer* buffer, const struct VariableMapBucket* entries, int32_t entryCount);
    bool WriteObject(IBuffer* buffer, CInstance* self, ZRObjectBase* object);
    // The header of the object; true when its body follows.
    bool WriteHeader(IBuffer* buffer, CInstance* self, const void* object);
    bool WriteCurveChannel(IBuffer* buffer, const class CAnimCurveChannel* channel);
    // The variable's name with its NUL, remembered per id for the call.
    bool WriteName(IBuffer* buffer, int32_t id);

    // Names of up to 15 bytes with their NUL by variable id (direct-mapped).
    struct Name {
        uint8_t bytes[16];
        int32_t id;
        uint32_t size;  // with the NUL; 0 = empty entry, ~0u = name too long
        uint32_t padding[2];
    };
    static constexpr size_t kNames = 128;
    const Name* NameOf(int32_t id);  // null for other names
    const Name* LookUpName(int32_t id);
    Name m_names[kNames] = {};

    // The leading entries of an instance record's list that were all
    // fixed-size values under short known names, as the last record that
    // took the general path wrote them: offsets from its list's first entry.
    struct RunVariable {
        int32_t id;
        uint32_t kind;     // the kind word as written
        uint16_t nameAt;
        uint16_t valueAt;  // the payload
        int32_t payload;   // its bytes: 8, 4 or 0
    };
    // At most 28 bytes a variable: the offsets fit 16 bits.
    static constexpr int32_t kRunVariables = 64;
    RunVariable m_run[kRunVariables];
    int32_t m_runCount = 0;
    const IBuffer* m_runBuffer = nullptr;
    uint32_t m_runFrom = 0;    // the learnt record's first entry in the buffer
    uint32_t m_runBytes = 0;   // the run's bytes
    uint32_t m_runLastAt = 0;  // the last entry's name

    std::vector<std::pair<int32_t, int32_t>> m_instanceMap;  // (id, position), ascending id
    RollbackObjectTable m_objects;
    int32_t m_nextId = 0;
    bool m_mapping = false;
};

struct RollbackPendingInstance {
    RValue* value;
    int32_t id;
    int32_t objectIndex;
};

class RollbackReader {
public:
    // Instance mapping is on when the range is not empty: instance
    // references are positions in it. The range outlives the reader.
    RollbackReader(const int32_t* ids, int32_t count);
    ~RollbackReader();
    RollbackReader(const RollbackReader&) = delete;
    RollbackReader& operator=(const RollbackReader&) = delete;

    // Reads one value into out (released first). owner is the object the
    // value goes into (write barrier, method binding). False when the input
    // ran out or is malformed past recovery.
    bool ReadValue(IBuffer* buffer, CInstance* self, ZRObjectBase* owner, RValue* out);
    // bind: the instance takes the saved object. The write barriers of the
    // arrays and structs made for the record run when it is done.
    bool ReadInstance(IBuffer* buffer, CInstance* instance, bool bind);
    // Instance references read before their instance existed.
    void ResolvePendingInstances();

    // Free-standing instances (detached reads) are bound to their object
    // without joining its instance list.
    void SetDetached(bool detached) { m_detached = detached; }
    // The check's word on each record from the next one read on (one of
    // RollbackRecordVerdict per record; the array outlives the reads).
    void SetVerdicts(const uint8_t* verdicts, int32_t count)
    {
        m_verdicts = verdicts;
        m_verdictCount = count;
        m_record = 0;
    }

private:
    bool ReadAnyValue(IBuffer* buffer, CInstance* self, ZRObjectBase* owner, RValue* out);
    bool ReadObject(IBuffer* buffer, CInstance* self, ZRObjectBase* owner, RValue* out);
    // The barrier of a new array or struct stored into owner, run later (at
    // the end of the record, or of the value read on its own) with its
    // remembered-set bucket fetched meanwhile. Only objects that nothing
    // but the collector frees are held here.
    void DeferBarrier(ZRObjectBase* owner, ZRObjectBase* stored);
    void RunBarriers();
    // The record's fields before its variable list, from a byte source.
    template <typename Source>
    bool ReadFields(Source& source, CInstance* instance, bool bind);
    // note: the list is a record's own, noted as the model of the records
    // the check found like it.
    bool ReadVariables(IBuffer* buffer, CInstance* self, ZRObjectBase* object, bool note = false);
    // count entries of a variable list, from the position on.
    bool ReadVariableList(IBuffer* buffer, CInstance* self, ZRObjectBase* object, int32_t count, bool note);
    // The leading entries whose names follow the object's own set variables
    // in id order (as the writer lists them), read straight into their
    // slots; how many were read, or -1 when a value failed.
    int32_t ReadMatchingVariables(IBuffer* buffer, CInstance* self, ZRObjectBase* object, int32_t count, bool note);
    // The variable list of a record the check found like the model, whose
    // record starts at start: the instance's set variables are compared
    // with the model's ids and kinds only, and the values taken from their
    // places in the record. From the first that differs, the general path.
    bool ReadVariablesLikeModel(IBuffer* buffer, CInstance* self, uint32_t start);
    // The model's variable at: its name and its kind word at those positions.
    void NoteVariable(const IBuffer* buffer, int32_t at, int32_t id, uint32_t name, uint32_t value);
    // Reads a value only to get past it.
    bool Skip(IBuffer* buffer, CInstance* self);
    bool ReadCurve(IBuffer* buffer, class CAnimCurve* curve);
    bool ReadChannel(IBuffer* buffer, class CAnimCurveChannel* channel);

    const int32_t* m_mapping = nullptr;
    size_t m_mappingCount = 0;
    void EnterObject(int32_t id, ZRObjectBase* object);
    void EnterOtherObject(int32_t id, ZRObjectBase* object);
    // The variable id of a name read from the input, through a small
    // direct-mapped cache in front of the name table.
    // shortText: the bytes of a name under 8 bytes long as a word.
    int32_t NameId(const char* name, uint32_t length, uint64_t shortText);
    // Names of up to 16 bytes, kept as one word of their bytes or as two
    // overlapping ones from 8 bytes on.
    struct CachedName {
        uint64_t head;
        uint64_t tail;
        uint32_t length;  // 0 = empty
        int32_t id;
    };
    static constexpr size_t kNameCache = 128;
    CachedName m_names[kNameCache] = {};
    // Names of up to 15 bytes with their NUL by variable id (direct-mapped),
    // as two zero-padded words and the masks of their bytes; kept only for
    // ids the name table gives back for the name.
    struct KnownName {
        uint64_t words[2];
        uint64_t masks[2];
        int32_t id;
        uint32_t size;  // with the NUL; 0 = empty entry, ~0u = name not usable
    };
    static constexpr size_t kKnownNames = 64;
    const KnownName* KnownNameOf(int32_t id);
    const KnownName* LearnName(int32_t id);
    KnownName m_known[kKnownNames] = {};
    ZRObjectBase* FindObject(int32_t id) const;

    // Reference id -> object: ids in writing order in the array, any
    // other (malformed) id in the map, FNV-1a over its bytes. The array is
    // the thread's, kept with its room from one reader to the next, but
    // for a reader made while another has it.
    std::vector<ZRObjectBase*> m_ownDense;
    std::vector<ZRObjectBase*>& m_dense;
    bool m_sharedDense;
    std::unordered_map<int32_t, ZRObjectBase*, RollbackFnv1a> m_sparse;
    std::vector<RollbackPendingInstance> m_pending;
    int32_t m_depth = 0;
    bool m_detached = false;
    struct DeferredBarrier {
        ZRObjectBase* owner;
        ZRObjectBase* stored;
    };
    static constexpr int32_t kDeferredBarriers = 32;
    DeferredBarrier m_barriers[kDeferredBarriers];
    int32_t m_barrierCount = 0;

    const uint8_t* m_verdicts = nullptr;
    int32_t m_verdictCount = 0;
    int32_t m_record = 0;  // records read since the verdicts were set
    // The variable list of the last record noted as a model: offsets from
    // the record's start, as the bytes of every record like it have them.
    struct ModelVariable {
        uint64_t mask;  // of the payload's bytes in a word
        int32_t id;
        uint32_t kind;     // the kind word
        uint32_t nameAt;   // the name
        uint32_t valueAt;  // the kind word
        int32_t payload;     // fixed value bytes, or -1
        int32_t fixedId;     // the id of a fixed-size value, else -1
        int32_t shape;       // the value's ModelStruct, or -1
        int32_t array;       // the value's ModelArray, or -1
        int32_t textLength;  // a text value's length, or -1
    };
    // A new array of fixed-size items as the model's value.
    struct ModelArray {
        static constexpr int32_t kItems = 16;
        int32_t length;
        uint8_t ref;    // ROLLBACK_REF_NEW or ROLLBACK_REF_ANONYMOUS
        uint32_t idAt;  // its reference id (a new one's)
        uint32_t kinds[kItems];
        uint32_t payloadAt[kItems];
        uint64_t masks[kItems];
    };
    // The ModelArray of the value whose kind word is at that position, or -1.
    int32_t NoteArray(const IBuffer* buffer, uint32_t value);
    static constexpr int32_t kModelArrays = 8;
    ModelArray m_arrays[kModelArrays];
    int32_t m_arrayCount = 0;
    // A new array of length items into out (released first), held by out
    // before anything else happens, its barrier deferred, entered under id
    // when new; the items are the real 0 (clear), or left for the caller to
    // set whole. Null (out undefined) when it could not be made.
    ValueArray* NewArray(RValue* out, int32_t length, ZRObjectBase* owner, uint8_t ref, int32_t id,
                         bool clear = true);
    // A new plain struct of fixed-size members as the model's value.
    struct ModelStruct {
        static constexpr int32_t kMembers = 8;
        int32_t count;
        uint32_t idAt;  // its reference id
        int32_t ids[kMembers];
        uint32_t kinds[kMembers];
        uint32_t payloadAt[kMembers];
        uint64_t masks[kMembers];
    };
    // The ModelStruct of the value whose kind word is at that position, or -1.
    int32_t NoteStruct(const IBuffer* buffer, uint32_t value);
    static constexpr int32_t kModelStructs = 8;
    ModelStruct m_structs[kModelStructs];
    int32_t m_structCount = 0;
    static constexpr int32_t kModelVariables = 64;
    ModelVariable m_model[kModelVariables];
    int32_t m_modelCount = 0;
    uint32_t m_modelSize = 0;  // 0: no model
    uint32_t m_noteFrom = 0;  // the model's start while it is read
    bool m_noting = false;
    int32_t m_noted = 0;  // variables noted so far
};

// The check's word on a record, for the reader.
enum RollbackRecordVerdict : uint8_t {
    ROLLBACK_RECORD_WALKED = 0,
    ROLLBACK_RECORD_MODEL = 1,       // the model of the records after it
    ROLLBACK_RECORD_LIKE_MODEL = 2,  // the bytes of the last model, values apart
};

// Writes the room's managed instances (not deactivated, destroyed or timed
// for destruction) as an instance block. The id list is a new
// memory-manager block (MemoryManager_Free it).
bool RollbackState_WriteInstances(IBuffer* buffer, uint8_t** idList, int32_t* idListSize, int32_t* count);
// True when the reader would get through the block (at most records of its
// records; -1 all) or the one value at the buffer's position without
// running out of bytes or stopping at a malformed structure. Reads nothing.
bool RollbackState_CheckInstances(const IBuffer* buffer, int32_t records);
// The same, with a RollbackRecordVerdict per record checked put in verdicts.
bool RollbackState_CheckInstances(const IBuffer* buffer, int32_t records, std::vector<uint8_t>* verdicts);
bool RollbackState_CheckValue(const IBuffer* buffer);
// Restores the room's managed instances from an instance block (nothing
// changes when the block is damaged): listed ones
// are read in place or re-created, other managed ones destroyed. Without an
// id list, one new instance per record.
bool RollbackState_LoadInstances(IBuffer* buffer, const uint8_t* idList);
// New free-standing instances (no room, no lists) of every record, in
// order; the caller deletes them. Instance references stay null.
bool RollbackState_ReadDetachedInstances(IBuffer* buffer, std::vector<CInstance*>* out);

// Warns about variables of kept managed instances that refer to instances
// outside the kept set (they become undefined when the state is written).
class RollbackRefCheck {
public:
    explicit RollbackRefCheck(const std::vector<CInstance*>& kept);
    void CheckInstance(CInstance* instance);

private:
    void CheckValue(const RValue& value, const char* variable, CInstance* self);
    void CheckVariables(ZRObjectBase* object, const char* variable, CInstance* self);

    std::unordered_set<int32_t> m_ids;
    std::unordered_set<const void*> m_visited;
};
