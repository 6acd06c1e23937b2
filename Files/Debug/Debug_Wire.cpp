/*
 * Builds debugger replies in a growing buffer and decodes command payloads with bounds checks.
 * Appended data goes through Bytes, which makes room and advances the position; Begin has to come
 * first, because Finish patches the size word it reserves. On the reading side a failed read
 * leaves `ok` false and no method sets it again, so a caller can read a whole command and test
 * `ok` once at the end.
 */
#include "Debug/Debug_Wire.h"
#include "Variable/Variable_List.h"

#include <climits>

void DebugWriter::Begin(uint32_t type)
{
    m_buffer->m_Pos = 0;
    U32(kDebugMagic);
    U32(0);
    U32(type);
}

int DebugWriter::Finish()
{
    const int size = m_buffer->m_Pos;
    // The size word is the second one Begin writes, at offset 4. It counts the header too: a reply
    // without a body gives 12.
    PatchU32(4, static_cast<uint32_t>(size));
    return size;
}

void DebugWriter::Bytes(const void* bytes, int count)
{
    if (count <= 0) return;
    const int64_t need = static_cast<int64_t>(m_buffer->m_Pos) + count;
    if (need > INT_MAX - 1024) return; // a reply never gets near this
    if (need > m_buffer->m_Size)
    {
        // Doubles from the current size until the write fits: 1024 bytes with 3000 needed goes to
        // 2048, then 4096. The 64-bit size keeps the doubling from overflowing before the clamp.
        int64_t size = m_buffer->m_Size > 0 ? m_buffer->m_Size : 1024;
        while (size < need)
            size *= 2;
        if (size > INT_MAX - 1024) size = INT_MAX - 1024;
        // The position is saved and put back so that writing goes on at the same place whatever
        // Resize does to it.
        const int pos = m_buffer->m_Pos;
        m_buffer->Resize(static_cast<int>(size));
        m_buffer->m_Pos = pos;
    }
    if (bytes != nullptr)
        std::memcpy(m_buffer->m_pData + m_buffer->m_Pos, bytes, static_cast<size_t>(count));
    else
        std::memset(m_buffer->m_pData + m_buffer->m_Pos, 0, static_cast<size_t>(count));
    m_buffer->m_Pos += count;
    if (m_buffer->m_UsedSize < m_buffer->m_Pos) m_buffer->m_UsedSize = m_buffer->m_Pos;
}

void DebugWriter::String(const char* text, const char* missing)
{
    if (text == nullptr) text = missing != nullptr ? missing : "";
    const size_t n = std::strlen(text);
    U32(static_cast<uint32_t>(n + 1));
    Bytes(text, static_cast<int>(n) + 1);
}

void DebugWriter::Value(const SValue& v)
{
    U32(v.kind);
    switch (Value_Kind(&v))
    {
        case VALUE_REAL:
            F64(v.val);
            break;
        case VALUE_STRING:
            String(v.str);
            break;
        case VALUE_ARRAY:
        case VALUE_PTR:
            // A reference is the whole pointer: what the array request names.
            U64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(v.ptr)));
            break;
        case VALUE_INT64:
            U64(static_cast<uint64_t>(v.v64));
            break;
        case VALUE_INT32:
            S32(v.v32);
            break;
        default:
            break;
    }
}

void DebugWriter::Variables(const CVariableList* list)
{
    if (list == nullptr)
    {
        U32(0);
        return;
    }
    const int at = Pos();
    // Reserves the count, since the list is walked only once; it is patched in when the walk ends.
    U32(0);
    uint32_t count = 0;
    for (const SVariable* v = list->First(); v != nullptr; v = v->pNextList)
    {
        U32(static_cast<uint32_t>(v->id));
        Value(v->value);
        ++count;
    }
    PatchU32(at, count);
}

void DebugWriter::PadFrom(int from)
{
    // With `from` at 8 and the position at 13, n is 1 and three zero bytes bring it to 16.
    const int n = (Pos() - from) & 3;
    if (n != 0) Bytes(nullptr, 4 - n);
}

void DebugWriter::PatchU32(int at, uint32_t v)
{
    if (at >= 0 && at + 4 <= m_buffer->m_Size) std::memcpy(m_buffer->m_pData + at, &v, 4);
}

bool DebugReader::Take(void* out, int n)
{
    if (!ok || n > m_size - m_pos)
    {
        ok = false;
        std::memset(out, 0, static_cast<size_t>(n));
        return false;
    }
    std::memcpy(out, m_bytes + m_pos, static_cast<size_t>(n));
    m_pos += n;
    return true;
}

uint32_t DebugReader::U32()
{
    uint32_t v;
    Take(&v, 4);
    return v;
}

uint64_t DebugReader::U64()
{
    uint64_t v;
    Take(&v, 8);
    return v;
}

double DebugReader::F64()
{
    double v;
    Take(&v, 8);
    return v;
}

uint8_t DebugReader::U8()
{
    uint8_t v;
    Take(&v, 1);
    return v;
}

std::string DebugReader::String()
{
    const uint32_t n = U32();
    if (!ok || n > static_cast<uint32_t>(Left()))
    {
        ok = false;
        return std::string();
    }
    const char* p = reinterpret_cast<const char*>(m_bytes + m_pos);
    m_pos += static_cast<int>(n);
    return std::string(p, strnlen(p, n));
}

int32_t DebugReader::Count(int minSize)
{
    const int32_t n = S32();
    // Dividing the bytes left avoids the overflow that n * minSize could give: 40 bytes left and a
    // minSize of 8 allow at most 5.
    if (ok && (n < 0 || (minSize > 0 && n > Left() / minSize))) ok = false;
    return ok ? n : 0;
}
