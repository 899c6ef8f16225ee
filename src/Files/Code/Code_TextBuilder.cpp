/*
 * Builds text by appending to one block, which is replaced by a larger one when it runs out of
 * room. Each append asks Reserve for the write position, copies its bytes and the terminating zero
 * there, and only then raises the length. When Reserve returns null, the append is dropped and the
 * old text stays as it was.
 */
#include "Files/Code/Code_TextBuilder.h"

#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueText.h"

#include <cstdio>
#include <cstring>

char* TextBuilder::Reserve(int32_t n)
{
    if (n < 0)
        n = 0;
    // Room for n bytes and the terminating zero. Growing until
    // capacity - length - 1 >= n (not capacity - length >= n) keeps the zero
    // inside the block when exactly n bytes are appended.
    if (static_cast<int64_t>(capacity) - length - 1 < n) {
        // A block of 100 bytes with 90 used and 20 wanted grows to 150. An empty builder asked for
        // 1 byte gets 1 from both 1.5 x formulas, so the last step makes it 2.
        int64_t grown = (capacity ? capacity : n) * int64_t(3) / 2;
        if (grown - length - 1 < n)
            grown = (int64_t(length) + n) * 3 / 2;
        if (grown - length - 1 < n)
            grown = int64_t(length) + n + 1;  // tiny requests: 1.5 x rounds down to no room
        if (grown > 0x7FFFFFFF)
            return nullptr;
        auto* block = static_cast<char*>(Runtime_Alloc(static_cast<uint64_t>(grown)));
        if (!block)
            return nullptr;
        if (data) {
            std::memcpy(block, data, static_cast<size_t>(capacity));
            Runtime_Free(data);
        } else {
            block[0] = 0;
        }
        data = block;
        capacity = static_cast<int32_t>(grown);
    }
    return data + length;
}

void TextBuilder::AppendText(const char* text)
{
    const size_t n = text ? std::strlen(text) : 0;
    if (n > 0x7FFFFFFE)
        return;
    char* at = Reserve(static_cast<int32_t>(n));
    if (!at)
        return;
    std::memcpy(at, text ? text : "", n);
    at[n] = 0;
    length += static_cast<int32_t>(n);
}

TextBuilder& TextBuilder::AppendInt(int32_t value)
{
    char scratch[256];
    const int n = std::snprintf(scratch, sizeof scratch, "%d", value);
    if (n > 0)
        if (char* at = Reserve(n)) {
            std::memcpy(at, scratch, size_t(n) + 1);
            length += n;
        }
    return *this;
}

// The value is written to a scratch cursor first, because its length is known only afterwards, and
// then copied over as one append. If the scratch block can't be had, nothing is appended.
void TextBuilder::AppendValue(const RValue* value)
{
    TextCursor scratch;
    scratch.start = static_cast<char*>(Runtime_Alloc(256));
    if (!scratch.start)
        return;
    scratch.pos = scratch.start;
    scratch.capacity = 256;
    scratch.start[0] = 0;
    Value_AppendText(&scratch, value);
    const int32_t n = scratch.Used();
    if (char* at = Reserve(n)) {
        std::memcpy(at, scratch.start, static_cast<size_t>(n) + 1);
        length += n;
    }
    scratch.Free();
}

void TextBuilder::Free()
{
    Runtime_Free(data);
    data = nullptr;
    capacity = 0;
    length = 0;
}
