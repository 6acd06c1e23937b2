/*
 * Moves strings and raw bytes through a buffer at its current position. Kind 1 grows to take a
 * write, kind 2 wraps round its end, and other kinds cut the transfer at the end of the block.
 * Strings travel through Write and Read in m_Scratch, while the byte calls copy directly; seeks,
 * transfers and Resize keep m_Pos, m_WrapOffset and m_UsedSize in step. Resize replaces the block,
 * so a pointer taken from m_pData must not be kept across a growing write.
 */
#include "Buffer/Buffer_IBuffer.h"
#include "Platform/Platform_Memory.h"

#include <cstdint>
#include <cstring>

// Null is written as the single character 0x04, which ReadString turns back into null, so null and
// the empty string stay distinct.
int IBuffer::WriteString(const char* text)
{
    static const char kNullText[2] = {0x04, 0};
    // The scratch value only lends the text to the write; it never owns it.
    m_Scratch.str = const_cast<char*>(text != nullptr ? text : kNullText);
    m_Scratch.flags = 0;
    m_Scratch.kind = VALUE_STRING;
    int result = Write(eBuffer_String, &m_Scratch);
    // Drops the borrowed pointer, so that no later Value_Free of the scratch value can release the
    // caller's text.
    Value_SetReal(&m_Scratch, 0.0);
    return result;
}

// The caller owns the returned text and releases it with ZK_FREE. Null means the null form or that
// no string was read.
char* IBuffer::ReadString()
{
    Value_SetReal(&m_Scratch, 0.0);
    Read(eBuffer_String, &m_Scratch);
    char* result = nullptr;
    if (Value_Kind(&m_Scratch) == VALUE_STRING && m_Scratch.str != nullptr)
    {
        // The text read is a new block: it passes to the caller unless it is the null form.
        char* text = m_Scratch.str;
        if (text[0] == 0x04 && text[1] == 0)
            ZK_FREE(text);
        else
            result = text;
        // Detaches the text before Value_Free, which would otherwise release a block already freed
        // or handed to the caller.
        m_Scratch.str = nullptr;
    }
    Value_Free(&m_Scratch);
    Value_SetReal(&m_Scratch, 0.0);
    return result;
}

namespace
{
// Moves a wrap buffer's position back into 0 .. size-1, keeping the wrap offset.
void WrapPosition(IBuffer* b)
{
    if (b->m_Size <= 0) return;
    while (b->m_Pos >= b->m_Size)
    {
        b->m_Pos -= b->m_Size;
        // Keeps position plus wrap offset at the same alignment as the unwrapped position. With
        // size 10 and alignment 4, position 11 becomes 1 with offset 2, and both 11 and 1 + 2
        // leave 3. The alignment must not be 0.
        b->m_WrapOffset = (b->m_WrapOffset + b->m_Size) % b->m_Alignment;
    }
    while (b->m_Pos < 0)
    {
        // Adding the alignment first keeps the subtraction from going below 0.
        b->m_WrapOffset = (b->m_WrapOffset + b->m_Alignment - b->m_Size % b->m_Alignment) % b->m_Alignment;
        b->m_Pos += b->m_Size;
    }
}

// Also lowers a used size that exceeds the block, which Resize relies on after shrinking.
void RaiseUsedSize(IBuffer* b, int64_t end)
{
    int64_t used = b->m_UsedSize > end ? b->m_UsedSize : end;
    b->m_UsedSize = static_cast<int32_t>(used < b->m_Size ? used : b->m_Size);
}
} // namespace

int IBuffer::Seek(int base, int offset)
{
    switch (base)
    {
        case 0:
            // No upper limit: a wrap buffer folds the position at its next transfer, and a grow
            // buffer extends to it at its next write.
            m_Pos = offset > 0 ? offset : 0;
            m_WrapOffset = 0;
            break;
        case 1:
        {
            int64_t pos = static_cast<int64_t>(m_Pos) + offset;
            if (m_Kind == 2 && m_Size > 0)
            {
                // Each whole turn past either end moves the wrap offset by size mod alignment.
                int64_t turns = pos >= 0 ? pos / m_Size : -((-pos + m_Size - 1) / m_Size);
                pos -= turns * m_Size;
                int64_t step = (turns % m_Alignment) * (m_Size % m_Alignment);
                // With size 10 and alignment 4, a target of -3 is one turn back: position 7, step
                // -2, wrap offset 2. The second addition of the alignment makes a negative
                // remainder positive.
                m_WrapOffset =
                    static_cast<int32_t>(((m_WrapOffset + step) % m_Alignment + m_Alignment) % m_Alignment);
                m_Pos = static_cast<int32_t>(pos);
            }
            else
                m_Pos = static_cast<int32_t>(pos < 0 ? 0 : (pos > INT32_MAX ? INT32_MAX : pos));
            break;
        }
        case 2:
        {
            // Positive offsets count back from the end: size 10 gives 7 for 3, 0 for 25, and 10
            // for a negative offset.
            int back = offset > 0 ? offset : 0;
            m_Pos = m_Size - (back < m_Size ? back : m_Size);
            m_WrapOffset = 0;
            break;
        }
        default:
            break;
    }
    return m_Pos;
}

