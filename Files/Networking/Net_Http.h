// HTTP requests on worker threads. Each request is a record on the
// asynchronous request list; at most eight requests run at once, each on its
// own thread with its own transfer handle, and later ones wait on the list
// (status 8 for a POST, 9 otherwise) until a thread ends.
//
// Threads
// - A worker writes only its own worker state (never the record, the list or
//   a ds structure): bytes, header lines, status code, progress and error
//   text. The main thread publishes progress into the record on every poll,
//   and after the thread has ended turns the header lines into the record's
//   header map, hands over the bytes and sets the status to 7.
// - A record destroyed while its thread runs is forgotten by that thread's
//   entry; the thread finishes on its own state and is joined as usual.
//
// Requests
// - A body is sent whole, whatever its length. A general request sends only
//   the caller's header lines beside the transfer's own (host, agent, length,
//   no-cache); no content type is added for it.
//
// Responses
// - The received count includes one zero byte appended after a complete body;
//   a failed transfer (refused, cut short, stalled) keeps what it received
//   without it and carries its error text.
// - A body held in memory, with the zero byte after it, fits one block of the
//   record (kHttpMaxResponse bytes): a longer one fails the transfer
//   ("InternetReadFile"). A download into a file (Http_GetFile) is held
//   nowhere in memory, whatever its length: it is received into a file of the
//   runner's own (File_OpenScratch), which its thread syncs to the disk before
//   it ends. Only its delivery writes the target, as one whole-file write
//   whose route is decided then (TReplaceFile::OpenWith): until then the old
//   file is the file, and a failed transfer leaves it. Where the runner's file
//   lies on the target's file system and the target gets a new file, that
//   file is renamed into place and delivery costs only the rename; elsewhere
//   its bytes are copied then.
//
// Urls
// - A url is sent canonical: blanks and bytes outside printable ASCII
//   percent-encoded, dot segments resolved. One that cannot be read so is
//   logged ("InternetCanonicalizeUrl") and sent as given.
#pragma once
#include "Networking/Net_Services.h"
#include "Platform/Platform_Replace.h"
#include "Platform/Platform_Memory.h"

#include <cstdint>

inline constexpr int kHttpResponseCapacity = 131072;
inline constexpr int kHttpMaxThreads = 8;
inline constexpr int64_t kHttpMaxResponse = static_cast<int64_t>(MemoryManager::kMaxBlock);

struct HttpWorkerState;

// A GET (kind 0), POST (kind 1) or general request (kind 2).
struct HTTP_REQ_CONTEXT_WIN32 : HTTP_REQ_CONTEXT
{
    ~HTTP_REQ_CONTEXT_WIN32() override;
    int m_kind = 0;
    int m_bodyLength = 0;
    char* m_pBody = nullptr;              // the request body (memory manager; owned)
    char* m_pErrorText = nullptr;         // the transfer's failure, "call: message\n" (owned), or null
    HttpWorkerState* m_pWorker = nullptr; // while a thread runs for the record
    char* m_pFilePath = nullptr;          // a download into a file: its path (owned), else null
    int m_receivedFile = -1;              // that download's bytes once delivered: the runner's file (owned)
};

struct HTTP_REQ_CONTEXT_FULL : HTTP_REQ_CONTEXT_WIN32
{
    ~HTTP_REQ_CONTEXT_FULL() override;
    char* m_pVerb = nullptr;    // owned
    char* m_pHeaders = nullptr; // extra request header lines, each ending in CR LF (owned), or null
};

// Each starts a request (queued when eight threads run) and returns false
// when it was queued or could not be made.
bool Http_Get(const char* url, HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData);
// A GET whose body goes into the file at path (as it stands, no mapping): into a
// file of the runner's own as the body arrives, which Http_KeepFile writes as
// the file at path.
bool Http_GetFile(const char* url, const char* path, HttpProcessCallback process, HttpCleanupCallback cleanup,
                  void* userData);
// Writes a delivered download's bytes as the whole file at its path (its
// process callback calls it), by the route the file takes at that moment;
// false when the transfer failed or the file could not be written, the file
// at the path then as it was.
bool Http_KeepFile(HTTP_REQ_CONTEXT* request);
bool Http_Post(const char* url, const char* body, HttpProcessCallback process, HttpCleanupCallback cleanup,
               void* userData);
bool Http_Request(const char* url, const char* verb, const char* headers, const char* body, int bodyLength,
                  HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData);

// Whether a delivered request's transfer completed: its bytes are the whole
// body and the appended zero byte. False for a failed or cut-short transfer.
bool Http_Completed(const HTTP_REQ_CONTEXT* request);

// Number of live worker threads.
int Http_LiveThreads();
// Asks every running transfer to stop and waits for its thread, then removes
// every HTTP request, running or queued, undelivered (the game's end).
void Http_Shutdown();
