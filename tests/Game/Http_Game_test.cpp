// Whole games that make HTTP requests against a loopback server of the test's
// own: results on the asynchronous HTTP event, ids, failures, the worker
// limit, request bodies and headers, and downloads into files and buffers.
#include "support/Support_Game.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/resource.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace zktest;

namespace
{
// A body past 256 MiB, and not a whole number of chunks.
constexpr size_t kHugeChunk = 65536;
constexpr size_t kHugeLength = (size_t{256} << 20) + 3 * kHugeChunk + 1234;

// Chunk i of the /huge body: a fixed pattern led by the chunk's number, so a
// chunk lost, doubled or out of place shows.
void HugeChunk(size_t i, std::vector<char>* chunk)
{
    static const std::vector<char> pattern = []
    {
        std::vector<char> p(kHugeChunk);
        for (size_t k = 0; k < p.size(); ++k)
            p[k] = static_cast<char>((k * 131 + (k >> 9)) & 0xFF);
        return p;
    }();
    *chunk = pattern;
    std::memcpy(chunk->data(), &i, sizeof i);
}

// The body of the gated downloads: 200,000 bytes of a pattern.
std::string GatedBody()
{
    std::string body(200000, 0);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>((i * 7 + (i >> 8)) & 0xFF);
    return body;
}

// A small HTTP/1.1 server on 127.0.0.1 (a port the system picks), one thread
// per connection, each connection answering one request and closing.
//   /hello   200 "hello" with the header "X-Test: yes"
//   /missing 404 "nope"
//   /empty   200, no body
//   /echo    200, the method, the request headers and the body
//   /short   200 announcing 100 bytes, sending 5, then closing
//   /chunks  200 in chunks, closing after the first one ("short")
//   /big     200, 300,000 bytes of 'b'
//   /slow    waits until eight /slow requests are open at once (at most 60 s), then 200 "slow"
//   /huge    200, kHugeLength bytes made as they are sent (HugeChunk)
//   /with%20blank...  200, the request's path as it arrived
//   /gated/K     200, GatedBody(): the first half, then (once /release/K has
//                come, at most 60 s) the rest
//   /gatedcut/K  the same, closing after the first half
//   /release/K   calls the release hook with K, lets gate K go on, 200 "ok"
//   anything else  404 "nope"
class LoopbackServer
{
  public:
    LoopbackServer()
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        int on = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_listen, 32) != 0)
            ADD_FAILURE() << "the loopback server cannot listen";
        socklen_t n = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
        m_accept = std::thread([this] { AcceptLoop(); });
    }
    ~LoopbackServer()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_gateChanged.notify_all();
        m_accept.join();
        for (std::thread& t : m_clients)
            t.join();
        close(m_listen);
    }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    int MostSlowAtOnce() const { return m_mostSlow; }
    // Called (on a server thread) as /release/K arrives, before gate K opens.
    void OnRelease(std::function<void(const std::string&)> hook)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onRelease = std::move(hook);
    }
    std::string LastEcho()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastEcho;
    }

  private:
    void AcceptLoop()
    {
        while (!m_stop)
        {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int c = accept(m_listen, nullptr, nullptr);
            if (c >= 0) m_clients.emplace_back([this, c] { Serve(c); });
        }
    }

    // The request: head and, when announced, the body (bounded in time).
    static std::string ReadRequest(int c)
    {
        std::string in;
        char chunk[4096];
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        size_t need = std::string::npos;
        while (std::chrono::steady_clock::now() < deadline)
        {
            size_t headEnd = in.find("\r\n\r\n");
            if (headEnd != std::string::npos)
            {
                if (need == std::string::npos)
                {
                    size_t cl = in.find("Content-Length: ");
                    need = headEnd + 4 +
                           (cl != std::string::npos && cl < headEnd ? std::stoul(in.substr(cl + 16)) : 0);
                }
                if (in.size() >= need) break;
            }
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t got = recv(c, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            in.append(chunk, static_cast<size_t>(got));
        }
        return in;
    }

    static bool Send(int c, const char* bytes, size_t size)
    {
        size_t sent = 0;
        while (sent < size)
        {
            ssize_t n = send(c, bytes + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    static void Send(int c, const std::string& bytes) { Send(c, bytes.data(), bytes.size()); }

    static std::string Response(int code, const std::string& body, const std::string& extra = "")
    {
        return "HTTP/1.1 " + std::to_string(code) + (code == 200 ? " OK" : " Not Found") +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra +
               "\r\n" + body;
    }

    void Serve(int c)
    {
        const std::string request = ReadRequest(c);
        const size_t space = request.find(' ');
        const std::string method = request.substr(0, space);
        const std::string path = request.substr(space + 1, request.find(' ', space + 1) - space - 1);
        if (path == "/hello")
            Send(c, Response(200, "hello", "X-Test: yes\r\n"));
        else if (path == "/empty")
            Send(c, Response(200, ""));
        else if (path == "/echo")
        {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lastEcho = request;
            }
            Send(c, Response(200, method));
        }
        else if (path == "/short")
            Send(c, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nshort");
        else if (path == "/chunks")
            Send(c, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\nshort\r\n");
        else if (path == "/big")
            Send(c, Response(200, std::string(300000, 'b')));
        else if (path.rfind("/with%20blank", 0) == 0)
            Send(c, Response(200, path));
        else if (path == "/huge")
        {
            Send(c, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kHugeLength) +
                        "\r\nConnection: close\r\n\r\n");
            std::vector<char> chunk;
            for (size_t at = 0, i = 0; at < kHugeLength; at += kHugeChunk, ++i)
            {
                HugeChunk(i, &chunk);
                if (!Send(c, chunk.data(), std::min(kHugeChunk, kHugeLength - at))) break;
            }
        }
        else if (path.rfind("/gated/", 0) == 0 || path.rfind("/gatedcut/", 0) == 0)
        {
            const std::string key = path.substr(path.find('/', 1) + 1);
            const std::string body = GatedBody();
            const size_t half = body.size() / 2;
            Send(c, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body.substr(0, half));
            std::unique_lock<std::mutex> lock(m_mutex);
            const bool released = m_gateChanged.wait_for(
                lock, std::chrono::seconds(60), [&] { return m_stop || m_released.count(key) != 0; });
            lock.unlock();
            if (released && !m_stop && path.rfind("/gated/", 0) == 0) Send(c, body.substr(half));
        }
        else if (path.rfind("/release/", 0) == 0)
        {
            const std::string key = path.substr(9);
            std::function<void(const std::string&)> hook;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                hook = m_onRelease;
            }
            if (hook) hook(key);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_released.insert(key);
            }
            m_gateChanged.notify_all();
            Send(c, Response(200, "ok"));
        }
        else if (path == "/slow")
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_slowOpen;
            if (m_slowOpen > m_mostSlow) m_mostSlow = m_slowOpen;
            m_slowChanged.notify_all();
            m_slowChanged.wait_for(lock, std::chrono::seconds(60),
                                   [this] { return m_slowOpen >= 8 || m_slowReleased; });
            m_slowReleased = true;
            --m_slowOpen;
            lock.unlock();
            Send(c, Response(200, "slow"));
        }
        else
            Send(c, Response(404, "nope"));
        shutdown(c, SHUT_WR);
        close(c);
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_accept;
    std::vector<std::thread> m_clients;
    std::mutex m_mutex;
    std::condition_variable m_slowChanged;
    std::condition_variable m_gateChanged;
    std::set<std::string> m_released;
    std::function<void(const std::string&)> m_onRelease;
    int m_slowOpen = 0;
    std::atomic<int> m_mostSlow{0};
    bool m_slowReleased = false;
    std::string m_lastEcho;
};

// A game whose create event runs `start` and whose HTTP event runs `onResult`,
// ending the game once `count` results have arrived.
RunResult RunHttpGame(const TempDir& dir, const std::string& start, const std::string& onResult, int count)
{
    ObjectSource o;
    o.name = "obj";
    o.events = {{0, 0, "got = 0;" + start},
                {7, 62,
                 "if (ds_map_find_value(async_load, 'status') != 1) {" + onResult +
                     "got += 1; if (got == " + std::to_string(count) + ") game_end(); }"}};
    return RunGameIn(dir, BuildGameOrFail(OneRoomGame({o})));
}

std::string Quote(const std::string& s)
{
    return "'" + s + "'";
}

const std::string kPrintResult = "show_debug_message(string(ds_map_find_value(async_load, 'id')) + ' ' +"
                                 " string(ds_map_find_value(async_load, 'http_status')) + ' ' +"
                                 " string(ds_map_find_value(async_load, 'status')) + ' [' +"
                                 " string(ds_map_find_value(async_load, 'result')) + ']');";
} // namespace

