#include "Networking/Net_Http.h"
#include "DS/DS_Map.h"
#include "Host/OS/OS.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Replace.h"
#include "Host/OS/Library.h"
#include "Platform/Platform_Memory.h"

#include <curl/curl.h>

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// What a worker thread owns while it runs: the main thread reads only the
// atomics until `ended` is set, and everything after joining the thread.
struct HttpWorkerState
{
    // Set before the thread starts, read-only afterwards.
    int kind = 0;
    std::string url, verb, headers, body;
    bool hasBody = false;
    bool toFile = false; // the body goes into `file`, not into `bytes`
    // Progress, published by the worker.
    std::atomic<int> status{1};
    std::atomic<int64_t> received{0};
    std::atomic<int64_t> contentLength{-1};
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    // Results, read after the thread has ended.
    std::vector<char> bytes;
    // A download into a file: the runner's own file, opened before the thread
    // starts, written and synced to the disk by the worker, handed to the
    // record for the main thread to write the target from (-1 when none).
    int file = -1;
    bool fileFailed = false;
    std::string headerText;
    long httpStatus = 0;
    std::string errorText;
    HTTP_REQ_CONTEXT_WIN32* record = nullptr; // main thread only; null once the record is gone

    ~HttpWorkerState()
    {
        if (file >= 0) ::close(file);
    }
};

namespace
{
struct ThreadEntry
{
    uint64_t thread = 0;
    std::shared_ptr<HttpWorkerState> state;
};

bool g_CurlReady = false;
std::vector<ThreadEntry> g_Threads; // live workers, at most kHttpMaxThreads

// The transfer library's entry points, bound when a game first makes a
// request (the library and what it pulls in are not loaded before).
struct CurlApi
{
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_set) url_set = nullptr;
    decltype(&curl_url_get) url_get = nullptr;
    decltype(&curl_url_cleanup) url_cleanup = nullptr;
    decltype(&curl_url_strerror) url_strerror = nullptr;
    decltype(&curl_free) free = nullptr;
};

// Null when the library or one of its entry points is missing.
const CurlApi* Curl()
{
    static const CurlApi api = []
    {
        static host::LazyLibrary library(ZK_CURL_SONAME);
        CurlApi a;
        const bool bound = library.Bind(
            a.global_init, "curl_global_init", a.easy_init, "curl_easy_init", a.easy_setopt,
            "curl_easy_setopt", a.easy_perform, "curl_easy_perform", a.easy_getinfo, "curl_easy_getinfo",
            a.easy_strerror, "curl_easy_strerror", a.easy_cleanup, "curl_easy_cleanup", a.slist_append,
            "curl_slist_append", a.slist_free_all, "curl_slist_free_all", a.url, "curl_url", a.url_set,
            "curl_url_set", a.url_get, "curl_url_get", a.url_cleanup, "curl_url_cleanup", a.url_strerror,
            "curl_url_strerror", a.free, "curl_free");
        return bound ? a : CurlApi{};
    }();
    return api.global_init != nullptr ? &api : nullptr;
}

