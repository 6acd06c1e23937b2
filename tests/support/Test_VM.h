// Running assembled code in tests: one code straight through the VM, or a
// whole game file of codes and scripts loaded through the real loader.
#pragma once
#include "Code/Code_Value.h"
#include "support/GameFileWriter.h"
#include "support/Support_ErrorSink.h"
#include "support/Test_Assembler.h"

#include <string>
#include <vector>

class CCode;
class CInstance;
class VMBuffer;

namespace zktest
{
// Assembles source against the registries (ADD_FAILURE on a listing error)
// and runs it as one code. The result starts undefined, so a run that
// delivers nothing leaves it undefined. The caller releases the result.
SValue RunAsm(const std::string& source, CInstance* self = nullptr, CInstance* other = nullptr,
              const char* name = "test");

// Assembles source into a new code entry of a game file being written, with
// its variable, function and string references as the loader resolves them
// (the names of the running registries). Returns the entry's index.
uint32_t AddAssembledCode(GameFileWriter& writer, const std::string& name, const std::string& source);

// A game file of assembled codes and scripts. Load() builds it and runs the
// loader's passes, the code checks and Script_Prepare; the destructor frees
// what the load made.
class TestGame
{
  public:
    TestGame();
    ~TestGame();
    TestGame(const TestGame&) = delete;
    TestGame& operator=(const TestGame&) = delete;

    // Makes a script name known to calls assembled before the script is added.
    void DeclareScript(const std::string& name);
    // A code entry; returns its index.
    uint32_t AddCode(const std::string& name, const std::string& source);
    // A script whose code is a new code entry; returns the script index.
    int AddScript(const std::string& name, const std::string& source);
    // Raw words for a code entry (malformed code for the checks).
    uint32_t AddRawCode(const std::string& name, const std::vector<uint32_t>& words);
    std::vector<uint8_t> Build();
    bool Load();
    // A code object over entry index (owned by the game object).
    CCode* Code(uint32_t index);
    // Runs code entry index with Code_Execute; the result starts undefined.
    SValue Run(uint32_t index, CInstance* self = nullptr, CInstance* other = nullptr);

    GameFileWriter writer;
    AsmContext context;
    // A debug-information file loaded with the game (line tables, sources).
    std::vector<uint8_t> debugFile;

  private:
    struct ScriptEntry
    {
        std::string name;
        uint32_t code;
    };
    std::vector<ScriptEntry> m_scripts;
    std::vector<CCode*> m_codes;
    bool m_loaded = false;
};
} // namespace zktest