TEST(HttpGame, GetDeliversResultsWithConsecutiveIds)
{
    LoopbackServer server;
    TempDir dir;
    const std::string start = "show_debug_message(http_get(" + Quote(server.Url("/hello")) + "));" +
                              "show_debug_message(http_get(" + Quote(server.Url("/missing")) + "));" +
                              "show_debug_message(http_get('ftp://127.0.0.1/x'));" +
                              "show_debug_message(http_get(" + Quote(server.Url("/empty")) + "));";
    const std::string onResult =
        kPrintResult +
        "h = ds_map_find_value(async_load, 'response_headers');"
        "if (ds_map_find_value(async_load, 'id') == 0) show_debug_message(ds_map_find_value(h, 'X-Test'));";
    RunResult r = RunHttpGame(dir, start, onResult, 3);
    ExpectCleanExit(r);
    // Results arrive in whatever order the threads end; each line is checked on its own.
    EXPECT_EQ(r.output.substr(0, 9), "0\n1\n-1\n2\n") << r.output;
    EXPECT_NE(r.output.find("0 200 0 [hello]\nyes\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("1 404 0 [nope]\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("2 200 0 []\n"), std::string::npos) << r.output;
}

TEST(HttpGame, RefusedConnectionsAndCutBodiesAreDeliveredAsFailures)
{
    LoopbackServer server;
    TempDir dir;
    const std::string refused = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/";
    // A cut body as text (announced length, chunks), as a file and into a buffer.
    const std::string start = "http_get(" + Quote(refused) + "); http_get(" + Quote(server.Url("/short")) +
                              "); http_get(" + Quote(server.Url("/chunks")) + ");" + "http_get_file(" +
                              Quote(server.Url("/short")) + ", 'cut.bin');" +
                              "b = buffer_create(4, 0, 1); buffer_poke(b, 0, 1, 7);"
                              "http_request(" +
                              Quote(server.Url("/short")) + ", 'GET', -1, b);";
    const std::string onResult =
        kPrintResult + "if (ds_map_find_value(async_load, 'id') == 4)"
                       " show_debug_message(string(buffer_get_size(b)) + ' ' + string(buffer_peek(b, 0, 1)));";
    RunResult r = RunHttpGame(dir, start, onResult, 5);
    ExpectCleanExit(r);
    EXPECT_NE(r.output.find("0 0 -1 []\n"), std::string::npos) << r.output;
    // What arrived is kept as text, but the request reports a failure.
    EXPECT_NE(r.output.find("1 200 -1 [short]\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("2 200 -1 [short]\n"), std::string::npos) << r.output;
    // A failed download writes no file and leaves the buffer as it was.
    EXPECT_NE(r.output.find("3 200 -1 ["), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/home/data/TestGame/cut.bin"));
    EXPECT_NE(r.output.find("4 200 -1 [0]\n4 7\n"), std::string::npos) << r.output;
    EXPECT_NE(r.console.find("HttpError:InternetConnect: "), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("HttpError:InternetReadFile: "), std::string::npos) << r.console;
}

TEST(HttpGame, TheNinthRequestWaitsForAFreeWorker)
{
    LoopbackServer server;
    TempDir dir;
    const std::string start = "for (i = 0; i < 9; i += 1) http_get(" + Quote(server.Url("/slow")) + ");";
    RunResult r = RunHttpGame(dir, start, "show_debug_message(ds_map_find_value(async_load, 'result'));", 9);
    ExpectCleanExit(r);
    EXPECT_EQ(server.MostSlowAtOnce(), 8);
    EXPECT_EQ(r.output, "slow\nslow\nslow\nslow\nslow\nslow\nslow\nslow\nslow\n");
}

TEST(HttpGame, PostsRequestsFilesAndBuffers)
{
    LoopbackServer server;
    TempDir dir;
    const std::string start = "http_post_string(" + Quote(server.Url("/echo")) + ", 'a=1&b=2');" +
                              "http_get_file(" + Quote(server.Url("/big")) + ", 'dl/big.bin');" +
                              "b = buffer_create(4, 0, 1);"
                              "http_request(" +
                              Quote(server.Url("/hello")) + ", 'GET', -1, b);";
    const std::string onResult =
        kPrintResult +
        "if (ds_map_find_value(async_load, 'id') == 2)"
        " show_debug_message(string(buffer_peek(b, 0, 1)) + ' ' + string(buffer_peek(b, 4, 1)) + ' ' +"
        " string(buffer_get_size(b)));";
    RunResult r = RunHttpGame(dir, start, onResult, 3);
    ExpectCleanExit(r);
    EXPECT_NE(r.output.find("0 200 0 [POST]\n"), std::string::npos) << r.output;
    EXPECT_NE(server.LastEcho().find("\r\n\r\na=1&b=2"), std::string::npos) << server.LastEcho();
    EXPECT_NE(server.LastEcho().find("User-Agent: Zentravik HTTP\r\n"), std::string::npos);
    EXPECT_NE(server.LastEcho().find("Content-Type: application/x-www-form-urlencoded\r\n"),
              std::string::npos);
    // The file holds exactly the body.
    std::ifstream in(dir.Path() + "/home/data/TestGame/dl/big.bin", std::ios::binary);
    const std::string file(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(file, std::string(300000, 'b'));
    // "hello" lands at offset 0 of the buffer, which grows to hold it and no more.
    EXPECT_NE(r.output.find("2 200 0 [5]\n104 111 5\n"), std::string::npos) << r.output;
}

TEST(HttpGame, RequestSendsTheMapsHeadersAndAStringBody)
{
    LoopbackServer server;
    TempDir dir;
    const std::string start = "h = ds_map_create(); ds_map_add(h, 'X-One', 'first'); ds_map_add(h, 'n', 5);"
                              "http_request(" +
                              Quote(server.Url("/echo")) + ", 'PUT', h, 'payload');";
    RunResult r = RunHttpGame(dir, start, kPrintResult, 1);
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "0 200 0 [PUT]\n");
    const std::string echo = server.LastEcho();
    EXPECT_EQ(echo.substr(0, 4), "PUT ");
    EXPECT_NE(echo.find("\r\nX-One: first\r\n"), std::string::npos) << echo;
    EXPECT_EQ(echo.find("\r\nn: "), std::string::npos) << echo;
    EXPECT_NE(echo.find("\r\n\r\npayload"), std::string::npos) << echo;
}

// Bodies of every length go whole, and a request's body is described only by
// the headers the game names: no form content type is added for any method.
TEST(HttpGame, BodiesGoWholeWithOnlyTheGamesContentType)
{
    struct Case
    {
        std::string call;       // the request, its body a text of n 'p's
        size_t bodyLength;
        std::string contentType; // the header line expected, or "" for none
    };
    const std::string big = "string_repeat('p', 200000)";
    const std::vector<Case> cases = {
        {"http_post_string(URL, " + big + ");", 200000, "Content-Type: application/x-www-form-urlencoded"},
        {"http_request(URL, 'POST', -1, " + big + ");", 200000, ""},
        {"http_request(URL, 'PUT', -1, 'ppp');", 3, ""},
        {"http_request(URL, 'DELETE', -1, 'pp');", 2, ""},
        {"h = ds_map_create(); ds_map_add(h, 'content-type', 'text/plain');"
         "http_request(URL, 'PUT', h, 'ppp');",
         3, "content-type: text/plain"},
        {"b = buffer_create(1, 1, 1); buffer_write(b, 11, " + big +
             "); http_request(URL, 'PATCH', -1, b);",
         200000, ""},
    };
    for (const Case& c : cases)
    {
        LoopbackServer server;
        TempDir dir;
        std::string call = c.call;
        call.replace(call.find("URL"), 3, Quote(server.Url("/echo")));
        RunResult r = RunHttpGame(dir, call, kPrintResult, 1);
        ExpectCleanExit(r);
        const std::string echo = server.LastEcho();
        const size_t headEnd = echo.find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos) << c.call;
        const std::string head = echo.substr(0, headEnd + 2);
        const std::string body = echo.substr(headEnd + 4);
        EXPECT_TRUE(body == std::string(c.bodyLength, 'p')) << c.call << ": a body of " << body.size() << " bytes";
        EXPECT_NE(head.find("Content-Length: " + std::to_string(c.bodyLength) + "\r\n"), std::string::npos)
            << c.call << "\n" << head;
        size_t types = 0;
        for (size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos; at += 2)
            if (strncasecmp(head.c_str() + at + 2, "Content-Type:", 13) == 0) ++types;
        EXPECT_EQ(types, c.contentType.empty() ? 0u : 1u) << c.call << "\n" << head;
        if (!c.contentType.empty())
        {
            EXPECT_NE(head.find("\r\n" + c.contentType + "\r\n"), std::string::npos) << c.call << "\n" << head;
        }
    }
}

// A download whose buffer is deleted before the reply arrives reports a
// failure and writes nowhere, even into a new buffer that took the slot.
TEST(HttpGame, ADownloadIntoADeletedBufferTouchesNoBuffer)
{
    LoopbackServer server;
    TempDir dir;
    const std::string start = "b = buffer_create(8, 0, 1);"
                              "http_request(" +
                              Quote(server.Url("/big")) +
                              ", 'GET', -1, b);"
                              "buffer_delete(b); c = buffer_create(8, 0, 1); buffer_poke(c, 0, 1, 9);"
                              "show_debug_message(c == b);";
    const std::string onResult = "show_debug_message(string(ds_map_find_value(async_load, 'status')) + ' ' +"
                                 " string(buffer_get_size(c)) + ' ' + string(buffer_peek(c, 0, 1)) +"
                                 " ' ' + string(buffer_tell(c)));";
    RunResult r = RunHttpGame(dir, start, onResult, 1);
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "1\n-1 8 9 0\n");
}

TEST(HttpGame, AQueuedRequestKeepsItsVerbAndBodyAndAnEmptyDownloadIsAnEmptyFile)
{
    LoopbackServer server;
    TempDir dir;
    // Eight slow requests hold every worker; the ninth, a request with a body, waits for one.
    const std::string start = "for (i = 0; i < 8; i += 1) http_get(" + Quote(server.Url("/slow")) + ");" +
                              "http_request(" + Quote(server.Url("/echo")) +
                              ", 'PATCH', -1, 'queued body');" + "http_get_file(" +
                              Quote(server.Url("/empty")) + ", 'empty.bin');";
    const std::string onResult = "if (ds_map_find_value(async_load, 'id') >= 8) " + kPrintResult;
    RunResult r = RunHttpGame(dir, start, onResult, 10);
    ExpectCleanExit(r);
    EXPECT_EQ(server.MostSlowAtOnce(), 8);
    EXPECT_NE(r.output.find("8 200 0 [PATCH]\n"), std::string::npos) << r.output;
    EXPECT_NE(server.LastEcho().find("\r\n\r\nqueued body"), std::string::npos) << server.LastEcho();
    // An empty body makes an empty file.
    EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/home/data/TestGame/empty.bin"));
    EXPECT_EQ(std::filesystem::file_size(dir.Path() + "/home/data/TestGame/empty.bin"), 0u);
}

// A port that takes connections and never answers: it listens but never accepts.
class SilentPort
{
  public:
    SilentPort()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_socket, 32) != 0)
            ADD_FAILURE() << "the silent port cannot listen";
        socklen_t n = sizeof a;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
    }
    ~SilentPort() { close(m_socket); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

  private:
    int m_socket = -1;
    int m_port = 0;
};

