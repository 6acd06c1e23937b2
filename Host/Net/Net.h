// Sockets for the runner's networking layer, on POSIX sockets. The calls are
// shaped like the Winsock ones the layer was written against: handles are
// plain descriptors (-1 for none), results are 0 or a count on success and -1
// on failure, and LastError() gives the failure as a Winsock error number so
// that scripts and console texts see the numbers they expect.
//
// Contract
// - Every socket is made close-on-exec; sends never raise SIGPIPE.
// - Addresses are IPv4 or IPv6 (family 4 or 6) with the port in host order.
// - Nothing here blocks unless the socket was left blocking by its owner;
//   Wait() waits at most the time it is given.
#pragma once
#include <cstdint>

namespace host
{
namespace net
{
using Handle = int;
inline constexpr Handle kNoHandle = -1;

enum SocketType : int
{
    kStream = 1,
    kDatagram = 2,
};

struct Address
{
    int family = 4;      // 4 or 6
    uint8_t bytes[16]{}; // the first 4 for IPv4, network order
    uint16_t port = 0;   // host order

    static Address IPv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port);
    static Address Any(int family, uint16_t port);
    static Address Loopback(int family, uint16_t port);
    // The IPv4 broadcast address 255.255.255.255.
    static Address Broadcast(uint16_t port);
};

// Winsock error numbers of the failures the layer reports.
enum Error : int
{
    kErrInterrupted = 10004,
    kErrBadHandle = 10009,
    kErrAccess = 10013,
    kErrFault = 10014,
    kErrInvalid = 10022,
    kErrTooManyFiles = 10024,
    kErrWouldBlock = 10035,
    kErrInProgress = 10036,
    kErrAlready = 10037,
    kErrNotSocket = 10038,
    kErrDestinationRequired = 10039,
    kErrMessageSize = 10040,
    kErrProtocolType = 10041,
    kErrProtocolOption = 10042,
    kErrProtocolNotSupported = 10043,
    kErrSocketTypeNotSupported = 10044,
    kErrNotSupported = 10045,
    kErrFamilyNotSupported = 10047,
    kErrAddressInUse = 10048,
    kErrAddressNotAvailable = 10049,
    kErrNetworkDown = 10050,
    kErrNetworkUnreachable = 10051,
    kErrConnectionAborted = 10053,
    kErrConnectionReset = 10054,
    kErrNoBuffers = 10055,
    kErrNotConnected = 10057,
    kErrShutDown = 10058,
    kErrTimedOut = 10060,
    kErrConnectionRefused = 10061,
    kErrHostUnreachable = 10065,
    kErrTypeNotFound = 10109,
    kErrHostNotFound = 11001,
    kErrTryAgain = 11002,
    kErrNoRecovery = 11003,
    kErrNoData = 11004,
};

// The Winsock number of the calling thread's last failure (0 after none).
int LastError();
void SetLastError(int error);
// Translations of errno values and of getaddrinfo's results.
int ErrorFromErrno(int errnoValue);
int ErrorFromResolve(int eaiValue);

// A new socket of the family (4 or 6) and type; kNoHandle on failure.
Handle Open(int family, SocketType type);
int SetNoDelay(Handle h, bool on);
// SO_LINGER with both halves 0: close returns at once, data still goes out.
int SetLingerOff(Handle h);
int SetNonBlocking(Handle h, bool on);
// Receive and send time-outs in milliseconds (0: none).
int SetTimeouts(Handle h, int readMillis, int writeMillis);
int SetBroadcast(Handle h, bool on);
int SetReuseAddress(Handle h, bool on);

int Bind(Handle h, const Address& address);
int Listen(Handle h, int backlog);
// A new non-blocking handle for the next connection (its peer in *peer when
// given); kNoHandle when there is none or on failure.
Handle Accept(Handle h, Address* peer);
int Connect(Handle h, const Address& address);

// Bytes received or sent, 0 for an orderly end (receive), -1 on failure.
int Receive(Handle h, void* bytes, int size);
int ReceiveFrom(Handle h, void* bytes, int size, Address* from);
int Send(Handle h, const void* bytes, int length);
int SendTo(Handle h, const void* bytes, int length, const Address& to);
// The bytes waiting to be read (for a datagram socket: the next datagram's
// size); 0 and the count in *count, or -1.
int Pending(Handle h, int* count);

// True when a connection has ended (the peer closed it, or it failed); false
// while it is open, whether or not bytes are waiting.
bool Ended(Handle h);

// Waits until some of the handles can be read (or have ended), at most
// timeoutMicros; ready[i] tells which. Returns how many are ready, 0 on time
// out, -1 on failure.
int Wait(const Handle* handles, bool* ready, int count, int timeoutMicros);
// Waits until the socket can take more bytes; 1 when it can, 0 at the time limit, -1 on error.
int WaitWritable(Handle h, int timeoutMicros);

int ShutdownBoth(Handle h);
int Close(Handle h);

int LocalAddress(Handle h, Address* out);
int PeerAddress(Handle h, Address* out);

// Parses a numeric address of the family ("a.b.c.d" for 4); false when it is not one.
bool ParseNumeric(const char* text, int family, Address* out);
// Looks the name up (numeric texts included); 0 and the first result of the
// family (0: either, IPv4 first) in *out, else a Winsock error number.
int Resolve(const char* name, int family, Address* out);
// "a.b.c.d" for IPv4, the usual text form for IPv6; at most size - 1 characters.
void AddressText(const Address& address, char* out, int size);
} // namespace net
} // namespace host
