// libFuzzer target: HTTP responses as the request code takes them in. A
// server thread of this process answers every connection with the input's
// bytes (status line, headers, body, in any framing) and closes it; the
// transfers go to it as their proxy, so no name is looked up and nothing
// leaves the machine, redirections included. The script functions start the
// request (byte 0 picks http_get, http_post_string, http_request into a
// buffer, or a HEAD request), and the asynchronous pass runs until the
// result map has been made and the request is gone.
#include "Buffer/Buffer_Standard.h"
#include "Code/Code_Function.h"
#include "Code/Code_Value.h"
#include "DS/DS_Map.h"
#include "Function/Function_File.h"
#include "Fuzz_Support.h"
#include "Networking/Net_Http.h"
#include "Run/Run_Step.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
int g_listener = -1;
std::mutex g_lock;
std::vector<uint8_t> g_response;

// Reads the request's head (to its blank line, or what comes within a
// moment), then sends the response and closes.
void Answer(int connection)
{
    timeval wait{0, 200000};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string request;
    char piece[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536)
    {
        ssize_t n = recv(connection, piece, sizeof piece, 0);
        if (n <= 0) break;
        request.append(piece, (size_t)n);
    }
    std::vector<uint8_t> response;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        response = g_response;
    }
    size_t sent = 0;
    while (sent < response.size())
    {
        ssize_t n = send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += (size_t)n;
    }
    shutdown(connection, SHUT_WR);
    while (recv(connection, piece, sizeof piece, 0) > 0)
    {
    }
    close(connection);
}

void Serve()
{
    for (;;)
    {
        int connection = accept(g_listener, nullptr, nullptr);
        if (connection >= 0) Answer(connection);
    }
}

TRoutine Routine(const char* name)
{
    int id = -1;
    TRoutine routine = nullptr;
    const char* found = nullptr;
    int argc = 0;
    if (!Function_Find(name, &id)) std::abort();
    Function_GetInfo(id, &found, &routine, &argc);
    return routine;
}

void Call(const char* name, std::vector<SValue> args)
{
    SValue result{};
    Routine(name)(&result, nullptr, nullptr, (int)args.size(), args.data());
    Value_Free(&result);
    for (SValue& a : args)
        Value_Free(&a);
}

SValue Text(const char* text)
{
    SValue v{};
    Value_SetString(&v, text);
    return v;
}

SValue Real(double d)
{
    SValue v{};
    Value_SetReal(&v, d);
    return v;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    g_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (g_listener < 0 || bind(g_listener, (sockaddr*)&address, sizeof address) != 0 ||
        listen(g_listener, 16) != 0 || getsockname(g_listener, (sockaddr*)&address, &length) != 0)
        std::abort();
    const std::string proxy = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        setenv(name, proxy.c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    std::thread(Serve).detach();
    int id = -1;
    if (!Function_Find("http_get", &id)) File_RegisterHttpFunctions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 16) return 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_response.assign(data + 1, data + size);
    }
    const int firstMap = DsMap_Create();
    DsMap_Delete(firstMap);
    const char* url = "http://response.invalid/path?q=1";
    int buffer = -1;
    switch (data[0] % 4)
    {
        case 0:
            Call("http_get", {Text(url)});
            break;
        case 1:
            Call("http_post_string", {Text(url), Text("a=1&b=2")});
            break;
        case 2:
        {
            buffer = Buffer_CreateOfKind(64, 1, 1); // a growing buffer
            Call("http_request", {Text(url), Text("GET"), Real(-1), Real(buffer)});
            break;
        }
        default:
            Call("http_request", {Text(url), Text("HEAD"), Real(-1), Text("")});
            break;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (g_pHttpRequests != nullptr || Http_LiveThreads() != 0)
    {
        if (std::chrono::steady_clock::now() > deadline) std::abort(); // a transfer that never ends
        HandleAsyncEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (buffer >= 0) Buffer_Delete(buffer);
    for (int i = firstMap; i < firstMap + 16; ++i)
        if (DsMap_Get(i) != nullptr) DsMap_Delete(i);
    return 0;
}
