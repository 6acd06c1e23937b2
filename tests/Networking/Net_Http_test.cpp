// Downloads into files against a loopback server of the test's own: the body
// is received into the runner's own file and reaches the disk on the
// transfer's thread before the request is delivered; delivery on the main
// thread only puts that file in place where it can. The program's
// own fsync below stands in for the C library's in this test program and
// records which thread synced which file.
#include "Networking/Net_Http.h"
#include "support/RunnerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
struct SyncCall
{
    pid_t thread;
    bool regularFile;
    std::string path;
};

std::atomic<bool> g_recordSyncs{false};
std::mutex g_syncMutex;
std::vector<SyncCall> g_syncs;

std::vector<SyncCall> TakeSyncs()
{
    std::lock_guard<std::mutex> lock(g_syncMutex);
    return std::exchange(g_syncs, {});
}
} // namespace

extern "C" int fsync(int fd)
{
    if (g_recordSyncs.load())
    {
        struct stat st
        {
        };
        char path[4096] = {0};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
        SyncCall call{static_cast<pid_t>(syscall(SYS_gettid)), fstat(fd, &st) == 0 && S_ISREG(st.st_mode),
                      n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string()};
        std::lock_guard<std::mutex> lock(g_syncMutex);
        g_syncs.push_back(std::move(call));
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace
{
// One HTTP/1.1 answer on 127.0.0.1 (a port the system picks): the body to
// the first request, then the connection closes. Waits are bounded.
class OneAnswerServer
{
  public:
    explicit OneAnswerServer(std::string body) : m_body(std::move(body))
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_listen, 4) != 0)
            ADD_FAILURE() << "the loopback server cannot listen";
        socklen_t n = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~OneAnswerServer()
    {
        m_thread.join();
        close(m_listen);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/file"; }

  private:
    void Serve()
    {
        pollfd p{m_listen, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return;
        const int c = accept(m_listen, nullptr, nullptr);
        if (c < 0) return;
        std::string request;
        char chunk[4096];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 50) <= 0) continue;
            const ssize_t got = recv(c, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            request.append(chunk, static_cast<size_t>(got));
        }
        const std::string out = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(m_body.size()) +
                                "\r\nConnection: close\r\n\r\n" + m_body;
        for (size_t sent = 0; sent < out.size();)
        {
            const ssize_t n = send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        shutdown(c, SHUT_WR);
        close(c);
    }

    std::string m_body;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

int NoEvent(HTTP_REQ_CONTEXT*, void*, int*)
{
    return 0;
}
} // namespace

// A download of some megabytes: it arrives in a file of the runner's own
// folder, synced on the transfer's thread before the record is handed to the
// main thread; delivering it, where that folder is on the target's file
// system, syncs no file (the folder of the rename only), and the file holds
// the body exactly.
TEST(HttpFile, TheDownloadIsSyncedOnItsThreadAndDeliveryOnlyRenames)
{
    std::string body(12 << 20, 0);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>((i * 131 + (i >> 12)) & 0xFF);
    OneAnswerServer server(body);
    zktest::TempDir dir;
    const std::string path = dir.Path() + "/dl.bin", state = dir.Path() + "/state";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    const pid_t mainThread = static_cast<pid_t>(syscall(SYS_gettid));

    g_recordSyncs = true;
    Http_GetFile(server.Url().c_str(), path.c_str(), NoEvent, nullptr, nullptr);
    HTTP_REQ_CONTEXT* record = g_pHttpRequests;
    ASSERT_NE(record, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (record->m_status != 7 && std::chrono::steady_clock::now() < deadline)
    {
        Http_PollThreads();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(record->m_status, 7);
    ASSERT_TRUE(Http_Completed(record));

    std::vector<SyncCall> before = TakeSyncs();
    int onWorker = 0;
    for (const SyncCall& c : before)
    {
        EXPECT_NE(c.thread, mainThread) << c.path;
        if (c.regularFile && c.path.rfind(state + "/zentravik/", 0) == 0 && c.thread != mainThread)
            ++onWorker;
    }
    EXPECT_EQ(onWorker, 1);
    EXPECT_FALSE(std::ifstream(path).good()); // not in place before delivery

    EXPECT_TRUE(Http_KeepFile(record));
    g_recordSyncs = false;
    for (const SyncCall& c : TakeSyncs())
        EXPECT_FALSE(c.regularFile) << "delivery synced " << c.path;
    AsyncRequest_Remove(record);
    unsetenv("XDG_STATE_HOME");

    std::ifstream in(path, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got.size(), body.size());
    EXPECT_TRUE(got == body);
}
