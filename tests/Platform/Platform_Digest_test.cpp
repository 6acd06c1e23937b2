/*
 * Checks MD5 and SHA-1 against known digests, then the error states of the SHA-1 context. The
 * helpers run a whole cycle of reset, input, finish and hex text, and can split the input, since a
 * digest must not depend on how the message was cut. Both hashes work on 64-byte blocks, which
 * sets the piece sizes and message lengths used.
 */
#include "Platform/Platform_Digest.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
std::string Hex(const uint8_t* bytes, int n)
{
    std::string s;
    // Two hex digits and the terminating zero that snprintf writes.
    char two[3];
    for (int i = 0; i < n; ++i)
    {
        std::snprintf(two, sizeof(two), "%02x", bytes[i]);
        s += two;
    }
    return s;
}

// Feeds the message in pieces of `piece` bytes (0: all at once).
std::string MD5Hex(const std::string& message, size_t piece = 0)
{
    MD5Context ctx;
    MD5_Init(&ctx);
    // One more than the size makes a single pass, and keeps the step above zero for an empty
    // message, for which the loop then makes no update call.
    if (piece == 0) piece = message.size() + 1;
    for (size_t at = 0; at < message.size(); at += piece)
        MD5_Update(&ctx, message.data() + at, uint32_t(std::min(piece, message.size() - at)));
    MD5_Final(&ctx);
    return Hex(ctx.digest, 16);
}

std::string SHA1Hex(const std::string& message, size_t piece = 0, int repeat = 1)
{
    SHA1Context ctx;
    SHA1_Reset(&ctx);
    if (piece == 0) piece = message.size() + 1;
    // Repeats go into the same context without a reset, so "a" repeated 1000000 times hashes as
    // one long message without being built in memory.
    for (int r = 0; r < repeat; ++r)
        for (size_t at = 0; at < message.size(); at += piece)
            SHA1_Input(&ctx, message.data() + at, uint32_t(std::min(piece, message.size() - at)));
    // Finishing comes before the digest is fetched, as it is what pads the message and handles the
    // last block.
    EXPECT_TRUE(SHA1_Result(&ctx));
    uint8_t digest[20];
    SHA1_GetDigest(&ctx, digest);
    return Hex(digest, 20);
}

// Padding adds a marker byte and an 8-byte length: 56 + 1 + 8 = 65, one byte more than a block.
const std::string k56 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"; // 56 bytes
} // namespace

TEST(Digest, MD5PublishedVectors)
{
    struct Case
    {
        std::string message, digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {k56, "8215ef0796a20bcaaae116d3876c664a"}, // padding spills into a second block
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    // Pieces of 63 leave the first block one byte short, so later updates straddle block ends; 64
    // fills blocks exactly, and 1 gathers them byte by byte.
    for (const Case& c : cases)
        for (size_t piece : {size_t(0), size_t(1), size_t(63), size_t(64)})
            EXPECT_EQ(MD5Hex(c.message, piece), c.digest)
                << c.message.size() << " bytes, pieces of " << piece;
}

TEST(Digest, SHA1PublishedVectors)
{
    struct Case
    {
        std::string message;
        int repeat;
        std::string digest;
    } cases[] = {
        {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {k56, 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"0123456701234567012345670123456701234567012345670123456701234567", 10,
         "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(SHA1Hex(c.message, 0, c.repeat), c.digest);
        // The piecewise calls below hash the message once, so a repeated case would give another
        // digest than the one listed.
        if (c.repeat != 1) continue;
        for (size_t piece : {size_t(1), size_t(63), size_t(64)})
            EXPECT_EQ(SHA1Hex(c.message, piece), c.digest) << "pieces of " << piece;
    }
}

TEST(Digest, SHA1ResultPadsOnceAndLateInputCorrupts)
{
    SHA1Context ctx;
    SHA1_Reset(&ctx);
    SHA1_Input(&ctx, "abc", 3);
    SHA1_Input(&ctx, "ignored", 0); // length 0 does nothing
    ASSERT_TRUE(SHA1_Result(&ctx));
    uint8_t first[20], second[20];
    SHA1_GetDigest(&ctx, first);
    // A second finish must return the same digest. Padding again would hash further bytes and
    // change it.
    ASSERT_TRUE(SHA1_Result(&ctx));
    SHA1_GetDigest(&ctx, second);
    EXPECT_EQ(Hex(first, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Hex(second, 20), Hex(first, 20));

    // Input after finishing marks the context as corrupted, and finishing then fails until a
    // reset, after which it works even with no input.
    SHA1_Input(&ctx, "more", 4);
    EXPECT_TRUE(ctx.corrupted);
    EXPECT_FALSE(SHA1_Result(&ctx));
    SHA1_Reset(&ctx);
    EXPECT_TRUE(SHA1_Result(&ctx));
}

TEST(Digest, SHA1BitLengthOverflowCorrupts)
{
    SHA1Context ctx;
    SHA1_Reset(&ctx);
    ctx.lengthLow = 0xFFFFFFF8u; // one byte short of 2^64 bits
    ctx.lengthHigh = 0xFFFFFFFFu;
    // One byte adds 8 bits: the low word wraps from 0xFFFFFFF8 to 0 and carries into a high word
    // that is already full, so the 64-bit length overflows.
    SHA1_Input(&ctx, "x", 1);
    EXPECT_TRUE(ctx.corrupted);
    EXPECT_FALSE(SHA1_Result(&ctx));
}
