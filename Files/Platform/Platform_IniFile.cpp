/*
 * Parses INI text into linked lists of sections and keys, answers lookups from those lists and
 * turns them back into text. The constructor with a file name loads and parses at once;
 * LoadFromString feeds the same parser from memory. The reading helpers share the cursor
 * m_position, and Parse judges what a null result meant by where the cursor was left. Edits touch
 * only the lists and set m_dirty: the file is written when GetText runs, and the destructor drops
 * changes not yet written.
 */
#include "Platform/Platform_IniFile.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_File.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
inline bool IsBlank(char c)
{
    // The comment marks count as blanks so that the skipping loops stop on them and can pass over
    // the whole comment.
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == ';';
}

char* CopyRange(const char* b, size_t n)
{
    char* s = static_cast<char*>(ZK_ALLOC(n + 1));
    if (n) std::memcpy(s, b, n);
    s[n] = 0;
    return s;
}

void FreeKey(IniKey* k)
{
    ZK_FREE(k->key);
    ZK_FREE(k->value);
    ZK_FREE(k);
}

void FreeSection(IniSection* s)
{
    while (s->keys != nullptr)
    {
        IniKey* k = s->keys;
        s->keys = k->next;
        FreeKey(k);
    }
    ZK_FREE(s->name);
    ZK_FREE(s);
}
} // namespace

IniFile::IniFile() = default;

IniFile::IniFile(const char* fileName, bool log)
{
    m_name = fileName ? ZK_STRDUP(fileName) : nullptr;
    if (m_name == nullptr) return;
    size_t size = 0;
    // The copy in the save area wins over the one shipped with the game, which is read only when
    // the first is absent or does not open.
    unsigned char* bytes = File_ExistsSave(m_name) ? File_LoadFromSave(m_name, &size) : nullptr;
    if (bytes == nullptr) bytes = File_LoadFromBundle(m_name, &size);
    if (bytes == nullptr) return;
    // The parser and the log want the text with a terminator after it.
    m_text = CopyRange(reinterpret_cast<const char*>(bytes), size);
    ZK_FREE(bytes);
    m_textSize = (int32_t)size;
    // Must come before Parse, which frees the text.
    if (log) DebugConsole->Output("%s file contents: %s\n", m_name, m_text);
    Parse();
}

IniFile::~IniFile()
{
    FreeAll();
    ZK_FREE(m_name);
    ZK_FREE(m_text);
}

void IniFile::FreeAll()
{
    while (m_sections != nullptr)
    {
        IniSection* s = m_sections;
        m_sections = s->next;
        FreeSection(s);
    }
}

// Sections already held are kept. The new ones go in front of them, so a new section hides an
// older one of the same name in lookups.
void IniFile::LoadFromString(const char* text)
{
    if (text == nullptr) return;
    ZK_FREE(m_text);
    size_t n = std::strlen(text);
    m_text = CopyRange(text, n);
    m_textSize = (int32_t)n;
    Parse();
}

void IniFile::SkipBlanks()
{
    while (m_position < m_textSize && IsBlank(m_text[m_position]))
    {
        char c = m_text[m_position];
        if (c == '#' || c == ';')
        {
            // A comment runs to the end of its line; the line break is then skipped as a blank.
            while (m_position + 1 < m_textSize && m_text[m_position + 1] != '\r' &&
                   m_text[m_position + 1] != '\n')
                ++m_position;
        }
        else if (c == '\n')
            ++m_line;
        // After a comment the cursor stands on its last character, so this step leaves it on the
        // line break or at the end.
        ++m_position;
    }
}

IniSection* IniFile::ReadSectionHeader()
{
    SkipBlanks();
    // Anything before the next '[' is passed over, so keys above the first section are ignored.
    while (m_position < m_textSize && m_text[m_position] != '[')
        ++m_position;
    if (m_position >= m_textSize) return nullptr;
    int32_t start = ++m_position;
    while (m_position < m_textSize && m_text[m_position] != ']')
        ++m_position;
    if (m_position >= m_textSize) return nullptr;
    // Only the name is filled in; the code relies on ZK_ALLOC clearing the block for the empty key
    // list and the null link.
    IniSection* s = static_cast<IniSection*>(ZK_ALLOC(sizeof(IniSection)));
    s->name = CopyRange(m_text + start, (size_t)(m_position - start));
    ++m_position;
    return s;
}