// Opens the transfer library once for the run; false (logged) when it cannot.
bool OpenInternet()
{
    if (g_CurlReady) return true;
    if (Curl() == nullptr || Curl()->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    {
        DebugConsole->Output("%s: %s\n", "InternetOpen", "the transfer library could not be started");
        return false;
    }
    g_CurlReady = true;
    return true;
}

// The url as it is sent (main thread): blanks and bytes outside printable ASCII
// percent-encoded (a blank of the query as %20 too), the dot segments of the
// path resolved, no fragment. A url that cannot be read so is logged and sent
// as given.
std::string CanonicalUrl(const std::string& given)
{
    std::string text = given;
    const size_t query = text.find('?');
    for (size_t i = query; i < text.size() && text[i] != '#'; ++i)
        if (text[i] == ' ') text.replace(i, 1, "%20");
    const CurlApi& curl = *Curl();
    CURLU* url = curl.url();
    if (url == nullptr) return given;
    char* canonical = nullptr;
    CURLUcode code = curl.url_set(url, CURLUPART_URL, text.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE);
    if (code == CURLUE_OK) code = curl.url_set(url, CURLUPART_FRAGMENT, nullptr, 0); // never sent
    if (code == CURLUE_OK) code = curl.url_get(url, CURLUPART_URL, &canonical, 0);
    curl.url_cleanup(url);
    if (code != CURLUE_OK || canonical == nullptr)
    {
        DebugConsole->Output("%s: %s\n", "InternetCanonicalizeUrl", curl.url_strerror(code));
        return given;
    }
    text = canonical;
    curl.free(canonical);
    return text;
}

// The call whose failure a transfer result stands for.
const char* FailedCall(CURLcode code)
{
    switch (code)
    {
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "InternetCanonicalizeUrl";
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return "InternetConnect";
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_WRITE_ERROR:
        case CURLE_BAD_CONTENT_ENCODING:
            return "InternetReadFile";
        default:
            return "HttpSendRequest";
    }
}

// Whether the header lines (each ending in CR LF) name the header, in any case.
bool NamesHeader(const std::string& lines, const char* name)
{
    const size_t n = std::strlen(name);
    size_t start = 0;
    while (start < lines.size())
    {
        size_t end = lines.find_first_of("\r\n", start);
        if (end == std::string::npos) end = lines.size();
        const size_t colon = lines.find(':', start);
        if (colon < end && colon - start == n && strncasecmp(lines.c_str() + start, name, n) == 0) return true;
        start = end + 1;
    }
    return false;
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    HttpWorkerState* s = static_cast<HttpWorkerState*>(user);
    const size_t n = size * count;
    if (s->stop.load()) return 0;
    if (s->toFile)
    {
        // Written as it arrives: the download holds no more of it than this block.
        size_t done = 0;
        while (s->file >= 0 && done < n)
        {
            const ssize_t w = ::write(s->file, data + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += static_cast<size_t>(w);
        }
        if (done != n)
        {
            s->fileFailed = true;
            return 0; // fails the transfer
        }
        s->received.store(s->received.load() + static_cast<int64_t>(n));
        return n;
    }
    // The body and the zero byte after it must fit one block of the record.
    if (static_cast<int64_t>(s->bytes.size() + n) >= kHttpMaxResponse) return 0; // fails the transfer
    if (s->bytes.size() + n > s->bytes.capacity())
        s->bytes.reserve(std::max(s->bytes.size() + n, s->bytes.capacity() * 3 / 2));
    s->bytes.insert(s->bytes.end(), data, data + n);
    s->received.store(static_cast<int64_t>(s->bytes.size()));
    return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    HttpWorkerState* s = static_cast<HttpWorkerState*>(user);
    const size_t n = size * count;
    // A new status line starts the headers of a further response (a redirection).
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) s->headerText.clear();
    if (s->headerText.size() + n <= 1 << 20) s->headerText.append(data, n);
    // The blank line that ends a response's headers: the body follows.
    if (n <= 2 && (n == 0 || data[0] == '\r' || data[0] == '\n')) s->status.store(3);
    return n;
}

int OnProgress(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t)
{
    HttpWorkerState* s = static_cast<HttpWorkerState*>(user);
    if (total > 0) s->contentLength.store(static_cast<int64_t>(total));
    return s->stop.load() ? 1 : 0;
}

void* Worker(void* arg)
{
    std::shared_ptr<HttpWorkerState> s = *static_cast<std::shared_ptr<HttpWorkerState>*>(arg);
    delete static_cast<std::shared_ptr<HttpWorkerState>*>(arg);

    // Workers start only once OpenInternet has bound the library.
    const CurlApi& curl = *Curl();
    CURL* easy = curl.easy_init();
    if (easy == nullptr)
    {
        s->errorText = "InternetConnect: the transfer could not be created\n";
        s->ended.store(true);
        return nullptr;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl.easy_setopt(easy, CURLOPT_URL, s->url.c_str());
    curl.easy_setopt(easy, CURLOPT_USERAGENT, "Zentravik HTTP");
    curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500
    curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    curl.easy_setopt(easy, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    curl.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 60L);
    // A transfer that stalls below one byte a second for a minute fails.
    curl.easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl.easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 60L);
    curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl.easy_setopt(easy, CURLOPT_WRITEDATA, s.get());
    curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl.easy_setopt(easy, CURLOPT_HEADERDATA, s.get());
    curl.easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl.easy_setopt(easy, CURLOPT_XFERINFODATA, s.get());
    // Reloads: nothing comes from or goes to a cache. A body goes at once,
    // without waiting for the server to invite it.
    curl_slist* headers = curl.slist_append(nullptr, "Cache-Control: no-cache");
    headers = curl.slist_append(headers, "Pragma: no-cache");
    if (!NamesHeader(s->headers, "Expect")) headers = curl.slist_append(headers, "Expect:");

    if (s->kind == 0)
    {
        headers = curl.slist_append(headers, "Accept:");
        curl.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        s->status.store(5);
    }
    else if (s->kind == 1)
    {
        headers = curl.slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
        curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s->body.size()));
        curl.easy_setopt(easy, CURLOPT_POSTFIELDS, s->body.c_str());
        s->status.store(5);
    }
    else
    {
        // The caller's header lines, each ending in CR LF.
        size_t start = 0;
        while (start < s->headers.size())
        {
            size_t end = s->headers.find_first_of("\r\n", start);
            if (end == std::string::npos) end = s->headers.size();
            if (end > start)
                headers = curl.slist_append(headers, s->headers.substr(start, end - start).c_str());
            start = end + 1;
        }
        if (s->verb == "GET")
            curl.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        else if (s->verb == "HEAD")
            curl.easy_setopt(easy, CURLOPT_NOBODY, 1L);
        else
            curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, s->verb.c_str());
        if (s->hasBody)
        {
            curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s->body.size()));
            curl.easy_setopt(easy, CURLOPT_POSTFIELDS, s->body.c_str());
            if (s->verb != "POST") curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, s->verb.c_str());
            // The transfer would add a form content type to a body; only the
            // caller's headers say what the body is.
            if (!NamesHeader(s->headers, "Content-Type")) headers = curl.slist_append(headers, "Content-Type:");
        }
        if (s->verb == "POST") s->status.store(6);
        if (s->verb == "GET") s->status.store(5);
    }
    curl.easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (!s->toFile) s->bytes.reserve(kHttpResponseCapacity);

    CURLcode code = curl.easy_perform(easy);
    // A finished download reaches the disk here, on the transfer's own thread:
    // where its delivery on the main thread can take the file as it is, only
    // a rename is left there.
    if (code == CURLE_OK && s->toFile && (s->file < 0 || ::fsync(s->file) != 0))
    {
        s->fileFailed = true;
        code = CURLE_WRITE_ERROR;
    }
    long httpStatus = 0;
    curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &httpStatus);
    s->httpStatus = httpStatus;
    curl_off_t length = -1;
    if (curl.easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        s->contentLength.store(static_cast<int64_t>(length));
    if (code == CURLE_OK)
    {
        s->bytes.push_back(0); // the end of a complete body
        s->received.store(s->toFile ? s->received.load() + 1 : static_cast<int64_t>(s->bytes.size()));
    }
    else
    {
        if (s->toFile && s->file >= 0)
        {
            ::close(s->file); // what arrived is never written anywhere
            s->file = -1;
        }
        const char* message = errorBuffer[0] != 0 ? errorBuffer : curl.easy_strerror(code);
        if (code == CURLE_WRITE_ERROR && !s->stop.load())
            message = s->fileFailed ? "the file could not be written" : "the response is too large";
        std::string text = std::string(FailedCall(code)) + ": " + message + "\n";
        s->errorText = text.substr(0, 511);
    }
    curl.slist_free_all(headers);
    curl.easy_cleanup(easy);
    s->ended.store(true);
    return nullptr;
}

