// Saving values into a buffer and reading them back.
//
// Stream form of one value: the kind word (s32), then by kind: real f64; string the
// text with its zero byte (a string without text is the one-byte text 0x04); array the
// row count (s32), then per row its length (s32) and each element; 64-bit integer its
// 8 payload bytes (u64); 32-bit integer its value (s32). Integer kinds carry
// VALUE_SAVE_PAYLOAD in the kind word's high byte to say that their payload follows;
// streams without the mark (written before payloads were kept) load as 0.
#include "Buffer/Buffer_IBuffer.h"
#include "Code/Code_Value.h"
#include "Code/Code_ValueWalk.h"
#include "Platform/Platform_Memory.h"

#include <cstring>

namespace
{
constexpr uint32_t VALUE_SAVE_PAYLOAD = 0x01000000u;

void WriteS32(IBuffer* b, int32_t i)
{
    SValue v;
    Value_SetReal(&v, static_cast<double>(i));
    b->Write(eBuffer_S32, &v);
}

void WriteF64(IBuffer* b, double d)
{
    SValue v;
    Value_SetReal(&v, d);
    b->Write(eBuffer_F64, &v);
}

bool ReadS32(IBuffer* b, int32_t* out)
{
    if (b->Remaining() < 4) return false;
    SValue v{};
    b->Read(eBuffer_S32, &v);
    bool ok = Value_Kind(&v) == VALUE_REAL;
    *out = ok ? static_cast<int32_t>(v.val) : 0;
    Value_Free(&v);
    return ok;
}

bool ReadRaw64(IBuffer* b, int type, SValue* out)
{
    if (b->Remaining() < 8) return false;
    SValue v{};
    b->Read(type, &v);
    bool ok = Value_Kind(&v) == VALUE_REAL;
    out->v64 = v.v64;
    Value_Free(&v);
    return ok;
}

// A value's kind word, and its payload when it is no array, into the empty `v`.
int LoadHead(SValue* v, IBuffer* b)
{
    int32_t word;
    if (!ReadS32(b, &word)) return VALUE_READ_FAILED;
    uint32_t kindWord = static_cast<uint32_t>(word);
    uint32_t kind = kindWord & VALUE_KIND_MASK;
    uint32_t high = kindWord & ~VALUE_KIND_MASK;
    bool payload = high == VALUE_SAVE_PAYLOAD;
    if (high != 0 && !(payload && (kind == VALUE_INT64 || kind == VALUE_INT32))) return VALUE_READ_FAILED;
    switch (kind)
    {
        case VALUE_REAL:
            v->kind = VALUE_REAL;
            return ReadRaw64(b, eBuffer_F64, v) ? VALUE_READ_LEAF : VALUE_READ_FAILED;
        case VALUE_STRING:
        {
            int left = b->Remaining();
            if (left < 1 || std::memchr(b->m_pData + b->m_Pos, 0, static_cast<size_t>(left)) == nullptr)
                return VALUE_READ_FAILED;
            v->kind = VALUE_STRING;
            v->str = b->ReadString();
            return VALUE_READ_LEAF;
        }
        case VALUE_ARRAY:
            return VALUE_READ_ARRAY;
        case VALUE_INT64:
            v->kind = VALUE_INT64;
            v->v64 = 0;
            return !payload || ReadRaw64(b, eBuffer_U64, v) ? VALUE_READ_LEAF : VALUE_READ_FAILED;
        case VALUE_INT32:
        {
            v->kind = VALUE_INT32;
            v->v64 = 0;
            if (!payload) return VALUE_READ_LEAF;
            int32_t i;
            if (!ReadS32(b, &i)) return VALUE_READ_FAILED;
            v->v32 = i;
            return VALUE_READ_LEAF;
        }
        case VALUE_UNDEFINED:
            v->kind = VALUE_UNDEFINED;
            return VALUE_READ_LEAF;
        case VALUE_PTR:
            // An address from another run means nothing here: it comes back null.
            v->kind = VALUE_PTR;
            v->ptr = nullptr;
            return VALUE_READ_LEAF;
        default:
            return VALUE_READ_FAILED;
    }
}

// A row count or row length; every row needs at least its length word and every
// element its kind word, beside the `promised` words of those counted before, so a
// count the bytes cannot hold is refused. The bytes are the only bound: an array
// of any shape a script can make (a[40000, 0], a sparse a[2000000000]) reads back,
// and what is allocated for it never exceeds a few times the stream's length.
int32_t LoadCount(IBuffer* b, int64_t promised)
{
    int32_t n;
    if (!ReadS32(b, &n)) return -1;
    if (n < 0 || n > (int64_t)(b->Remaining() / 4) - promised) return -1;
    return n;
}
} // namespace

namespace
{
void SaveScalar(const SValue* v, IBuffer* buffer)
{
    switch (v->kind & VALUE_KIND_MASK)
    {
        case VALUE_REAL:
            WriteS32(buffer, static_cast<int32_t>(v->kind));
            WriteF64(buffer, v->val);
            break;
        case VALUE_STRING:
            WriteS32(buffer, static_cast<int32_t>(v->kind));
            buffer->WriteString(v->str);
            break;
        case VALUE_INT64:
        {
            WriteS32(buffer, static_cast<int32_t>(VALUE_INT64 | VALUE_SAVE_PAYLOAD));
            SValue raw{};
            raw.v64 = v->v64;
            buffer->Write(eBuffer_U64, &raw);
            break;
        }
        case VALUE_INT32:
            WriteS32(buffer, static_cast<int32_t>(VALUE_INT32 | VALUE_SAVE_PAYLOAD));
            WriteS32(buffer, v->v32);
            break;
        default:
            WriteS32(buffer, static_cast<int32_t>(v->kind));
            break;
    }
}
} // namespace

void Value_Save(const SValue* v, IBuffer* buffer)
{
    Value_WalkBinary(
        v, [buffer](int32_t word) { WriteS32(buffer, word); },
        [buffer](const SValue* leaf) { SaveScalar(leaf, buffer); });
}

bool Value_Load(SValue* v, IBuffer* buffer)
{
    Value_Free(v);
    SValue loaded{};
    bool ok = Value_ReadBinary(
        &loaded, [buffer](SValue* slot) { return LoadHead(slot, buffer); },
        [buffer](int64_t promised) { return LoadCount(buffer, promised); });
    if (!ok)
    {
        Value_Free(&loaded);
        return false;
    }
    *v = loaded; // a move: the owner tag of a loaded array goes with the record
    return true;
}
