// The rule for the checked argument readers (Code/Code_Args.h's Arg_Get*, which
// end the game with a report naming the argument): no call's argument list
// holds two of them, directly or through a helper that reads one, since C++
// leaves the order of a call's arguments open and each compiler would then
// report another wrong argument first. Read from every source of Files/.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text with comments and the insides of string and character literals
// blanked (line breaks kept, so positions keep their line).
std::string Code(const std::string& s)
{
    std::string out = s;
    for (size_t i = 0; i < s.size();)
    {
        size_t end = i + 1;
        if (s.compare(i, 2, "//") == 0)
            end = std::min(s.find('\n', i), s.size());
        else if (s.compare(i, 2, "/*") == 0)
            end = std::min(s.find("*/", i + 2), s.size() - 2) + 2;
        else if (s[i] == '"' || s[i] == '\'')
        {
            while (end < s.size() && s[end] != s[i])
                end += s[end] == '\\' ? 2 : 1;
            for (size_t k = i + 1; k < end && k < s.size(); ++k)
                if (out[k] != '\n') out[k] = ' ';
            i = end + 1;
            continue;
        }
        else
        {
            ++i;
            continue;
        }
        for (size_t k = i; k < end; ++k)
            if (out[k] != '\n') out[k] = ' ';
        i = end;
    }
    return out;
}

bool IsWord(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The identifiers of the text, each with where it starts.
std::vector<std::pair<size_t, std::string>> Words(const std::string& text)
{
    std::vector<std::pair<size_t, std::string>> words;
    for (size_t i = 0; i < text.size();)
    {
        if (!IsWord(text[i]) || (i > 0 && IsWord(text[i - 1])))
        {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && IsWord(text[end]))
            ++end;
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            words.emplace_back(i, text.substr(i, end - i));
        i = end;
    }
    return words;
}

// How many checked reads the text makes: each reader's name counts as many
// reads as it stands for (more than one only for a macro that lists several).
int Reads(const std::string& text, const std::map<std::string, int>& readers)
{
    int n = 0;
    for (const auto& [at, word] : Words(text))
        if (auto r = readers.find(word); r != readers.end()) n += r->second;
    return n;
}

// The position of the bracket that closes the one at `open`, or the end.
size_t Closing(const std::string& s, size_t open)
{
    int depth = 0;
    for (size_t i = open; i < s.size(); ++i)
    {
        if (s[i] == '(' || s[i] == '[' || s[i] == '{') ++depth;
        if ((s[i] == ')' || s[i] == ']' || s[i] == '}') && --depth == 0) return i;
    }
    return s.size();
}

size_t Skip(const std::string& s, size_t i)
{
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    return i;
}

// Adds the helpers of `code` that make a checked read: a function whose
// parameters include one named args, and a macro without parameters.
void AddHelpers(const std::string& code, std::map<std::string, int>* readers)
{
    const std::vector<std::pair<size_t, std::string>> words = Words(code);
    for (bool found = true; found;)
    {
        found = false;
        for (size_t w = 0; w < words.size(); ++w)
        {
            const auto& [at, name] = words[w];
            if (readers->count(name)) continue;
            if (name == "if" || name == "while" || name == "for" || name == "switch" || name == "catch")
                continue;
            const size_t after = at + name.size();
            const bool defined = w > 0 && words[w - 1].second == "define" && words[w - 1].first > 0 &&
                                 code[code.find_last_not_of(" \t", words[w - 1].first - 1)] == '#';
            if (defined && code[after] != '(')
            {
                size_t end = after;
                while (end < code.size() && code[end] != '\n')
                    end += code[end] == '\\' ? 2 : 1;
                if (const int n = Reads(code.substr(after, end - after), *readers); n > 0)
                    (*readers)[name] = n, found = true;
                continue;
            }
            const size_t open = Skip(code, after);
            if (open >= code.size() || code[open] != '(') continue;
            const size_t close = Closing(code, open);
            size_t body = Skip(code, close + 1);
            if (code.compare(body, 5, "const") == 0) body = Skip(code, body + 5);
            if (body >= code.size() || code[body] != '{') continue;
            bool takesArgs = false;
            for (const auto& [p, param] : Words(code.substr(open, close - open)))
                takesArgs = takesArgs || param == "args";
            if (takesArgs && Reads(code.substr(body, Closing(code, body) - body), *readers) > 0)
                (*readers)[name] = 1, found = true;
        }
    }
}

// How many of a call's arguments read: a macro that lists several reads is as
// many arguments.
int ArgumentsRead(const std::string& argument, const std::map<std::string, int>& readers)
{
    const std::vector<std::pair<size_t, std::string>> words = Words(argument);
    if (words.size() == 1 && readers.count(words[0].second)) return readers.at(words[0].second);
    return Reads(argument, readers) > 0 ? 1 : 0;
}

// "line: callee" for each call in `code` with checked reads in two of its arguments.
std::vector<std::string> UnorderedReads(const std::string& code, const std::map<std::string, int>& readers)
{
    static const std::set<std::string> notCalls = {"if",     "while",  "for",  "switch",
                                                   "return", "sizeof", "catch"};
    std::vector<std::string> found;
    for (size_t open = code.find('('); open != std::string::npos; open = code.find('(', open + 1))
    {
        if (open == 0) continue;
        const size_t before = code.find_last_not_of(" \t\n\\", open - 1);
        if (before == std::string::npos) continue;
        const char c = code[before];
        if (!IsWord(c) && c != ')' && c != ']' && c != '>') continue;
        size_t start = before + 1;
        while (start > 0 && IsWord(code[start - 1]))
            --start;
        if (IsWord(c) && notCalls.count(code.substr(start, before + 1 - start))) continue;
        const size_t close = Closing(code, open);
        int withReads = 0;
        size_t argument = open + 1;
        for (size_t i = open + 1; i <= close && i < code.size(); ++i)
        {
            if (i < close && (code[i] == '(' || code[i] == '[' || code[i] == '{'))
            {
                i = Closing(code, i);
                continue;
            }
            if (i == close || code[i] == ',')
            {
                withReads += ArgumentsRead(code.substr(argument, i - argument), readers);
                argument = i + 1;
            }
        }
        if (withReads >= 2)
        {
            const long line = std::count(code.begin(), code.begin() + open, '\n') + 1;
            found.push_back(std::to_string(line) + ": " + code.substr(start, open - start));
        }
    }
    return found;
}
} // namespace

