// File system, file name, process and zip functions, and the registration of
// the whole file group.
#include "Function/Function_File.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "DS/DS_Services.h"
#include "Code/Code_Args.h"
#include "Code/VM_Exec.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_FileFind.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_OS.h"
#include "Platform/Platform_Replace.h"
#include "Platform/Platform_SlotFile.h"
#include "Platform/Platform_StopWatch.h"
#include "Run/Run_Command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Size of each buffer that takes a search pattern once it is mapped to the save area or the
// bundle.
constexpr int kFindPatternSize = 1024;

// The one search the group can hold. file_find_first fills it, file_find_next walks it and
// file_find_close empties it, so starting a second search ends the first and searches cannot be
// nested.
struct FindState
{
    FileFindList names;
    // Index of the name handed out last, not of the next one; file_find_next steps it before
    // reading.
    int current = 0;
    // True only while a search that found at least one name is open.
    bool active = false;
} g_Find;

// Takes ownership of the block: the text is copied out before ZK_FREE releases it, so the caller
// must not use the pointer afterwards. A null block becomes empty text.
std::string Owned(char* block)
{
    std::string s = block != nullptr ? block : "";
    ZK_FREE(block);
    return s;
}

void F_FileExists(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* name = Arg_TextIfString(argc, args, 0);
    File_ReturnReal(result, name != nullptr && (File_ExistsSave(name) || File_ExistsBundle(name)) ? 1 : 0);
}

// Works on the save area alone: a name that exists only in the bundle gives 0. Once the save copy
// is gone, File_ReadPath finds a bundle file of the same name again.
void F_FileDelete(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // The failure value is stored first, so each early return leaves a valid result; most handlers
    // here follow this pattern.
    File_ReturnReal(result, 0);
    const char* name = Arg_TextIfString(argc, args, 0);
    if (name == nullptr || !File_ExistsSave(name)) return;
    const std::string path = File_SaveAreaPath(name);
    SlotFile_Settle(path);
    File_ReturnReal(result, !path.empty() && std::remove(path.c_str()) == 0 ? 1 : 0);
}

// Both names map to the save area, so a bundle file cannot be renamed. The result is 1 on success
// and 0 otherwise.
void F_FileRename(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    File_ReturnReal(result, 0);
    const char* from = Arg_TextIfString(argc, args, 0);
    const char* to = Arg_TextIfString(argc, args, 1);
    if (from == nullptr || to == nullptr || !File_ExistsSave(from)) return;
    const std::string source = File_SaveAreaPath(from), target = File_SaveAreaPath(to);
    if (source.empty() || target.empty()) return;
    // Source and target are both settled before the rename touches either path, as file_delete
    // does before its remove. The rename then replaces a file already at the target.
    SlotFile_Settle(source);
    SlotFile_Settle(target);
    File_ReturnReal(result, std::rename(source.c_str(), target.c_str()) == 0 ? 1 : 0);
}

// Copies from the save area or the bundle into the save area. The result is 0 for success and -1
// for failure, unlike the 1 and 0 of delete and rename. The source is either an open stream or a
// block loaded from the bundle, never both.
void F_FileCopy(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    File_ReturnReal(result, -1);
    const char* from = Arg_TextIfString(argc, args, 0);
    const char* to = Arg_TextIfString(argc, args, 1);
    if (from == nullptr || to == nullptr) return;
    const std::string source = File_ReadPath(from);
    const std::string target = File_SaveAreaPath(to);
    if (!target.empty()) File_CreateParentDirectories(target.c_str());
    FILE* in = source.empty() ? nullptr : File_OpenRead(source.c_str());
    unsigned char* block = nullptr;
    size_t blockSize = 0;
    // Tried only when no stream could be opened, either because File_ReadPath found no path or
    // because the open failed. A non-null block of size 0 is a valid empty file; only a null block
    // means the source is missing.
    if (in == nullptr) block = File_LoadFromBundle(from, &blockSize);
    if (in == nullptr && block == nullptr)
    {
        DebugConsole->Output("Unable to open source file %s\n", from);
        return;
    }
    TDiskWork disk;
    TReplaceFile replacement;
    // The order of the tests matters: an empty target, or one equal to the source, is refused
    // before the replacement is opened. The stream belongs to the replacement, so it is not closed
    // here, while the input stream must be closed on each way out.
    FILE* out = target.empty() || target == source || !replacement.Open(target.c_str(), "wb") ? nullptr
                                                                                             : replacement.Stream();
    if (out == nullptr)
    {
        DebugConsole->Output("Unable to open destination file %s\n", to);
        if (in != nullptr) std::fclose(in);
        ZK_FREE(block);
        return;
    }
    bool ok = true;
    if (block != nullptr)
        ok = blockSize == 0 || std::fwrite(block, 1, blockSize, out) == blockSize;
    else
    {
        unsigned char piece[4096];
        size_t got;
        // Writes exactly what each read returned. A source of 10000 bytes goes through as 4096,
        // 4096 and 1808, and the next read returns 0 and ends the loop. A short write clears ok,
        // which stops the loop and skips the commit.
        while (ok && (got = std::fread(piece, 1, sizeof piece, in)) > 0)
            ok = std::fwrite(piece, 1, got, out) == got;
    }
    if (in != nullptr) std::fclose(in);
    ZK_FREE(block);
    ok = ok && replacement.Commit(); // a copy cut short leaves the old file
    File_ReturnReal(result, ok ? 0 : -1);
}

