// Hand-written stream records: little-endian words, doubles and length-prefixed
// strings appended in order, compressed sub-blocks, and a stream over exactly
// the bytes written (no growth slack after them, so truncation shows).
#pragma once
#include "Platform/Platform_Stream.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zktest
{
struct StreamBytes
{
    std::vector<uint8_t> b;
    StreamBytes& I(int32_t v)
    {
        uint8_t t[4];
        std::memcpy(t, &v, 4);
        b.insert(b.end(), t, t + 4);
        return *this;
    }
    StreamBytes& D(double v)
    {
        uint8_t t[8];
        std::memcpy(t, &v, 8);
        b.insert(b.end(), t, t + 8);
        return *this;
    }
    StreamBytes& S(const std::string& s)
    {
        I((int32_t)s.size());
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    StreamBytes& Add(const StreamBytes& o)
    {
        b.insert(b.end(), o.b.begin(), o.b.end());
        return *this;
    }
    // The bytes as a compressed sub-stream (length, then the deflated bytes).
    StreamBytes& Packed(const StreamBytes& inner)
    {
        CStream source(0);
        source.Write(inner.b.data(), (int32_t)inner.b.size());
        source.SetPosition(0);
        CStream packed(0);
        packed.WriteCompressed(&source);
        b.insert(b.end(), packed.GetBuffer(), packed.GetBuffer() + packed.GetPosition());
        return *this;
    }
};

// Calls load on a stream that reads exactly these bytes.
template <typename F> bool LoadStreamBytes(const std::vector<uint8_t>& bytes, F load)
{
    std::vector<uint8_t> copy = bytes;
    CStream s(0);
    s.SetExternal(true);
    s.Attach(copy.empty() ? nullptr : copy.data(), (int32_t)copy.size());
    return load(&s);
}
} // namespace zktest
