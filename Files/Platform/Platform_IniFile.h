// A parsed ini file held in memory: sections of keys with text values. New
// sections and keys go to the front of their lists, so after parsing both are
// in reverse text order and a later duplicate hides an earlier one.
//
// Only reading is built so far: loading from a file or a string, and lookups.
#pragma once
#include <cstdint>

struct IniKey
{
    IniKey* next;
    char* key;
    char* value;
};

struct IniSection
{
    IniSection* next;
    IniKey* keys;
    char* name;
};

class IniFile
{
  public:
    IniFile();
    // Copies the name and parses the file (a missing file gives an empty
    // IniFile). With log set and the file present, logs its whole text first.
    IniFile(const char* fileName, bool log);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Copies the text and parses it like a file's text.
    void LoadFromString(const char* text);

    IniSection* FindSection(const char* name) const;
    IniKey* FindKey(const char* section, const char* key) const;
    const char* ReadString(const char* section, const char* key, const char* def) const;
    int ReadInt(const char* section, const char* key, int def) const;
    float ReadReal(const char* section, const char* key, float def) const;

    const char* Name() const { return m_name; }
    IniSection* Sections() const { return m_sections; }

  private:
    void Parse();
    void SkipBlanks();
    IniSection* ReadSectionHeader();
    IniKey* ReadKeyEntry();
    void FreeAll();

    char* m_name = nullptr;
    int32_t m_textSize = 0;
    IniSection* m_sections = nullptr;
    int32_t m_position = 0;
    char* m_text = nullptr;
    int32_t m_line = 0;
    bool m_dirty = false;
};
