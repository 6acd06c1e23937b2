// A listening TCP server with its clients or a receiving UDP server, polled
// once per step (or by the debugger), and the set of sockets it polls.
#pragma once
#include "Networking/Net_Socket.h"

#include <cstdint>
#include <vector>

// Up to 1,024 sockets, in the order they were added (a removed entry leaves a
// hole that the next Add fills).
class SocketSet
{
  public:
    static constexpr int kCapacity = 1024;
    // False when the set is full.
    bool Add(zkSocket* socket);
    // True when the socket was in the set.
    bool Remove(zkSocket* socket);
    bool Contains(const zkSocket* socket) const;
    void Clear();
    zkSocket* At(int index) const { return m_refs[index]; }
    int End() const { return m_end; } // one past the last entry in use

  private:
    zkSocket* m_refs[kCapacity] = {};
    int m_end = 0;
};

class zkServer
{
  public:
    zkServer();
    // Deletes the own socket; clients in slots stay as they are.
    ~zkServer();
    zkServer(const zkServer&) = delete;
    zkServer& operator=(const zkServer&) = delete;

    // 0, or negative when the socket cannot be made, bound or listened on.
    // A loopback-only server listens on 127.0.0.1 instead of every interface.
    int Start(int kind, int port, int maxClients, bool debugger, bool loopbackOnly = false);
    void SetId(int id);
    // False without an own socket.
    bool Poll();
    bool PollTCP();
    bool PollUDP();
    void RemoveClient(zkSocket* client);
    void HandleData(zkSocket* client, const uint8_t* bytes, int count);
    // The port the own socket is bound to (0 without one).
    int LocalPort() const;

    zkSocket* m_pSocket = nullptr;
    SocketSet m_master;
    std::vector<uint8_t> m_receive;
    int m_replySize = 131072;
    int m_id = -1;
    int m_kind = 0;
    int m_maxClients = 1014;
    int m_clientCount = 0;
    bool m_dead = false; // deleted; freed once no poll runs

  private:
    void Accept();
    // Reads a client and hands the bytes on, or takes it away when it has gone.
    void ServeClient(zkSocket* client);
    void DropClient(zkSocket* client);
    // Commands of a debugger client, the start of one cut by the read kept.
    void HandleDebuggerData(zkSocket* client, const uint8_t* bytes, int count);
};
