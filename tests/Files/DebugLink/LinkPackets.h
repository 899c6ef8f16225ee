// Debugger request packets as a client builds them, and a reply sink that
// keeps what the link wrote.
#pragma once

#include "Files/Debug/Debug_Link.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Builds a request as one flat byte vector: the constructor writes a 16-byte header of four words,
// the U32, U64 and Bytes calls append fields and can be chained, and Done patches in the total
// length last. For the other direction, RecordingSink joins everything the link writes into one
// vector and reads it back through a moving cursor.
struct Packet {
    std::vector<uint8_t> bytes;
    explicit Packet(uint32_t command)
    {
        U32(DEBUG_PACKET_MAGIC);
        U32(DEBUG_PACKET_WORD);
        U32(0);
        U32(command);
    }
    Packet& U32(uint32_t v)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
        return *this;
    }
    Packet& U64(uint64_t v)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + 8);
        return *this;
    }
    Packet& Bytes(const std::vector<uint8_t>& b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    std::vector<uint8_t> Done()
    {
        // The length word lies at byte 8 and counts the header too: one U32 field gives 16 + 4 =
        // 20.
        const uint32_t n = uint32_t(bytes.size());
        std::memcpy(bytes.data() + 8, &n, 4);
        return bytes;
    }
};

// Every reply written, in order, with a cursor over the bytes.
class RecordingSink : public DbgSocket {
public:
    int32_t Write(const void* data, int32_t length) override
    {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + length);
        return length;
    }
    template <typename T>
    T Get()
    {
        T v{};
        // A read past the end gives zero and still moves the cursor, so later reads fail too.
        if (at + sizeof(T) <= bytes.size())
            std::memcpy(&v, bytes.data() + at, sizeof(T));
        at += sizeof(T);
        return v;
    }
    uint32_t U32() { return Get<uint32_t>(); }
    int32_t S32() { return Get<int32_t>(); }
    std::vector<uint8_t> Take(size_t n)
    {
        std::vector<uint8_t> out;
        if (at + n <= bytes.size())
            out.assign(bytes.begin() + long(at), bytes.begin() + long(at + n));
        at += n;
        return out;
    }
    std::vector<uint8_t> bytes;
    size_t at = 12;  // past the reply header
};
