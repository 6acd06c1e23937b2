#include "Buffer/Buffer_Standard.h"
#include "Platform/Platform_Memory.h"

#include <cstring>

namespace
{
int RoundAlignment(int alignment)
{
    if (alignment < 1) return 1;
    int a = 1;
    while (a < alignment && a < 1024)
        a <<= 1;
    return a;
}

void AlignPosition(IBuffer* b)
{
    int a = b->m_Alignment;
    if (a <= 1) return;
    int64_t p = static_cast<int64_t>(b->m_Pos) + b->m_WrapOffset + a - 1;
    p -= p % a;
    b->m_Pos = static_cast<int32_t>(p - b->m_WrapOffset);
}

void Wrap(IBuffer* b)
{
    if (b->m_Kind != 2 || b->m_Size <= 0) return;
    while (b->m_Pos >= b->m_Size)
    {
        b->m_Pos -= b->m_Size;
        b->m_WrapOffset = (b->m_WrapOffset + b->m_Size) % b->m_Alignment;
    }
}

IBuffer** g_table = nullptr;
int g_tableCapacity = 0;
} // namespace

int Buffer_SizeOf(int type)
{
    switch (type)
    {
        case eBuffer_U8:
        case eBuffer_S8:
        case eBuffer_Bool:
            return 1;
        case eBuffer_U16:
        case eBuffer_S16:
        case eBuffer_F16:
            return 2;
        case eBuffer_U32:
        case eBuffer_S32:
        case eBuffer_F32:
            return 4;
        case eBuffer_F64:
        case eBuffer_U64:
            return 8;
        default:
            return 0;
    }
}

Buffer_Standard::Buffer_Standard(int size, int kind, int alignment)
{
    m_Kind = kind;
    m_Alignment = RoundAlignment(alignment);
    m_Size = 0;
    Resize(size > 0 ? size : 0);
    m_UsedSize = m_Size;
    m_Pos = 0;
}

Buffer_Standard::Buffer_Standard(void* memory, int size, int kind, int alignment, bool owns)
{
    m_Kind = kind;
    m_Alignment = RoundAlignment(alignment);
    m_pRaw = static_cast<unsigned char*>(memory);
    m_pData = m_pRaw;
    m_Size = size > 0 ? size : 0;
    m_RawSize = m_Size;
    m_UsedSize = m_Size;
    m_OwnsMemory = owns;
}

Buffer_Standard::Buffer_Standard()
{
    m_Kind = 1;
    m_Alignment = 1;
    m_OwnsMemory = true;
}

Buffer_Standard::~Buffer_Standard()
{
    Value_Free(&m_Scratch);
    if (m_OwnsMemory) ZK_FREE(m_pRaw);
    m_pRaw = m_pData = nullptr;
}

int Buffer_Standard::Write(int type, SValue* value)
{
    AlignPosition(this);
    Wrap(this);
    if (m_Pos >= m_Size && m_Kind != 1) return -2;
    if (m_Pos < 0) m_Pos = 0;

    unsigned char bytes[8];
    const unsigned char* src = bytes;
    int64_t n = Buffer_SizeOf(type);
    double d = Value_Kind(value) == VALUE_REAL ? value->val : 0.0;
    switch (type)
    {
        case eBuffer_U8:
        case eBuffer_S8:
            bytes[0] = static_cast<unsigned char>(static_cast<int32_t>(d));
            break;
        case eBuffer_Bool:
            bytes[0] = d > 0.5 ? 1 : 0;
            break;
        case eBuffer_U16:
        case eBuffer_S16:
        {
            uint16_t v = static_cast<uint16_t>(static_cast<int32_t>(d));
            std::memcpy(bytes, &v, 2);
            break;
        }
        case eBuffer_U32:
        {
            uint32_t v = static_cast<uint32_t>(static_cast<int64_t>(d));
            std::memcpy(bytes, &v, 4);
            break;
        }
        case eBuffer_S32:
        {
            int32_t v = static_cast<int32_t>(d);
            std::memcpy(bytes, &v, 4);
            break;
        }
        case eBuffer_F32:
        {
            float f = static_cast<float>(d);
            std::memcpy(bytes, &f, 4);
            break;
        }
        case eBuffer_F64:
            std::memcpy(bytes, &d, 8);
            break;
        case eBuffer_U64:
            std::memcpy(bytes, &value->v64, 8);
            break;
        case eBuffer_String:
        {
            const char* text = Value_Kind(value) == VALUE_STRING && value->str != nullptr ? value->str : "";
            src = reinterpret_cast<const unsigned char*>(text);
            n = static_cast<int64_t>(std::strlen(text)) + 1;
            break;
        }
        default:
            return -1; // float16 and unknown types
    }
    // Values out of range for the integer types were truncated above; NaN and
    // infinities convert to whatever the cast gives, as in any C conversion.
    if (m_Pos + n > m_Size)
    {
        if (m_Kind == 1)
        {
            if (m_Pos + n > 0x40000000) return -2;
            int64_t size = m_Size > 0 ? m_Size : 1;
            while (size < m_Pos + n)
                size *= 2;
            Resize(static_cast<int>(size));
        }
        else if (m_Kind != 2)
            return -2;
    }
    if (m_Kind == 2)
    {
        for (int64_t done = 0; done < n;)
        {
            int64_t run = n - done < m_Size - m_Pos ? n - done : m_Size - m_Pos;
            std::memcpy(m_pData + m_Pos, src + done, static_cast<size_t>(run));
            done += run;
            m_Pos += static_cast<int32_t>(run);
            if (m_Pos > m_UsedSize) m_UsedSize = m_Pos;
            Wrap(this);
        }
    }
    else
    {
        std::memcpy(m_pData + m_Pos, src, static_cast<size_t>(n));
        m_Pos += static_cast<int32_t>(n);
        if (m_Pos > m_UsedSize) m_UsedSize = m_Pos;
    }
    if (m_UsedSize > m_Size) m_UsedSize = m_Size;
    return 0;
}

