/*
 * Runs a server on one listening TCP socket or one receiving UDP socket. Start opens the own
 * socket and puts it into m_master; until that has succeeded, Poll returns false. A poll waits
 * briefly on the set and walks the readable sockets: the listening socket leads to Accept, a
 * client to ServeClient, and the bytes read go to HandleData, which sorts them into login,
 * debugger commands and packets. A client's m_state is 1 from the greeting to its login, 2 after
 * it and 3 once closed. Handling an event can delete sockets or the server itself, so the loops
 * test m_dead and the set again before each use.
 */
#include "Networking/Net_Server.h"
#include "Networking/Net_Framing.h"
#include "Networking/Net_Layer.h"
#include "Buffer/Buffer_Standard.h"
#include "Platform/Platform_Console.h"

#include <algorithm>
#include <cstring>

namespace net = host::net;

namespace
{
constexpr int kServerReceiveSize = 65536;
// Added whenever a read has filled the buffer: 65536 bytes become 98304, then 131072.
constexpr int kServerReceiveGrowth = 32768;
// The most one poll reads from one client, and the most datagrams it takes
// from a UDP socket; the rest waits for the next step.
constexpr int kMaxRead = 4 * 1024 * 1024;
constexpr int kMaxDatagramsPerPoll = 1024;
// How long a poll waits for its sockets.
constexpr int kPollWaitMicros = 100;
} // namespace

// A socket already in the set counts as added and gets no second entry, so one Remove is enough to
// take it out. The search covers the whole array from the front: with entries 0, 1 and 3 in use
// the socket goes into 2 and m_end stays 4; with 0 to 3 in use it goes into 4 and m_end becomes 5.
bool SocketSet::Add(zkSocket* socket)
{
    if (Contains(socket)) return true;
    for (int i = 0; i < kCapacity; ++i)
        if (m_refs[i] == nullptr)
        {
            m_refs[i] = socket;
            if (i >= m_end) m_end = i + 1;
            return true;
        }
    return false;
}

bool SocketSet::Remove(zkSocket* socket)
{
    for (int i = 0; i < m_end; ++i)
        if (m_refs[i] == socket)
        {
            m_refs[i] = nullptr;
            // Holes at the end are trimmed so that m_end stays one past the last used entry: with
            // sockets in 0 and 3, removing the one in 3 takes m_end from 4 to 1.
            while (m_end > 0 && m_refs[m_end - 1] == nullptr)
                --m_end;
            return true;
        }
    return false;
}

bool SocketSet::Contains(const zkSocket* socket) const
{
    for (int i = 0; i < m_end; ++i)
        if (m_refs[i] == socket) return true;
    return false;
}

// Forgets the pointers; the sockets themselves are neither closed nor deleted.
void SocketSet::Clear()
{
    std::fill(m_refs, m_refs + kCapacity, nullptr);
    m_end = 0;
}

zkServer::zkServer()
{
    Net_InitWinsock();
    m_receive.assign(kServerReceiveSize, 0);
}

zkServer::~zkServer()
{
    if (m_pSocket != nullptr) Net_DeleteSocket(m_pSocket);
    m_pSocket = nullptr;
}

// Kind 0 is TCP and kind 1 is UDP; another kind is refused before a socket is made. The new socket
// becomes m_pSocket only after the last step that can fail, and each failing step deletes it
// first.
int zkServer::Start(int kind, int port, int maxClients, bool debugger, bool loopbackOnly)
{
    m_maxClients = maxClients;
    m_kind = kind;
    if (kind != 0 && kind != 1) return -1;
    zkSocket* own = new zkSocket(kind);
    own->m_debugger = debugger;
    own->Open();
    if (own->m_socket == net::kNoHandle)
    {
        DebugConsole->Output("Error: Can't open main server socket\n");
        Net_DeleteSocket(own);
        return -1;
    }
    // A server started again soon after the last one stopped takes its port back.
    if (kind == 0) net::SetReuseAddress(own->m_socket, true);
    // With port 0 the system picks a free port, which LocalPort then reports.
    const uint16_t p = static_cast<uint16_t>(port);
    int r = own->Bind(loopbackOnly ? net::Address::Loopback(4, p) : net::Address::Any(4, p));
    if (r < 0)
    {
        DebugConsole->Output("cannot bind port ");
        Net_DeleteSocket(own);
        return r;
    }
    // Listening applies to TCP alone. A UDP server has no accept step and receives on its own
    // socket, so that socket gets its reply buffer here; on the TCP side Accept makes one for each
    // debugger client.
    if (kind == 0)
    {
        r = own->Listen(5);
        if (r < 0)
        {
            DebugConsole->Output("cannot listen on selected port");
            Net_DeleteSocket(own);
            return r;
        }
    }
    else
        own->m_pReply = std::make_unique<Buffer_Standard>(131072, 1, 1);
    m_pSocket = own;
    // The own socket goes into the emptied set first and so takes entry 0: a poll accepts a
    // waiting connection before it serves clients.
    m_master.Clear();
    m_master.Add(own);
    return 0;
}

