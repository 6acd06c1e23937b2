/*
 * Copies a test buffer's used bytes out to a vector, or replaces its contents from one and resets
 * the position so that reading starts at the first byte.
 */
#include "support/Support_Buffer.h"
#include "Platform/Platform_Memory.h"

#include <cmath>
#include <cstring>

std::vector<unsigned char> TestBuffer::Bytes() const
{
    return std::vector<unsigned char>(m_pData, m_pData + m_UsedSize);
}

void TestBuffer::SetBytes(const std::vector<unsigned char>& bytes)
{
    m_Size = 0;
    Resize(static_cast<int>(bytes.size()));
    if (!bytes.empty()) std::memcpy(m_pData, bytes.data(), bytes.size());
    m_Pos = 0;
    m_UsedSize = static_cast<int32_t>(bytes.size());
}
