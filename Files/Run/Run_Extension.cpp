/*
 * Walks the loaded extension packages and calls the function that a file names for the start or
 * the end of the game. Both public functions share one loop and differ only in the name they read
 * and the wording of the error. A name is looked up among the scripts first, then among the
 * functions of the package. The first failure ends the walk, so the files after it are not
 * reached.
 */
#include "Run/Run_Extension.h"
#include "Extension/Extension_Main.h"
#include "Extension/Extension_Class.h"
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Code/Code_Value.h"
#include "Object/Object_Instance.h"
#include "Script/Script_Main.h"

#include <cstdio>
#include <cstring>

namespace
{
// Runs the named function of each file: a script of that name, else the
// package's function of that name.
bool RunFileFunctions(bool init)
{
    for (int p = 0; p < g_ExtensionPackageCount; ++p)
    {
        CExtensionPackage* pkg = g_ExtensionPackages[p];
        if (pkg == nullptr) continue;
        for (int j = 0; j < pkg->m_FileCount; ++j)
        {
            const char* name = init ? pkg->m_pFiles[j]->m_pInit : pkg->m_pFiles[j]->m_pFinal;
            // A null or empty name means the file asks for no call, which is no failure.
            if (name == nullptr || name[0] == 0) continue;

            CInstance* temp = new CInstance(0.0f, 0.0f, 0, 0, false);
            SValue result{};
            bool ok = true;
            int script = Script_Find(name);
            if (script >= 0)
            {
                if (!Script_Execute(script, temp, temp, 0, &result, nullptr))
                {
                    Error_Show(Code_ErrorText ? Code_ErrorText : "", true);
                    ok = false;
                }
            }
            else
            {
                CExtensionFunction* found = nullptr;
                // The search covers the files of the whole package, not only the one that gave the
                // name. The inner break leaves one file, and the test on found then ends the outer
                // loop, so the first match wins.
                for (int f = 0; f < pkg->m_FileCount && found == nullptr; ++f)
                {
                    CExtensionFile* file = pkg->m_pFiles[f];
                    for (int k = 0; k < file->m_FunctionCount; ++k)
                    {
                        CExtensionFunction* fn = file->m_pFunctions[k];
                        if (fn->m_pName != nullptr && std::strcmp(fn->m_pName, name) == 0)
                        {
                            found = fn;
                            break;
                        }
                    }
                }
                if (found != nullptr)
                    Extension_CallById(found->m_Id, 0, nullptr, &result);
                else
                {
                    char text[1024];
                    std::snprintf(text, sizeof text,
                                  init ? "Could not locate initialization function %s"
                                       : "Could not locate finalization function %s",
                                  name);
                    Error_Show(text, true);
                    ok = false;
                }
            }
            // Both outcomes pass here, so the result and the instance are released before a
            // failure returns.
            Value_Free(&result);
            temp->Free();
            delete temp;
            if (!ok) return false;
        }
    }
    return true;
}
} // namespace

bool Extension_RunInitFunctions()
{
    return RunFileFunctions(true);
}

bool Extension_RunFinalFunctions()
{
    return RunFileFunctions(false);
}
