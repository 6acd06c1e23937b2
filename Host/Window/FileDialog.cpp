#include "Host/Window/Dialog.h"

#include "Host/OS/OS.h"
#include "Host/Window/Window.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace host
{
namespace
{
// The first program of the list found on PATH; empty when none.
std::string FindOnPath(const char* program)
{
    std::string path = GetEnv("PATH");
    size_t start = 0;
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

// Runs the program with the arguments and collects its standard output;
// true when it ran and exited with 0.
bool RunForOutput(const std::string& program, const std::vector<std::string>& args, std::string* out)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0)
    {
        close(pipeFds[0]);
        return false;
    }
    char buffer[1024];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out->append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
    {
        std::string patterns = parts[i + 1];
        for (char& c : patterns)
            if (c == ';') c = ' ';
        args.push_back("--file-filter=" + parts[i] + " | " + patterns);
    }
    return args;
}
} // namespace

std::string FileDialogDefaultExtension(const char* filter)
{
    if (filter == nullptr) return "";
    const char* bar = std::strchr(filter, '|');
    if (bar == nullptr) return "";
    const char* dot = std::strchr(bar, '.');
    if (dot == nullptr) return "";
    ++dot;
    return std::string(dot, std::strcspn(dot, ";|"));
}

bool FileDialog(bool save, const char* filter, const char* defaultName, const char* directory,
                const char* title, std::string* chosen)
{
    const std::string name = defaultName != nullptr ? defaultName : "";
    if (!HasDisplay())
    {
        std::fprintf(stderr, "%s: %s\n",
                     title != nullptr && *title ? title
                     : save                     ? "Save As"
                                                : "Open",
                     name.c_str());
        std::fflush(stderr);
        const bool accept = save ? !name.empty() : (!name.empty() && FileExists(name.c_str()));
        if (accept) *chosen = name;
        return accept;
    }
    const std::string chooser = FindOnPath("zenity");
    if (chooser.empty()) return false;
    std::vector<std::string> args = {"--file-selection"};
    if (save) args.insert(args.end(), {"--save", "--confirm-overwrite"});
    if (title != nullptr && *title) args.push_back(std::string("--title=") + title);
    std::string start = directory != nullptr && *directory ? std::string(directory) + "/" : "";
    if (!start.empty() || !name.empty()) args.push_back("--filename=" + start + name);
    for (const std::string& a : FilterArguments(filter))
        args.push_back(a);
    std::string out;
    if (!RunForOutput(chooser, args, &out)) return false;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    if (out.empty()) return false;
    if (save)
    {
        const std::string ext = FileDialogDefaultExtension(filter);
        const size_t slash = out.find_last_of('/');
        const std::string base = slash == std::string::npos ? out : out.substr(slash + 1);
        if (!ext.empty() && ext.find('*') == std::string::npos && base.find('.') == std::string::npos)
            out += "." + ext;
    }
    *chosen = out;
    return true;
}
} // namespace host
