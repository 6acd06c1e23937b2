/*
 * Turns a folder and wildcard pattern into sorted directory entries and collects the wanted names
 * in a list that can be walked by index. The two-pattern search and the attribute query both go
 * through Search, which reads one folder, tests the names and works out the attribute bits. The
 * mask filter is applied afterwards, so a pattern can match entries that are not added.
 */
#include "Platform/Platform_FileFind.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Replace.h"
#include "Host/OS/OS.h"

#include <algorithm>
#include <cstring>
#include <fnmatch.h>
#include <string>
#include <strings.h>
#include <vector>

namespace
{
struct Found
{
    std::string name;
    int attributes;
};

int AttributesOf(const host::DirEntry& e)
{
    int a = 0;
    if (e.readOnly) a |= kFileAttrReadOnly;
    if (e.hidden) a |= kFileAttrHidden;
    if (e.isDirectory) a |= kFileAttrDirectory;
    if (e.isRegular) a |= kFileAttrArchive;
    return a;
}

// Every entry that the pattern names, ordered by name without regard to case.
std::vector<Found> Search(const char* pattern)
{
    std::vector<Found> out;
    if (pattern == nullptr || pattern[0] == 0) return out;
    std::string p = host::NormalisePath(pattern);
    size_t cut = p.find_last_of('/');
    // For "/a*" the cut is 0 and one character is kept, so the folder is "/" and not an empty
    // string.
    std::string folder = cut == std::string::npos ? std::string(".") : p.substr(0, cut == 0 ? 1 : cut);
    std::string name = cut == std::string::npos ? p : p.substr(cut + 1);
    if (name.empty()) return out;
    // fnmatch would demand a dot for "*.*" and miss a name such as "readme".
    if (name == "*.*") name.resize(1); // "*"
    std::vector<host::DirEntry> entries;
    if (!host::ListDirectory(folder.c_str(), entries)) return out;
    // The runner's passing names (a save being written, the old file a
    // writing slot keeps) are not the game's.
    for (const host::DirEntry& e : entries)
        if (fnmatch(name.c_str(), e.name.c_str(), FNM_NOESCAPE | FNM_CASEFOLD) == 0 && !File_IsPassingName(e.name))
            out.push_back({e.name, AttributesOf(e)});
    // Names that differ only in case fall back to a byte comparison, which keeps the order the
    // same whatever order the folder was listed in.
    std::sort(out.begin(), out.end(),
              [](const Found& a, const Found& b)
              {
                  int c = strcasecmp(a.name.c_str(), b.name.c_str());
                  return c != 0 ? c < 0 : a.name < b.name;
              });
    return out;
}
} // namespace

bool File_AttributeMatch(int attributes, int mask)
{
    // With mask 0x10 directories and plain files both pass; with mask 0x1 a plain file (0x20)
    // fails, as it shares no bit.
    if (attributes & kFileAttrDirectory) return (mask & kFileAttrDirectory) != 0;
    return (mask & ~kFileAttrDirectory) == 0 || (attributes & mask & 0x37) != 0;
}

int File_FindFiles(FileFindList* list, const char* first, const char* second, int mask)
{
    bool secondFound = false;
    const char* patterns[2] = {first, second};
    for (int i = 0; i < 2; ++i)
    {
        std::vector<Found> found = Search(patterns[i]);
        // Taken before the filter, so the result can be 0 while the list stays empty.
        if (i == 1) secondFound = !found.empty();
        for (const Found& f : found)
            if (list != nullptr && File_AttributeMatch(f.attributes, mask)) list->Add(f.name.c_str());
    }
    return secondFound ? 0 : -1;
}

int File_GetAttributes(const char* path)
{
    std::vector<Found> found = Search(path);
    return found.empty() ? 0 : found.front().attributes & 0x37;
}

void FileFindList::Add(const char* name)
{
    if (name == nullptr || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
    // The comparison is exact, so "A" and "a" are both kept.
    for (char* held : m_names)
        if (std::strcmp(held, name) == 0) return;
    m_names.push_back(ZK_STRDUP(name));
}

void FileFindList::Clear()
{
    for (char* held : m_names)
        ZK_FREE(held);
    m_names.clear();
}

const char* FileFindList::Get(int index) const
{
    return index >= 0 && index < Count() ? m_names[(size_t)index] : nullptr;
}
