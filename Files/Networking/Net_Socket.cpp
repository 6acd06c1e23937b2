/*
 * Wraps one TCP or UDP handle and adds the login exchange and the packet framing on top of it.
 * Outgoing packets get their header in SendPacket or SendPacketTo; incoming bytes go through
 * ReceivePackets, which joins them to the unfinished rest in m_held and fires one data event per
 * packet. m_receive serves both for reading and for building packets, so bytes read into it must
 * be used before the next packet is sent. Events can delete the socket, which shows as m_dead.
 */
#include "Networking/Net_Socket.h"
#include "Networking/Net_Framing.h"
#include "Networking/Net_Layer.h"
#include "Buffer/Buffer_Standard.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Switches.h"
#include "Platform/Platform_Time.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace net = host::net;

namespace
{
// The most one poll reads from one socket; the rest waits for the next step.
constexpr int kMaxRead = 4 * 1024 * 1024;
constexpr int kReceiveGrowth = 16384;
} // namespace

zkSocket::zkSocket(int kind) : m_kind(kind)
{
    Net_LastError = 0;
}

zkSocket::zkSocket(net::Handle accepted, int kind) : m_socket(accepted), m_kind(kind)
{
    Net_LastError = 0;
}

zkSocket::~zkSocket()
{
    Destroy();
}

int zkSocket::Open()
{
    if (m_kind != 0 && m_kind != 1) return -1;
    m_socket = net::Open(4, m_kind == 1 ? net::kDatagram : net::kStream);
    if (m_socket == net::kNoHandle)
    {
        DebugConsole->Output("Error: Can't create socket\n");
        return -1;
    }
    int r = 0;
    // Both options concern TCP connections, so datagram sockets skip them.
    if (m_kind == 0)
    {
        r = net::SetNoDelay(m_socket, true);
        if (r < 0) return r;
        r = net::SetLingerOff(m_socket);
        if (r < 0) return r;
    }
    // Without blocking, a read that finds nothing returns at once and does not stall the step. A
    // failure is logged and the socket is used all the same.
    if (net::SetNonBlocking(m_socket, true) < 0)
        DebugConsole->Output("Error: Can't put sopcket into ASYNC mode\n");
    return ApplyTimeouts(m_readTimeout, m_writeTimeout);
}

int zkSocket::ApplyTimeouts(int readMillis, int writeMillis)
{
    return net::SetTimeouts(m_socket, readMillis, writeMillis);
}

int zkSocket::Bind(const net::Address& address)
{
    int r = net::Bind(m_socket, address);
    if (r < 0) DebugConsole->Output("Error: Can't bind port\n");
    return r;
}

int zkSocket::Listen(int backlog)
{
    int r = net::Listen(m_socket, backlog);
    if (r < 0) DebugConsole->Output("Error: Can't listen to socket\n");
    return r;
}

// Leaves the address of the new peer in this listening socket's m_peer, from where
// zkServer::Accept copies it to the client.
net::Handle zkSocket::Accept()
{
    net::Handle h = net::Accept(m_socket, &m_peer);
    if (h == net::kNoHandle) Net_PrintSocketError();
    return h;
}

// Answers 1 on failure so that the caller goes on to read and learns from the read whether the
// connection is gone.
int zkSocket::Pending()
{
    int n = 1;
    if (net::Pending(m_socket, &n) < 0)
    {
        Net_PrintSocketError();
        return 1;
    }
    return n;
}

int zkSocket::Recv(void* bytes, int size)
{
    return net::Receive(m_socket, bytes, size);
}

// Remembers the sender in m_addressText and m_port. The next datagram overwrites both, so one must
// be handled before another is read; a failed read leaves them as they were.
int zkSocket::RecvFrom(void* bytes, int size)
{
    net::Address from;
    int r = net::ReceiveFrom(m_socket, bytes, size, &from);
    if (r >= 0)
    {
        net::AddressText(from, m_addressText, sizeof(m_addressText));
        m_port = from.port;
    }
    return r;
}

int zkSocket::Send(const void* bytes, int length)
{
    return net::Send(m_socket, bytes, length);
}

// A second call returns -1 and touches nothing. Clearing the handle matters because the system may
// give the same number to another socket.
int zkSocket::Close()
{
    if (m_socket == net::kNoHandle) return -1;
    net::ShutdownBoth(m_socket);
    int r = net::Close(m_socket);
    m_socket = net::kNoHandle;
    return r;
}

// May run more than once, since both handles are checked before they are closed.
void zkSocket::Destroy()
{
    m_receive = {};
    m_packet = {};
    m_held = {};
    m_pReply.reset();
    Close();
    if (m_broadcast != net::kNoHandle)
    {
        net::ShutdownBoth(m_broadcast);
        net::Close(m_broadcast);
        m_broadcast = net::kNoHandle;
    }
}

