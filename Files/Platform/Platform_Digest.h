// MD5 and SHA-1 message digests, both incremental: reset a context, feed it
// bytes in any number of pieces, finish. The binary digest only; callers
// format it as text.
#pragma once
#include <cstdint>

struct MD5Context
{
    uint32_t count[2]; // message length in bits, low word first
    uint32_t state[4];
    uint8_t buffer[64];
    uint8_t digest[16]; // filled by MD5_Final
};

void MD5_Init(MD5Context* ctx);
void MD5_Update(MD5Context* ctx, const void* data, uint32_t length);
// Pads, processes the last block(s) and stores the digest in ctx->digest.
void MD5_Final(MD5Context* ctx);

struct SHA1Context
{
    uint32_t intermediateHash[5]; // H0..H4; the digest after SHA1_Result
    uint32_t lengthLow;           // message length in bits
    uint32_t lengthHigh;
    int32_t messageBlockIndex;
    uint8_t messageBlock[64];
    int32_t computed;
    int32_t corrupted;
};

void SHA1_Reset(SHA1Context* ctx);
// Input after SHA1_Result, or input that overflows the 64-bit bit length,
// marks the context corrupted and is ignored.
void SHA1_Input(SHA1Context* ctx, const void* data, uint32_t length);
// Pads once; false when the context is corrupted.
bool SHA1_Result(SHA1Context* ctx);
// The 20-byte digest: H0..H4, most significant byte first.
void SHA1_GetDigest(const SHA1Context* ctx, uint8_t out[20]);