int Buffer_Standard::Read(int type, SValue* value)
{
    Value_SetReal(value, 0.0);
    AlignPosition(this);
    Wrap(this);
    if (m_Pos < 0) m_Pos = 0;
    if (m_Pos >= m_Size)
    {
        value->val = -3.0;
        return 0;
    }
    if (type == eBuffer_String)
    {
        // The zero byte after the block ends a text that runs to the end.
        const char* text = reinterpret_cast<const char*>(m_pData + m_Pos);
        size_t len = strnlen(text, static_cast<size_t>(m_Size - m_Pos));
        char* copy = static_cast<char*>(ZK_ALLOC(len + 1));
        std::memcpy(copy, text, len);
        Value_SetStringOwned(value, copy);
        int64_t next = static_cast<int64_t>(m_Pos) + len + 1;
        m_Pos = static_cast<int32_t>(next > m_Size ? m_Size : next);
        Wrap(this);
        return 0;
    }
    int n = Buffer_SizeOf(type);
    if (n == 0) return -1;
    unsigned char bytes[8];
    if (m_Pos + n <= m_Size)
    {
        std::memcpy(bytes, m_pData + m_Pos, static_cast<size_t>(n));
        m_Pos += n;
        Wrap(this);
    }
    else if (m_Kind == 2)
        ReadBytes(bytes, 1, n);
    else
    {
        value->val = -3.0;
        return 0;
    }
    switch (type)
    {
        case eBuffer_U8:
        case eBuffer_Bool:
            value->val = bytes[0];
            break;
        case eBuffer_S8:
            value->val = static_cast<signed char>(bytes[0]);
            break;
        case eBuffer_U16:
        {
            uint16_t v;
            std::memcpy(&v, bytes, 2);
            value->val = v;
            break;
        }
        case eBuffer_S16:
        {
            int16_t v;
            std::memcpy(&v, bytes, 2);
            value->val = v;
            break;
        }
        case eBuffer_U32:
        {
            uint32_t v;
            std::memcpy(&v, bytes, 4);
            value->val = v;
            break;
        }
        case eBuffer_S32:
        {
            int32_t v;
            std::memcpy(&v, bytes, 4);
            value->val = v;
            break;
        }
        case eBuffer_F32:
        {
            float f;
            std::memcpy(&f, bytes, 4);
            value->val = f;
            break;
        }
        case eBuffer_F64:
            std::memcpy(&value->val, bytes, 8);
            break;
        case eBuffer_U64:
            std::memcpy(&value->v64, bytes, 8);
            break;
        default:
            return -1; // float16: the bytes are consumed, the value stays 0
    }
    return 0;
}

IBuffer* Buffer_Get(int index)
{
    if (index < 0 || index >= g_tableCapacity) return nullptr;
    return g_table[index];
}

int Buffer_AllocSlot()
{
    for (int i = 0; i < g_tableCapacity; ++i)
        if (g_table[i] == nullptr) return i;
    int first = g_tableCapacity;
    int capacity = g_tableCapacity == 0 ? 32 : g_tableCapacity * 2;
    g_table = static_cast<IBuffer**>(ZK_REALLOC(g_table, sizeof(IBuffer*) * static_cast<size_t>(capacity)));
    for (int i = first; i < capacity; ++i)
        g_table[i] = nullptr;
    g_tableCapacity = capacity;
    return first;
}

int Buffer_CreateOfKind(int size, int kind, int alignment)
{
    int index = Buffer_AllocSlot();
    g_table[index] = new Buffer_Standard(size, kind, alignment);
    return index;
}

void Buffer_Delete(int index)
{
    if (index < 0 || index >= g_tableCapacity) return;
    delete g_table[index];
    g_table[index] = nullptr;
}

void Buffer_FreeAll()
{
    for (int i = 0; i < g_tableCapacity; ++i)
        delete g_table[i];
    ZK_FREE(g_table);
    g_table = nullptr;
    g_tableCapacity = 0;
}