// Call it after Start, or the id does not reach the socket. ReceivePackets reports data under
// m_slot, so packets arriving on a UDP server's own socket carry the server's id.
void zkServer::SetId(int id)
{
    m_id = id;
    if (m_pSocket != nullptr) m_pSocket->m_slot = id;
}

int zkServer::LocalPort() const
{
    net::Address a;
    if (m_pSocket == nullptr || net::LocalAddress(m_pSocket->m_socket, &a) < 0) return 0;
    return a.port;
}

// True means that the server was polled, not that something arrived.
bool zkServer::Poll()
{
    if (m_pSocket == nullptr || m_dead) return false;
    return m_kind == 1 ? PollUDP() : PollTCP();
}

// The count falls only when the socket was in the set, so a second call for the same client does
// not lower it twice. Closing and freeing the socket is left to the caller.
void zkServer::RemoveClient(zkSocket* client)
{
    if (m_master.Remove(client)) --m_clientCount;
}

namespace
{
// The sockets of the set that can be read now, in set order.
int ReadySockets(const SocketSet& set, zkSocket** ready)
{
    // The arrays are filled without gaps and in step with each other, because dead sockets and
    // holes are skipped: sockets in entries 0, 2 and 5 become handles 0, 1 and 2, and flags[1]
    // then speaks for refs[1], the socket of entry 2. The caller's array must have room for
    // kCapacity pointers.
    net::Handle handles[SocketSet::kCapacity];
    zkSocket* refs[SocketSet::kCapacity];
    bool flags[SocketSet::kCapacity];
    int count = 0;
    for (int i = 0; i < set.End(); ++i)
    {
        zkSocket* s = set.At(i);
        if (s == nullptr || s->m_dead || s->m_socket == net::kNoHandle) continue;
        handles[count] = s->m_socket;
        refs[count++] = s;
    }
    if (count == 0 || net::Wait(handles, flags, count, kPollWaitMicros) <= 0) return 0;
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (flags[i]) ready[n++] = refs[i];
    return n;
}

void WriteAddressText(zkSocket* s)
{
    net::Address peer;
    if (net::PeerAddress(s->m_socket, &peer) == 0)
        net::AddressText(peer, s->m_addressText, sizeof(s->m_addressText));
    else
        std::memset(s->m_addressText, 0, sizeof(s->m_addressText));
}
} // namespace

bool zkServer::PollTCP()
{
    // Sockets deleted by an event stay allocated while this scope lives, so m_dead can still be
    // read through the pointers in ready.
    NetPollScope scope;
    zkSocket* ready[SocketSet::kCapacity];
    int n = ReadySockets(m_master, ready);
    for (int i = 0; i < n && !m_dead; ++i)
    {
        zkSocket* s = ready[i];
        // An event of an earlier socket may have taken this one away.
        if (s->m_dead || !m_master.Contains(s)) continue;
        if (s == m_pSocket)
            Accept();
        else
            ServeClient(s);
    }
    return true;
}