// Starts the record's thread; false when eight are live. A thread that cannot
// be created is logged and its record removed (true).
bool StartThread(HTTP_REQ_CONTEXT_WIN32* record)
{
    if (static_cast<int>(g_Threads.size()) >= kHttpMaxThreads) return false;
    auto state = std::make_shared<HttpWorkerState>();
    state->kind = record->m_kind;
    state->url = CanonicalUrl(record->m_pURL != nullptr ? record->m_pURL : "");
    if (record->m_pFilePath != nullptr)
    {
        state->toFile = true;
        // No file (or a name refused by the save mapping) fails the transfer.
        if (record->m_pFilePath[0] != 0) state->file = File_OpenScratch();
    }
    if (record->m_pBody != nullptr)
    {
        state->body.assign(record->m_pBody, static_cast<size_t>(record->m_bodyLength));
        state->hasBody = true;
    }
    if (record->m_kind == 2)
    {
        auto* full = static_cast<HTTP_REQ_CONTEXT_FULL*>(record);
        state->verb = full->m_pVerb != nullptr ? full->m_pVerb : "GET";
        state->headers = full->m_pHeaders != nullptr ? full->m_pHeaders : "";
    }
    state->status.store(record->m_status);
    state->record = record;
    auto* arg = new std::shared_ptr<HttpWorkerState>(state);
    uint64_t thread = 0;
    if (host::ThreadStart(Worker, arg, &thread) != 0)
    {
        delete arg;
        DebugConsole->Output("Create Http Thread\n");
        AsyncRequest_Remove(record);
        return true;
    }
    record->m_pWorker = state.get();
    g_Threads.push_back(ThreadEntry{thread, state});
    return true;
}

