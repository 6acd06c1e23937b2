// libFuzzer target: the FONT chunk of a game file and the serialised font
// stream, then the fonts read measured and laid out over text taken from the
// same bytes.
#include "Font/Font_Table.h"
#include "Font/Font_Text.h"
#include "Fuzz_Support.h"
#include "Platform/Platform_GameFile.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"

#include <string>

namespace
{
const char* kTexts[] = {"Hello#World", "a\\#b c d e f g", "  spaced   words  ", "\xC3\xA9\xE2\x82\xAC#"};

void Measure(CFontZT* font, const std::string& tail)
{
    if (font == nullptr) return;
    static const uint16_t kLine[] = {'A', 'B', ' ', 'z', 0x20AC, 0};
    font->TextWidth(kLine);
    for (const char* t : kTexts)
        for (int limit : {-1, 0, 7, 40})
        {
            GR_Text_Width(t, -1, limit);
            GR_Text_Height(t, -1, limit);
        }
    GR_Text_Width(tail.c_str(), -1, 25);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = (fuzz::Quiet(), true);
    (void)once;
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    const std::string tail(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
    if (mode & 1)
    {
        // The whole input is the game file; the FONT chunk starts at a place it names.
        uint8_t* copy = fuzz::Copy(data, size);
        GameFileView view{copy, (uint32_t)size};
        const uint32_t start = size >= 4 ? (copy[0] | copy[1] << 8) % (uint32_t)size : 0;
        const GameFileChunk chunk{GameFile_Tag("FONT"), start, (uint32_t)size - start};
        Font_Init();
        // Each round adds a sprite font: the rounds are the fonts the chunk gave.
        if (Font_LoadChunk(view, chunk))
            for (int i = 0, loaded = Font_Count(); i < loaded; ++i)
            {
                GR_Text_SetFont(i);
                Measure(Font_Get(i), tail);
                Font_AddSprite(-1, i, true, 0);
            }
        Font_Init();
        GR_Text_SetFont(-1);
        ZK_FREE(copy);
    }
    else
    {
        CStream s;
        s.Attach(fuzz::Copy(data, size), (int32_t)size);
        CFontZT font;
        if (font.LoadFromStream(&s)) Measure(&font, tail);
    }
    return 0;
}
