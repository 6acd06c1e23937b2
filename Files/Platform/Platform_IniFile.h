// A parsed ini file held in memory: sections of keys with text values. New
// sections and keys go to the front of their lists, so after parsing both are
// in reverse text order and a later duplicate hides an earlier one.
//
// Files are read from the save area when the name exists there, else from the
// game's own folder, and written only into the save area, and only when the
// text is produced (GetText); nothing is written at destruction. Names are
// compared byte for byte.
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

    // Sets a key's value (null stores the empty text), making the section and
    // the key at the front of their lists when absent. Section "SYSTEM_COMMAND"
    // with key "INI_FILE_FLUSH" and value "NOW" writes the file instead. False
    // for a null section, or a null key outside "SYSTEM_COMMAND".
    bool WriteString(const char* section, const char* key, const char* value);
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* name);
    // The whole text in list order with CR LF line ends, as a new memory-manager
    // block the caller frees. When changed and named, also writes it to the save area.
    char* GetText();
    // The length of GetText's text without its terminator.
    int TextLength() const;
    bool Dirty() const { return m_dirty; }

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
