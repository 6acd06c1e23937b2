#include "Platform/Platform_Stream.h"

#include "Platform/Platform_Memory.h"

#include <cstring>

CStream::CStream(int initialSize)
{
    m_size = initialSize;
    if (initialSize > 0)
        m_data = static_cast<uint8_t*>(ZK_ALLOC(static_cast<size_t>(initialSize)));
    else
        m_size = 0;
}

CStream::~CStream()
{
    if (!m_external && m_data != nullptr) ZK_FREE(m_data);
    m_data = nullptr;
    m_size = 0;
}

void CStream_Delete(CStream* stream)
{
    delete stream;
}

int32_t CStream::Seek(int32_t offset, int origin)
{
    switch (origin)
    {
        case 0:
            m_position = offset;
            break;
        case 1:
            m_position = static_cast<int32_t>(static_cast<uint32_t>(GetPosition()) + uint32_t(offset));
            break;
        case 2:
            m_position = static_cast<int32_t>(static_cast<uint32_t>(GetSize()) + uint32_t(offset));
            break;
        default:
            break;
    }
    return GetPosition();
}

// Makes room for `needed` bytes after the position: the block doubles, or
// grows to exactly position + needed when doubling is not enough.
void CStream::Grow(int32_t needed)
{
    const uint32_t size = static_cast<uint32_t>(GetSize());
    const uint32_t end = static_cast<uint32_t>(GetPosition()) + static_cast<uint32_t>(needed);
    const uint32_t doubled = size * 2;
    const uint32_t newSize = doubled > end ? doubled : end;
    m_data = static_cast<uint8_t*>(ZK_REALLOC(m_data, newSize));
    m_size = static_cast<int32_t>(newSize);
}

int32_t CStream::Write(const void* source, int32_t n)
{
    if (n <= 0 || source == nullptr) return 0;
    if (GetPosition() < 0) return 0; // a position before the block has nowhere to write
    if (int64_t(GetSize()) - GetPosition() < n) Grow(n);
    std::memcpy(m_data + GetPosition(), source, static_cast<size_t>(n));
    m_position = GetPosition() + n;
    return n;
}

int32_t CStream::Read(void* destination, int32_t n)
{
    if (destination == nullptr) return 0;
    const int64_t available = int64_t(GetSize()) - GetPosition();
    int64_t count = n < available ? n : available;
    if (count <= 0 || GetPosition() < 0) return 0;
    std::memcpy(destination, m_data + GetPosition(), static_cast<size_t>(count));
    m_position = GetPosition() + count;
    return static_cast<int32_t>(count);
}