TEST(CheckedReads, NoCallReadsTwoCheckedArgumentsInItsArgumentList)
{
    const fs::path root = ZK_SOURCE_DIR;
    std::map<std::string, int> shared;
    const std::string args = ReadFile(root / "Files" / "Code" / "Code_Args.h");
    static const std::regex reader("\\b(Arg_Get[A-Za-z0-9]*)\\s*\\(");
    for (std::sregex_iterator m(args.begin(), args.end(), reader), end; m != end; ++m)
        shared[(*m)[1]] = 1;
    ASSERT_TRUE(shared.count("Arg_GetReal") && shared.count("Arg_GetString"));

    std::map<fs::path, std::string> sources;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root / "Files"))
        if (e.is_regular_file() && (e.path().extension() == ".cpp" || e.path().extension() == ".h"))
            sources[e.path()] = Code(ReadFile(e.path()));
    for (const auto& [path, code] : sources)
        if (path.extension() == ".h") AddHelpers(code, &shared);
    ASSERT_GT(sources.size(), 100u);

    for (const auto& [path, code] : sources)
    {
        if (code.find("args") == std::string::npos) continue;
        std::map<std::string, int> readers = shared;
        AddHelpers(code, &readers);
        for (const std::string& call : UnorderedReads(code, readers))
            ADD_FAILURE() << fs::relative(path, root).string() << ":" << call
                          << ": two checked argument reads in one call's arguments";
    }
}
