// The three places that list the runner's switches stay in step: the usage
// text of `zentravik --help`, the manual page's OPTIONS (zentravik.1) and the
// table of docs/command-line.md. Each switch named in one is named in the
// others; the README's shorter table names only switches the runner has.
// The manual page renders cleanly, and `make install` puts it beside the
// documentation it names.
#include <gtest/gtest.h>

#include "support/RunnerProcess.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace
{
using Switches = std::set<std::string>;

std::string ReadPath(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string ReadSource(const std::string& name)
{
    return ReadPath(std::string(ZK_SOURCE_DIR) + "/" + name);
}

// What a shell command printed on standard output; *status gets its exit code.
std::string Capture(const std::string& command, int* status)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    const int raw = pclose(p);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// Every word of the text that starts with '-' (its "FILE" and "DIR" are not).
void AddSwitchWords(const std::string& text, Switches* into)
{
    std::istringstream words(text);
    for (std::string w; words >> w;)
    {
        while (!w.empty() && (w.back() == ',' || w.back() == '|'))
            w.pop_back();
        if (w.size() > 1 && w[0] == '-') into->insert(w);
    }
}

// The usage text's rows: "  -game FILE   play FILE ..." (the switch column
// ends at the first run of two blanks; a long one has its text on the next line).
Switches FromUsage(const std::string& usage)
{
    Switches s;
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("  -", 0) != 0) continue;
        const size_t start = line.find('-');
        AddSwitchWords(line.substr(start, line.find("  ", start) - start), &s);
    }
    return s;
}

// The tag of each .TP entry of the OPTIONS section, its font changes and
// escaped minus signs taken out.
Switches FromManualPage(const std::string& page)
{
    Switches s;
    const size_t from = page.find("\n.SH OPTIONS\n");
    if (from == std::string::npos) return s;
    const size_t to = page.find("\n.SH ", from + 1);
    std::istringstream lines(page.substr(from, to - from));
    bool tag = false;
    for (std::string line; std::getline(lines, line);)
    {
        if (line == ".TP")
        {
            tag = true;
            continue;
        }
        if (!tag) continue;
        tag = false;
        std::string plain;
        for (size_t i = 0; i < line.size(); ++i)
        {
            if (line.compare(i, 2, "\\f") == 0)
                i += 2; // \fB, \fI, \fR, \fP
            else if (line.compare(i, 2, "\\-") == 0)
                plain += '-', ++i;
            else
                plain += line[i];
        }
        AddSwitchWords(plain, &s);
    }
    return s;
}

// The first cell of each row of the table under the heading:
// "| `-game FILE` | ..." (a row may name several switches, each in backquotes).
Switches FromTable(const std::string& page, const std::string& heading)
{
    Switches s;
    const size_t section = page.find("\n" + heading + "\n");
    if (section == std::string::npos) return s;
    std::istringstream rows(page.substr(section + 1));
    std::string row;
    std::getline(rows, row); // the heading
    while (std::getline(rows, row) && row.rfind("## ", 0) != 0)
    {
        if (row.rfind("| `", 0) != 0) continue;
        const std::string cell = row.substr(2, row.find(" |", 2) - 2);
        for (size_t at = cell.find('`'); at != std::string::npos;)
        {
            const size_t end = cell.find('`', at + 1);
            if (end == std::string::npos) break;
            AddSwitchWords(cell.substr(at + 1, end - at - 1), &s);
            at = cell.find('`', end + 1);
        }
    }
    return s;
}

std::string Missing(const Switches& from, const Switches& in)
{
    std::string missing;
    for (const std::string& s : from)
        if (!in.count(s)) missing += " " + s;
    return missing;
}
} // namespace

