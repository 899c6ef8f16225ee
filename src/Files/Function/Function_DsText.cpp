// The text forms of the containers: a little-endian record of versions,
// counts and value records, written as upper-case hex. Games keep these
// texts in files and ini entries, so every older version still reads, and a
// text is checked before anything is allocated for it: counts must fit the
// bytes left (a value record takes at least 4), a queue needs
// 0 <= head <= tail <= capacity and arrays nest at most 128 deep. A text
// failing a check reads like a version mismatch.
#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_DataStructures_Internal.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Turns stacks, queues, lists, maps, priority queues and grids into text and back. A WriteText
// fills a ByteStream with a version number, the sizes and the values, the latter through
// WriteValue, and Finish makes the hex string. A ReadText hands ReadChecked a body that is run
// twice over the same text, first by a Reader that only checks and then by one that builds, with a
// commit step between them. The body must therefore consume the same fields in the same order on
// both passes, and touch the container only when build is set. Maps also accept a second, compact
// form that bypasses the Reader.
constexpr int32_t kMaxArrayDepth = 128;
// The shortest record is a lone 32-bit kind, as undefined is written. A count of 10 thus needs at
// least 40 bytes still to come.
constexpr int64_t kMinValueBytes = 4;

// Value modes by version: base + 1 A, base + 2 B, base + 3 C; L legacy.
enum class Mode { A, B, C, L };

// Each container's text form: its base number, plus 1..3 for the value mode.
// Writers write the newest mode.
constexpr int32_t kStackText = 100;
constexpr int32_t kQueueText = 200;
constexpr int32_t kListText = 300;
constexpr int32_t kMapText = 400;
constexpr int32_t kPriorityText = 500;
constexpr int32_t kGridText = 600;
// Added to the base, so a list is written as 303 and a map as 403. The bases lie 100 apart, so the
// version number of one container is out of range for another.
constexpr int32_t kNewestMode = 3;

// ---- Writing ----

void WriteValue(ByteStream& s, const RValue& value, int32_t depth)
{
    // Only the bare kind goes into the text; the marks that a map sets on nested lists and maps
    // are masked off.
    const uint32_t kind = value.kind & KIND_MASK;
    s.WriteInt(int32_t(kind));
    switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        s.WriteDouble(value.real);
        break;
    case VALUE_STRING:
        s.WriteString(value.str ? value.str->text : nullptr);
        break;
    case VALUE_ARRAY: {
        // An array that holds itself would never end; past the reader's
        // depth limit it is written empty.
        const ValueArray* record = depth < kMaxArrayDepth ? value.arr : nullptr;
        // An array at depth 127 still writes its items, at depth 128; an array found there gets a
        // count of 0. The reader accepts depth 128, so what is written here stays within its
        // limit.
        const int32_t n = record ? record->length : 0;
        s.WriteInt(n);
        for (int32_t i = 0; i < n; ++i)
            WriteValue(s, record->items[i], depth + 1);
        break;
    }
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF:
        s.WriteInt64(value.v64);
        break;
    case VALUE_INT32:
        s.WriteInt(value.v32);
        break;
    case VALUE_UNDEFINED:
        break;
    // Just the kind has been written by now. In the newest mode the reader likewise takes nothing
    // after an unknown kind, so the records that follow stay in step.
    default:
        g_OutputConsole.Output("Attempting to WriteValue for unsupported type %d\n", int32_t(kind));
        break;
    }
}

// Hands the hex string made by ToHex to the caller; the stream itself is a local of the writer and
// ends there.
char* Finish(ByteStream& s)
{
    char* text = nullptr;
    s.ToHex(&text);
    return text;
}

// ---- Reading ----

// One pass over a record: a check pass (build false) walks it and applies
// the limits without making values; the read pass then builds them.
struct Reader {
    ByteStream stream;
    Mode mode = Mode::C;
    bool build = false;
    // Once set it stays set for the rest of the pass; the loops and Value test it, so a failure
    // deep in a nested array ends the whole walk.
    bool bad = false;