// Takes one connection per poll; further ones wait in the listen backlog for the next poll.
void zkServer::Accept()
{
    net::Handle h = m_pSocket->Accept();
    if (h == net::kNoHandle) return;
    zkSocket* client = new zkSocket(h, m_kind);
    // The listening socket's Accept has just stored the peer address in its own m_peer, which the
    // next connection overwrites.
    client->m_peer = m_pSocket->m_peer;
    if (m_clientCount < m_maxClients)
    {
        int slot = -1;
        // Debugger clients take no slot. Their slot stays -1, and the later paths delete them
        // directly instead of releasing a slot.
        if (m_pSocket->m_debugger)
            client->m_debugger = true;
        else
        {
            slot = Net_AllocSlot();
            if (slot < 0)
            {
                Net_DeleteSocket(client); // no slot: closed without a word
                return;
            }
            g_NetSlots[slot].socket = client;
            g_NetSlots[slot].server = nullptr;
        }
        if (slot >= 0) client->m_slot = slot;
        // Counted and added before the greeting is sent, so that RemoveClient can undo both when
        // the sending fails.
        ++m_clientCount;
        m_master.Add(client);
        WriteAddressText(client);
        DebugConsole->Output("Client(%d) Connected: %s\n", slot, client->m_addressText);
        client->m_state = 1;
        if (client->Send(kNetGreeting, kNetGreetingSize) < kNetGreetingSize)
        {
            // A client that cannot be greeted is closed and gives its slot back.
            DebugConsole->Output("send error");
            // Out of the set first: the pointer must not stay there once the socket is released or
            // deleted.
            RemoveClient(client);
            client->Close();
            client->m_state = 3;
            if (slot >= 0)
                Net_ReleaseSocket(client);
            else
                Net_DeleteSocket(client);
            return;
        }
        if (client->m_debugger) client->m_pReply = std::make_unique<Buffer_Standard>(m_replySize, 1, 1);
        return;
    }
    // The server is full. The client has no slot and no entry in the set yet, so after the
    // farewell it can be closed and deleted at once.
    WriteAddressText(client);
    DebugConsole->Output("Client Refused: %s\n", client->m_addressText);
    if (client->Send(kNetBye, kNetByeSize) < kNetByeSize) DebugConsole->Output("send error");
    client->Close();
    Net_DeleteSocket(client);
}

void zkServer::ServeClient(zkSocket* client)
{
    // The receive buffer is taken out of the server while its bytes are
    // handled: the events may poll this server again.
    std::vector<uint8_t> buffer = std::move(m_receive);
    if (buffer.size() < kServerReceiveSize) buffer.assign(kServerReceiveSize, 0);
    int used = 0;
    int last = 0;
    // Pending answers 1 when the amount cannot be read, so the loop still reaches Recv and takes
    // the outcome from there.
    while (client->Pending() > 0)
    {
        last = client->Recv(buffer.data() + used, static_cast<int>(buffer.size()) - used);
        if (last <= 0) break;
        used += last;
        if (used >= kMaxRead) break;
        if (used == static_cast<int>(buffer.size())) buffer.resize(buffer.size() + kServerReceiveGrowth);
    }
    // A connection closed by the peer is readable with nothing pending: used and last stay 0 and
    // net::Ended decides. If 100 bytes arrived ahead of the close, this pass handles the 100 and a
    // later poll finds the end.
    if (used > 0 && last >= 0)
        HandleData(client, buffer.data(), used);
    else if (last < 0 || net::Ended(client->m_socket))
        DropClient(client);
    // Otherwise nothing waits on a connection that is still open: a poll
    // nested in an event of this one took the bytes.
    if (m_receive.capacity() < buffer.capacity()) m_receive = std::move(buffer);
}

void zkServer::DropClient(zkSocket* client)
{
    DebugConsole->Output("Client(%d) Disconnected: %s\n", client->m_slot, client->m_addressText);
    // The debugger hook runs while the client is still open and in the set.
    if (client->m_debugger && g_NetDebugger.disconnected != nullptr) g_NetDebugger.disconnected(client);
    RemoveClient(client);
    client->Close();
    client->m_state = 3;
    if (client->m_debugger)
    {
        Net_DeleteSocket(client);
        return;
    }
    // Releasing yields the slot number, which the event needs after the client has lost it.
    // Debugger clients returned above, so they raise no script event.
    int slot = Net_ReleaseSocket(client);
    if (slot < 0) Net_DeleteSocket(client); // its slot was already given up
    Net_FireSocketEvent(m_id, slot, false);
}