// True when the folder exists in either place. An empty mapped path counts as refused and is not
// tested.
void F_DirectoryExists(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    File_ReturnReal(result, 0);
    const char* name = Arg_TextIfString(argc, args, 0);
    if (name == nullptr) return;
    char bundle[kMappedPathSize];
    File_BundlePath(bundle, sizeof bundle, name);
    const std::string save = File_SaveAreaPath(name);
    const bool found =
        (!save.empty() && Directory_Exists(save.c_str())) || (bundle[0] != 0 && Directory_Exists(bundle));
    File_ReturnReal(result, found ? 1 : 0);
}

// The result stays 0 whatever happens, so a script has to ask directory_exists whether the folder
// is there.
void F_DirectoryCreate(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    File_ReturnReal(result, 0);
    const char* name = Arg_TextIfString(argc, args, 0);
    if (name == nullptr) return;
    const std::string path = File_SaveAreaPath(name);
    if (!path.empty()) Directory_CreatePath(path.c_str());
}

// Also called by file_find_first, to reset the state before a new search. Calling it with no
// search open does no harm.
void FindClose()
{
    if (g_Find.active) g_Find.names.Clear();
    g_Find.active = false;
    g_Find.current = 0;
}

void F_FileFindFirst(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    File_ReturnText(result, "");
    g_Find.names.Clear();
    FindClose();
    const char* pattern = Arg_TextIfString(argc, args, 0);
    if (pattern == nullptr) return;
    char save[kFindPatternSize], bundle[kFindPatternSize];
    File_SavePath(save, sizeof save, pattern);
    File_BundlePath(bundle, sizeof bundle, pattern);
    // An empty mapped path is passed as null, so a pattern refused in one place can still be
    // searched for in the other.
    File_FindFiles(&g_Find.names, save[0] != 0 ? save : nullptr, bundle[0] != 0 ? bundle : nullptr,
                   Arg_Truncated(argc, args, 1));
    // With no match the search stays inactive, so file_find_next gives no text and needs no
    // matching close.
    if (g_Find.names.Count() == 0) return;
    g_Find.active = true;
    File_ReturnText(result, g_Find.names.Get(0));
}

void F_FileFindNext(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    File_ReturnText(result, "");
    // With three names, file_find_first returns index 0 and the next two calls return 1 and 2. The
    // call after that sees 2 + 1 >= 3 and returns no text. The index stays put at the end, so
    // further calls give no text as well.
    if (!g_Find.active || g_Find.current + 1 >= g_Find.names.Count()) return;
    ++g_Find.current;
    File_ReturnText(result, g_Find.names.Get(g_Find.current));
}

void F_FileFindClose(SValue*, CInstance*, CInstance*, int, SValue*)
{
    FindClose();
}

// The save area is looked at first and the bundle is the fallback. If neither has the name, the
// bundle path still goes to File_GetAttributes, which decides the result.
void F_FileAttributes(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    File_ReturnReal(result, 0);
    const char* name = Arg_TextIfString(argc, args, 0);
    if (name == nullptr) return;
    std::string path = File_SaveAreaPath(name);
    struct stat st;
    // lstat does not follow links, so a link in the save area counts as present even when its
    // target is gone.
    if (path.empty() || lstat(path.c_str(), &st) != 0)
    {
        char bundle[kMappedPathSize];
        File_BundlePath(bundle, sizeof bundle, name);
        path = bundle;
    }
    if (!path.empty()) File_ReturnReal(result, File_GetAttributes(path.c_str()));
}

using Extractor = char* (*)(const char*);
// Shared body of the name, path, drive and ext functions, which differ only in the extractor. The
// extractor must return a block that ZK_FREE can release, because Owned frees it.
void ReturnExtracted(SValue* result, int argc, SValue* args, Extractor extract)
{
    const char* path = Arg_TextIfString(argc, args, 0);
    File_ReturnText(result, path != nullptr ? Owned(extract(path)) : "");
}

