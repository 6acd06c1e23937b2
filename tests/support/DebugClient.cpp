/*
 * Runs the game runner as a child process and talks to its debug server over loopback TCP.
 * RunnerChild::Start launches it, Port() finds the port in its captured output, and DebugClient
 * connects and logs in. Commands are built as bytes, with Payload for the variable part, and a
 * reply's body is then decoded by ReplyReader. Integers are put together byte by byte, low byte
 * first, on both sides. Loops that wait turn their timeout into a steady-clock deadline, so
 * retries and partial reads do not extend it.
 */
#include "support/DebugClient.h"
#include "support/Support_TestEnvironment.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zktest
{
namespace
{
using Clock = std::chrono::steady_clock;

// Never negative, because poll() takes a negative timeout as a wait without end.
int MillisLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Low byte first: 0x01020304 is appended as 04 03 02 01.
void PutU32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t GetU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The greeting, the login words and the acceptance of the socket layer.
constexpr char kGreeting[] = "ZT:Studio-Connect";
constexpr uint32_t kLogin[4] = {0x5a17c3e9, 0x6b2d94f1, 16, 0};
constexpr uint32_t kAccept[3] = {0x3c8e51a7, 0x9d4b2e63, 12};
} // namespace

// ---- ReplyReader ----

bool ReplyReader::Take(void* out, size_t n)
{
    // A failure sticks: later reads also fail and give zeros, so a caller can read a whole
    // structure and test the flag once. The position never passes the end, so the subtraction
    // cannot wrap.
    if (m_failed || m_bytes.size() - m_pos < n)
    {
        m_failed = true;
        std::memset(out, 0, n);
        return false;
    }
    std::memcpy(out, m_bytes.data() + m_pos, n);
    m_pos += n;
    return true;
}

uint32_t ReplyReader::U32()
{
    uint8_t b[4];
    Take(b, 4);
    return GetU32(b);
}

// The low word comes first: the words 1 and 2 give 0x200000001.
uint64_t ReplyReader::U64()
{
    uint64_t low = U32();
    uint64_t high = U32();
    return low | high << 32;
}

float ReplyReader::F32()
{
    uint32_t w = U32();
    float f;
    // Copies the bits, since reading the integer through a float pointer would break the aliasing
    // rules.
    std::memcpy(&f, &w, 4);
    return f;
}

double ReplyReader::F64()
{
    uint64_t w = U64();
    double d;
    std::memcpy(&d, &w, 8);
    return d;
}

std::string ReplyReader::String()
{
    uint32_t n = U32();
    // The length counts the closing NUL, so 0 is invalid and would make n - 1 wrap. Checking it
    // against the bytes left also stops a damaged length from causing a huge allocation.
    if (m_failed || n == 0 || n > m_bytes.size() - m_pos)
    {
        m_failed = true;
        return std::string();
    }
    std::string s(reinterpret_cast<const char*>(m_bytes.data() + m_pos), n - 1);
    if (m_bytes[m_pos + n - 1] != 0) m_failed = true; // every string ends in a NUL
    m_pos += n;
    return s;
}

// Skips all n bytes or none: a failed skip leaves the position where it was.
void ReplyReader::Skip(size_t n)
{
    if (m_failed || m_bytes.size() - m_pos < n)
        m_failed = true;
    else
        m_pos += n;
}

ReplyReader::Value ReplyReader::ReadValue()
{
    Value v;
    v.kind = U32();
    // Only the low 24 bits choose the payload's layout; the returned kind keeps the whole word.
    switch (v.kind & 0x00FFFFFF)
    {
        case 0:
            v.real = F64();
            // std::to_string gives six decimals, so 1.5 becomes "1.500000".
            v.text = std::to_string(v.real);
            break;
        case 1:
            v.text = String();
            break;
        case 2:
        case 6:
            v.reference = U64();
            break;
        case 3:
            v.integer = static_cast<int64_t>(U64());
            break;
        case 4:
            v.integer = S32();
            break;
        // Any other kind is taken to have no payload, so the next read starts right after the kind
        // word.
        default:
            break;
    }
    return v;
}

std::vector<std::pair<uint32_t, ReplyReader::Value>> ReplyReader::Variables()
{
    std::vector<std::pair<uint32_t, Value>> list;
    uint32_t n = U32();
    // Stopping at the first failure keeps a damaged count from adding billions of zero entries.
    for (uint32_t i = 0; i < n && !m_failed; ++i)
    {
        // Read in a statement of its own, because the order in which call arguments are evaluated
        // is not fixed and the id must be taken before the value.
        uint32_t id = U32();
        list.emplace_back(id, ReadValue());
    }
    return list;
}

ReplyReader::Instance ReplyReader::ReadInstance()
{
    Instance i;
    i.id = U32();
    i.object = U32();
    i.x = F32();
    i.y = F32();
    // Items 5 to 64 are fixed words: 60 of them.
    Skip(60 * 4);
    i.variables = Variables();
    return i;
}

// ---- Payload ----

Payload& Payload::U32(uint32_t v)
{
    PutU32(m_bytes, v);
    return *this;
}

Payload& Payload::U64(uint64_t v)
{
    // The low word goes first, as ReplyReader::U64 expects.
    PutU32(m_bytes, static_cast<uint32_t>(v));
    PutU32(m_bytes, static_cast<uint32_t>(v >> 32));
    return *this;
}

Payload& Payload::F64(double v)
{
    uint64_t w;
    std::memcpy(&w, &v, 8);
    return U64(w);
}

Payload& Payload::String(const std::string& text)
{
    // The length includes the NUL: "abc" is written as 4, then three letters and a zero byte.
    U32(static_cast<uint32_t>(text.size() + 1));
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    m_bytes.push_back(0);
    return *this;
}

Payload& Payload::Raw(const Bytes& bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

// ---- DebugClient ----

DebugClient::~DebugClient()
{
    Close();
}

// Can be called repeatedly: the descriptor is closed once and then marked as gone, so the
// destructor may follow an explicit call.
void DebugClient::Close()
{
    if (m_socket >= 0) close(m_socket);
    m_socket = -1;
}

bool DebugClient::ConnectRaw(int port, int timeoutMillis)
{
    Close();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMillis);
    // The server may not be listening yet, so refused attempts are repeated every 20 ms. Each one
    // takes a new socket, since a socket is not reliably reusable after a failed connect. Even a
    // timeout of 0 makes one attempt.
    for (;;)
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
        Close();
        if (MillisLeft(deadline) == 0)
        {
            m_error = "cannot connect";
            return false;
        }
        usleep(20000);
    }
    // Sends small commands at once instead of letting TCP hold them back to merge them.
    int one = 1;
    setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

bool DebugClient::Connect(int port, int timeoutMillis)
{
    if (!ConnectRaw(port, timeoutMillis)) return false;
    // The size includes the literal's NUL, which is part of the greeting on the wire and is
    // compared too.
    uint8_t greeting[sizeof kGreeting];
    if (!ReadExactly(greeting, sizeof greeting, timeoutMillis) ||
        std::memcmp(greeting, kGreeting, sizeof kGreeting) != 0)
    {
        m_error = "no greeting";
        return false;
    }
    Bytes login;
    for (uint32_t w : kLogin)
        PutU32(login, w);
    if (!Send(login)) return false;
    uint8_t accept[12];
    if (!ReadExactly(accept, sizeof accept, timeoutMillis) || GetU32(accept) != kAccept[0] ||
        GetU32(accept + 4) != kAccept[1] || GetU32(accept + 8) != kAccept[2])
    {
        // Replaces the more general text that ReadExactly may have set, so Error() names the step
        // that failed.
        m_error = "login not accepted";
        return false;
    }
    return true;
}

Bytes DebugClient::Command(uint32_t command, uint32_t first, uint32_t second)
{
    Bytes b;
    PutU32(b, kDebugMagic);
    PutU32(b, 44);
    PutU32(b, command);
    PutU32(b, first);
    PutU32(b, second);
    // The five words above take 20 bytes; six zero words fill the packet to 44.
    while (b.size() < 44)
        PutU32(b, 0);
    return b;
}

Bytes DebugClient::CommandWithPayload(uint32_t command, const Bytes& payload)
{
    Bytes b;
    PutU32(b, kDebugMagic);
    PutU32(b, 44);
    PutU32(b, command);
    // The total counts the four header words, so a 12-byte payload gives 28. The second word stays
    // 44 whatever the payload's size.
    PutU32(b, static_cast<uint32_t>(16 + payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

bool DebugClient::Send(const Bytes& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        // send() may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return; otherwise SIGPIPE would end the test process.
        ssize_t r = ::send(m_socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (r <= 0)
        {
            if (r < 0 && errno == EINTR) continue;
            m_error = "send failed";
            return false;
        }
        sent += static_cast<size_t>(r);
    }
    return true;
}

// One deadline covers all the pieces. On failure, bytes already received are gone from the stream,
// so the next read would not start at a packet boundary.
bool DebugClient::ReadExactly(uint8_t* out, size_t n, int timeoutMillis)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMillis);
    size_t got = 0;
    while (got < n)
    {
        pollfd p{m_socket, POLLIN, 0};
        int r = poll(&p, 1, MillisLeft(deadline));
        if (r <= 0)
        {
            if (r < 0 && errno == EINTR) continue;
            m_error = "timed out";
            return false;
        }
        ssize_t k = recv(m_socket, out + got, n - got, 0);
        // Zero means that the peer closed its side; an error is reported the same way.
        if (k <= 0)
        {
            m_error = "connection closed";
            return false;
        }
        got += static_cast<size_t>(k);
    }
    return true;
}

bool DebugClient::ReadReply(DebugReply* reply, int timeoutMillis)
{
    uint8_t header[12];
    if (!ReadExactly(header, sizeof header, timeoutMillis)) return false;
    if (GetU32(header) != kDebugMagic)
    {
        m_error = "bad magic";
        return false;
    }
    reply->size = GetU32(header + 4);
    reply->type = GetU32(header + 8);
    // The size counts the 12 header bytes, so less would make the subtraction below wrap. The
    // upper bound of 256 MiB keeps a damaged word from asking for gigabytes.
    if (reply->size < 12 || reply->size > 256u * 1024u * 1024u)
    {
        m_error = "bad size";
        return false;
    }
    // A 20-byte packet has a body of 8 bytes; a bare header has none and needs no further read.
    reply->body.assign(reply->size - 12, 0);
    return reply->body.empty() || ReadExactly(reply->body.data(), reply->body.size(), timeoutMillis);
}

bool DebugClient::Request(const Bytes& command, uint32_t type, DebugReply* reply, int timeoutMillis)
{
    if (!Send(command)) return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMillis);
    // Replies of other types are read and dropped under the same deadline. The caller's reply is
    // overwritten each time, so after a timeout it may hold one of those.
    for (;;)
    {
        if (!ReadReply(reply, MillisLeft(deadline))) return false;
        if (reply->type == type) return true;
    }
}

// Only a poll that times out counts as silence. A closed connection makes the socket readable and
// so gives false. Waiting data is not consumed.
bool DebugClient::Silent(int timeoutMillis)
{
    pollfd p{m_socket, POLLIN, 0};
    return poll(&p, 1, timeoutMillis) == 0;
}

bool DebugClient::PeerClosed(int timeoutMillis)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMillis);
    uint8_t b[4096];
    // Data still queued comes before the end of the stream, so it is read and thrown away first;
    // replies not yet read are lost. A connection error also counts as closed.
    for (;;)
    {
        pollfd p{m_socket, POLLIN, 0};
        if (poll(&p, 1, MillisLeft(deadline)) <= 0) return false;
        ssize_t k = recv(m_socket, b, sizeof b, 0);
        if (k <= 0) return true;
    }
}

