// What the runner core uses of data structures, buffers and script files.
#pragma once
#include <vector>

// The result list of the file search that file_find_first and file_find_next
// walk. Owns copies of its names; "." and ".." and names already held are ignored.
class FileFindList
{
  public:
    FileFindList() = default;
    ~FileFindList() { Clear(); }
    FileFindList(const FileFindList&) = delete;
    FileFindList& operator=(const FileFindList&) = delete;
    void Add(const char* name);
    void Clear();
    int Count() const { return (int)m_names.size(); }
    const char* Get(int index) const;

  private:
    std::vector<char*> m_names;
};

// The tokens of the last command-line parse, which parameter_count and
// parameter_string read; the runner fills these in (none until then).
struct CommandLineParameters
{
    int (*count)() = nullptr;
    const char* (*at)(int index) = nullptr; // 0 <= index < count
};
extern CommandLineParameters g_CommandLineParameters;

void InitDataStructureFunctions();
void InitFileFunctions();
void InitBufferFunctions();
void DsGrid_SetReleaseMode(bool testing);
// Closes every script text and binary file slot (shutdown).
void File_CloseAll();
// Creates each missing directory along the path up to its last separator.
void File_CreateParentDirectories(const char* path);

// Result maps of the asynchronous pass: DsMap_FromPairs and DsMap_Delete.
#include "DS/DS_Map.h"