// A game that ends while its requests wait on a silent server ends at once, with
// every transfer stopped and no result delivered after the end. Every kind of
// request and callback: text, a file, a buffer, and one queued behind eight
// running ones.
TEST(HttpGame, RequestsPendingAtTheEndAreStopped)
{
    SilentPort silent;
    TempDir dir;
    const std::string url = Quote(silent.Url());
    ObjectSource o;
    o.name = "obj";
    o.events = {{0, 0,
                 "for (i = 0; i < 8; i += 1) http_get(" + url + ");"
                 "http_get_file(" + url + ", 'never.bin');"
                 "b = buffer_create(8, 0, 1); http_request(" + url + ", 'GET', -1, b);"
                 "http_post_string(" + url + ", 'x=1');"
                 "alarm[0] = 2;"},
                {2, 0, "game_end();"},
                {7, 62, "show_debug_message('late ' + string(ds_map_find_value(async_load, 'id')));"}};
    RunResult r = RunGameIn(dir, BuildGameOrFail(OneRoomGame({o})));
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "");
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/home/data/TestGame/never.bin"));
}

// The requests of a game that hands over to another one (player_run) end with it:
// none of them is started, delivered or written in the next game, which gets
// only its own results.
TEST(HttpGame, RequestsOfAnEndedGameDoNotReachTheNextOne)
{
    SilentPort silent;
    LoopbackServer server;
    TempDir dir;
    ObjectSource first;
    first.name = "obj_first";
    first.events = {{0, 0,
                     "for (i = 0; i < 8; i += 1) http_get(" + Quote(silent.Url()) + ");"
                     "http_get_file(" + Quote(server.Url("/hello")) + ", 'first.bin');"
                     "http_get(" + Quote(server.Url("/hello")) + ");"
                     "player_run('second.win', '');"}};
    ObjectSource second;
    second.name = "obj_second";
    second.events = {{0, 0, "got = 0; for (i = 0; i < 8; i += 1) http_get(" + Quote(server.Url("/hello")) + ");"},
                     {7, 62,
                      "if (ds_map_find_value(async_load, 'status') != 1) {"
                      " show_debug_message(ds_map_find_value(async_load, 'id'));"
                      " got += 1; if (got == 8) alarm[0] = 10; }"},
                     {2, 0, "game_end();"}};
    GameSource secondGame = OneRoomGame({second});
    secondGame.name = "SecondGame";
    std::vector<uint8_t> secondFile = BuildGameOrFail(secondGame);
    RunOptions options;
    options.extraFiles["second.win"] = std::string(secondFile.begin(), secondFile.end());
    RunResult r = RunGameIn(dir, BuildGameOrFail(OneRoomGame({first})), options);
    ExpectCleanExit(r);
    // The second game's ids follow the first game's ten.
    std::vector<std::string> ids;
    for (size_t at = 0; at < r.output.size();)
    {
        const size_t end = r.output.find('\n', at);
        ids.push_back(r.output.substr(at, end - at));
        at = end + 1;
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"10", "11", "12", "13", "14", "15", "16", "17"})) << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/home/data/TestGame/first.bin"));
}

