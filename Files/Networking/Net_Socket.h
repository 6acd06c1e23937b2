// One system socket of the networking layer with its buffers: a script's
// client socket, an accepted client of a server, a server's own listening or
// receiving socket, or a debugger connection.
//
// Contract
// - Results follow the Winsock calls they wrap: negative for failure.
// - Kinds: 0 TCP, 1 UDP, 2 Bluetooth (treated as TCP once made).
// - States: 0 new, 1 greeted (waiting for the login), 2 logged in, 3 closed.
// - A socket is deleted only through Net_DeleteSocket, which waits until no
//   poll is running (events raised by a poll may destroy what it polls); a
//   deleted socket is marked dead at once and every loop over it stops.
#pragma once
#include "Host/Net/Net.h"

#include <cstdint>
#include <memory>
#include <vector>

class IBuffer;

class zkSocket
{
  public:
    // A socket of a kind without a system socket yet.
    explicit zkSocket(int kind);
    // A socket around an accepted handle.
    zkSocket(host::net::Handle accepted, int kind);
    ~zkSocket();
    zkSocket(const zkSocket&) = delete;
    zkSocket& operator=(const zkSocket&) = delete;

    // A non-blocking socket of the kind with its options; -1 for an unknown
    // kind or when it cannot be made, else the last option's result.
    int Open();
    int ApplyTimeouts(int readMillis, int writeMillis);
    int Bind(const host::net::Address& address);
    int Listen(int backlog);
    // The next connection's handle (the peer in m_peer), or kNoHandle.
    host::net::Handle Accept();
    // Bytes waiting; 1 when the query fails.
    int Pending();
    int Recv(void* bytes, int size);
    // One datagram; the sender's text and port go into the socket.
    int RecvFrom(void* bytes, int size);
    int Send(const void* bytes, int length);
    // Shuts down and closes the system socket; -1 when there was none.
    int Close();
    // Frees the buffers and closes both system sockets.
    void Destroy();

    void AllocReceiveBuffer(int size);
    bool HasReceiveBuffer() const { return !m_receive.empty(); }
    // The system socket made at once: UDP for kind 1, else TCP (no options).
    int CreateDatagramSocket();

    // Client side: a blocking TCP connection (0, or the resolution error, or
    // -1 when the connection fails) and the same with the server's greeting
    // and login (0, -1 when the handshake fails).
    int Connect(const char* host, int port);
    int ConnectLogin(const char* host, int port);
    // Reads until something arrives or the time is up, polling the servers of
    // this process meanwhile; the bytes of the last read.
    int WaitForData(int millis);
    // Everything waiting into the receive buffer; the bytes read.
    int ReadPending();

    // Framed packets and datagrams. SendPacket returns the bytes sent with the
    // header or -1; the others 0, -1 (no broadcast socket), -2 (send error),
    // -3 (short send) or the resolution error.
    int SendPacket(const uint8_t* payload, int length);
    int SendPacketTo(const char* host, int port, const uint8_t* payload, int length);
    int SendTo(const char* host, int port, const uint8_t* bytes, int length);
    int SendBroadcast(int port, const uint8_t* bytes, int length);
    // Splits a read (null: the receive buffer) into packets, one data event each.
    void ReceivePackets(int length, const uint8_t* bytes);

    host::net::Handle m_socket = host::net::kNoHandle;
    host::net::Handle m_broadcast = host::net::kNoHandle;
    int m_kind = 0;
    int m_state = 0;
    bool m_debugger = false;
    bool m_dead = false; // deleted; freed once no poll runs
    std::unique_ptr<IBuffer> m_pReply;
    std::vector<uint8_t> m_receive; // empty: none
    std::vector<uint8_t> m_packet;  // one read while it is split
    std::vector<uint8_t> m_held;    // a frame of a stream that is not complete yet
    host::net::Address m_peer;
    int m_slot = -1;
    char m_addressText[16] = {0};
    int m_port = 0;
    int m_readTimeout = 120;
    int m_writeTimeout = 120;
};