    int32_t Int() { return stream.ReadInt(); }
    bool Fits(int64_t n, int64_t each)
    {
        // Divides instead of multiplying, so a huge count cannot overflow: with 20 bytes left and
        // 4 for each, 5 passes and 6 fails.
        if (n < 0 || n > stream.BytesLeft() / each)
            bad = true;
        // Also false when an earlier check of this pass failed, even if this count would fit.
        return !bad;
    }
    void String(RValue* out, bool noTextForEmpty)
    {
        char* text = nullptr;
        // Read on both passes, since the check pass has to move the stream past the same bytes.
        stream.ReadString(&text);
        if (build) {
            out->FreeValue();
            out->kind = VALUE_UNDEFINED;
            // A null text becomes an empty string in the newer modes, while the oldest mode and
            // legacy pass the null on.
            Value_InitString(out, text ? text : (noTextForEmpty ? nullptr : ""));
        }
        // The text came out of the stream for this call alone and is released on both passes.
        MemoryManager_Free(text);
    }
    // An array of n elements read by Elements (each a value record, or in
    // the two-dimensional forms a row).
    template <typename F>
    void Array(RValue* out, int32_t n, F&& element)
    {
        // The check pass still walks each element into a throwaway value, so that counts and depth
        // are tested at all levels before an array is made.
        if (!build) {
            for (int32_t i = 0; i < n && !bad; ++i) {
                RValue ignored;
                element(&ignored);
            }
            return;
        }
        RValue array;
        Value_MakeArray(&array);
        ValueArray* record = array.arr;
        if (record && n > 0) {
            record->items = static_cast<RValue*>(MemoryManager_Alloc(uint64_t(n) * sizeof(RValue), __FILE__, __LINE__, true));
            // The length is set only once there is storage for it, so a failed allocation leaves
            // an array of length 0.
            if (record->items)
                record->capacity = record->length = n;
        }
        for (int32_t i = 0; i < n && !bad; ++i) {
            RValue item;
            element(&item);
            // Without storage the elements are still read and then dropped, which keeps the stream
            // at the right place for the next record.
            if (record && record->items) {
                ContextStackScope owner(record->holder);
                record->items[i] = item;
            }
        }
        // The array is built in a local and assigned at the end, so out receives it with its
        // elements already in place.
        out->FreeValue();
        out->kind = VALUE_UNDEFINED;
        *out = array;
    }
    void Value(RValue* out, int32_t depth);
    // Reads the two-dimensional form: a row count, then for each row its own length and items.
    // Rows may differ in length, and each length is checked when it is reached, since it cannot be
    // known earlier. A row needs at least its 4-byte length, so the minimum size of a value serves
    // for the row count too.
    void Rows(RValue* out, int32_t rows, int32_t depth)
    {
        if (!Fits(rows, kMinValueBytes))
            return;
        Array(out, rows, [&](RValue* row) {
            const int32_t m = Int();
            if (Fits(m, kMinValueBytes))
                Array(row, m, [&](RValue* item) { Value(item, depth + 1); });
        });
    }
};

void SetRaw(RValue* out, uint32_t kind, int64_t payload)
{
    // The old value must be released while its kind is still in place; after that the payload and
    // kind can be overwritten.
    out->FreeValue();
    out->v64 = payload;
    out->flags = 0;
    out->kind = kind;
}

