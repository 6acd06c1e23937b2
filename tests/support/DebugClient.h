// A client of the runner's remote debugger, written from the wire layout:
// the server's greeting and the login, 44-byte commands with their payloads,
// and replies with their {magic, size, type} header. It also starts the real
// runner in the background so that a test (or the zkdbg tool) can talk to it.
// Plain POSIX sockets; every wait is bounded.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zktest
{
using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kDebugMagic = 0xBE11C0DE;
// How long a wait for something that is due (a connection, a reply, a line of
// the runner) may take: generous, since a sanitizer build on a small, busy
// machine is many times slower, and every wait returns as soon as it is met.
inline constexpr int kDueMillis = 60000;

// One reply: its type word and the bytes after the 12-byte header.
struct DebugReply
{
    uint32_t type = 0;
    uint32_t size = 0; // the size word (the whole packet)
    Bytes body;
};

// Reads a reply body field by field; reading past the end sets `failed`.
class ReplyReader
{
  public:
    explicit ReplyReader(const Bytes& bytes) : m_bytes(bytes) {}
    uint32_t U32();
    int32_t S32() { return static_cast<int32_t>(U32()); }
    uint64_t U64();
    float F32();
    double F64();
    std::string String();
    void Skip(size_t n);
    size_t Pos() const { return m_pos; }
    size_t Left() const { return m_failed ? 0 : m_bytes.size() - m_pos; }
    bool failed = false;

    // A value: its kind word, and the payload as text ("1.5", "abc", "#ref").
    struct Value
    {
        uint32_t kind = 0;
        double real = 0;
        std::string text;
        uint64_t reference = 0;
        int64_t integer = 0;
    };
    Value ReadValue();
    // A variable list: id -> value.
    std::vector<std::pair<uint32_t, Value>> Variables();
    // An instance block: id, object index, x, y and its variables.
    struct Instance
    {
        uint32_t id = 0;
        uint32_t object = 0;
        float x = 0, y = 0;
        std::vector<std::pair<uint32_t, Value>> variables;
    };
    Instance ReadInstance();

  private:
    bool Take(void* out, size_t n);
    const Bytes& m_bytes;
    size_t m_pos = 0;
    bool& m_failed = failed;
};

// A payload builder for commands.
class Payload
{
  public:
    Payload& U32(uint32_t v);
    Payload& S32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    Payload& U64(uint64_t v);
    Payload& F64(double v);
    // u32 n counting a NUL, the bytes and the NUL.
    Payload& String(const std::string& text);
    Payload& Raw(const Bytes& bytes);
    const Bytes& bytes() const { return m_bytes; }

  private:
    Bytes m_bytes;
};

class DebugClient
{
  public:
    DebugClient() = default;
    ~DebugClient();
    DebugClient(const DebugClient&) = delete;
    DebugClient& operator=(const DebugClient&) = delete;

    // Connects to 127.0.0.1:port, reads the greeting and logs in; false with
    // Error() set when any step fails within the time.
    bool Connect(int port, int timeoutMillis = kDueMillis);
    // Connects without the greeting or login.
    bool ConnectRaw(int port, int timeoutMillis = kDueMillis);
    void Close();

    // A command packet: 44 bytes for a command without payload; with one,
    // 16 header bytes and the payload, word 3 holding the total length.
    static Bytes Command(uint32_t command, uint32_t first = 0, uint32_t second = 0);
    static Bytes CommandWithPayload(uint32_t command, const Bytes& payload);

    bool Send(const Bytes& bytes);
    bool SendCommand(uint32_t command, uint32_t first = 0, uint32_t second = 0)
    {
        return Send(Command(command, first, second));
    }
    bool SendPayload(uint32_t command, const Payload& payload)
    {
        return Send(CommandWithPayload(command, payload.bytes()));
    }
    // The next reply, or false after the time (or when the stream breaks).
    bool ReadReply(DebugReply* reply, int timeoutMillis = kDueMillis);
    // Sends and reads the reply of the same type (earlier replies skipped).
    bool Request(const Bytes& command, uint32_t type, DebugReply* reply, int timeoutMillis = kDueMillis);
    // Reads exactly n bytes within the time.
    bool ReadExactly(uint8_t* out, size_t n, int timeoutMillis);
    // True when nothing arrives within the time.
    bool Silent(int timeoutMillis);
    // True when the peer has closed the connection.
    bool PeerClosed(int timeoutMillis);

    const std::string& Error() const { return m_error; }
    int Socket() const { return m_socket; }

  private:
    int m_socket = -1;
    std::string m_error;
};

// The runner playing a game in the background, with ZK_DEBUG_PORT=0 so that
// its debug server takes a free port, which Port() reads from its output.
class RunnerChild
{
  public:
    RunnerChild() = default;
    ~RunnerChild();
    RunnerChild(const RunnerChild&) = delete;
    RunnerChild& operator=(const RunnerChild&) = delete;

    // Writes the files into the directory and starts the runner on the game.
    bool Start(const std::string& directory, const Bytes& gameFile,
               const std::vector<std::pair<std::string, Bytes>>& extraFiles = {},
               const std::vector<std::string>& extraArgs = {});
    // Waits until the output holds the text; false after the time.
    bool WaitForOutput(const std::string& text, int timeoutMillis = kDueMillis);
    // The debug server's port (waits for its line); -1 when it never came.
    int Port(int timeoutMillis = kDueMillis);
    // Waits for the process to end; its exit code, or -1 after the time.
    int Wait(int timeoutMillis);
    // Sends the signal to the runner; false when it has ended.
    bool Signal(int signal);
    void Kill();
    const std::string& Output();
    bool Running();

  private:
    void Drain(int waitMillis);
    pid_t m_pid = -1;
    int m_pipe = -1;
    std::string m_output;
    int m_exitCode = -1;
};
} // namespace zktest
