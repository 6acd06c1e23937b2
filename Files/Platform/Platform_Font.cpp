#include "Platform/Platform_Font.h"

#include "Host/Font/Font.h"
#include "Platform/Platform_Memory.h"

#include <cstring>

TFont::~TFont()
{
    host::DeleteFont(m_handle);
    if (m_name != nullptr) ZK_FREE(m_name);
}

// Drops the old host font and realises one for the current name, height and
// style; a font that cannot be made leaves no handle.
void TFont::CreateFont()
{
    host::DeleteFont(m_handle);
    m_handle =
        host::CreateFont(m_height, (m_style & kFontStyleBold) ? 700 : 400, (m_style & kFontStyleItalic) != 0,
                         (m_style & kFontStyleUnderline) != 0, (m_style & kFontStyleStrikeOut) != 0, m_name);
}

void TFont::SetTag(int tag)
{
    m_tag = tag;
    CreateFont();
}

char* TFont::GetName()
{
    return m_name != nullptr ? ZK_STRDUP(m_name) : nullptr;
}

// Copies the name, reusing the owned block when it is large enough; null
// frees it.
void TFont::StoreName(const char* name)
{
    if (name == m_name) return;
    if (name == nullptr)
    {
        if (m_name != nullptr) ZK_FREE(m_name);
        m_name = nullptr;
        return;
    }
    const size_t length = std::strlen(name) + 1;
    if (m_name == nullptr || MemoryManager::GetSize(m_name) < length)
    {
        if (m_name != nullptr) ZK_FREE(m_name);
        m_name = static_cast<char*>(ZK_ALLOC_NOCLEAR(length));
    }
    std::memmove(m_name, name, length); // the name may lie inside the old one
}

void TFont::SetName(const char* name)
{
    StoreName(name);
    CreateFont();
}

void TFont::SetHeight(int height)
{
    m_height = height;
    CreateFont();
}

void TFont::SetStyle(int style)
{
    m_style = style;
    CreateFont();
}

void TFont::Assign(IZKFont* other)
{
    if (other == nullptr || other == this) return;
    m_tag = other->GetTag();
    char* name = other->GetName();
    StoreName(name);
    if (name != nullptr) ZK_FREE(name);
    m_height = other->GetHeight();
    m_style = other->GetStyle();
    CreateFont();
}
