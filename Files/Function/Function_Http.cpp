// The HTTP script functions and the callbacks that turn a finished request
// into the result map of the asynchronous HTTP event (other event 62).
#include "Function/Function_File.h"
#include "Buffer/Buffer_IBuffer.h"
#include "Buffer/Buffer_Standard.h"
#include "Code/Code_Function.h"
#include "DS/DS_Map.h"
#include "Code/Code_Args.h"
#include "Networking/Net_Http.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// Starts HTTP requests for scripts and, when one ends, turns its context into a map for the
// asynchronous event. A script function checks the address, answers with the request id, or -1 for
// an address it refuses, and hands the request to the network layer together with a result
// callback. That callback later builds the map from the context, stores its index through the map
// pointer and returns the event number. State that must outlive the script call travels as heap
// user data, which FreeUserData releases; text requests carry none.
constexpr int kHttpEvent = 62;
constexpr size_t kTargetPathSize = 1024;

bool Accepted(const char* url)
{
    return url != nullptr && (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0);
}

const char* Url(const HTTP_REQ_CONTEXT* r)
{
    // The result maps mark a number by a null text field, so a missing address has to become an
    // empty text to stay a text entry.
    return r->m_pURL != nullptr ? r->m_pURL : "";
}

// The bytes of the response body: a complete transfer's received count ends
// in the zero byte appended after the body, which is not part of it.
int BodyLength(const HTTP_REQ_CONTEXT* r)
{
    // A completed transfer that counted 6 bytes has a body of 5. The count of a failed one is
    // taken as it is, so 0 stays 0 and does not become -1.
    return Http_Completed(r) ? r->m_dataLength - 1 : r->m_dataLength;
}

int TextResult(HTTP_REQ_CONTEXT* r, void*, int* map)
{
    // The copy supplies the terminating zero that c_str() needs, which the bytes of a broken-off
    // transfer need not have. As the map receives a plain C string without a length, the result
    // ends at the first zero byte within the body.
    const std::string text(r->m_pData != nullptr ? r->m_pData : "", static_cast<size_t>(BodyLength(r)));
    // The pair "status" says whether the transfer completed (0) or not (-1); the server's own code
    // goes beside it in "http_status".
    const DsMapPair pairs[] = {{"id", static_cast<double>(r->m_id), nullptr},
                               {"url", 0, Url(r)},
                               {"result", 0, text.c_str()},
                               {"http_status", static_cast<double>(r->m_httpStatus), nullptr},
                               {"response_headers", static_cast<double>(r->m_headerMap), nullptr},
                               {"status", Http_Completed(r) ? 0.0 : -1.0, nullptr}};
    *map = DsMap_FromPairs(6, pairs);
    return kHttpEvent;
}

// The file holds exactly the body; a failed transfer writes nothing.
int FileResult(HTTP_REQ_CONTEXT* r, void* userData, int* map)
{
    // This is the path copy that F_HttpGetFile passed as user data.
    const char* path = static_cast<const char*>(userData);
    // Must come before the pairs are built, because its answer decides "status". The path is
    // reported as "result" in either case, so a script has to look at "status" before it opens the
    // file.
    const bool written = Http_KeepFile(r);
    const DsMapPair pairs[] = {{"id", static_cast<double>(r->m_id), nullptr},
                               {"url", 0, Url(r)},
                               {"result", 0, path != nullptr ? path : ""},
                               {"http_status", static_cast<double>(r->m_httpStatus), nullptr},
                               {"response_headers", static_cast<double>(r->m_headerMap), nullptr},
                               {"status", written ? 0.0 : -1.0, nullptr}};
    *map = DsMap_FromPairs(6, pairs);
    return kHttpEvent;
}

void FreeUserData(HTTP_REQ_CONTEXT* r)
{
    // Both kinds of user data, the path copy and the BufferTarget, come from the ZK allocator and
    // need no destructor, so one release function serves both. Clearing the pointer keeps the
    // context from holding a freed address.
    ZK_FREE(r->m_pUserData);
    r->m_pUserData = nullptr;
}

// The buffer a download fills, named by index and serial so that a buffer
// deleted meanwhile is not written, nor one that has taken its slot since.
struct BufferTarget
{
    int index;
    uint64_t serial;
};

// A complete body is copied into the buffer at its position; a failed
// transfer, or a buffer that is gone, leaves every buffer as it is.
int BufferResult(HTTP_REQ_CONTEXT* r, void* userData, int* map)
{
    const BufferTarget* target = static_cast<const BufferTarget*>(userData);
    IBuffer* b = target != nullptr ? Buffer_GetSame(target->index, target->serial) : nullptr;
    // Success needs both a complete transfer and the same buffer still alive; a full download into
    // a deleted buffer reports -1.
    const bool completed = Http_Completed(r) && b != nullptr;
    const int length = BodyLength(r);
    double position = -1;
    if (b != nullptr)
    {
        if (completed && length > 0)
        {
            // The copy starts at the buffer's current position, and the position then moves to the
            // end it reports. A negative end leaves the position where it was.
            const int end = Buffer_CopyIn(b, r->m_pData, length, 0, length, b->m_Pos, true, false, false);
            if (end >= 0) b->Seek(0, end);
        }
        // Read after the seek: a 5-byte body copied at position 10 and ending at 15 gives "result"
        // 15. A failed transfer gives the unchanged position, and a vanished buffer gives -1.
        position = b->m_Pos;
    }
    const DsMapPair pairs[] = {{"id", static_cast<double>(r->m_id), nullptr},
                               {"url", 0, Url(r)},
                               {"result", position, nullptr},
                               {"http_status", static_cast<double>(r->m_httpStatus), nullptr},
                               {"response_headers", static_cast<double>(r->m_headerMap), nullptr},
                               {"contentLength", static_cast<double>(length), nullptr},
                               {"sizeDownloaded", static_cast<double>(length), nullptr},
                               {"status", completed ? 0.0 : -1.0, nullptr}};
    *map = DsMap_FromPairs(8, pairs);
    return kHttpEvent;
}

