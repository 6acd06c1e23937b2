// The wire words of scripted sockets: packet framing, the server's greeting
// and refusal, the login and its acceptance, and the start of a debugger
// command. All words are 32-bit little-endian.
//
// Contract
// - Net_SplitPackets never reads outside [bytes, bytes + count).
// - A frame whose payload length is negative or above kNetMaxPayload is not a
//   frame: its bytes are delivered as a headerless packet.
// - On a stream a frame cut short by the end of the read is not delivered;
//   the split stops there and the caller keeps the rest until more arrives
//   (at most kNetHeaderSize + kNetMaxPayload bytes). Datagrams are never kept:
//   a short frame in a datagram is delivered with the payload that is there.
// - A read of fewer than 8 bytes is one headerless packet; after a frame in
//   the same read, fewer than 8 bytes that begin a header are kept instead.
#pragma once
#include <cstdint>
#include <cstring>

inline constexpr uint32_t kNetPacketMagic = 0xDEADC0DE;
inline constexpr int kNetHeaderSize = 12;
inline constexpr int kNetMaxPayload = 4 * 1024 * 1024;

inline constexpr char kNetGreeting[] = "ZT:Studio-Connect"; // sent with its NUL: 18 bytes
inline constexpr int kNetGreetingSize = 18;
inline constexpr char kNetBye[] = "ZT:BYE"; // sent without its NUL: 6 bytes
inline constexpr int kNetByeSize = 6;
inline constexpr uint32_t kNetLogin[4] = {0x5a17c3e9, 0x6b2d94f1, 16, 0};
inline constexpr uint32_t kNetAccept[3] = {0x3c8e51a7, 0x9d4b2e63, 12};

inline constexpr uint32_t kNetDebugMagic = 0xBE11C0DE;
inline constexpr uint32_t kNetDebugCommandSize = 44;

inline uint32_t Net_Word(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void Net_PutWord(uint8_t* p, uint32_t w)
{
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
    p[2] = static_cast<uint8_t>(w >> 16);
    p[3] = static_cast<uint8_t>(w >> 24);
}

// True when the bytes begin with the three login words.
inline bool Net_IsLogin(const uint8_t* bytes, int count)
{
    return count >= 12 && Net_Word(bytes) == kNetLogin[0] && Net_Word(bytes + 4) == kNetLogin[1] &&
           Net_Word(bytes + 8) == kNetLogin[2];
}

inline bool Net_IsAcceptance(const uint8_t* bytes, int count)
{
    return count >= 12 && Net_Word(bytes) == kNetAccept[0] && Net_Word(bytes + 4) == kNetAccept[1] &&
           Net_Word(bytes + 8) == kNetAccept[2];
}

inline bool Net_IsGreeting(const uint8_t* bytes, int count)
{
    return count == kNetGreetingSize && std::memcmp(bytes, kNetGreeting, kNetGreetingSize) == 0;
}

inline bool Net_IsDebugCommand(const uint8_t* bytes, int count)
{
    return count >= 8 && Net_Word(bytes) == kNetDebugMagic && Net_Word(bytes + 4) == kNetDebugCommandSize;
}

// True when the bytes (fewer than 8) are how a debugger command begins.
inline bool Net_IsDebugCommandStart(const uint8_t* bytes, int count)
{
    static constexpr uint8_t kStart[8] = {0xDE, 0xC0, 0x11, 0xBE, kNetDebugCommandSize, 0, 0, 0};
    return count < 8 && std::memcmp(bytes, kStart, static_cast<size_t>(count)) == 0;
}

// True when the bytes (fewer than 8) are how a header begins.
inline bool Net_IsHeaderStart(const uint8_t* bytes, int count)
{
    static constexpr uint8_t kStart[8] = {0xDE, 0xC0, 0xAD, 0xDE, kNetHeaderSize, 0, 0, 0};
    return count < 8 && std::memcmp(bytes, kStart, static_cast<size_t>(count)) == 0;
}

// Writes the 12-byte header of a payload of that length.
inline void Net_PutHeader(uint8_t* out, int length)
{
    Net_PutWord(out, kNetPacketMagic);
    Net_PutWord(out + 4, kNetHeaderSize);
    Net_PutWord(out + 8, static_cast<uint32_t>(length));
}

// Splits a read into packets, calling packet(offset, length) for each payload
// in order; packet returns false to stop (the rest is then used up unread).
// Returns the bytes used; on a stream the bytes after them begin a frame that
// is not complete yet.
template <typename Packet> int Net_SplitPackets(const uint8_t* bytes, int count, bool stream, Packet&& packet)
{
    int pos = 0;
    while (pos < count)
    {
        int left = count - pos;
        const uint8_t* p = bytes + pos;
        // The start of the next frame's header after a frame: wait for the rest.
        if (stream && pos > 0 && Net_IsHeaderStart(p, left)) return pos;
        if (left >= 8 && Net_Word(p) == kNetPacketMagic && Net_Word(p + 4) == kNetHeaderSize)
        {
            if (left < kNetHeaderSize)
            {
                if (stream) return pos; // the rest of the header is still to come
                if (!packet(pos, left)) return count;
                return count;
            }
            int32_t length = static_cast<int32_t>(Net_Word(p + 8));
            if (length >= 0 && length <= kNetMaxPayload)
            {
                int have = left - kNetHeaderSize;
                if (length <= have)
                {
                    if (!packet(pos + kNetHeaderSize, length)) return count;
                    pos += kNetHeaderSize + length;
                    continue;
                }
                if (stream) return pos; // the payload is still arriving
                packet(pos + kNetHeaderSize, have);
                return count;
            }
        }
        // Not a frame: everything left is one packet.
        packet(pos, left);
        return count;
    }
    return count;
}
