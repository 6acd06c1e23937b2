#include "Buffer/Buffer_IBuffer.h"
#include "Platform/Platform_Memory.h"

int IBuffer::WriteString(const char* text)
{
    static const char kNullText[2] = {0x04, 0};
    // The scratch value only lends the text to the write; it never owns it.
    m_Scratch.str = const_cast<char*>(text != nullptr ? text : kNullText);
    m_Scratch.flags = 0;
    m_Scratch.kind = VALUE_STRING;
    int result = Write(eBuffer_String, &m_Scratch);
    Value_SetReal(&m_Scratch, 0.0);
    return result;
}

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
        m_Scratch.str = nullptr;
    }
    Value_Free(&m_Scratch);
    Value_SetReal(&m_Scratch, 0.0);
    return result;
}