IniKey* IniFile::ReadKeyEntry()
{
    SkipBlanks();
    // The cursor stays on '[', which is how Parse knows that a new section begins.
    if (m_position >= m_textSize || m_text[m_position] == '[') return nullptr;
    int32_t keyStart = m_position;
    while (m_position < m_textSize && m_text[m_position] != '=')
    {
        if (m_text[m_position] == '\n') ++m_line;
        ++m_position;
    }
    if (m_position >= m_textSize) return nullptr;
    int32_t keyEnd = m_position;
    // Drops the blanks before '=', so "speed = 5" gives the key "speed".
    while (keyEnd > keyStart && IsBlank(m_text[keyEnd - 1]))
        --keyEnd;
    ++m_position; // past '='

    // The value must begin on the key's line: crossing a line end or a comment drops the entry.
    bool crossed = false;
    while (m_position < m_textSize && IsBlank(m_text[m_position]))
    {
        char c = m_text[m_position];
        if (c == '\n' || c == '\r' || c == '#' || c == ';') crossed = true;
        if (c == '#' || c == ';')
            while (m_position + 1 < m_textSize && m_text[m_position + 1] != '\r' &&
                   m_text[m_position + 1] != '\n')
                ++m_position;
        if (c == '\n') ++m_line;
        ++m_position;
    }
    // For "a=" followed by a line "b=2", the cursor already stands on b, so a is dropped and the
    // next call reads b. An "a=" that ends the text has crossed nothing and is kept with an empty
    // value.
    if (crossed) return nullptr;

    int32_t valueStart = m_position, valueEnd;
    char quote = m_position < m_textSize ? m_text[m_position] : 0;
    if (quote == '"' || quote == '\'')
    {
        // Quotes protect blanks and comment marks: "x;y " in quotes keeps both the semicolon and
        // the final space. An unclosed quote ends with its line.
        valueStart = ++m_position;
        while (m_position < m_textSize && m_text[m_position] != quote && m_text[m_position] != '\r' &&
               m_text[m_position] != '\n')
            ++m_position;
        valueEnd = m_position;
        // The rest of the line after the closing quote is ignored.
        while (m_position < m_textSize && m_text[m_position] != '\r' && m_text[m_position] != '\n')
            ++m_position;
    }
    else
    {
        while (m_position < m_textSize && m_text[m_position] != '\r' && m_text[m_position] != '\n' &&
               m_text[m_position] != '#' && m_text[m_position] != ';')
            ++m_position;
        valueEnd = m_position;
        // Blanks inside the value stay: "1 2 ;note" gives "1 2".
        while (valueEnd > valueStart && (m_text[valueEnd - 1] == ' ' || m_text[valueEnd - 1] == '\t'))
            --valueEnd;
    }
    IniKey* k = static_cast<IniKey*>(ZK_ALLOC(sizeof(IniKey)));
    k->key = CopyRange(m_text + keyStart, (size_t)(keyEnd - keyStart));
    k->value = CopyRange(m_text + valueStart, (size_t)(valueEnd - valueStart));
    return k;
}

void IniFile::Parse()
{
    if (m_text == nullptr) return;
    m_position = 0;
    m_line = 0;
    // Skips a UTF-8 byte order mark.
    if (m_textSize > 2 && (unsigned char)m_text[0] == 0xEF && (unsigned char)m_text[1] == 0xBB &&
        (unsigned char)m_text[2] == 0xBF)
        m_position = 3;
    IniSection* current = ReadSectionHeader();
    if (current != nullptr)
    {
        // Sections and keys are put at the head of their lists, so they are held in reverse of the
        // text's order, and of two equal keys in a section the later one is found.
        current->next = m_sections;
        m_sections = current;
        while (m_position < m_textSize)
        {
            // A dropped entry moves the cursor and the loop goes on; a null result without
            // movement ends it, which prevents an endless loop.
            int32_t before = m_position;
            if (IniKey* k = ReadKeyEntry())
            {
                k->next = current->keys;
                current->keys = k;
                continue;
            }
            if (m_position < m_textSize && m_text[m_position] == '[')
            {
                IniSection* s = ReadSectionHeader();
                if (s == nullptr) break; // an unclosed header ends the parse
                s->next = m_sections;
                m_sections = s;
                current = s;
            }
            else if (m_position == before || m_position >= m_textSize)
                break;
        }
    }
    ZK_FREE(m_text);
    m_text = nullptr;
}

IniSection* IniFile::FindSection(const char* name) const
{
    if (name == nullptr) return nullptr;
    for (IniSection* s = m_sections; s; s = s->next)
        if (std::strcmp(s->name, name) == 0) return s;
    return nullptr;
}

IniKey* IniFile::FindKey(const char* section, const char* key) const
{
    // Only the first section of that name is searched, even when the key stands in another one of
    // the same name.
    IniSection* s = FindSection(section);
    if (s == nullptr || key == nullptr) return nullptr;
    for (IniKey* k = s->keys; k; k = k->next)
        if (std::strcmp(k->key, key) == 0) return k;
    return nullptr;
}

