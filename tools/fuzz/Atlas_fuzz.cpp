// libFuzzer target: the texture atlas reader on arbitrary text (no terminator:
// the reader works within the length it is given).
//   built by `make build-fuzz` into build/fuzz/tools/atlas_fuzz
#include "Skeleton/Skeleton_Atlas.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    char* text = static_cast<char*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(text, data, size);
    Atlas* atlas = Atlas_Create(text, (int)size, "dir", nullptr);
    if (atlas != nullptr)
    {
        for (AtlasRegion* r = atlas->regions; r != nullptr; r = r->next)
        {
            if (Atlas_FindRegion(atlas, r->name) == nullptr) std::abort();
            if (r->page == nullptr) std::abort();
        }
        for (AtlasPage* p = atlas->pages; p != nullptr; p = p->next)
            (void)std::strlen(p->name);
    }
    Atlas_Dispose(atlas);
    std::free(text);
    return 0;
}
