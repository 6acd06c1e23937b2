// Checked reading of a stored record from a buffer: every read first checks
// that the bytes are there, and the first one that is not clears `ok` and
// gives 0 (or no text) from then on. Readers of saved games test `ok` once at
// the end of a block instead of after every field.
#pragma once
#include "Buffer/Buffer_IBuffer.h"
#include "Platform/Platform_Memory.h"

#include <cstring>

struct BufferReader
{
    IBuffer* buffer;
    bool ok = true;

    explicit BufferReader(IBuffer* b) : buffer(b) {}

    // Bytes left after the position is aligned, as the typed reads align it.
    int Left() const
    {
        int a = buffer->m_Alignment > 1 ? buffer->m_Alignment : 1;
        int64_t p = static_cast<int64_t>(buffer->m_Pos) + buffer->m_WrapOffset + a - 1;
        p -= p % a;
        p -= buffer->m_WrapOffset;
        int end = buffer->m_UsedSize < buffer->m_Size ? buffer->m_UsedSize : buffer->m_Size;
        return p < 0 ? end : (p < end ? static_cast<int>(end - p) : 0);
    }
    int64_t AlignedPos() const { return buffer->m_Pos + static_cast<int64_t>(Remaining()) - Left(); }
    int Remaining() const { return buffer->Remaining(); }

    double Number(int type, int size)
    {
        if (!ok || Left() < size)
        {
            ok = false;
            return 0.0;
        }
        SValue v{};
        buffer->Read(type, &v);
        return v.val;
    }
    int32_t S32() { return static_cast<int32_t>(Number(eBuffer_S32, 4)); }
    uint32_t U32() { return static_cast<uint32_t>(Number(eBuffer_U32, 4)); }
    float F32() { return static_cast<float>(Number(eBuffer_F32, 4)); }
    double F64() { return Number(eBuffer_F64, 8); }
    int16_t S16() { return static_cast<int16_t>(Number(eBuffer_S16, 2)); }
    bool Bool() { return S32() != 0; }
    // A count of records of at least minSize bytes each: negative counts and
    // counts that cannot fit in the bytes left fail.
    int32_t Count(int minSize)
    {
        int32_t n = S32();
        if (ok && (n < 0 || (minSize > 0 && n > Left() / minSize))) ok = false;
        return ok ? n : 0;
    }
    // A NUL-terminated text as a new memory-manager block (the caller frees
    // it); null for the one-byte text 0x04 and when the text has no end.
    char* Text()
    {
        int left = ok ? Left() : 0;
        if (left <= 0 || std::memchr(buffer->m_pData + AlignedPos(), 0, static_cast<size_t>(left)) == nullptr)
        {
            ok = false;
            return nullptr;
        }
        return buffer->ReadString();
    }
};