// ---- RunnerChild ----

RunnerChild::~RunnerChild()
{
    Kill();
}

bool RunnerChild::Start(const std::string& directory, const Bytes& gameFile,
                        const std::vector<std::pair<std::string, Bytes>>& extraFiles,
                        const std::vector<std::string>& extraArgs)
{
    namespace fs = std::filesystem;
    auto write = [&](const std::string& name, const Bytes& bytes)
    {
        std::ofstream f(fs::path(directory) / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    // The files must exist before the fork, as the runner may open them as soon as it starts.
    write("game.win", gameFile);
    for (const auto& [name, bytes] : extraFiles)
        write(name, bytes);
    fs::create_directories(fs::path(directory) / "home");
    std::vector<std::string> args = {ZK_RUNNER_PATH, "-game", directory + "/game.win", "-output",
                                     directory + "/out.txt"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    int fds[2];
    if (pipe(fds) != 0) return false;
    m_pid = fork();
    if (m_pid == 0)
    {
        // In the child, both standard output and standard error go to the pipe, so one buffer
        // collects them in the order written.
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        // _exit leaves without running the exit handlers or flushing the buffers copied from the
        // test process.
        if (chdir(directory.c_str()) != 0) _exit(126);
        SetRunnerEnvironment(directory, {{"ZK_DEBUG_PORT", "0"}});
        ExecArguments(args);
    }
    // The parent must drop its copy of the write end, or reading would never report the end of the
    // output after the runner exits.
    close(fds[1]);
    if (m_pid < 0)
    {
        close(fds[0]);
        return false;
    }
    m_pipe = fds[0];
    // Lets Drain read until the pipe is empty without blocking on the last read.
    fcntl(m_pipe, F_SETFL, O_NONBLOCK);
    return true;
}

// Waits only for the first data, then takes everything available. End of file closes the pipe and
// marks it as -1, which the waiting loops use as a sign that no more output can come; an empty
// pipe just ends the call.
void RunnerChild::Drain(int waitMillis)
{
    if (m_pipe < 0) return;
    pollfd p{m_pipe, POLLIN, 0};
    if (poll(&p, 1, waitMillis) <= 0) return;
    char buf[4096];
    for (;;)
    {
        ssize_t n = read(m_pipe, buf, sizeof buf);
        if (n > 0)
        {
            m_output.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n == 0)
        {
            close(m_pipe);
            m_pipe = -1;
        }
        return;
    }
}

const std::string& RunnerChild::Output()
{
    Drain(0);
    return m_output;
}

bool RunnerChild::WaitForOutput(const std::string& text, int timeoutMillis)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMillis);
    for (;;)
    {
        Drain(0);
        // Searched before the deadline is tested, so text that has already arrived is found even
        // with a timeout of 0.
        if (m_output.find(text) != std::string::npos) return true;
        if (MillisLeft(deadline) == 0 || m_pipe < 0) return false;
        Drain(std::min(MillisLeft(deadline), 50));
    }
}

int RunnerChild::Port(int timeoutMillis)
{
    static const std::string kLine = "Debug server port ";
    // The whole line: its number may come in more than one read.
    if (!WaitForOutput(kLine, timeoutMillis)) return -1;
    const size_t at = m_output.find(kLine);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMillis);
    while (m_output.find('\n', at) == std::string::npos && m_pipe >= 0 && MillisLeft(deadline) > 0)
        Drain(std::min(MillisLeft(deadline), 50));
    // atoi stops at the line's end: "Debug server port 40123" gives 40123.
    return std::atoi(m_output.c_str() + at + kLine.size());
}

