// Shared by the buffer's translation units: the bytes of one typed value.
#pragma once

#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_TextBuilder.h"

struct BufferEncoded {
    uint8_t bytes[8];
    const uint8_t* source = bytes;  // bytes, or the text of a string or text
    uint32_t length = 0;
    TextBuilder text;
    BufferEncoded() = default;
    BufferEncoded(const BufferEncoded&) = delete;
    BufferEncoded& operator=(const BufferEncoded&) = delete;
    ~BufferEncoded()
    {
        if (text.data)
            text.Free();
    }
};

// The value as the data type stores it (a string keeps its zero byte);
// false for an unknown type or a string value without text.
bool Buffer_EncodeValue(int32_t dataType, const RValue* value, BufferEncoded* encoded);
// Element bytes (not texts) into a value; false (real 0) for an unknown type.
bool Buffer_DecodeValue(int32_t dataType, const uint8_t* bytes, RValue* out);
// The value left by a text read of [start, start + available): up to the first
// zero or the end; answers the bytes of text.
uint32_t Buffer_DecodeText(const uint8_t* start, uint32_t available, RValue* out);