// Reads one record into out, by the mode of the text, and calls itself through Array for nested
// elements. On the check pass out is left alone, but the same bytes are consumed. A failure is
// reported through bad, not by a return value.
void Reader::Value(RValue* out, int32_t depth)
{
    if (bad)
        return;
    if (depth > kMaxArrayDepth) {
        bad = true;
        return;
    }
    const int32_t kind = Int();
    // A legacy record holds a kind, a double and a string, whatever the kind says; the first two
    // are read to get past them and the result is the string.
    if (mode == Mode::L) {
        stream.ReadDouble();
        String(out, true);
        return;
    }
    // In the oldest mode a bool has no double behind it, so it is sent to the default case as -1
    // and handled with the other kinds below.
    switch (mode == Mode::A && kind == VALUE_BOOL ? -1 : kind) {
    case VALUE_REAL:
    case VALUE_BOOL: {
        const double d = stream.ReadDouble();
        if (!build)
            return;
        out->FreeValue();
        out->real = d;
        out->flags = 0;
        out->kind = uint32_t(kind);
        return;
    }
    case VALUE_STRING:
        String(out, mode == Mode::A);
        return;
    case VALUE_ARRAY: {
        const int32_t n = Int();
        // The same numbers mean different shapes by mode. A count of 1 followed by 3 is an array
        // holding one row of 3 in mode A, but a flat array of 3 in mode B. Mode C has no rows: its
        // first count is the number of elements.
        if (mode == Mode::A) {
            Rows(out, n, depth);
        } else if (mode == Mode::B) {
            if (n == 1) {
                const int32_t m = Int();
                if (Fits(m, kMinValueBytes))
                    Array(out, m, [&](RValue* item) { Value(item, depth + 1); });
            } else {
                Rows(out, n, depth);
            }
        } else if (Fits(n, kMinValueBytes)) {
            Array(out, n, [&](RValue* item) { Value(item, depth + 1); });
        }
        return;
    }
    default:
        break;
    }
    // None of these kinds has a payload in the oldest mode, so nothing more is taken from the
    // stream.
    if (mode == Mode::A) {
        // Other kinds keep their kind with a zero payload, where a zero
        // payload is a sound value of that kind; the rest read as undefined.
        switch (kind) {
        case VALUE_BOOL:
        case VALUE_PTR:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_NULL:
        case VALUE_REF:
        case VALUE_UNDEFINED:
            if (build)
                SetRaw(out, uint32_t(kind), 0);
            return;
        default:
            if (build)
                SetRaw(out, VALUE_UNDEFINED, 0);
            return;
        }
    }
    switch (kind) {
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF: {
        const int64_t v = stream.ReadInt64();
        if (build)
            SetRaw(out, uint32_t(kind), v);
        return;
    }
    case VALUE_INT32: {
        const int32_t v = Int();
        // Goes through uint32_t so that the upper half of the payload is zero: -1 is stored as
        // 0x00000000FFFFFFFF, not sign-extended.
        if (build)
            SetRaw(out, VALUE_INT32, uint32_t(v));
        return;
    }
    case VALUE_UNDEFINED:
        if (build)
            SetRaw(out, VALUE_UNDEFINED, 0);
        return;
    default:
        // Reported on the read pass alone, so the message appears once for each such value, not
        // twice.
        if (build) {
            g_OutputConsole.Output("Attempting to ReadValue for unsupported type %d\n", kind);
            SetRaw(out, VALUE_UNDEFINED, 0);
        }
        return;
    }
}

// The version check: base + 1..3 select the mode (legacy overrides).
bool Version(Reader& r, int32_t base, bool legacy)
{
    const int32_t version = r.Int();
    if (version < base + 1 || version > base + 3)
        return false;
    // Legacy replaces the mode but not the range test above, so a legacy text still needs a
    // version of base + 1 to base + 3. Otherwise 301 gives mode A, 302 B and 303 C.
    r.mode = legacy ? Mode::L : version == base + 1 ? Mode::A : version == base + 2 ? Mode::B : Mode::C;
    return true;
}

