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

void InitDataStructureFunctions();
void InitFileFunctions();
void InitBufferFunctions();
void DsGrid_SetReleaseMode(bool testing);
// Closes every script text and binary file slot (shutdown).
void File_CloseAll();
// Creates each missing directory along the path up to its last separator.
void File_CreateParentDirectories(const char* path);

// One key of a result map: the text when it is not null, else the real.
struct DsMapPair
{
    const char* key;
    double real;
    const char* text;
};
// A new ds map holding the pairs; its index in the map table.
int DsMap_FromPairs(int count, const DsMapPair* pairs);
// Destroys the map at an index of the map table and clears the slot.
void DsMap_Delete(int index);