// A url with blanks in its path (and its query) is sent with them encoded; the
// result names the url as the game gave it. One that cannot be read at all is
// logged and tried as given, and fails as a request.
TEST(HttpGame, BlanksInAUrlAreEncodedAndAnUnreadableUrlIsTriedAsGiven)
{
    LoopbackServer server;
    TempDir dir;
    const std::string blank = server.Url("/with blank/a b.txt?q=x y");
    const std::string start = "http_get(" + Quote(blank) + "); http_get('http://127.0.0.1:99999/x');";
    const std::string onResult = kPrintResult + "show_debug_message(ds_map_find_value(async_load, 'url'));";
    RunResult r = RunHttpGame(dir, start, onResult, 2);
    ExpectCleanExit(r);
    EXPECT_NE(r.output.find("0 200 0 [/with%20blank/a%20b.txt?q=x%20y]\n" + blank + "\n"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("1 0 -1 []\nhttp://127.0.0.1:99999/x\n"), std::string::npos) << r.output;
    EXPECT_NE(r.console.find("InternetCanonicalizeUrl: "), std::string::npos) << r.console;
}

// A download past 256 MiB reaches its file whole, and the runner never holds
// the body: the file is written as the bytes arrive, so the runner's largest
// resident size is about that of a small download.
TEST(HttpGame, ADownloadPast256MiBIsWrittenWholeAsItArrives)
{
    LoopbackServer server;
    TempDir dir;
    const auto largestChild = []
    {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return static_cast<size_t>(usage.ru_maxrss) * 1024;
    };
    RunResult small =
        RunHttpGame(dir, "http_get_file(" + Quote(server.Url("/big")) + ", 'big.bin');", kPrintResult, 1);
    ExpectCleanExit(small);
    const size_t smallPeak = largestChild();
    RunResult r =
        RunHttpGame(dir, "http_get_file(" + Quote(server.Url("/huge")) + ", 'huge.bin');", kPrintResult, 1);
    ExpectCleanExit(r);
    const std::string path = dir.Path() + "/home/data/TestGame/huge.bin";
    EXPECT_NE(r.output.find("0 200 0 [" + path + "]\n"), std::string::npos) << r.output; // appended to
    EXPECT_LT(largestChild(), smallPeak + kHugeLength / 4) << smallPeak;
    ASSERT_EQ(std::filesystem::file_size(path), kHugeLength);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> expected, got(kHugeChunk);
    size_t bad = 0;
    for (size_t at = 0, i = 0; at < kHugeLength; at += kHugeChunk, ++i)
    {
        const size_t n = std::min(kHugeChunk, kHugeLength - at);
        HugeChunk(i, &expected);
        in.read(got.data(), static_cast<std::streamsize>(n));
        if (!in || std::memcmp(got.data(), expected.data(), n) != 0) ++bad;
    }
    EXPECT_EQ(bad, 0u);
}

namespace
{
// One download of a gated body into <key>.bin (below sub/ when set): the game
// runs `setup` before it starts, `halfway` once half the body has arrived
// (then it lets the rest come), and `delivered` when the result comes.
struct GatedDownload
{
    std::string key, setup, halfway, delivered;
    bool cut = false; // the server closes after the first half
    std::string sub;
};

std::string Target(const GatedDownload& d)
{
    return (d.sub.empty() ? "" : d.sub + "/") + d.key + ".bin";
}

// A game that makes every download at once and ends when all are delivered,
// printing "<key> <status>" for each.
std::vector<uint8_t> GatedGame(const LoopbackServer& server, const std::vector<GatedDownload>& downloads,
                               bool release = true)
{
    std::string create = "got = 0; o = buffer_create(50000, 0, 1); buffer_fill(o, 0, 1, 111, 50000);";
    std::string progress =
        "i = ds_map_find_value(async_load, 'id'); st = ds_map_find_value(async_load, 'status');"
        "if (st == 1 && ds_map_find_value(async_load, 'sizeDownloaded') >= 100000) {";
    std::string result = "if (st != 1) {";
    for (const GatedDownload& d : downloads)
    {
        const std::string id = "id_" + d.key, half = "half_" + d.key;
        create += d.setup + half + " = 0; " + id + " = http_get_file(" +
                  Quote(server.Url((d.cut ? "/gatedcut/" : "/gated/") + d.key)) + ", " + Quote(Target(d)) +
                  ");";
        progress += "if (i == " + id + " && " + half + " == 0) { " + half + " = 1; " + d.halfway +
                    (release ? "http_get(" + Quote(server.Url("/release/" + d.key)) + ");" : "") + "}";
        result += "if (i == " + id + ") { " + d.delivered + "show_debug_message('" + d.key +
                  " ' + string(st)); got += 1; }";
    }
    progress += "halves = 0;";
    for (const GatedDownload& d : downloads)
        progress += "halves += half_" + d.key + ";";
    progress += "if (halves == " + std::to_string(downloads.size()) + ") show_debug_message('halfway'); }";
    result += "if (got == " + std::to_string(downloads.size()) + ") game_end(); }";
    ObjectSource o;
    o.name = "obj";
    o.events = {{0, 0, create}, {7, 62, progress + result}};
    return BuildGameOrFail(OneRoomGame({o}));
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Listing(const std::string& folder)
{
    std::vector<std::string> names;
    for (auto e = std::filesystem::recursive_directory_iterator(folder);
         e != std::filesystem::recursive_directory_iterator(); ++e)
        names.push_back(e->path().lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& n : names)
        list += n + " ";
    return list;
}
} // namespace

// A download writes its target once, when it is delivered, by the route the
// target takes then: until then the old file is the file (as the halfway
// snapshot shows), whether a slot holds it from before, a slot opens it while
// the body arrives, or its folder takes no new file; a slot's writes after
// the delivery land in the downloaded file; a cut transfer leaves the old
// file. Run as another user where the test may (for a folder the player
// cannot write).
TEST(HttpGame, ADownloadWritesItsTargetOnlyWhenDelivered)
{
    const bool asOther = geteuid() == 0 && std::system("command -v setpriv >/dev/null 2>&1") == 0;
    const std::string body = GatedBody(), old(50000, 'o');
    std::string heldBody = body;
    heldBody[10] = 'Z';
    struct Case
    {
        GatedDownload download;
        std::string halfway, delivered; // the target's bytes then
        int status;
    };
    std::vector<Case> cases = {
        {{"plain", "buffer_save(o, 'plain.bin');", "", ""}, old, body, 0},
        {{"held", "buffer_save(o, 'held.bin'); h = file_bin_open('held.bin', 2);", "",
          "file_bin_seek(h, 10); file_bin_write_byte(h, 90); file_bin_close(h);"},
         old,
         heldBody,
         0},
        {{"opened", "", "t = file_text_open_append('opened.bin'); file_text_write_string(t, 'before');",
          "file_text_write_string(t, 'after'); file_text_close(t);"},
         "before", // (an appending slot writes the file itself, and hands its text over as it writes)
         body + "after",
         0},
        {{"cut", "buffer_save(o, 'cut.bin'); c = file_bin_open('cut.bin', 2);", "", "file_bin_close(c);",
          true},
         old,
         old,
         -1},
    };
    if (asOther)
        for (bool cut : {false, true})
            cases.push_back({{cut ? "lockedcut" : "locked", "", "", "", cut, "locked"},
                             old,
                             cut ? old : body,
                             cut ? -1 : 0});

    LoopbackServer server;
    TempDir dir;
    const std::string save = dir.Path() + "/home/data/TestGame";
    std::mutex snapshotMutex;
    std::map<std::string, std::string> snapshots;
    server.OnRelease(
        [&](const std::string& key)
        {
            for (const Case& c : cases)
                if (c.download.key == key)
                {
                    const std::string bytes = ReadAll(save + "/" + Target(c.download));
                    std::lock_guard<std::mutex> lock(snapshotMutex);
                    snapshots[key] = bytes;
                }
        });
    RunOptions options;
    if (asOther)
    {
        // Every folder of the run is the player's but locked/, which holds
        // files the player may write.
        for (const char* own :
             {"", "/home", "/home/state", "/home/config", "/home/data", "/home/data/TestGame"})
        {
            std::filesystem::create_directories(dir.Path() + own);
            std::filesystem::permissions(dir.Path() + own, std::filesystem::perms(0777));
        }
        for (const char* name : {"locked", "lockedcut"})
        {
            std::filesystem::create_directories(save + "/locked");
            std::ofstream(save + "/locked/" + name + ".bin", std::ios::binary) << old;
            std::filesystem::permissions(save + "/locked/" + name + ".bin", std::filesystem::perms(0666));
        }
        options.launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    std::vector<GatedDownload> downloads;
    for (const Case& c : cases)
        downloads.push_back(c.download);
    RunResult r = RunGameIn(dir, GatedGame(server, downloads), options);
    ExpectCleanExit(r);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.download.key);
        EXPECT_NE(r.output.find(c.download.key + " " + std::to_string(c.status) + "\n"), std::string::npos)
            << r.output;
        std::lock_guard<std::mutex> lock(snapshotMutex);
        EXPECT_TRUE(snapshots[c.download.key] == c.halfway) << snapshots[c.download.key].size() << " bytes";
        const std::string delivered = ReadAll(save + "/" + Target(c.download));
        EXPECT_TRUE(delivered == c.delivered) << delivered.size() << " bytes";
    }
    EXPECT_EQ(Listing(save), std::string("cut.bin held.bin ") +
                                 (asOther ? "locked locked/locked.bin locked/lockedcut.bin " : "") +
                                 "opened.bin plain.bin playerachievementcache.dat ");
}

// A runner killed while downloads over a held and a plain target are half
// received leaves both old files whole and nothing else, in the save area or
// in the runner's own folders.
TEST(HttpGame, AKillDuringADownloadLeavesTheOldFile)
{
    LoopbackServer server;
    TempDir dir;
    const std::vector<GatedDownload> downloads = {
        {"held", "buffer_save(o, 'held.bin'); h = file_bin_open('held.bin', 2);", "", ""},
        {"plain", "buffer_save(o, 'plain.bin');", "", ""}};
    RunOptions options;
    options.whileRunning = [](int pid, const std::string& console)
    {
        if (console.find("halfway\n") == std::string::npos) return true;
        kill(pid, SIGKILL);
        return false;
    };
    RunResult r = RunGameIn(dir, GatedGame(server, downloads, false), options);
    ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.console;
    const std::string save = dir.Path() + "/home/data/TestGame";
    for (const char* name : {"held.bin", "plain.bin"})
        EXPECT_EQ(ReadAll(save + "/" + name), std::string(50000, 'o')) << name;
    EXPECT_EQ(Listing(save), "held.bin plain.bin ");
    const std::string own = dir.Path() + "/home/state/zentravik";
    if (std::filesystem::exists(own))
    {
        for (auto e = std::filesystem::recursive_directory_iterator(own);
             e != std::filesystem::recursive_directory_iterator(); ++e)
            EXPECT_FALSE(e->is_regular_file() && e->path().parent_path() == own) << e->path();
    }
}
