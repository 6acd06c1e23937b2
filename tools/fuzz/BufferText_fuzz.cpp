// libFuzzer target: the buffer string forms and base64 decoding over every
// kind, fed arbitrary bytes.
//   cmake -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
//         -DZK_FUZZ=ON -DZK_SANITIZE=ON -DZK_TESTS=OFF && cmake --build build/fuzz --target buffertext_fuzz
//   build/fuzz/tools/buffertext_fuzz -max_len=4096
// The input: byte 0 picks the kind and alignment, byte 1 the size; the rest is
// the text (base64 decoded into the buffer, then written and read back as
// strings at wrapping positions).
#include "Buffer/Buffer_Standard.h"
#include "Platform/Platform_Memory.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    static const int kKinds[5] = {0, 1, 2, 3, 5};
    int kind = kKinds[data[0] % 5];
    int alignment = 1 << (data[0] / 5 % 4);
    int bufferSize = data[1];
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    int index = Buffer_CreateOfKind(bufferSize, kind, alignment);
    IBuffer* b = Buffer_Get(index);
    b->Base64Decode(text.c_str(), data[1] / 3 - 20, -1);
    SValue out{};
    b->Base64Encode(&out, data[0] - 100, bufferSize / 2 - 1);
    Value_Free(&out);

    b->Seek(0, data[0] % 7);
    b->WriteString(text.c_str());
    b->WriteString(nullptr);
    b->Seek(0, data[1] % 5);
    for (int i = 0; i < 3; ++i)
        ZK_FREE(b->ReadString());
    Buffer_Standard empty;
    empty.Base64Decode(text.c_str(), 0, -1);
    Buffer_Delete(index);
    return 0;
}