// The response headers as a new ds map: each line holding ": " gives an entry
// (the first value of a name is kept); other lines are skipped.
int HeaderMap(const std::string& text)
{
    int map = DsMap_Create();
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t colon = line.find(": ");
        if (colon != std::string::npos)
            DsMap_AddString(map, line.substr(0, colon).c_str(), line.substr(colon + 2).c_str());
        start = end + 1;
    }
    return map;
}

// Hands the ended worker's results to its record (main thread).
void Finish(HttpWorkerState& s)
{
    HTTP_REQ_CONTEXT_WIN32* r = s.record;
    if (r == nullptr) return;
    r->m_pWorker = nullptr;
    if (!s.errorText.empty())
    {
        r->m_pErrorText = ZK_STRDUP(s.errorText.c_str());
        DebugConsole->Output("HttpError:%s\n", r->m_pErrorText);
    }
    const size_t n = s.bytes.size();
    if (n > static_cast<size_t>(r->m_dataSize))
    {
        ZK_FREE(r->m_pData);
        r->m_pData = static_cast<char*>(ZK_ALLOC_NOCLEAR(n));
        r->m_dataSize = static_cast<int>(n);
    }
    if (n > 0) std::memcpy(r->m_pData, s.bytes.data(), n);
    r->m_dataLength = static_cast<int>(n);
    r->m_downloaded = s.received.load();
    if (s.toFile)
    {
        if (r->m_receivedFile >= 0) ::close(r->m_receivedFile);
        r->m_receivedFile = std::exchange(s.file, -1);
    }
    r->m_contentLength = s.contentLength.load();
    r->m_httpStatus = static_cast<int>(s.httpStatus);
    if (!s.headerText.empty())
    {
        if (r->m_headerMap != -1) DsMap_Delete(r->m_headerMap);
        r->m_headerMap = HeaderMap(s.headerText);
    }
    r->m_status = 7;
}

// The oldest queued request (the last one found in list order).
HTTP_REQ_CONTEXT_WIN32* OldestQueued()
{
    HTTP_REQ_CONTEXT_WIN32* found = nullptr;
    for (HTTP_REQ_CONTEXT* r = g_pHttpRequests; r != nullptr; r = r->m_pNext)
        if (r->m_active && (r->m_status == 8 || r->m_status == 9))
            if (auto* w = dynamic_cast<HTTP_REQ_CONTEXT_WIN32*>(r)) found = w;
    return found;
}

// Makes the record, copies the whole body and starts or queues it.
bool Start(HTTP_REQ_CONTEXT_WIN32* record, const char* url, int kind, const char* body, int bodyLength,
           HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData)
{
    record->m_kind = kind;
    record->m_pURL = ZK_STRDUP(url != nullptr ? url : "");
    record->m_pProcess = process;
    record->m_pCleanup = cleanup;
    record->m_pUserData = userData;
    Http_AddRequest(record, kHttpResponseCapacity);
    if (body != nullptr)
    {
        const int n = std::max(bodyLength, 0);
        record->m_pBody = static_cast<char*>(ZK_ALLOC(static_cast<size_t>(n) + 1));
        std::memcpy(record->m_pBody, body, static_cast<size_t>(n));
        record->m_bodyLength = n;
    }
    if (StartThread(record)) return true;
    record->m_status = kind == 1 ? 8 : 9;
    return false;
}
} // namespace

HTTP_REQ_CONTEXT_WIN32::~HTTP_REQ_CONTEXT_WIN32()
{
    if (m_pWorker != nullptr) m_pWorker->record = nullptr;
    if (m_receivedFile >= 0) ::close(m_receivedFile);
    ZK_FREE(m_pFilePath);
    ZK_FREE(m_pBody);
    ZK_FREE(m_pErrorText);
    ZK_FREE(const_cast<char*>(m_pURL));
    m_pURL = nullptr;
}

HTTP_REQ_CONTEXT_FULL::~HTTP_REQ_CONTEXT_FULL()
{
    ZK_FREE(m_pVerb);
    ZK_FREE(m_pHeaders);
}