TEST(CommandLineDocs, HelpManualPageAndReadmeNameTheSameSwitches)
{
    int status = -1;
    const std::string usage =
        Capture(std::string("SDL_VIDEODRIVER=dummy '") + ZK_RUNNER_PATH + "' --help 2>/dev/null", &status);
    ASSERT_EQ(status, 0) << usage;
    const Switches help = FromUsage(usage);
    const Switches page = FromManualPage(ReadSource("zentravik.1"));
    const Switches docs = FromTable(ReadSource("docs/command-line.md"), "## Switches");
    const Switches readme = FromTable(ReadSource("README.md"), "## Playing a game");
    // Enough of each that a parser gone blind would show.
    for (const Switches* s : {&help, &page, &docs})
    {
        EXPECT_GE(s->size(), 20u);
        for (const char* known : {"-game", "-output", "--help", "-h", "--version"})
            EXPECT_TRUE(s->count(known)) << known;
    }
    EXPECT_EQ(Missing(help, page), "") << "named by --help, missing from zentravik.1's OPTIONS";
    EXPECT_EQ(Missing(page, help), "") << "named by zentravik.1, missing from --help";
    EXPECT_EQ(Missing(help, docs), "") << "named by --help, missing from docs/command-line.md's table";
    EXPECT_EQ(Missing(docs, help), "") << "named by docs/command-line.md's table, missing from --help";
    for (const char* known : {"-game", "-record", "-output"})
        EXPECT_TRUE(readme.count(known)) << known << " is not in the README's table";
    EXPECT_EQ(Missing(readme, help), "") << "named by the README's table, missing from --help";
}

// The manual page's title line names the version `zentravik --version` prints.
TEST(CommandLineDocs, ManualPageNamesTheRunnersVersion)
{
    int status = -1;
    const std::string version =
        Capture(std::string("SDL_VIDEODRIVER=dummy '") + ZK_RUNNER_PATH + "' --version 2>/dev/null", &status);
    ASSERT_EQ(status, 0);
    const std::string prefix = "Zentravik runner ";
    ASSERT_EQ(version.rfind(prefix, 0), 0u) << version;
    const std::string number = version.substr(prefix.size(), version.find('\n') - prefix.size());
    const std::string page = ReadSource("zentravik.1");
    const std::string title = page.substr(0, page.find('\n'));
    EXPECT_NE(title.find("\"Zentravik " + number + "\""), std::string::npos)
        << title << " against " << number;
}