// A size of 0 or less still gives one byte, so the buffer is not left empty.
void zkSocket::AllocReceiveBuffer(int size)
{
    m_receive.assign(static_cast<size_t>(size > 0 ? size : 1), 0);
}

// The type follows m_kind: a datagram socket for kind 1, otherwise a stream.
int zkSocket::CreateDatagramSocket()
{
    if (m_socket != net::kNoHandle) Close();
    m_socket = net::Open(4, m_kind == 1 ? net::kDatagram : net::kStream);
    return m_socket == net::kNoHandle ? -1 : 0;
}

int zkSocket::Connect(const char* host, int port)
{
    net::Address address;
    // Resolved before the old connection is closed, so an unknown host leaves that connection in
    // place.
    if (!Net_ResolveAddress(host, &address)) return Net_LastError;
    address.port = static_cast<uint16_t>(port);
    net::AddressText(address, m_addressText, sizeof(m_addressText));
    if (m_socket != net::kNoHandle) Close(); // connecting again replaces the old connection
    m_socket = net::Open(4, net::kStream);
    if (m_socket == net::kNoHandle)
    {
        Net_LastError = -1;
        return Net_LastError;
    }
    net::SetNoDelay(m_socket, true);
    Net_LastError = net::Connect(m_socket, address);
    // A failed attempt leaves no handle behind, so ReadPending then returns 0.
    if (Net_LastError != 0) Close();
    return Net_LastError;
}

// Connects, waits for the server's greeting, sends the four login words (16 bytes) and waits for
// the acceptance. Each wait lasts up to about 5 seconds, so a silent server can hold the caller
// for that long. Returns 0 when accepted, the error of Connect, or -1 with the connection closed.
int zkSocket::ConnectLogin(const char* host, int port)
{
    int r = Connect(host, port);
    if (r != 0) return r;
    // The wait polls this process's servers, whose events may delete this
    // socket: it stays allocated while the scope lives.
    NetPollScope scope;
    int n = WaitForData(5000);
    if (!m_dead && Net_IsGreeting(m_receive.data(), n))
    {
        uint8_t login[16];
        for (int i = 0; i < 4; ++i)
            Net_PutWord(login + 4 * i, kNetLogin[i]);
        Send(login, sizeof(login));
        n = WaitForData(5000);
        if (!m_dead && n > 0 && Net_IsAcceptance(m_receive.data(), static_cast<int>(m_receive.size())))
        {
            DebugConsole->Output("Socket Connected.\n");
            return 0;
        }
    }
    if (!m_dead) Close();
    return -1;
}

// Returns the bytes now at the front of m_receive, or 0 when the time ran out, the socket was
// deleted or it has no handle.
int zkSocket::WaitForData(int millis)
{
    if (!HasReceiveBuffer()) AllocReceiveBuffer(65536);
    int64_t start = Time_NowMicros();
    int n = 0;
    for (;;)
    {
        n = ReadPending();
        if (n > 0 || m_dead) break;
        // The other end may be a server of this same process, which can answer only when it is
        // polled; without this call such a login would time out.
        Net_PollServers();
        // Checked after the read, so even a wait of 0 milliseconds reads once. The limit is
        // compared in microseconds: 5000 becomes 5,000,000.
        if (m_dead || Time_NowMicros() - start > static_cast<int64_t>(millis) * 1000) break;
        // Sleep briefly on the socket instead of spinning.
        if (m_socket != net::kNoHandle)
        {
            bool ready = false;
            net::Wait(&m_socket, &ready, 1, 1000);
        }
        else
            break;
    }
    return n;
}

// Fills m_receive from its start, over whatever was there, and returns the number of bytes read.
int zkSocket::ReadPending()
{
    if (!HasReceiveBuffer() || m_socket == net::kNoHandle) return 0;
    int used = 0;
    for (;;)
    {
        int n = Pending();
        if (n <= 0) break;
        int room = static_cast<int>(m_receive.size()) - used;
        // Grows by what is lacking plus a reserve: with 65536 bytes of which 60000 are used and
        // 10000 pending, 4464 are lacking and the size becomes 86384. At kMaxRead growth ends, and
        // what does not fit stays with the system for the next call.
        if (n > room)
        {
            if (static_cast<int>(m_receive.size()) >= kMaxRead) break;
            size_t grown = m_receive.size() + static_cast<size_t>(n - room) + kReceiveGrowth;
            m_receive.resize(std::min<size_t>(grown, kMaxRead));
            room = static_cast<int>(m_receive.size()) - used;
            if (room <= 0) break;
        }
        int r = Recv(m_receive.data() + used, room);
        if (r <= 0) break;
        used += r;
        if (used >= kMaxRead) break;
    }
    return used;
}

