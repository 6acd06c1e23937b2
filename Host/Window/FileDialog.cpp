/*
 * Lets the player pick a file by running the zenity program and reading the path it prints.
 * FileDialog settles the cases that need no chooser first: a stop request cancels, and a missing
 * display takes the default name. Otherwise it finds zenity on PATH, turns the filter, title and
 * starting place into arguments, and waits for the program to end. The printed path is then
 * trimmed and, when saving, may gain an extension. The caller's string is written only when the
 * result is true.
 */
#include "Host/Window/Dialog.h"

#include "Host/OS/OS.h"
#include "Host/Window/MessageBox.h"
#include "Host/Window/Window.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace host
{
namespace
{
// The first program of the list found on PATH; empty when none.
std::string FindOnPath(const char* program)
{
    std::string path = GetEnv("PATH");
    size_t start = 0;
    // The bound is inclusive so that the last entry, which no colon follows, still gets its turn;
    // start then becomes size + 1 and ends the loop. Empty entries are skipped, not taken as the
    // current directory.
    while (start <= path.size())
    {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string candidate = path.substr(start, end - start) + "/" + program;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// "desc|*.txt;*.md|all|*.*" as the chooser's filter arguments.
std::vector<std::string> FilterArguments(const char* filter)
{
    std::vector<std::string> parts;
    std::string f = filter != nullptr ? filter : "";
    size_t start = 0;
    while (start <= f.size() && !f.empty())
    {
        size_t end = f.find('|', start);
        if (end == std::string::npos) end = f.size();
        parts.push_back(f.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> args;
    // Steps by pairs, so a trailing description without a pattern is dropped. "Text|*.txt;*.md"
    // becomes "--file-filter=Text | *.txt *.md", as zenity separates patterns with spaces.
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
    {
        std::string patterns = parts[i + 1];
        for (char& c : patterns)
            if (c == ';') c = ' ';
        args.push_back("--file-filter=" + parts[i] + " | " + patterns);
    }
    return args;
}
// The chooser's title: the one given, else the window system's own.
const char* TitleOf(bool save, const char* title)
{
    return title != nullptr && *title ? title : save ? "Save As" : "Open";
}
} // namespace

bool FileChooserFound()
{
    return HasDisplay() && !FindOnPath("zenity").empty();
}

std::string FileDialogDefaultExtension(const char* filter)
{
    if (filter == nullptr) return "";
    const char* bar = std::strchr(filter, '|');
    if (bar == nullptr) return "";
    // Searching from the bar keeps a dot in the description from counting: "Ver. 2|*.sav;*.bak"
    // gives "sav", while "All|*.*" gives "*".
    const char* dot = std::strchr(bar, '.');
    if (dot == nullptr) return "";
    ++dot;
    return std::string(dot, std::strcspn(dot, ";|"));
}

bool FileDialog(bool save, const char* filter, const char* defaultName, const char* directory,
                const char* title, std::string* chosen)
{
    const std::string name = defaultName != nullptr ? defaultName : "";
    // After a stop no one chooses, on a desktop or headless: Cancel.
    if (StopRequested()) return false;
    if (!HasDisplay())
    {
        std::fprintf(stderr, "%s: %s\n", TitleOf(save, title), name.c_str());
        std::fflush(stderr);
        const bool accept = save ? !name.empty() : (!name.empty() && FileExists(name.c_str()));
        if (accept) *chosen = name;
        return accept;
    }
    const std::string chooser = FindOnPath("zenity");
    if (chooser.empty()) return false;
    std::vector<std::string> args = {"--file-selection", std::string("--title=") + TitleOf(save, title)};
    if (save) args.insert(args.end(), {"--save", "--confirm-overwrite"});
    std::string start = directory != nullptr && *directory ? std::string(directory) + "/" : "";
    // A directory without a name leaves a trailing slash, so the argument names a folder.
    if (!start.empty() || !name.empty()) args.push_back("--filename=" + start + name);
    for (const std::string& a : FilterArguments(filter))
        args.push_back(a);
    // Cancel, closing it or a quit request (which ends it at once) choose nothing.
    std::string out;
    int exitCode = -1;
    if (RunDialogProgram(chooser, args, TitleOf(save, title), &out, &exitCode) != DialogProgramEnd::Exited ||
        exitCode != 0)
        return false;
    // zenity ends the path it prints with a line feed, which is not part of the name.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    if (out.empty()) return false;
    if (save)
    {
        const std::string ext = FileDialogDefaultExtension(filter);
        // Only the last path component is checked for a dot: with "txt", "/tmp/v1.2/save" becomes
        // "/tmp/v1.2/save.txt". A wildcard extension is never appended.
        const size_t slash = out.find_last_of('/');
        const std::string base = slash == std::string::npos ? out : out.substr(slash + 1);
        if (!ext.empty() && ext.find('*') == std::string::npos && base.find('.') == std::string::npos)
            out += "." + ext;
    }
    *chosen = out;
    return true;
}
} // namespace host