// Runs the body twice over the decoded text: a check pass, then (when it
// passed) the read pass. commit runs between them, once the text is known good.
template <typename Body, typename Commit>
bool ReadChecked(const char* text, int32_t base, bool legacy, Body&& body, Commit&& commit)
{
    Reader check;
    check.stream.FromHex(text);
    if (!Version(check, base, legacy))
        return false;
    // No container data may change in this call; a body guards its stores and allocations with
    // build.
    body(check);
    if (check.bad)
        return false;
    // Placed after the check, so a text that fails leaves the contents that commit would clear as
    // they were.
    commit();
    Reader read;
    read.build = true;
    read.stream.FromHex(text);
    // Called again for its effects: it moves the new stream past the version and sets the mode.
    // The outcome is already known from the first pass.
    Version(read, base, legacy);
    body(read);
    return true;
}

}  // namespace

// Writes a single record with no version in front, starting at nesting depth 0.
void DsValue_Write(ByteStream* stream, const RValue* value) { WriteValue(*stream, *value, 0); }

// ---- Writers ----

char* CDS_Stack::WriteText() const
{
    ByteStream s(0);
    s.WriteInt(kStackText + kNewestMode);
    s.WriteInt(count);
    for (int32_t i = 0; i < count; ++i)
        WriteValue(s, items[i], 0);
    return Finish(s);
}

char* CDS_Queue::WriteText() const
{
    ByteStream s(0);
    s.WriteInt(kQueueText + kNewestMode);
    // Tail comes before head, and the reader takes them in that order.
    s.WriteInt(tail);
    s.WriteInt(head);
    s.WriteInt(capacity);
    // Writes all slots, not just those from head to tail, so both indices stay valid on reading. A
    // queue with head 2, tail 5 and capacity 8 writes 5, 2, 8 and then 8 records.
    for (int32_t i = 0; i < capacity; ++i)
        WriteValue(s, items[i], 0);
    return Finish(s);
}

char* CDS_List::WriteText() const
{
    ByteStream s(0);
    s.WriteInt(kListText + kNewestMode);
    s.WriteInt(count);
    for (int32_t i = 0; i < count; ++i)
        WriteValue(s, items[i], 0);
    return Finish(s);
}

char* CDS_Map::WriteText() const
{
    ByteStream s(0);
    s.WriteInt(kMapText + kNewestMode);
    // Counts entries, not records: each entry is followed through as a key and then its value, so
    // the record count is twice this.
    s.WriteInt(table.count);
    ForEach([&s](MapEntry* e) {
        WriteValue(s, e->key, 0);
        WriteValue(s, e->value, 0);
    });
    return Finish(s);
}

char* CDS_Priority::WriteText() const
{
    ByteStream s(0);
    s.WriteInt(kPriorityText + kNewestMode);
    s.WriteInt(count);
    // All priorities come first, then all values; the two belong together by index alone.
    for (int32_t i = 0; i < count; ++i)
        WriteValue(s, priorities[i], 0);
    for (int32_t i = 0; i < count; ++i)
        WriteValue(s, values[i], 0);
    return Finish(s);
}

char* CDS_Grid::WriteText() const
{
    ByteStream s(0);
    s.WriteInt(kGridText + kNewestMode);
    s.WriteInt(width);
    s.WriteInt(height);
    // Goes column by column although the cells lie row by row. A grid 3 wide and 2 high writes
    // cells 0, 3, 1, 4, 2, 5, and the reader must use the same order.
    if (cells)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t y = 0; y < height; ++y)
                WriteValue(s, cells[x + int64_t(y) * width], 0);
    return Finish(s);
}

// ---- Readers ----

bool CDS_Stack::ReadText(const char* text, bool legacy)
{
    return ReadChecked(
        text, kStackText, legacy,
        [this](Reader& r) {
            const int32_t n = r.Int();
            if (!r.Fits(n, kMinValueBytes))
                return;
            if (r.build && !Ds_GrowArray(&items, capacity, n))
                return;
            // Capacity never shrinks here: a shorter text leaves the larger size in place.
            if (r.build)
                capacity = std::max(capacity, n);
            for (int32_t i = 0; i < n && !r.bad; ++i) {
                RValue v;
                r.Value(&v, 0);
                if (r.build) {
                    Ds_Store(&items[i], v, &proxy, DS_KIND_STACK, this);
                    // Raised after each store, so that the slots below count are ones already
                    // filled.
                    count = i + 1;
                }
            }
        },
        [this] { Clear(); });
}

