#include "support/Support_Buffer.h"
#include "Platform/Platform_Memory.h"

#include <cmath>
#include <cstring>

TestBuffer::TestBuffer(int size, int kind)
{
    m_Kind = kind;
    m_Alignment = 1;
    m_OwnsMemory = true;
    Reserve(static_cast<size_t>(size));
    m_UsedSize = 0;
}

TestBuffer::~TestBuffer()
{
    Value_Free(&m_Scratch);
    ZK_FREE(m_pRaw);
}

void TestBuffer::Reserve(size_t size)
{
    // One spare zero byte past the end, as real buffers keep it.
    unsigned char* raw = static_cast<unsigned char*>(ZK_ALLOC(size + 1));
    if (m_pRaw != nullptr) std::memcpy(raw, m_pRaw, static_cast<size_t>(m_Size));
    ZK_FREE(m_pRaw);
    m_pRaw = raw;
    m_pData = raw;
    m_RawSize = static_cast<int32_t>(size + 1);
    m_Size = static_cast<int32_t>(size);
}

int TestBuffer::Write(int type, SValue* value)
{
    unsigned char bytes[8];
    const unsigned char* src = bytes;
    size_t n = 0;
    double d = Value_Kind(value) == VALUE_REAL ? value->val : 0.0;
    switch (type)
    {
        case eBuffer_U8:
        case eBuffer_S8:
        case eBuffer_Bool:
            bytes[0] = static_cast<unsigned char>(type == eBuffer_Bool ? (d > 0.5) : static_cast<int>(d));
            n = 1;
            break;
        case eBuffer_S16:
        case eBuffer_U16:
        {
            int16_t i = static_cast<int16_t>(static_cast<int64_t>(d));
            std::memcpy(bytes, &i, 2);
            n = 2;
            break;
        }
        case eBuffer_S32:
        case eBuffer_U32:
        {
            int32_t i = static_cast<int32_t>(static_cast<int64_t>(d));
            std::memcpy(bytes, &i, 4);
            n = 4;
            break;
        }
        case eBuffer_F32:
        {
            float f = static_cast<float>(d);
            std::memcpy(bytes, &f, 4);
            n = 4;
            break;
        }
        case eBuffer_F64:
            std::memcpy(bytes, &d, 8);
            n = 8;
            break;
        case eBuffer_U64:
            std::memcpy(bytes, &value->v64, 8);
            n = 8;
            break;
        case eBuffer_String:
            src = reinterpret_cast<const unsigned char*>(value->str != nullptr ? value->str : "");
            n = std::strlen(value->str != nullptr ? value->str : "") + 1;
            break;
        default:
            return -1;
    }
    if (static_cast<size_t>(m_Pos) + n > static_cast<size_t>(m_Size))
    {
        if (m_Kind != 1) return -2;
        size_t size = m_Size > 0 ? static_cast<size_t>(m_Size) : 16;
        while (size < static_cast<size_t>(m_Pos) + n)
            size *= 2;
        Reserve(size);
    }
    std::memcpy(m_pData + m_Pos, src, n);
    m_Pos += static_cast<int32_t>(n);
    if (m_Pos > m_UsedSize) m_UsedSize = m_Pos;
    return 0;
}

int TestBuffer::Read(int type, SValue* value)
{
    Value_SetReal(value, 0.0);
    if (m_Pos >= m_Size)
    {
        value->val = -3;
        return 0;
    }
    if (type == eBuffer_String)
    {
        const char* text = reinterpret_cast<const char*>(m_pData + m_Pos);
        size_t len = std::strlen(text); // the spare zero byte ends a text at the end
        Value_SetString(value, text);
        m_Pos += static_cast<int32_t>(len + 1);
        if (m_Pos > m_Size) m_Pos = m_Size;
        return 0;
    }
    size_t n = (type == eBuffer_F64 || type == eBuffer_U64)                          ? 8
               : (type == eBuffer_S32 || type == eBuffer_U32 || type == eBuffer_F32) ? 4
               : (type == eBuffer_S16 || type == eBuffer_U16)                        ? 2
                                                                                     : 1;
    if (static_cast<size_t>(m_Pos) + n > static_cast<size_t>(m_Size))
    {
        value->val = -3;
        return 0;
    }
    const unsigned char* p = m_pData + m_Pos;
    m_Pos += static_cast<int32_t>(n);
    switch (type)
    {
        case eBuffer_S32:
        {
            int32_t i;
            std::memcpy(&i, p, 4);
            value->val = i;
            break;
        }
        case eBuffer_S16:
        {
            int16_t i;
            std::memcpy(&i, p, 2);
            value->val = i;
            break;
        }
        case eBuffer_U16:
        {
            uint16_t u;
            std::memcpy(&u, p, 2);
            value->val = u;
            break;
        }
        case eBuffer_U32:
        {
            uint32_t u;
            std::memcpy(&u, p, 4);
            value->val = u;
            break;
        }
        case eBuffer_F32:
        {
            float f;
            std::memcpy(&f, p, 4);
            value->val = f;
            break;
        }
        case eBuffer_F64:
            std::memcpy(&value->val, p, 8);
            break;
        case eBuffer_U64:
            std::memcpy(&value->v64, p, 8);
            break;
        case eBuffer_U8:
        case eBuffer_Bool:
            value->val = p[0];
            break;
        case eBuffer_S8:
            value->val = static_cast<signed char>(p[0]);
            break;
        default:
            return -1;
    }
    return 0;
}

std::vector<unsigned char> TestBuffer::Bytes() const
{
    return std::vector<unsigned char>(m_pData, m_pData + m_UsedSize);
}

void TestBuffer::SetBytes(const std::vector<unsigned char>& bytes)
{
    m_Size = 0;
    Reserve(bytes.size());
    if (!bytes.empty()) std::memcpy(m_pData, bytes.data(), bytes.size());
    m_Pos = 0;
    m_UsedSize = static_cast<int32_t>(bytes.size());
}