void IBuffer::Resize(int newSize)
{
    if (newSize < 0) newSize = 0;
    int align = m_Alignment > 0 ? m_Alignment : 1;
    // size + alignment zero bytes: at least one zero byte follows the data, which string reads rely on.
    unsigned char* raw = static_cast<unsigned char*>(ZK_ALLOC(static_cast<size_t>(newSize) + align));
    // Rounds up to the alignment, which must be a power of two for the mask: 0x1003 with 8 becomes
    // 0x1008. This skips at most align - 1 bytes, so the data still fits.
    uintptr_t first = (reinterpret_cast<uintptr_t>(raw) + align - 1) & ~static_cast<uintptr_t>(align - 1);
    unsigned char* data = reinterpret_cast<unsigned char*>(first);
    int keep = m_Size < newSize ? m_Size : newSize;
    if (keep > 0 && m_pData != nullptr) std::memcpy(data, m_pData, static_cast<size_t>(keep));
    // The old block may go only after its bytes are copied, and memory the buffer does not own is
    // left alone.
    if (m_OwnsMemory) ZK_FREE(m_pRaw);
    m_pRaw = raw;
    m_RawSize = newSize + align;
    m_pData = data;
    m_Size = newSize;
    m_OwnsMemory = true;
    // A growing write asks for more than m_Pos bytes, so its position survives; shrinking below
    // the position sends it to the start.
    if (m_Pos >= newSize)
    {
        m_Pos = 0;
        m_WrapOffset = 0;
    }
    RaiseUsedSize(this, m_Pos);
}

int IBuffer::WriteBytes(const void* source, int elementSize, int count)
{
    int64_t n = static_cast<int64_t>(elementSize) * count;
    if (source == nullptr || n <= 0) return 0;
    const unsigned char* src = static_cast<const unsigned char*>(source);
    if (m_Kind == 2)
    {
        if (m_Size <= 0) return 0;
        // A seek from the start may have left the position outside the block.
        WrapPosition(this);
        for (int64_t done = 0; done < n;)
        {
            int64_t run = n - done < m_Size - m_Pos ? n - done : m_Size - m_Pos;
            std::memcpy(m_pData + m_Pos, src + done, static_cast<size_t>(run));
            done += run;
            m_Pos += static_cast<int32_t>(run);
            // Recorded before the wrap, while m_Pos still shows the end of the run.
            RaiseUsedSize(this, m_Pos);
            WrapPosition(this);
        }
        return static_cast<int>(n);
    }
    if (m_Pos < 0) m_Pos = 0;
    if (m_Kind == 1)
    {
        // Refuses the whole write; the margin leaves room for the alignment Resize adds to the
        // size.
        if (m_Pos + n > INT32_MAX - 1024) return 0;
        if (m_Pos + n > m_Size) Resize(static_cast<int>(m_Pos + n));
    }
    else
    {
        if (m_Pos >= m_Size) return 0;
        if (n > m_Size - m_Pos) n = m_Size - m_Pos;
    }
    std::memcpy(m_pData + m_Pos, src, static_cast<size_t>(n));
    m_Pos += static_cast<int32_t>(n);
    RaiseUsedSize(this, m_Pos);
    return static_cast<int>(n);
}

// Returns the bytes read. A wrap buffer always delivers the full request, repeating its data if
// needed; other kinds stop at m_Size, so 5 bytes asked at position 7 of 10 give 3.
int IBuffer::ReadBytes(void* destination, int elementSize, int count)
{
    int64_t n = static_cast<int64_t>(elementSize) * count;
    if (destination == nullptr || n <= 0) return 0;
    unsigned char* dst = static_cast<unsigned char*>(destination);
    if (m_Kind == 2)
    {
        if (m_Size <= 0) return 0;
        WrapPosition(this);
        for (int64_t done = 0; done < n;)
        {
            int64_t run = n - done < m_Size - m_Pos ? n - done : m_Size - m_Pos;
            std::memcpy(dst + done, m_pData + m_Pos, static_cast<size_t>(run));
            done += run;
            m_Pos += static_cast<int32_t>(run);
            WrapPosition(this);
        }
        return static_cast<int>(n);
    }
    if (m_Pos < 0) m_Pos = 0;
    if (m_Pos >= m_Size) return 0;
    if (n > m_Size - m_Pos) n = m_Size - m_Pos;
    std::memcpy(dst, m_pData + m_Pos, static_cast<size_t>(n));
    m_Pos += static_cast<int32_t>(n);
    return static_cast<int>(n);
}
