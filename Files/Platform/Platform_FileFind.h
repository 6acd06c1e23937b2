// File search behind file_find_first and file_attributes. A pattern is a
// folder and a last name that may hold the wildcards '*' and '?' ("*.*" is
// every name); names match without regard to case.
//
// Attribute bits: read-only 0x1 (no write permission for the owner), hidden
// 0x2 (a name beginning with '.'), system 0x4 (never set here), directory
// 0x10, archive 0x20 (every regular file).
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

inline constexpr int kFileAttrReadOnly = 0x1;
inline constexpr int kFileAttrHidden = 0x2;
inline constexpr int kFileAttrSystem = 0x4;
inline constexpr int kFileAttrDirectory = 0x10;
inline constexpr int kFileAttrArchive = 0x20;

// Adds to the list, for each pattern in turn, every entry the pattern names
// that passes the attribute filter. -1 when the second pattern names nothing, else 0.
int File_FindFiles(FileFindList* list, const char* first, const char* second, int mask);
// A directory passes only when the mask has the directory bit; any other entry
// when the mask has no other bit, or when it shares one of the mask's bits among 0x37.
bool File_AttributeMatch(int attributes, int mask);
// The attribute bits (AND 0x37) of the first entry the path names; 0 when none.
int File_GetAttributes(const char* path);