bool Http_Get(const char* url, HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData)
{
    if (!OpenInternet()) return false;
    return Start(new HTTP_REQ_CONTEXT_WIN32(), url, 0, nullptr, 0, process, cleanup, userData);
}

bool Http_GetFile(const char* url, const char* path, HttpProcessCallback process, HttpCleanupCallback cleanup,
                  void* userData)
{
    if (!OpenInternet()) return false;
    auto* record = new HTTP_REQ_CONTEXT_WIN32();
    record->m_pFilePath = ZK_STRDUP(path != nullptr ? path : "");
    return Start(record, url, 0, nullptr, 0, process, cleanup, userData);
}

bool Http_KeepFile(HTTP_REQ_CONTEXT* request)
{
    auto* r = dynamic_cast<HTTP_REQ_CONTEXT_WIN32*>(request);
    if (r == nullptr || !Http_Completed(r) || r->m_receivedFile < 0 || r->m_pFilePath == nullptr)
        return false;
    // The route (a new file, or the target itself where a slot holds it or
    // its folder takes no new file) is the one the target takes now.
    TReplaceFile file;
    return file.OpenWith(r->m_pFilePath, r->m_receivedFile) && file.Commit();
}

bool Http_Post(const char* url, const char* body, HttpProcessCallback process, HttpCleanupCallback cleanup,
               void* userData)
{
    if (!OpenInternet()) return false;
    const char* text = body != nullptr ? body : "";
    return Start(new HTTP_REQ_CONTEXT_WIN32(), url, 1, text, static_cast<int>(std::strlen(text)), process,
                 cleanup, userData);
}

bool Http_Request(const char* url, const char* verb, const char* headers, const char* body, int bodyLength,
                  HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData)
{
    if (!OpenInternet()) return false;
    auto* record = new HTTP_REQ_CONTEXT_FULL();
    record->m_pVerb = ZK_STRDUP(verb != nullptr ? verb : "GET");
    record->m_pHeaders = headers != nullptr ? ZK_STRDUP(headers) : nullptr;
    return Start(record, url, 2, body, bodyLength, process, cleanup, userData);
}

void Http_PollThreads()
{
    size_t i = 0;
    while (i < g_Threads.size())
    {
        ThreadEntry& e = g_Threads[i];
        HttpWorkerState& s = *e.state;
        if (!s.ended.load())
        {
            // Progress for the asynchronous pass while the body arrives.
            if (HTTP_REQ_CONTEXT_WIN32* r = s.record)
            {
                r->m_status = s.status.load();
                r->m_downloaded = s.received.load();
                r->m_contentLength = s.contentLength.load();
            }
            ++i;
            continue;
        }
        host::ThreadJoin(e.thread);
        Finish(s);
        const bool wasFull = static_cast<int>(g_Threads.size()) == kHttpMaxThreads;
        g_Threads[i] = g_Threads.back();
        g_Threads.pop_back();
        if (wasFull)
            if (HTTP_REQ_CONTEXT_WIN32* next = OldestQueued())
            {
                next->m_status = 1;
                StartThread(next);
            }
    }
}

bool Http_Completed(const HTTP_REQ_CONTEXT* request)
{
    const auto* r = dynamic_cast<const HTTP_REQ_CONTEXT_WIN32*>(request);
    return r != nullptr && r->m_pErrorText == nullptr && r->m_dataLength > 0;
}

int Http_LiveThreads()
{
    return static_cast<int>(g_Threads.size());
}

void Http_Shutdown()
{
    for (ThreadEntry& e : g_Threads)
        e.state->stop.store(true);
    for (ThreadEntry& e : g_Threads)
    {
        host::ThreadJoin(e.thread);
        if (e.state->record != nullptr) e.state->record->m_pWorker = nullptr;
    }
    g_Threads.clear();
    // The game's requests end with it: a queued one would otherwise start in the
    // next game the runner plays and deliver into it. Their results go nowhere;
    // what the callers handed over is given back.
    HTTP_REQ_CONTEXT* r = g_pHttpRequests;
    while (r != nullptr)
    {
        HTTP_REQ_CONTEXT* next = r->m_pNext;
        if (dynamic_cast<HTTP_REQ_CONTEXT_WIN32*>(r) != nullptr)
        {
            if (r->m_pCleanup != nullptr) r->m_pCleanup(r);
            AsyncRequest_Remove(r);
        }
        r = next;
    }
}
