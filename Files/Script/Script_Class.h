// A script: a named, callable piece of code of the game file.
#pragma once
#include <cstddef>
#include <cstdint>

class CCode;
class CStream;

class CScript
{
  public:
    CScript() = default;
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // Reads a record of the SCPT chunk; false when it points outside the file.
    bool LoadFromChunk(const uint8_t* record, size_t available);
    // Reads the older stream record: version 400 holds a compressed block
    // with the scrambled text, version 800 the plain text. False for any
    // other version or a block that does not inflate.
    bool LoadFromStream(CStream* stream);
    // The name is owned by the script table, which outlives the script.
    void SetName(const char* name) { m_name = name; }
    // Makes the script's code (compiling source text when the game carries
    // no code table); false with Code_ErrorText on a compile failure.
    bool Compile();
    CCode* GetCode() const { return m_code; }
    // The script's source text as a new memory-manager block (the caller
    // frees it): its own text, else its code's source from the debug
    // information, else the unscrambled text of an older stream record, else
    // an empty text.
    char* GetText() const;
    const char* GetName() const { return m_name; }

  private:
    CCode* m_code = nullptr;
    void* m_native = nullptr;     // reserved
    intptr_t m_codeIndex = -1;    // with a code table: the CODE entry of the script
    char* m_text = nullptr;       // without one: the owned source text
    const char* m_name = nullptr; // inside the loaded game file, or the table's
    CStream* m_stream = nullptr;  // older stream records: the owned scrambled text
};
