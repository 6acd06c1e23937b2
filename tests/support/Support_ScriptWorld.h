// A small stand-in for the world model so that compiled scripts can run in
// tests and benchmarks: instances with variable lists and object indices,
// the built-in variables "test_builtin" (a plain stored value), argument0 to
// argument15, argument[] and argument_count (the VM's argument slots),
// scripts given as source text, and running a program for one instance.
#pragma once
#include <string>
#include <vector>

#include "Code/Code_Value.h"
#include "support/Support_CompileGame.h"

class CInstance;
class CVariableList;

namespace zktest
{
class ScriptWorld
{
  public:
    // Installs the world's hooks; one self instance (id 100000, object 0).
    ScriptWorld();
    ~ScriptWorld();

    // Adds an instance of an object; returns its id (100001, ...).
    int AddInstance(int object);
    CInstance* Self() const;
    CInstance* Instance(int id) const;
    CVariableList* Variables(int id) const;

    // Compiles and loads scripts from source (SCPT without a code table);
    // false with the compile error in Error().
    bool LoadScripts(const std::vector<ScriptSource>& scripts);

    // Compiles a program and runs it for the self instance. The returned
    // value is the program's return value (real 0 without one); false with
    // the compile error in Error().
    bool Run(const std::string& source, SValue* result);
    // The same for a number; NaN when the program does not compile or does
    // not return a number.
    double RunNumber(const std::string& source);
    std::string RunText(const std::string& source);

    const std::string& Error() const { return m_error; }

  private:
    std::string m_error;
    std::vector<uint8_t> m_scriptFile; // the game file the script table reads
};
} // namespace zktest
