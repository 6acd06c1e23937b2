/*
 * Wraps the system's sockets behind plain handles, an Address type and a fixed set of error
 * numbers. Addresses pass through ToSockaddr on the way into a system call and through
 * FromSockaddr on the way out. When a socket call fails, its errno is translated and kept per
 * thread, and the caller gets -1 or kNoHandle and asks LastError for the reason. Resolve differs
 * by returning its error number directly, while Ended and ParseNumeric answer only true or false.
 */
#include "Host/Net/Net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace host
{
namespace net
{
namespace
{
// One value per thread, so a failure on one thread does not hide another's. Successful calls do
// not clear it; it has meaning only after a reported failure.
thread_local int t_lastError = 0;

// Records errno as the last error and gives -1.
int Fail()
{
    t_lastError = ErrorFromErrno(errno);
    return -1;
}

int Result(int r)
{
    return r < 0 ? Fail() : r;
}

// Returns the length that belongs to the chosen family, to be passed on with the structure. A
// family other than 6 is treated as IPv4. The port is converted to network order, while the
// address bytes are already in it and are copied as they are.
socklen_t ToSockaddr(const Address& a, sockaddr_storage* out)
{
    std::memset(out, 0, sizeof(*out));
    if (a.family == 6)
    {
        auto* s6 = reinterpret_cast<sockaddr_in6*>(out);
        s6->sin6_family = AF_INET6;
        s6->sin6_port = htons(a.port);
        std::memcpy(&s6->sin6_addr, a.bytes, 16);
        return sizeof(sockaddr_in6);
    }
    auto* s4 = reinterpret_cast<sockaddr_in*>(out);
    s4->sin_family = AF_INET;
    s4->sin_port = htons(a.port);
    std::memcpy(&s4->sin_addr, a.bytes, 4);
    return sizeof(sockaddr_in);
}

// The result is reset first, so a family that is neither IPv4 nor IPv6 leaves a default Address
// and not old contents.
void FromSockaddr(const sockaddr* s, Address* out)
{
    *out = Address{};
    if (s->sa_family == AF_INET6)
    {
        auto* s6 = reinterpret_cast<const sockaddr_in6*>(s);
        out->family = 6;
        std::memcpy(out->bytes, &s6->sin6_addr, 16);
        out->port = ntohs(s6->sin6_port);
    }
    else if (s->sa_family == AF_INET)
    {
        auto* s4 = reinterpret_cast<const sockaddr_in*>(s);
        out->family = 4;
        std::memcpy(out->bytes, &s4->sin_addr, 4);
        out->port = ntohs(s4->sin_port);
    }
}

int SetInt(Handle h, int level, int option, int value)
{
    return Result(setsockopt(h, level, option, &value, sizeof(value)));
}
} // namespace

Address Address::IPv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port)
{
    Address r;
    r.family = 4;
    r.bytes[0] = a;
    r.bytes[1] = b;
    r.bytes[2] = c;
    r.bytes[3] = d;
    r.port = port;
    return r;
}

// The address bytes are not written here, so the wildcard address rests on the initial values of
// Address.
Address Address::Any(int family, uint16_t port)
{
    Address r;
    r.family = family == 6 ? 6 : 4;
    r.port = port;
    return r;
}

Address Address::Loopback(int family, uint16_t port)
{
    if (family != 6) return IPv4(127, 0, 0, 1, port);
    Address r;
    r.family = 6;
    // The last of the 16 bytes set to 1 makes the IPv6 loopback address ::1.
    r.bytes[15] = 1;
    r.port = port;
    return r;
}

Address Address::Broadcast(uint16_t port)
{
    return IPv4(255, 255, 255, 255, port);
}

int LastError()
{
    return t_lastError;
}

void SetLastError(int error)
{
    t_lastError = error;
}

// Several system errors share one result, such as EPIPE with ECONNRESET, so the original errno
// cannot be recovered from it. An errno without a case of its own becomes kErrInvalid.
int ErrorFromErrno(int e)
{
    switch (e)
    {
        case 0:
            return 0;
        case EINTR:
            return kErrInterrupted;
        case EBADF:
            return kErrBadHandle;
        case EACCES:
        case EPERM:
            return kErrAccess;
        case EFAULT:
            return kErrFault;
        case EINVAL:
            return kErrInvalid;
        case EMFILE:
        case ENFILE:
            return kErrTooManyFiles;
        // On Linux EWOULDBLOCK has the same value, so a second case for it would not compile.
        case EAGAIN:
            return kErrWouldBlock;
        case EINPROGRESS:
            return kErrInProgress;
        case EALREADY:
            return kErrAlready;
        case ENOTSOCK:
            return kErrNotSocket;
        case EDESTADDRREQ:
            return kErrDestinationRequired;
        case EMSGSIZE:
            return kErrMessageSize;
        case EPROTOTYPE:
            return kErrProtocolType;
        case ENOPROTOOPT:
            return kErrProtocolOption;
        case EPROTONOSUPPORT:
            return kErrProtocolNotSupported;
        case ESOCKTNOSUPPORT:
            return kErrSocketTypeNotSupported;
        case EOPNOTSUPP:
            return kErrNotSupported;
        case EAFNOSUPPORT:
            return kErrFamilyNotSupported;
        case EADDRINUSE:
            return kErrAddressInUse;
        case EADDRNOTAVAIL:
            return kErrAddressNotAvailable;
        case ENETDOWN:
            return kErrNetworkDown;
        case ENETUNREACH:
            return kErrNetworkUnreachable;
        case ECONNABORTED:
            return kErrConnectionAborted;
        case ECONNRESET:
        case EPIPE:
            return kErrConnectionReset;
        case ENOBUFS:
        case ENOMEM:
            return kErrNoBuffers;
        case ENOTCONN:
            return kErrNotConnected;
        case ESHUTDOWN:
            return kErrShutDown;
        case ETIMEDOUT:
            return kErrTimedOut;
        case ECONNREFUSED:
            return kErrConnectionRefused;
        case EHOSTUNREACH:
        case EHOSTDOWN:
            return kErrHostUnreachable;
        default:
            return kErrInvalid;
    }
}

// Takes the getaddrinfo result, which is numbered apart from errno.
int ErrorFromResolve(int eai)
{
    switch (eai)
    {
        case 0:
            return 0;
        case EAI_AGAIN:
            return kErrTryAgain;
        case EAI_BADFLAGS:
            return kErrInvalid;
        case EAI_FAIL:
            return kErrNoRecovery;
        case EAI_FAMILY:
            return kErrFamilyNotSupported;
        case EAI_MEMORY:
            return kErrNoBuffers;
#ifdef EAI_NODATA
        case EAI_NODATA:
            return kErrNoData;
#endif
        case EAI_SERVICE:
            return kErrTypeNotFound;
        case EAI_SOCKTYPE:
            return kErrSocketTypeNotSupported;
        // The resolver's way of saying that the reason is in errno, so this must run before errno
        // changes.
        case EAI_SYSTEM:
            return ErrorFromErrno(errno);
        default:
            return kErrHostNotFound; // EAI_NONAME and the rest
    }
}

// The new socket is in blocking mode, unlike one from Accept. SOCK_CLOEXEC keeps it from being
// passed on to a program started with exec.
Handle Open(int family, SocketType type)
{
    int domain = family == 6 ? AF_INET6 : AF_INET;
    int kind = type == kDatagram ? SOCK_DGRAM : SOCK_STREAM;
    int protocol = type == kDatagram ? IPPROTO_UDP : IPPROTO_TCP;
    int h = socket(domain, kind | SOCK_CLOEXEC, protocol);
    if (h < 0)
    {
        Fail();
        return kNoHandle;
    }
    return h;
}

int SetNoDelay(Handle h, bool on)
{
    return SetInt(h, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

int SetLingerOff(Handle h)
{
    // The zeroed structure switches lingering off: Close returns without waiting, and the system
    // still tries to deliver data already queued.
    linger l{};
    return Result(setsockopt(h, SOL_SOCKET, SO_LINGER, &l, sizeof(l)));
}

int SetNonBlocking(Handle h, bool on)
{
    // The present flags are read first so that only O_NONBLOCK changes and the others are kept.
    int flags = fcntl(h, F_GETFL, 0);
    if (flags < 0) return Fail();
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return Result(fcntl(h, F_SETFL, flags));
}

// Zero or a negative value gives a zero time, which the system takes as no time limit. For
// example, 1500 becomes 1 second and 500000 microseconds. If the write limit fails, the read limit
// already set stays in force.
int SetTimeouts(Handle h, int readMillis, int writeMillis)
{
    auto tv = [](int ms)
    {
        timeval t{};
        if (ms > 0)
        {
            t.tv_sec = ms / 1000;
            t.tv_usec = (ms % 1000) * 1000;
        }
        return t;
    };
    timeval r = tv(readMillis);
    if (setsockopt(h, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof(r)) < 0) return Fail();
    timeval w = tv(writeMillis);
    return Result(setsockopt(h, SOL_SOCKET, SO_SNDTIMEO, &w, sizeof(w)));
}

int SetBroadcast(Handle h, bool on)
{
    return SetInt(h, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
}

int SetReuseAddress(Handle h, bool on)
{
    return SetInt(h, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}

int Bind(Handle h, const Address& address)
{
    sockaddr_storage s;
    socklen_t n = ToSockaddr(address, &s);
    return Result(bind(h, reinterpret_cast<sockaddr*>(&s), n));
}

int Listen(Handle h, int backlog)
{
    return Result(listen(h, backlog));
}

Handle Accept(Handle h, Address* peer)
{
    sockaddr_storage s{};
    socklen_t n = sizeof(s);
    // Linux does not hand the listening socket's flags to the accepted one, so both are asked for
    // here. The new handle is therefore non-blocking whatever mode h is in.
    int c = accept4(h, reinterpret_cast<sockaddr*>(&s), &n, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c < 0)
    {
        Fail();
        return kNoHandle;
    }
    if (peer != nullptr) FromSockaddr(reinterpret_cast<sockaddr*>(&s), peer);
    return c;
}

// On a non-blocking socket a connection still being made comes back as -1 with kErrInProgress,
// which is not a final failure.
int Connect(Handle h, const Address& address)
{
    sockaddr_storage s;
    socklen_t n = ToSockaddr(address, &s);
    int r;
    do
        r = connect(h, reinterpret_cast<sockaddr*>(&s), n);
    while (r < 0 && errno == EINTR);
    return Result(r);
}

// Returns the bytes read, which may be fewer than size. On a stream, 0 for a size above zero means
// that the peer has finished sending.
int Receive(Handle h, void* bytes, int size)
{
    // A negative size would turn into a huge one in the cast to size_t.
    if (size < 0) size = 0;
    ssize_t r;
    do
        r = recv(h, bytes, static_cast<size_t>(size), 0);
    while (r < 0 && errno == EINTR);
    return Result(static_cast<int>(r));
}

// Does not wait, even on a blocking socket: with nothing queued it gives -1 and kErrWouldBlock. A
// datagram longer than size is cut and its remainder lost. The sender is written only on success.
int ReceiveFrom(Handle h, void* bytes, int size, Address* from)
{
    if (size < 0) size = 0;
    sockaddr_storage s{};
    socklen_t n = sizeof(s);
    ssize_t r;
    do
        r = recvfrom(h, bytes, static_cast<size_t>(size), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&s), &n);
    while (r < 0 && errno == EINTR);
    if (r < 0) return Fail();
    if (from != nullptr) FromSockaddr(reinterpret_cast<sockaddr*>(&s), from);
    return static_cast<int>(r);
}

// May accept fewer bytes than length; the caller has to send the rest.
int Send(Handle h, const void* bytes, int length)
{
    if (length < 0) length = 0;
    ssize_t r;
    // Without MSG_NOSIGNAL, writing to a connection closed by the peer would raise SIGPIPE, which
    // ends the process by default. With it the call fails with EPIPE, reported as
    // kErrConnectionReset.
    do
        r = send(h, bytes, static_cast<size_t>(length), MSG_NOSIGNAL);
    while (r < 0 && errno == EINTR);
    return Result(static_cast<int>(r));
}

int SendTo(Handle h, const void* bytes, int length, const Address& to)
{
    if (length < 0) length = 0;
    sockaddr_storage s;
    socklen_t n = ToSockaddr(to, &s);
    ssize_t r;
    do
        r = sendto(h, bytes, static_cast<size_t>(length), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&s), n);
    while (r < 0 && errno == EINTR);
    return Result(static_cast<int>(r));
}

// The count is written only on success.
int Pending(Handle h, int* count)
{
    int n = 0;
    if (ioctl(h, FIONREAD, &n) < 0) return Fail();
    *count = n;
    return 0;
}

// Looks at one byte without taking it, so a later Receive still gets it. Waiting data means not
// ended, even if the peer has closed behind it; an orderly close or an error other than "nothing
// yet" means ended. The last error is not touched.
bool Ended(Handle h)
{
    uint8_t b;
    ssize_t r;
    do
        r = recv(h, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    while (r < 0 && errno == EINTR);
    if (r > 0) return false;
    if (r == 0) return true;
    return errno != EAGAIN && errno != EWOULDBLOCK;
}

// Gives 1 when the handle can be written, 0 when time runs out or a signal interrupts, and -1 when
// poll fails or reports only other events.
int WaitWritable(Handle h, int timeoutMicros)
{
    pollfd fd{h, POLLOUT, 0};
    // poll counts in milliseconds, so the time is rounded up: 1500 microseconds become 2 ms, and 1
    // becomes 1 ms instead of no wait.
    const int r = poll(&fd, 1, timeoutMicros > 0 ? (timeoutMicros + 999) / 1000 : 0);
    if (r < 0) return errno == EINTR ? 0 : Fail();
    return r > 0 && (fd.revents & POLLOUT) != 0 ? 1 : (r > 0 ? -1 : 0);
}

// Returns how many handles are ready to read and marks them in ready, which must have room for
// count entries. With a timeout of zero or less it only checks and returns. A signal ends the wait
// early with 0 and nothing marked.
int Wait(const Handle* handles, bool* ready, int count, int timeoutMicros)
{
    // Bounds the array on the stack below; a larger count is refused before ready is written.
    constexpr int kMax = 1024;
    if (count < 0 || count > kMax)
    {
        t_lastError = kErrInvalid;
        return -1;
    }
    pollfd fds[kMax];
    for (int i = 0; i < count; ++i)
    {
        fds[i].fd = handles[i];
        fds[i].events = POLLIN;
        fds[i].revents = 0;
        ready[i] = false;
    }
    timespec wait{};
    if (timeoutMicros > 0)
    {
        // For example, 2500000 microseconds become 2 seconds and 500000000 nanoseconds.
        wait.tv_sec = timeoutMicros / 1000000;
        wait.tv_nsec = static_cast<long>(timeoutMicros % 1000000) * 1000;
    }
    int r = ppoll(fds, static_cast<nfds_t>(count), &wait, nullptr);
    if (r < 0) return errno == EINTR ? 0 : Fail();
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
        {
            ready[i] = true;
            ++n;
        }
    return n;
}

// Ends traffic in both directions but keeps the handle, which still has to go to Close.
int ShutdownBoth(Handle h)
{
    return Result(shutdown(h, SHUT_RDWR));
}

int Close(Handle h)
{
    // Not repeated after EINTR: Linux has by then released the number, and a second close could
    // hit a handle just opened by another thread.
    return Result(close(h));
}

// After a Bind to port 0 this tells which port the system chose.
int LocalAddress(Handle h, Address* out)
{
    sockaddr_storage s{};
    socklen_t n = sizeof(s);
    if (getsockname(h, reinterpret_cast<sockaddr*>(&s), &n) < 0) return Fail();
    FromSockaddr(reinterpret_cast<sockaddr*>(&s), out);
    return 0;
}

int PeerAddress(Handle h, Address* out)
{
    sockaddr_storage s{};
    socklen_t n = sizeof(s);
    if (getpeername(h, reinterpret_cast<sockaddr*>(&s), &n) < 0) return Fail();
    FromSockaddr(reinterpret_cast<sockaddr*>(&s), out);
    return 0;
}

// Never asks a name server. On failure out keeps its former value, because the result is built in
// a local first.
bool ParseNumeric(const char* text, int family, Address* out)
{
    if (text == nullptr) return false;
    Address a;
    if (family == 6)
    {
        a.family = 6;
        if (inet_pton(AF_INET6, text, a.bytes) != 1) return false;
    }
    else
    {
        // The classic forms: "a.b.c.d", "a.b.c", "a.b" and "a", each part
        // decimal, octal or hexadecimal.
        in_addr in{};
        if (inet_aton(text, &in) == 0) return false;
        a.family = 4;
        std::memcpy(a.bytes, &in, 4);
    }
    *out = a;
    return true;
}

// Returns 0 or an error number, not -1, and does not set the last error. A family other than 4 or
// 6 allows both kinds, and then an IPv4 address is preferred wherever it stands in the list. This
// may block while the name is looked up.
int Resolve(const char* name, int family, Address* out)
{
    if (name == nullptr) return kErrHostNotFound;
    addrinfo hints{};
    hints.ai_family = family == 4 ? AF_INET : family == 6 ? AF_INET6 : AF_UNSPEC;
    addrinfo* list = nullptr;
    int r = getaddrinfo(name, nullptr, &hints, &list);
    if (r != 0) return ErrorFromResolve(r);
    const addrinfo* pick = nullptr;
    for (const addrinfo* p = list; p != nullptr && pick == nullptr; p = p->ai_next)
        if (p->ai_family == AF_INET) pick = p;
    for (const addrinfo* p = list; p != nullptr && pick == nullptr; p = p->ai_next)
        if (p->ai_family == AF_INET6) pick = p;
    int result = kErrHostNotFound;
    if (pick != nullptr)
    {
        FromSockaddr(pick->ai_addr, out);
        // No service was asked for, so the port is left for the caller to fill in.
        out->port = 0;
        result = 0;
    }
    freeaddrinfo(list);
    return result;
}

// Writes the address without its port, cut to size - 1 characters if need be. A family other than
// 6 is printed as four decimal numbers.
void AddressText(const Address& address, char* out, int size)
{
    if (size <= 0) return;
    char text[INET6_ADDRSTRLEN] = {0};
    if (address.family == 6)
        inet_ntop(AF_INET6, address.bytes, text, sizeof(text));
    else
        std::snprintf(text, sizeof(text), "%d.%d.%d.%d", address.bytes[0], address.bytes[1], address.bytes[2],
                      address.bytes[3]);
    std::snprintf(out, static_cast<size_t>(size), "%s", text);
}
} // namespace net
} // namespace host