void zkServer::HandleData(zkSocket* client, const uint8_t* bytes, int count)
{
    if (client->m_state == 1)
    {
        if (Net_IsLogin(bytes, count))
        {
            uint8_t reply[12];
            for (int i = 0; i < 3; ++i)
                Net_PutWord(reply + 4 * i, kNetAccept[i]);
            client->Send(reply, sizeof(reply));
            // Set before the hook or event below runs: a poll nested in it must treat the client's
            // next bytes as data, not as another login.
            client->m_state = 2;
            if (client->m_debugger)
            {
                if (g_NetDebugger.connected != nullptr) g_NetDebugger.connected(client);
            }
            else
                Net_FireSocketEvent(m_id, client->m_slot, true);
            return;
        }
        // No disconnect event is fired here, since the connect event goes out only after a good
        // login.
        DebugConsole->Output("ERROR: login failed\n");
        client->Close();
        client->m_state = 3;
        RemoveClient(client);
        if (client->m_slot >= 0 && Net_ReleaseSocket(client) >= 0) return;
        Net_DeleteSocket(client);
        return;
    }
    if (client->m_debugger)
    {
        HandleDebuggerData(client, bytes, count);
        return;
    }
    client->ReceivePackets(count, bytes);
}

// Runs the commands in the bytes one after the other. The command hook returns how many bytes it
// used, 0 when the command is still incomplete, or a negative value to discard the rest. With 5
// bytes held and 20 new ones, 25 are walked; if the first command uses 16 and the second returns
// 0, the last 9 are held for the next read.
void zkServer::HandleDebuggerData(zkSocket* client, const uint8_t* bytes, int count)
{
    // A command cut by the end of a read is kept (m_held) until the rest arrives.
    std::vector<uint8_t> joined;
    if (!client->m_held.empty())
    {
        joined = std::move(client->m_held);
        client->m_held.clear();
        joined.insert(joined.end(), bytes, bytes + count);
        bytes = joined.data();
        count = static_cast<int>(joined.size());
    }
    int pos = 0;
    while (pos < count && !client->m_dead && !m_dead)
    {
        const uint8_t* p = bytes + pos;
        const int left = count - pos;
        if (left < 8)
        {
            if (Net_IsDebugCommandStart(p, left)) client->m_held.assign(p, p + left);
            break;
        }
        // Bytes that are no debugger command have nowhere to go.
        if (!Net_IsDebugCommand(p, left) || g_NetDebugger.command == nullptr) break;
        // Rewound for each command, so that its reply starts at the front of the buffer.
        if (client->m_pReply) client->m_pReply->Seek(0, 0);
        int used = g_NetDebugger.command(client, p, left);
        if (used == 0)
        {
            if (!client->m_dead) client->m_held.assign(p, p + left);
            break;
        }
        if (used < 0) break;
        // A hook that reports more than it was given cannot move pos past count.
        pos += std::min(used, left);
    }
}

bool zkServer::PollUDP()
{
    NetPollScope scope;
    zkSocket* ready[SocketSet::kCapacity];
    int n = ReadySockets(m_master, ready);
    for (int i = 0; i < n && !m_dead; ++i)
    {
        zkSocket* s = ready[i];
        if (s->m_dead || !m_master.Contains(s)) continue;
        std::vector<uint8_t> buffer = std::move(m_receive);
        if (buffer.size() < kServerReceiveSize) buffer.assign(kServerReceiveSize, 0);
        // The limit keeps a busy sender from holding up the step: after 1,024 datagrams the others
        // wait for the next poll.
        for (int k = 0; k < kMaxDatagramsPerPoll && !s->m_dead && !m_dead; ++k)
        {
            // A datagram has to fit the buffer in one read, as the part that does not fit is lost.
            // With 70000 bytes pending the buffer grows from 65536 to 98304 first.
            int pending = s->Pending();
            while (pending > static_cast<int>(buffer.size()) && buffer.size() < kMaxRead)
                buffer.resize(buffer.size() + kServerReceiveGrowth);
            // Every readable datagram is taken, an empty one too: one left
            // behind would keep the socket readable and block the rest.
            int r = s->RecvFrom(buffer.data(), static_cast<int>(buffer.size()));
            if (r < 0) break;
            if (r == 0) continue;
            HandleData(s, buffer.data(), r);
        }
        // A nested poll may have put a buffer of its own into m_receive meanwhile; the larger of
        // the two is kept.
        if (m_receive.capacity() < buffer.capacity()) m_receive = std::move(buffer);
    }
    return true;
}