// The manual page renders without a warning (groff's full set of warnings).
TEST(CommandLineDocs, ManualPageRendersWithoutWarnings)
{
    int status = -1;
    Capture("command -v groff >/dev/null 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "no groff (scripts/install-deps.sh test installs it)";
    const std::string page = std::string(ZK_SOURCE_DIR) + "/zentravik.1";
    const std::string warnings =
        Capture("LC_ALL=C.UTF-8 groff -ww -man -Tutf8 -z '" + page + "' 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(warnings, "");
    const std::string text = Capture("LC_ALL=C.UTF-8 groff -man -Tutf8 '" + page + "' 2>/dev/null", &status);
    EXPECT_NE(text.find("zentravik - play a compiled game data file"), std::string::npos) << text;
}

namespace
{
// The regular files under root, as paths relative to it.
std::set<std::string> FilesUnder(const std::string& root)
{
    std::set<std::string> files;
    std::error_code ec;
    for (auto e = std::filesystem::recursive_directory_iterator(root, ec);
         e != std::filesystem::recursive_directory_iterator(); e.increment(ec))
        if (e->is_regular_file()) files.insert(std::filesystem::relative(e->path(), root).string());
    return files;
}
} // namespace

// `make install` puts the runner, the manual page, the README and the pages of
// docs/ (not the maintainers' notes) under DESTDIR and PREFIX, the manual page
// naming the README where it went (a blank in PREFIX kept), and no installed
// page linking a file that is not installed; `make uninstall` takes away just those, and
// the documentation's folder when nothing else is in it. (This build's runner
// is installed: the release build is not made.)
TEST(CommandLineDocs, InstallPutsTheDocumentationWhereThePageSaysAndUninstallTakesItAway)
{
    const std::string source = ZK_SOURCE_DIR, runner = ZK_RUNNER_PATH;
    // Where the source's pages go, from the prefix.
    std::map<std::string, std::string> installed = {{"bin/zentravik", ""},
                                                    {"share/man/man1/zentravik.1", ""},
                                                    {"share/doc/zentravik/README.md", "README.md"}};
    for (const auto& e : std::filesystem::directory_iterator(source + "/docs"))
        if (e.path().extension() == ".md" && e.path().filename() != "maintainers.md")
            installed["share/doc/zentravik/docs/" + e.path().filename().string()] =
                "docs/" + e.path().filename().string();
    struct Case
    {
        const char* prefix;
        bool playersFile; // a file of the player's in the documentation's folder
    } cases[] = {{"/usr/local", false}, {"/opt/my games&co|x", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.prefix);
        zktest::TempDir dir;
        const std::string stage = dir.Path() + "/stage", prefix = stage + c.prefix;
        // (A make the tests run under passes none of its settings on.)
        const std::string make = "env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C '" + source +
                                 "' -o build-release 'RELEASE_DIR=" + runner.substr(0, runner.rfind('/')) +
                                 "' 'DESTDIR=" + stage + "' 'PREFIX=" + c.prefix + "' ";
        int status = -1;
        std::string said = Capture(make + "install 2>&1", &status);
        ASSERT_EQ(status, 0) << said;
        std::set<std::string> expected;
        for (const auto& [path, from] : installed)
            expected.insert(std::string(c.prefix + 1) + "/" + path);
        EXPECT_EQ(FilesUnder(stage), expected);
        for (const auto& [path, from] : installed)
            if (!from.empty())
            {
                EXPECT_EQ(ReadPath(prefix + "/" + path), ReadSource(from)) << path;
            }
        EXPECT_EQ(std::filesystem::file_size(prefix + "/bin/zentravik"), std::filesystem::file_size(runner));
        EXPECT_TRUE((std::filesystem::status(prefix + "/bin/zentravik").permissions() &
                     std::filesystem::perms::others_exec) != std::filesystem::perms::none);

        // The page names the README where it is, blanks and all, and renders as
        // cleanly there.
        const std::string installedPage = "'" + prefix + "/share/man/man1/zentravik.1'";
        Capture("command -v groff >/dev/null 2>&1", &status);
        if (status == 0)
        {
            const std::string warnings =
                Capture("LC_ALL=C.UTF-8 groff -ww -man -Tutf8 -z " + installedPage + " 2>&1", &status);
            EXPECT_EQ(warnings, "");
            const std::string shown =
                Capture("LC_ALL=C.UTF-8 groff -man -Tutf8 -P-cbou " + installedPage + " 2>&1", &status);
            EXPECT_NE(shown.find(std::string(c.prefix) + "/share/doc/zentravik/README.md: "),
                      std::string::npos)
                << shown;
        }
        // Every link of an installed page to another file leads to one installed.
        for (const auto& [path, from] : installed)
        {
            if (path.size() < 3 || path.compare(path.size() - 3, 3, ".md") != 0) continue;
            const std::string text = ReadPath(prefix + "/" + path);
            const std::string folder = prefix + "/" + path.substr(0, path.rfind('/'));
            for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2))
            {
                std::string target = text.substr(at + 2, text.find(')', at) - at - 2);
                target = target.substr(0, target.find('#'));
                if (target.empty() || target.find("://") != std::string::npos) continue;
                EXPECT_TRUE(std::filesystem::exists(folder + "/" + target)) << path << " links " << target;
            }
        }

        if (c.playersFile)
        {
            ASSERT_TRUE(dir.Write(std::string("stage") + c.prefix + "/share/doc/zentravik/mine.txt", "mine"));
        }
        said = Capture(make + "uninstall 2>&1", &status);
        ASSERT_EQ(status, 0) << said;
        EXPECT_EQ(FilesUnder(stage), c.playersFile ? std::set<std::string>{std::string(c.prefix + 1) +
                                                                           "/share/doc/zentravik/mine.txt"}
                                                   : std::set<std::string>{});
        EXPECT_EQ(std::filesystem::exists(prefix + "/share/doc/zentravik"), c.playersFile);
        EXPECT_FALSE(std::filesystem::exists(prefix + "/share/doc/zentravik/docs"));
    }
}