const char* IniFile::ReadString(const char* section, const char* key, const char* def) const
{
    IniKey* k = FindKey(section, key);
    // The pointer belongs to the key entry, so it is valid only until that key is rewritten or
    // deleted or the object goes away.
    return k ? k->value : def;
}

int IniFile::ReadInt(const char* section, const char* key, int def) const
{
    IniKey* k = FindKey(section, key);
    // The default covers a missing key only: a value of "abc" reads as 0 and "12px" as 12.
    return k ? std::atoi(k->value) : def;
}

float IniFile::ReadReal(const char* section, const char* key, float def) const
{
    IniKey* k = FindKey(section, key);
    return k ? (float)std::atof(k->value) : def;
}

bool IniFile::WriteString(const char* section, const char* key, const char* value)
{
    // Set before the command test, so that a flush request makes GetText write even when nothing
    // else has changed.
    m_dirty = true;
    // This section name is a command and is not stored. GetText is called for its write, and the
    // returned text is freed at once.
    if (section != nullptr && std::strcmp(section, "SYSTEM_COMMAND") == 0)
    {
        if (key != nullptr && value != nullptr && std::strcmp(key, "INI_FILE_FLUSH") == 0 &&
            std::strcmp(value, "NOW") == 0)
            ZK_FREE(GetText());
        return true;
    }
    if (section == nullptr || key == nullptr) return false;
    IniKey* k = FindKey(section, key);
    if (k == nullptr)
    {
        IniSection* s = FindSection(section);
        if (s == nullptr)
        {
            s = static_cast<IniSection*>(ZK_ALLOC(sizeof(IniSection)));
            s->name = ZK_STRDUP(section);
            s->next = m_sections;
            m_sections = s;
        }
        k = static_cast<IniKey*>(ZK_ALLOC(sizeof(IniKey)));
        k->key = ZK_STRDUP(key);
        k->next = s->keys;
        s->keys = k;
    }
    // Copied before the old value is freed, because the caller may pass back the pointer that
    // ReadString returned for this same key.
    char* copy = ZK_STRDUP(value ? value : "");
    ZK_FREE(k->value);
    k->value = copy;
    return true;
}

bool IniFile::DeleteKey(const char* section, const char* key)
{
    IniSection* s = FindSection(section);
    if (s == nullptr || key == nullptr) return false;
    // Walking the links themselves lets the first entry be unhooked like any other.
    for (IniKey** link = &s->keys; *link; link = &(*link)->next)
        if (std::strcmp((*link)->key, key) == 0)
        {
            IniKey* k = *link;
            *link = k->next;
            FreeKey(k);
            m_dirty = true;
            return true;
        }
    return false;
}

bool IniFile::DeleteSection(const char* name)
{
    if (name == nullptr) return false;
    for (IniSection** link = &m_sections; *link; link = &(*link)->next)
        if (std::strcmp((*link)->name, name) == 0)
        {
            IniSection* s = *link;
            *link = s->next;
            FreeSection(s);
            m_dirty = true;
            return true;
        }
    return false;
}

int IniFile::TextLength() const
{
    size_t n = 0;
    for (IniSection* s = m_sections; s; s = s->next)
    {
        // The 4 covers the two brackets and CR LF, the 3 below '=' and CR LF. Section "a" with b=1
        // takes 5 + 5 = 10 bytes. GetText sizes its block from this sum, so both must change
        // together.
        n += std::strlen(s->name) + 4;
        for (IniKey* k = s->keys; k; k = k->next)
            n += std::strlen(k->key) + std::strlen(k->value) + 3;
    }
    return (int)n;
}

// Builds the text in list order and, when there are changes and a file name, also saves it. The
// caller owns the returned block and frees it with ZK_FREE.
char* IniFile::GetText()
{
    int length = TextLength();
    char* text = static_cast<char*>(ZK_ALLOC((size_t)length + 1));
    char* p = text;
    auto put = [&p](const char* t)
    {
        size_t n = std::strlen(t);
        std::memcpy(p, t, n);
        p += n;
    };
    for (IniSection* s = m_sections; s; s = s->next)
    {
        put("[");
        put(s->name);
        put("]\r\n");
        for (IniKey* k = s->keys; k; k = k->next)
        {
            put(k->key);
            put("=");
            put(k->value);
            put("\r\n");
        }
    }
    // A failed write is silent: the text is still returned and the flag cleared.
    if (m_dirty && m_name != nullptr) File_WriteToSave(m_name, text, (size_t)length);
    m_dirty = false;
    *p = 0;
    return text;
}
