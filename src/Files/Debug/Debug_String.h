// Texts in the debugger's replies: a u32 byte count that includes the NUL,
// the text, the NUL; a missing text goes as "<null>". Written through the
// buffer's typed writes (any buffer with the IBuffer write calls).
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

template <typename Buffer>
void Debug_WriteString(Buffer* buffer, const char* text)
{
    if (!text)
        text = "<null>";
    const uint32_t length = static_cast<uint32_t>(std::strlen(text));
    std::remove_cvref_t<decltype(buffer->scratch)> count;
    count.FromReal(static_cast<double>(length + 1));
    buffer->Write(5, &count);  // u32
    buffer->WriteBytes(text, 1, static_cast<int32_t>(length));
    const uint8_t nul = 0;
    buffer->WriteBytes(&nul, 1, 1);
}