// The payload must not lie in m_receive: the header is written over its start, and growing it may
// move the bytes. A negative length is sent as an empty packet.
int zkSocket::SendPacket(const uint8_t* payload, int length)
{
    if (length < 0) length = 0;
    if (g_Switches.networkDebug)
    {
        DebugConsole->Output("WRI : ");
        Net_HexDump(DebugConsole, payload, length);
    }
    size_t need = static_cast<size_t>(length) + kNetHeaderSize;
    if (m_receive.size() < need) m_receive.resize(need);
    Net_PutHeader(m_receive.data(), length);
    if (length > 0) std::memcpy(m_receive.data() + kNetHeaderSize, payload, static_cast<size_t>(length));
    // Header and payload leave in one call; the result is that of Send, not a status code as in
    // SendPacketTo.
    return Send(m_receive.data(), static_cast<int>(need));
}

int zkSocket::SendPacketTo(const char* host, int port, const uint8_t* payload, int length)
{
    if (length < 0) length = 0;
    size_t need = static_cast<size_t>(length) + kNetHeaderSize;
    if (m_receive.size() < need) m_receive.resize(need);
    Net_PutHeader(m_receive.data(), length);
    if (length > 0) std::memcpy(m_receive.data() + kNetHeaderSize, payload, static_cast<size_t>(length));
    return SendTo(host, port, m_receive.data(), static_cast<int>(need));
}

// Returns 0 when all bytes went out, -2 when sending failed, -3 when only part was sent, or the
// resolver's error.
int zkSocket::SendTo(const char* host, int port, const uint8_t* bytes, int length)
{
    net::Address address;
    if (!Net_ResolveAddress(host, &address)) return Net_LastError;
    address.port = static_cast<uint16_t>(port);
    int r = net::SendTo(m_socket, bytes, length, address);
    if (r < 0) return -2;
    if (r < length) return -3;
    return 0;
}

// Uses a handle of its own, opened at the first call and kept until Destroy, so a TCP socket can
// broadcast as well. The bytes go out without a packet header.
int zkSocket::SendBroadcast(int port, const uint8_t* bytes, int length)
{
    if (m_broadcast == net::kNoHandle)
    {
        m_broadcast = net::Open(4, net::kDatagram);
        if (m_broadcast == net::kNoHandle) return -1;
        net::SetBroadcast(m_broadcast, true);
    }
    int r = net::SendTo(m_broadcast, bytes, length, net::Address::Broadcast(static_cast<uint16_t>(port)));
    if (r < 0) return -2;
    if (r < length) return -3;
    return 0;
}

void zkSocket::ReceivePackets(int length, const uint8_t* bytes)
{
    // Null stands for the bytes already in m_receive, and length is cut to what that buffer holds.
    if (bytes == nullptr)
    {
        bytes = m_receive.data();
        length = std::min(length, static_cast<int>(m_receive.size()));
    }
    if (length < 0) length = 0;
    if (g_Switches.networkDebug)
    {
        DebugConsole->Output("RCV : ");
        Net_HexDump(DebugConsole, bytes, length);
    }
    // The packet buffer is taken out of the socket while it is walked: the
    // events may send through the socket or poll it again.
    std::vector<uint8_t> work = std::move(m_packet);
    work.clear();
    // The held bytes came first and must stay in front. With 10 held and 30 new, 40 are split; if
    // the whole packets take 28, the last 12 are held again.
    work.insert(work.end(), m_held.begin(), m_held.end());
    m_held.clear();
    work.insert(work.end(), bytes, bytes + length);
    const int count = static_cast<int>(work.size());
    const bool stream = m_kind != 1;
    int used = Net_SplitPackets(work.data(), count, stream,
                                [&](int offset, int size)
                                {
                                    // An empty packet gets a buffer and an event too. The buffer
                                    // lasts only for the event, so a script that needs the data
                                    // later has to copy it.
                                    int index = Buffer_CreateOfKind(size, 0, 1);
                                    IBuffer* buffer = Buffer_Get(index);
                                    if (buffer != nullptr && size > 0)
                                        std::memcpy(buffer->m_pData, work.data() + offset,
                                                    static_cast<size_t>(size));
                                    Net_FireDataEvent(m_slot, index, size);
                                    // The script may have deleted the buffer and made another
                                    // in its place: only ours is deleted.
                                    if (buffer != nullptr && Buffer_Get(index) == buffer)
                                        Buffer_Delete(index);
                                    return !m_dead;
                                });
    if (!m_dead && used < count) m_held.assign(work.begin() + used, work.end());
    // A nested call may have left its own buffer in m_packet; the larger one is kept for reuse.
    if (m_packet.capacity() < work.capacity()) m_packet = std::move(work);
}
