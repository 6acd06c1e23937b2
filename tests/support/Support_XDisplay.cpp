#include "support/Support_XDisplay.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace zktest
{
namespace
{
long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
} // namespace

bool ReadXwd(const std::string& path, int* w, int* h, std::vector<uint32_t>* pixels)
{
    std::vector<uint8_t> b;
    if (FILE* f = std::fopen(path.c_str(), "rb"))
    {
        uint8_t buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            b.insert(b.end(), buf, buf + n);
        std::fclose(f);
    }
    auto field = [&](int i)
    {
        const uint8_t* p = &b[(size_t)i * 4];
        return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
    };
    if (b.size() < 100) return false;
    const uint32_t headerSize = field(0), width = field(4), height = field(5), littleEndian = field(7) == 0,
                   bitsPerPixel = field(11), pitch = field(12), masks[3] = {field(14), field(15), field(16)},
                   colours = field(19);
    const size_t start = (size_t)headerSize + (size_t)colours * 12;
    // Pixels of 32 bits, or packed in 24 (as xwd may write a depth-24 screen).
    const uint32_t bytes = bitsPerPixel / 8;
    if ((bitsPerPixel != 32 && bitsPerPixel != 24) || width == 0 || height == 0 || pitch < width * bytes ||
        start + (size_t)pitch * height > b.size())
        return false;
    *w = (int)width, *h = (int)height;
    pixels->assign((size_t)width * height, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            const uint8_t* p = &b[start + (size_t)y * pitch + x * bytes];
            uint32_t v = 0;
            for (uint32_t i = 0; i < bytes; ++i)
                v = v << 8 | p[littleEndian ? bytes - 1 - i : i];
            uint32_t rgb = 0;
            for (uint32_t m : masks)
            {
                uint32_t c = m ? (v & m) / (m & (~m + 1)) : 0; // the channel shifted down
                rgb = rgb << 8 | (c & 255);
            }
            (*pixels)[(size_t)y * width + x] = rgb;
        }
    return true;
}

bool HaveXvfb()
{
    return system("command -v xvfb-run > /dev/null 2>&1") == 0;
}

VirtualDisplay::VirtualDisplay(const TempDir& dir, int width, int height, const std::string& serverOptions)
    : m_dir(dir.Path()), m_width(width), m_height(height), m_serverOptions(serverOptions)
{
}

RunOptions VirtualDisplay::Options(RunOptions options) const
{
    // xvfb-run picks a free display (-a, which tries the next when another
    // run takes it first), starts the program once the server is ready and
    // gives it the display's name and the key to it; the shell between writes
    // both down for the test, then becomes the runner. The server must not
    // reset when its last client leaves: the test's own look at the screen
    // comes and goes, and a connection made while the server resets is
    // turned away (the runner would find no screen).
    const std::string file = Quoted(m_dir + "/display");
    options.launcher = {"xvfb-run",
                        "-a",
                        "-s",
                        "-screen 0 " + std::to_string(m_width) + "x" + std::to_string(m_height) +
                            "x24 -nolisten tcp -noreset -fbdir " + m_dir +
                            (m_serverOptions.empty() ? "" : " " + m_serverOptions),
                        "sh",
                        "-c",
                        "printf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > " + file + ".part && mv " + file +
                            ".part " + file + " && exec \"$@\"",
                        "sh"};
    options.environment["SDL_VIDEODRIVER"] = "x11";
    return options;
}

bool VirtualDisplay::Up() const
{
    if (!m_environment.empty()) return true;
    std::ifstream f(m_dir + "/display");
    std::string display, authority;
    if (!std::getline(f, display) || display.empty()) return false;
    std::getline(f, authority);
    m_environment = "DISPLAY=" + Quoted(display) + " XAUTHORITY=" + Quoted(authority) + " ";
    return true;
}

std::string VirtualDisplay::Run(const std::string& command, int* status) const
{
    std::string out;
    if (!Up())
    {
        if (status) *status = -1;
        return out;
    }
    FILE* p = popen((m_environment + command + " 2>/dev/null").c_str(), "r");
    if (p == nullptr)
    {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    const int s = pclose(p);
    if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return out;
}

bool VirtualDisplay::FindDialog(const std::string& title, DialogOnScreen* dialog,
                                const std::string& except) const
{
    // Every window with its title, size and place on the screen, one a line:
    //   0x600002 "Code Error": ()  681x247+171+173  +171+173
    std::istringstream windows(Run("xwininfo -root -tree"));
    DialogOnScreen d;
    const std::string named = "\"" + title + "\":";
    for (std::string line; std::getline(windows, line);)
    {
        const size_t at = line.find(named);
        if (at == std::string::npos) continue;
        std::istringstream fields(line.substr(at + named.size()));
        std::string field, size, place;
        while (fields >> field)
        {
            if (field.find('x') != std::string::npos && field.find('+') != std::string::npos) size = field;
            if (field[0] == '+') place = field;
        }
        std::istringstream id(line.substr(0, at));
        std::string window;
        id >> window;
        if (!except.empty() && window == except) continue;
        d.window = window;
        if (std::sscanf(size.c_str(), "%dx%d", &d.width, &d.height) != 2 ||
            std::sscanf(place.c_str(), "+%d+%d", &d.x, &d.y) != 2)
            d.window.clear();
    }
    if (d.window.empty()) return false;
    *dialog = d;
    int w = 0, h = 0;
    std::vector<uint32_t> screen;
    if (d.width < 16 || d.height < 16 || !ReadXwd(ScreenFile(), &w, &h, &screen)) return false;
    if (d.x < 0 || d.y < 0 || d.x + d.width > w || d.y + d.height > h)
    {
        dialog->offScreen = true;
        return false;
    }
    auto at = [&](int x, int y) { return screen[(size_t)(d.y + y) * w + d.x + x]; };
    // The buttons stand on the dialog's lowest drawn line, each a box of its
    // own colour on the dialog's background (the default one with a wider
    // border): a row a little above the lowest that is drawn crosses them all.
    const uint32_t background = at(1, 1);
    auto blank = [&](int row)
    {
        for (int x = 0; x < d.width; ++x)
            if (at(x, row) != background) return false;
        return true;
    };
    int lowest = d.height - 2;
    while (lowest > 0 && blank(lowest))
        --lowest;
    const int y = lowest - 4;
    if (y < 1) return false;
    for (int x = 0; x < d.width;)
    {
        if (at(x, y) == background)
        {
            ++x;
            continue;
        }
        const int left = x;
        while (x < d.width && at(x, y) != background)
            ++x;
        const int centre = (left + x) / 2;
        int top = y, bottom = y;
        while (top > 0 && at(centre, top - 1) != background)
            --top;
        while (bottom < d.height - 1 && at(centre, bottom + 1) != background)
            ++bottom;
        if (x - left < 8 || bottom - top < 6) return false; // not a button: not drawn yet
        d.buttons.push_back({d.x + centre, d.y + (top + bottom) / 2});
    }
    if (d.buttons.empty()) return false;
    *dialog = d;
    return true;
}

bool VirtualDisplay::Click(int x, int y) const
{
    int status = -1;
    Run("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1", &status);
    return status == 0;
}

CodeErrorDialogs::CodeErrorDialogs(const VirtualDisplay& display, std::vector<CodeErrorButton> answers,
                                   bool moreExpected)
    : m_display(display), m_answers(std::move(answers)), m_moreExpected(moreExpected)
{
}

bool CodeErrorDialogs::operator()(int pid, const std::string& console)
{
    const long long now = NowMs();
    if (now < m_quietUntil || now - m_lastLook < 100 || !m_display.Up()) return true;
    m_lastLook = now;
    DialogOnScreen d;
    if (!m_display.FindDialog("Code Error", &d))
    {
        if (d.offScreen)
        {
            // Its buttons cannot be reached: the run would wait for ever.
            ADD_FAILURE() << "the code-error dialog does not fit on the screen; the runner said:\n"
                          << console;
            kill(-pid, SIGKILL);
            return false;
        }
        m_candidate.clear();
        return true;
    }
    // The same picture twice in a row: the dialog is drawn whole.
    std::string key = d.window + " " + std::to_string(d.x) + " " + std::to_string(d.y);
    for (const auto& [x, y] : d.buttons)
        key.append(" ").append(std::to_string(x)).append(",").append(std::to_string(y));
    if (key != m_candidate)
    {
        m_candidate = key;
        return true;
    }
    m_candidate.clear();
    m_seen.push_back((int)d.buttons.size());
    const bool asked = m_next < m_answers.size();
    CodeErrorButton answer = asked ? m_answers[m_next++] : CodeErrorButton::Ignore;
    if (!asked && !m_moreExpected)
        ADD_FAILURE() << "a code-error dialog the test did not expect; the runner said:\n" << console;
    // Abort, [Ignore,] Copy, Clear.
    if (d.buttons.size() != 3 && d.buttons.size() != 4)
    {
        ADD_FAILURE() << "a code-error dialog with " << d.buttons.size() << " buttons";
        return true;
    }
    const bool canIgnore = d.buttons.size() == 4;
    if (answer == CodeErrorButton::Ignore && !canIgnore)
    {
        if (asked) ADD_FAILURE() << "the code-error dialog offers no Ignore";
        answer = CodeErrorButton::Abort;
    }
    // The buttons in the order of the enumeration, less Ignore where it is not offered.
    int index = (int)answer;
    if (!canIgnore && index > 0) --index;
    // A press that ends the run (Abort, or the last Ignore before the game
    // ends) takes the X server down with it, often before xdotool has
    // returned: the click's own status says nothing. The run's end, its exit
    // code and the dialogs seen say whether the press arrived (one that did
    // not leaves the dialog up, to be seen again).
    if (!m_display.Click(d.buttons[(size_t)index].first, d.buttons[(size_t)index].second) &&
        std::system("command -v xdotool > /dev/null 2>&1") != 0)
    {
        ADD_FAILURE() << "xdotool is not installed (scripts/install-deps.sh installs it)";
        kill(-pid, SIGKILL);
        return false;
    }
    // The dialog goes (and one kept open comes back) before it is looked for again.
    m_quietUntil = now + 1000;
    return true;
}

bool CodeErrorDialogs::ShownInText(const std::string& console)
{
    return console.find("___________________________________________") != std::string::npos;
}

RunOptions IgnoringCodeErrors(const VirtualDisplay& display, RunOptions options)
{
    auto dialogs = std::make_shared<CodeErrorDialogs>(display, std::vector<CodeErrorButton>{}, true);
    options = display.Options(std::move(options));
    options.whileRunning = [dialogs](int pid, const std::string& console)
    { return (*dialogs)(pid, console); };
    return options;
}

RunOptions DesktopRunOptions(const TempDir& dir, const VirtualDisplay& display)
{
    RunOptions options = display.Options();
    options.environment["ZK_DEVICE"] = "gl";
    options.environment["ASAN_OPTIONS"] = "detect_leaks=0";
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + dir.Path() + "/no-bus";
    options.timeoutSeconds = 90;
    return options;
}

} // namespace zktest
