// libFuzzer target: the skeletal runtime's own JSON reader on arbitrary text,
// with the lookups the skeleton reader makes over every node.
//   build as GameFile_fuzz.cpp says, target skeletonjsontext_fuzz
#include "spine-c/src/spine/Json.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
void Walk(Json* node, int depth)
{
    for (; node != nullptr; node = node->next)
    {
        Json_GetString(node, "name", nullptr);
        Json_GetFloat(node, "x", 0);
        Json_GetInt(node, "offset", 0);
        if (node->type == Json_String && node->valueString) (void)std::strlen(node->valueString);
        if (node->name) (void)std::strlen(node->name);
        Walk(node->child, depth + 1);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The text is NUL-terminated exactly at its end, so any read past it is caught.
    char* text = static_cast<char*>(std::malloc(size + 1));
    std::memcpy(text, data, size);
    text[size] = 0;
    Json* root = Json_Create(text);
    if (root != nullptr)
        Walk(root, 0);
    else if (Json_GetError() != nullptr && (Json_GetError() < text || Json_GetError() > text + size))
        std::abort();
    Json_Dispose(root);
    std::free(text);
    return 0;
}