void F_HttpGet(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // Set first so that the early return for a refused address leaves -1 as the answer.
    File_ReturnReal(result, -1);
    const char* url = Arg_TextIfString(argc, args, 0);
    if (!Accepted(url)) return;
    // The id is fetched before the request is started, so that it names the request about to begin
    // and not a later one.
    File_ReturnReal(result, Http_NextRequestId());
    Http_Get(url, TextResult, nullptr, nullptr);
}

void F_HttpGetFile(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    File_ReturnReal(result, -1);
    const char* url = Arg_TextIfString(argc, args, 0);
    const char* name = Arg_TextIfString(argc, args, 1);
    if (!Accepted(url) || name == nullptr) return;
    char path[kTargetPathSize];
    File_SavePath(path, sizeof path, name);
    // The directories are made before the download begins, so that the file has a place to go; an
    // empty path has none to make.
    if (path[0] != 0) File_CreateParentDirectories(path);
    File_ReturnReal(result, Http_NextRequestId());
    // The path array dies when this function returns, but FileResult needs the path later, hence
    // the heap copy that FreeUserData releases.
    Http_GetFile(url, path, FileResult, FreeUserData, ZK_STRDUP(path));
}

void F_HttpPostString(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    File_ReturnReal(result, -1);
    const char* url = Arg_TextIfString(argc, args, 0);
    if (!Accepted(url)) return;
    const char* body = Arg_TextIfString(argc, args, 1);
    File_ReturnReal(result, Http_NextRequestId());
    Http_Post(url, body != nullptr ? body : "", TextResult, nullptr, nullptr);
}

// The header lines of the map's string entries ("key: value" CR LF each).
std::string HeaderText(double index)
{
    std::string text;
    CDS_Map* map = DsMap_Get(Real_TruncInt32(index));
    // An index that names no map yields an empty text, so the request goes out without extra
    // headers.
    if (map == nullptr) return text;
    map->ForEach(
        [&](DsMapEntry* e)
        {
            // Number entries are skipped, not converted: "Accept" with "text/html" becomes one
            // line, while a length stored as the number 5 is left out and must be given as "5".
            if (Value_Kind(&e->key) != VALUE_STRING || Value_Kind(&e->value) != VALUE_STRING) return;
            text += std::string(e->key.str != nullptr ? e->key.str : "") + ": " +
                    (e->value.str != nullptr ? e->value.str : "") + "\r\n";
        });
    return text;
}

// The fourth argument decides both the body and where the answer goes. A string is sent as the
// body; a buffer whose position is not 0 is sent as well; a buffer at position 0 receives the
// response instead. An index without a buffer sends no body and returns the response as text.
void F_HttpRequest(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    File_ReturnReal(result, -1);
    const std::string headers = HeaderText(Arg_Real(argc, args, 2));
    const char* url = Arg_TextIfString(argc, args, 0);
    if (!Accepted(url)) return;
    const char* verb = Arg_TextIfString(argc, args, 1);
    File_ReturnReal(result, Http_NextRequestId());
    if (verb == nullptr) verb = "GET";
    if (Arg_IsString(argc, args, 3))
    {
        const char* text = Arg_TextOrEmpty(argc, args, 3);
        Http_Request(url, verb, headers.c_str(), text, static_cast<int>(std::strlen(text)), TextResult,
                     nullptr, nullptr);
        return;
    }
    if (!Arg_IsReal(argc, args, 3)) return;
    const int index = Arg_Truncated(argc, args, 3);
    IBuffer* b = Buffer_Get(index);
    if (b != nullptr && b->m_Pos != 0)
    {
        // The buffer's bytes up to its first zero are the body.
        const void* zero = std::memchr(b->m_pData, 0, static_cast<size_t>(b->m_Size));
        // Bytes 'a', 'b', 0, 'c' give length 2; without a zero byte the whole m_Size is sent. The
        // position does not limit the length.
        const int length = zero != nullptr
                               ? static_cast<int>(static_cast<const unsigned char*>(zero) - b->m_pData)
                               : b->m_Size;
        Http_Request(url, verb, headers.c_str(), reinterpret_cast<const char*>(b->m_pData), length,
                     TextResult, nullptr, nullptr);
        return;
    }
    if (b == nullptr)
    {
        Http_Request(url, verb, headers.c_str(), nullptr, 0, TextResult, nullptr, nullptr);
        return;
    }
    // The serial is taken now and compared when the response arrives, which is how BufferResult
    // notices that the slot has changed hands meanwhile.
    auto* target = static_cast<BufferTarget*>(ZK_ALLOC(sizeof(BufferTarget)));
    *target = BufferTarget{index, Buffer_Serial(index)};
    Http_Request(url, verb, headers.c_str(), nullptr, 0, BufferResult, FreeUserData, target);
}
} // namespace

void File_RegisterHttpFunctions()
{
    Function_Add("http_post_string", F_HttpPostString, 2);
    Function_Add("http_get", F_HttpGet, 1);
    Function_Add("http_get_file", F_HttpGetFile, 2);
    Function_Add("http_request", F_HttpRequest, 4);
}