bool CDS_Queue::ReadText(const char* text, bool legacy)
{
    return ReadChecked(
        text, kQueueText, legacy,
        [this](Reader& r) {
            const int32_t t = r.Int();
            const int32_t h = r.Int();
            const int32_t c = r.Int();
            // Equal head and tail are allowed, as in an empty queue. Only the capacity is measured
            // against the bytes left, because it is the number of records that follow.
            if (h < 0 || h > t || t > c || !r.Fits(c, kMinValueBytes)) {
                r.bad = true;
                return;
            }
            if (r.build) {
                // The old slots are replaced by an array of the capacity named in the text, since
                // the records fill it from slot 0 regardless of head.
                MemoryManager_Free(items);
                items = nullptr;
                if (!Ds_GrowArray(&items, 0, c))
                    return;
                capacity = c;
            }
            for (int32_t i = 0; i < c && !r.bad; ++i) {
                RValue v;
                r.Value(&v, 0);
                if (r.build)
                    Ds_Store(&items[i], v, &proxy, DS_KIND_QUEUE, this);
            }
            // The indices are set after the slots are filled, so they do not point at slots still
            // to be read.
            if (r.build) {
                head = h;
                tail = t;
            }
        },
        [this] { Clear(); });
}

bool CDS_List::ReadText(const char* text, bool legacy)
{
    return ReadChecked(
        text, kListText, legacy,
        [this](Reader& r) {
            const int32_t n = r.Int();
            // Reserve sits behind both the size test and build, so the check pass does not
            // allocate and a count that does not fit is refused first.
            if (!r.Fits(n, kMinValueBytes) || (r.build && !Reserve(n)))
                return;
            for (int32_t i = 0; i < n && !r.bad; ++i) {
                RValue v;
                r.Value(&v, 0);
                if (r.build) {
                    Ds_Store(&items[i], v, &proxy, DS_KIND_LIST, this);
                    count = i + 1;
                }
            }
        },
        [this] { Clear(); });
}

bool CDS_Priority::ReadText(const char* text, bool legacy)
{
    return ReadChecked(
        text, kPriorityText, legacy,
        [this](Reader& r) {
            const int32_t n = r.Int();
            // Each entry takes two records, one priority and one value, hence 8 bytes: with 100
            // bytes left, 12 entries is the most that passes.
            if (!r.Fits(n, 2 * kMinValueBytes))
                return;
            if (r.build) {
                if (!Ds_GrowArray(&values, 0, n) || !Ds_GrowArray(&priorities, 0, n))
                    return;
                valueCapacity = priorityCapacity = n;
            }
            for (int32_t i = 0; i < n && !r.bad; ++i) {
                RValue v;
                r.Value(&v, 0);
                if (r.build)
                    Ds_Store(&priorities[i], v, &proxy, DS_KIND_PRIORITY, this);
            }
            for (int32_t i = 0; i < n && !r.bad; ++i) {
                RValue v;
                r.Value(&v, 0);
                if (r.build)
                    Ds_Store(&values[i], v, &proxy, DS_KIND_PRIORITY, this);
            }
            // Set once both arrays are read, so no entry is counted while its value is still to
            // come.
            if (r.build)
                count = n;
        },
        [this] { Clear(); });
}