void F_FilenameName(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    ReturnExtracted(result, argc, args, File_ExtractName);
}

void F_FilenamePath(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    ReturnExtracted(result, argc, args, File_ExtractDirectory);
}

// Same source as filename_path, but with one trailing separator removed: "maps/" from the
// extractor becomes "maps", and a lone "/" becomes empty text.
void F_FilenameDir(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* path = Arg_TextIfString(argc, args, 0);
    std::string dir = path != nullptr ? Owned(File_ExtractDirectory(path)) : "";
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    File_ReturnText(result, dir);
}

void F_FilenameDrive(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    ReturnExtracted(result, argc, args, File_ExtractDrive);
}

void F_FilenameExt(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    ReturnExtracted(result, argc, args, File_ExtractExt);
}

void F_FilenameChangeExt(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* path = Arg_TextIfString(argc, args, 0);
    const char* ext = Arg_TextIfString(argc, args, 1);
    if (path == nullptr || ext == nullptr)
    {
        File_ReturnText(result, "");
        return;
    }
    // The cut falls before the last dot, so the old dot goes with the old extension and the new
    // one brings its own. For "save.dat" and ".bak" the dot is at 4, giving "save" + ".bak".
    const char* dot = std::strrchr(path, '.');
    if (dot == nullptr)
        File_ReturnText(result, std::string(path) + "." + ext);
    else
        File_ReturnText(result, std::string(path, static_cast<size_t>(dot - path)) + ext);
}

