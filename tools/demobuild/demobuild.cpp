// Builds a game file from a game description (see demo/demo.game for the
// format): demobuild <description> <game file>.
#include "support/Support_Game.h"
#include "Platform/Platform_Console.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
// The runner's registration steps log on the debug console; a build keeps quiet.
struct QuietConsole : tagIConsole
{
    bool Initialise(int, int) override { return true; }
    void Output(const char*, ...) override {}
} g_quiet;

struct Pending
{
    std::string object;
    int line;
};

bool Fail(const std::string& file, int line, const std::string& message)
{
    std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), line, message.c_str());
    return false;
}

// Reads "key=value" options; false for a word it does not know.
bool Option(const std::string& word, const char* key, int* value)
{
    std::string prefix = std::string(key) + "=";
    if (word.compare(0, prefix.size(), prefix) != 0) return false;
    char* end = nullptr;
    long v = std::strtol(word.c_str() + prefix.size(), &end, 10);
    if (end == word.c_str() + prefix.size() || *end != 0) return false;
    *value = static_cast<int>(v);
    return true;
}

bool Parse(const std::string& path, GameSource* game)
{
    std::ifstream in(path);
    if (!in) return Fail(path, 0, "cannot read the description");
    std::string text;
    int lineNumber = 0;
    EventSource* event = nullptr;
    std::vector<std::vector<Pending>> pending; // per room: instance object names
    std::map<std::string, int> objectIndex;
    while (std::getline(in, text))
    {
        ++lineNumber;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.empty()) continue;
        if (text[0] == ' ' || text[0] == '\t')
        {
            if (event == nullptr)
            {
                if (text.find_first_not_of(" \t") == std::string::npos) continue;
                return Fail(path, lineNumber, "code outside an event");
            }
            event->code += text + "\n";
            continue;
        }
        if (text[0] == '#') continue;
        event = nullptr;
        std::istringstream words(text);
        std::string keyword, name;
        words >> keyword;
        if (keyword == "event")
        {
            if (game->objects.empty()) return Fail(path, lineNumber, "event before any object");
            std::string rest;
            std::getline(words, rest);
            EventSource e;
            if (!EventFromName(rest, &e)) return Fail(path, lineNumber, "unknown event:" + rest);
            game->objects.back().events.push_back(e);
            event = &game->objects.back().events.back();
            continue;
        }
        if (!(words >> name)) return Fail(path, lineNumber, "a name is missing");
        if (keyword == "game")
            game->name = name;
        else if (keyword == "object")
        {
            ObjectSource o;
            o.name = name;
            for (std::string w; words >> w;)
            {
                if (w == "persistent")
                    o.persistent = true;
                else if (w == "solid")
                    o.solid = true;
                else if (w == "invisible")
                    o.visible = false;
                else if (!Option(w, "depth", &o.depth))
                    return Fail(path, lineNumber, "unknown object option " + w);
            }
            if (objectIndex.count(name)) return Fail(path, lineNumber, "object " + name + " given twice");
            objectIndex[name] = static_cast<int>(game->objects.size());
            game->objects.push_back(o);
        }
        else if (keyword == "room")
        {
            RoomSource r;
            r.name = name;
            for (std::string w; words >> w;)
            {
                if (w == "persistent")
                    r.persistent = true;
                else if (!Option(w, "speed", &r.speed) && !Option(w, "width", &r.width) &&
                         !Option(w, "height", &r.height))
                    return Fail(path, lineNumber, "unknown room option " + w);
            }
            game->rooms.push_back(r);
            pending.emplace_back();
        }
        else if (keyword == "sound")
        {
            // A tone made here: sound NAME ms=N hz=N
            int ms = 200, hz = 440;
            for (std::string w; words >> w;)
                if (!Option(w, "ms", &ms) && !Option(w, "hz", &hz))
                    return Fail(path, lineNumber, "unknown sound option " + w);
            if (ms <= 0 || ms > 10000 || hz <= 0)
                return Fail(path, lineNumber, "a tone needs 1-10000 ms and a pitch");
            game->newAudio = true;
            game->sounds.push_back({name, 0, 1.0f, ".wav", ToneWav(ms / 1000.0, hz)});
        }
        else if (keyword == "instance")
        {
            if (game->rooms.empty()) return Fail(path, lineNumber, "instance before any room");
            InstanceSource i;
            if (!(words >> i.x >> i.y)) return Fail(path, lineNumber, "instance needs an object, x and y");
            game->rooms.back().instances.push_back(i);
            pending.back().push_back({name, lineNumber});
        }
        else
            return Fail(path, lineNumber, "unknown declaration " + keyword);
    }
    // Objects may be declared after the rooms that place them.
    for (size_t r = 0; r < pending.size(); ++r)
        for (size_t i = 0; i < pending[r].size(); ++i)
        {
            auto found = objectIndex.find(pending[r][i].object);
            if (found == objectIndex.end())
                return Fail(path, pending[r][i].line, "no object " + pending[r][i].object);
            game->rooms[r].instances[i].object = found->second;
        }
    if (game->rooms.empty()) return Fail(path, lineNumber, "a game needs a room");
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: demobuild <description> <game file>\n");
        return 2;
    }
    DebugConsole = &g_quiet;
    GameSource game;
    if (!Parse(argv[1], &game)) return 1;
    std::vector<uint8_t> file;
    std::string error;
    if (!BuildGame(game, &file, &error))
    {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out.good())
    {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