bool CDS_Grid::ReadText(const char* text, bool legacy)
{
    return ReadChecked(
        text, kGridText, legacy,
        [this](Reader& r) {
            const int32_t w = r.Int();
            const int32_t h = r.Int();
            // Multiplied in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass the size
            // test below.
            const int64_t cellCount = w > 0 && h > 0 ? int64_t(w) * h : 0;
            if (!r.Fits(cellCount, kMinValueBytes))
                return;
            // Runs on the read pass alone, after the whole text has been checked; that is why the
            // commit step of the grid is empty. It comes before the empty case below, so a size
            // without cells is still handed to Resize.
            if (r.build && !Resize(w, h))
                return;
            if (cellCount == 0)
                return;  // a size without cells (either side <= 0) reads no values
            for (int32_t x = 0; x < w && !r.bad; ++x)
                for (int32_t y = 0; y < h && !r.bad; ++y) {
                    RValue v;
                    r.Value(&v, 0);
                    if (r.build && cells)
                        Ds_Store(&cells[x + int64_t(y) * w], v, &proxy, DS_KIND_GRID, this);
                }
        },
        [] {});
}

namespace {

// ---- The compact map form ----

int Nibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // Any other character counts as 0, so a damaged digit changes the value but does not stop the
    // reading.
    return 0;
}

// Gives the position of the next ':' or ',' or of the terminating zero. It may equal the start, in
// which case the field is empty.
size_t FieldEnd(const char* text, size_t at)
{
    while (text[at] && text[at] != ':' && text[at] != ',')
        ++at;
    return at;
}

void CompactField(const char* text, size_t from, size_t to, bool isString, RValue* out)
{
    if (isString) {
        // Two digits make a byte, and a single digit left over is ignored: "414" gives "A".
        const size_t n = (to - from) / 2;
        std::string bytes(n, '\0');
        for (size_t i = 0; i < n; ++i)
            bytes[i] = char(Nibble(text[from + 2 * i]) << 4 | Nibble(text[from + 2 * i + 1]));
        Value_InitString(out, bytes.c_str());
        return;
    }
    uint64_t bits = 0;
    // The highest digit comes first and missing digits count as zeros on the right, so "3FF"
    // becomes 0x3FF0000000000000, which is 1.0. Digits past the sixteenth are ignored.
    for (size_t i = 0; i < 16; ++i)
        bits = bits << 4 | uint64_t(from + i < to ? Nibble(text[from + i]) : 0);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    out->FromReal(d);
}

}  // namespace

bool CDS_Map::ReadText(const char* text)
{
    // Happens before any check, unlike in the other containers, so a text that is refused leaves
    // the map empty.
    Clear();
    if (!text || !text[0] || !text[1])
        return false;
    // A ':' in second place marks the compact form, since the hex form has a digit there.
    if (text[1] == ':') {
        size_t at = 0;
        // Each entry is flag, key and value, with bit 1 of the flag for a string key and bit 2 for
        // a string value. "1:6162:3FF," gives the key "ab" with the value 1.0.
        while (text[at]) {
            const int flag = text[at] - '0';
            at += text[at + 1] ? 2 : 1;  // the flag and its ':'
            const size_t keyEnd = FieldEnd(text, at);
            RValue key, value;
            CompactField(text, at, keyEnd, (flag & 1) != 0, &key);
            // Steps over the separator but not over the terminating zero, so a text cut short ends
            // the loop instead of running past its end.
            at = text[keyEnd] ? keyEnd + 1 : keyEnd;
            const size_t valueEnd = FieldEnd(text, at);
            CompactField(text, at, valueEnd, (flag & 2) != 0, &value);
            Append(key, value, DsKey_Hash(key));
            at = text[valueEnd] ? valueEnd + 1 : valueEnd;
        }
        return true;
    }
    // Neither a legacy mode nor a commit step is needed: the map was already cleared at the top.
    return ReadChecked(
        text, kMapText, false,
        [this](Reader& r) {
            const int32_t n = r.Int();
            // An entry is two records, so its least size is 8 bytes.
            if (!r.Fits(n, 2 * kMinValueBytes))
                return;
            for (int32_t i = 0; i < n && !r.bad; ++i) {
                RValue key, value;
                r.Value(&key, 0);
                r.Value(&value, 0);
                if (r.build)
                    Add(key, value);
            }
        },
        [] {});
}