// Whether the program can be started: an executable file at the path, or
// found along the search path when the name has no folder.
bool Startable(const std::string& program)
{
    if (program.empty()) return false;
    std::string name = program;
    for (char& c : name)
        if (c == '\\') c = '/';
    // A name with a folder is tested only at that place, relative to the current directory unless
    // it is absolute; the search path is not used. The regular-file test is needed because folders
    // can pass the X_OK check too.
    if (name.find('/') != std::string::npos)
    {
        struct stat st;
        return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(name.c_str(), X_OK) == 0;
    }
    const char* searchPath = std::getenv("PATH");
    std::string list = searchPath != nullptr ? searchPath : "/usr/bin:/bin";
    size_t start = 0;
    // The <= lets an empty last entry be tested. For "/bin:" the first pass covers 0 to 5 and
    // start becomes 5, equal to the size, so one more pass sees an empty entry. An empty entry
    // means the current directory, hence the ".".
    while (start <= list.size())
    {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string candidate = list.substr(start, end - start);
        candidate = (candidate.empty() ? std::string(".") : candidate) + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The result is 0 when the program was started and -1 when it was not. Startable runs first, so a
// name that cannot be run is refused before any launch is tried.
void F_ExecuteProgram(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    File_ReturnReal(result, 0);
    const char* program = Arg_TextIfString(argc, args, 0);
    const char* arguments = Arg_TextIfString(argc, args, 1);
    const bool wait = Arg_Flag(argc, args, 2);
    if (program == nullptr || !Startable(program) ||
        !OS_ExecuteProgram(program, arguments != nullptr ? arguments : "", nullptr, wait))
    {
        DebugConsole->Output("Cannot execute %s\n", program != nullptr ? program : "");
        File_ReturnReal(result, -1);
    }
    // A stop that came during the wait is taken; the code after the wait has
    // the whole of the stop's grace.
    if (wait) VM_RenewStopGrace();
}

// Has no Startable check and no wait option; the result rests on what OS_ShellExecute reports.
void F_ExecuteShell(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    File_ReturnReal(result, 0);
    const char* file = Arg_TextIfString(argc, args, 0);
    const char* arguments = Arg_TextIfString(argc, args, 1);
    if (file == nullptr || !OS_ShellExecute(file, arguments != nullptr ? arguments : "", nullptr))
    {
        DebugConsole->Output("Cannot execute %s\n", file != nullptr ? file : "");
        File_ReturnReal(result, -1);
    }
}

// An unset variable and an empty one look the same to the script: both give no text.
void F_EnvironmentGetVariable(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* name = Arg_TextIfString(argc, args, 0);
    const char* value = name != nullptr ? std::getenv(name) : nullptr;
    File_ReturnText(result, value != nullptr ? value : "");
}

// The command line is reached through function pointers. Until count is set, the answer is 0,
// which also makes parameter_string refuse each index.
int ParameterCount()
{
    return g_CommandLineParameters.count != nullptr ? g_CommandLineParameters.count() : 0;
}

void F_ParameterCount(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    File_ReturnReal(result, ParameterCount());
}

// parameter_string (n): a copy of token n (0 is the program's own path), or no text.
void F_ParameterString(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    File_ReturnText(result, "");
    const int n = Arg_Truncated(argc, args, 0);
    // With a count of 3 the valid indexes are 0 to 2. The at pointer is tested separately because
    // it can be unset on its own.
    if (n < 0 || n >= ParameterCount() || g_CommandLineParameters.at == nullptr) return;
    const char* token = g_CommandLineParameters.at(n);
    File_ReturnText(result, token != nullptr ? token : "");
}

void F_ZipUnzip(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    File_ReturnReal(result, 0);
    if (argc != 2)
    {
        Error_Show("Wrong number of arguments to function or script.", false);
        return;
    }
    // Numbers are reported as an error, while other arguments that yield no text end quietly with
    // 0.
    if (Arg_IsReal(argc, args, 0) || Arg_IsReal(argc, args, 1))
    {
        Error_Show("Wrong type of arguments to zip_unzip()", false);
        return;
    }
    const char* archive = Arg_TextIfString(argc, args, 0);
    const char* folder = Arg_TextIfString(argc, args, 1);
    if (archive == nullptr || folder == nullptr) return;
    // The save area wins over the bundle. An archive found in neither place still gets its save
    // path, and Command_Unzip settles the outcome.
    std::string archivePath = File_ExistsSave(archive)     ? File_SaveAreaPath(archive)
                              : File_ExistsBundle(archive) ? File_ReadPath(archive)
                                                           : File_SaveAreaPath(archive);
    // Extraction goes to the save area only. A refused folder ends the call with 0 before the
    // archive is opened.
    const std::string destination = File_SaveAreaPath(folder);
    if (destination.empty()) return;
    File_ReturnReal(result, Command_Unzip(archivePath.c_str(), destination.c_str(), 0, 0, nullptr));
}
} // namespace

std::string File_SaveAreaPath(const char* name)
{
    char path[kMappedPathSize];
    File_SavePath(path, sizeof path, name);
    return path;
}

// The save area is asked first, so a saved file hides a bundle file of the same name.
std::string File_ReadPath(const char* name)
{
    if (name == nullptr) return "";
    if (File_ExistsSave(name)) return File_SaveAreaPath(name);
    if (!File_ExistsBundle(name)) return "";
    char path[kMappedPathSize];
    File_BundlePath(path, sizeof path, name);
    return path;
}

// The old value is freed first, so a handler can store a default and then replace it without
// leaking. The text arrives as its own string, so it does not depend on the value being freed. The
// copy ends at the first zero byte.
void File_ReturnText(SValue* result, const std::string& text)
{
    Value_Free(result);
    Value_SetStringOwned(result, text.empty() ? nullptr : ZK_STRDUP(text.c_str()));
}

// Frees what the result held, as File_ReturnText does, so the result must already be a valid value
// when this is called.
void File_ReturnReal(SValue* result, double d)
{
    Value_Free(result);
    Value_SetReal(result, d);
}

// The handlers above are local to this file and are reached through the names registered here. The
// stream block comes first, and the ini, HTTP and JSON blocks sit between environment_get_variable
// and zip_unzip; keep new entries from disturbing that order.
void InitFileFunctions()
{
    File_CloseAll();
    File_RegisterStreamFunctions();
    Function_Add("file_exists", F_FileExists, 1);
    Function_Add("file_delete", F_FileDelete, 1);
    Function_Add("file_rename", F_FileRename, 2);
    Function_Add("file_copy", F_FileCopy, 2);
    Function_Add("directory_exists", F_DirectoryExists, 1);
    Function_Add("directory_create", F_DirectoryCreate, 1);
    Function_Add("file_find_first", F_FileFindFirst, 2);
    Function_Add("file_find_next", F_FileFindNext, 0);
    Function_Add("file_find_close", F_FileFindClose, 0);
    Function_Add("file_attributes", F_FileAttributes, 2);
    Function_Add("filename_name", F_FilenameName, 1);
    Function_Add("filename_path", F_FilenamePath, 1);
    Function_Add("filename_dir", F_FilenameDir, 1);
    Function_Add("filename_drive", F_FilenameDrive, 1);
    Function_Add("filename_ext", F_FilenameExt, 1);
    Function_Add("filename_change_ext", F_FilenameChangeExt, 2);
    Function_Add("execute_program", F_ExecuteProgram, 3);
    Function_Add("execute_shell", F_ExecuteShell, 2);
    Function_Add("parameter_count", F_ParameterCount, 0);
    Function_Add("parameter_string", F_ParameterString, 1);
    Function_Add("environment_get_variable", F_EnvironmentGetVariable, 1);
    File_RegisterIniFunctions();
    File_RegisterHttpFunctions();
    File_RegisterJsonFunctions();
    Function_Add("zip_unzip", F_ZipUnzip, 2);
}