// Also collects the exit status. Once the process has been reaped its id may be reused by the
// system, so m_pid is cleared at once and only m_exitCode remains. A death by signal is stored as
// 128 plus the signal: SIGKILL, 9, gives 137.
bool RunnerChild::Running()
{
    if (m_pid < 0) return false;
    int status = 0;
    pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == 0) return true;
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    m_pid = -1;
    return false;
}

int RunnerChild::Wait(int timeoutMillis)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMillis);
    while (Running())
    {
        if (MillisLeft(deadline) == 0) return -1;
        // Reading while waiting matters: a runner whose output filled the pipe would block and
        // never end.
        Drain(20);
    }
    // Picks up what the runner wrote just before it ended.
    Drain(0);
    return m_exitCode;
}

bool RunnerChild::Signal(int signal)
{
    // Running() goes first so that the signal is not sent to an id that has already been reaped.
    return Running() && kill(m_pid, signal) == 0;
}

void RunnerChild::Kill()
{
    if (Running())
    {
        kill(m_pid, SIGKILL);
        int status = 0;
        // Reaps the killed process so that no zombie stays behind. This path leaves m_exitCode
        // unchanged, and the output collected so far is kept.
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    if (m_pipe >= 0) close(m_pipe);
    m_pipe = -1;
}
} // namespace zktest
