/*
 * Turns package descriptions into an EXTN chunk in memory and hands it to the extension loader.
 * The layout is a tree: packages point to files and files to functions, each level a count, a
 * table of offsets and then the records. The offsets are reserved first and filled in once a
 * record's position is known. ExtensionFile wraps the chunk in a minimal game file, which
 * LoadExtensions then searches for the chunk.
 */
#include "Extension_Chunk.h"

#include "Extension/Extension_Main.h"

using namespace zktest;

namespace exttest
{
namespace
{
// A text offset, 0 for an empty text.
void Text(ChunkBuilder& c, const std::string& s)
{
    if (s.empty())
        c.U32(0);
    else
        c.StringRef(s);
}
} // namespace

void AddExtensions(GameFileWriter& w, const std::vector<std::optional<PackageDesc>>& packages)
{
    ChunkBuilder& c = w.AddChunk("EXTN");
    c.U32((uint32_t)packages.size());
    std::vector<uint32_t> slots;
    // An absent package writes a plain 0 and pushes a dummy slot, so slots[i] still belongs to
    // packages[i]; the loop below skips it before the dummy is used.
    for (size_t i = 0; i < packages.size(); ++i)
        slots.push_back(packages[i] ? c.LocalRefSlot() : (c.U32(0), 0u));
    for (size_t i = 0; i < packages.size(); ++i)
    {
        if (!packages[i]) continue;
        const PackageDesc& p = *packages[i];
        c.SetLocalRef(slots[i], c.Pos());
        Text(c, p.folder);
        Text(c, p.name);
        Text(c, p.third);
        c.U32((uint32_t)p.files.size());
        std::vector<uint32_t> fileSlots;
        for (const auto& f : p.files)
            fileSlots.push_back(f ? c.LocalRefSlot() : (c.U32(0), 0u));
        for (size_t j = 0; j < p.files.size(); ++j)
        {
            if (!p.files[j]) continue;
            const FileDesc& f = *p.files[j];
            c.SetLocalRef(fileSlots[j], c.Pos());
            // The file's texts go out as name, final, init, which is not the order FileDesc
            // declares them in.
            Text(c, f.name);
            Text(c, f.final);
            Text(c, f.init);
            c.S32(f.kind);
            c.U32((uint32_t)f.functions.size());
            std::vector<uint32_t> fnSlots;
            for (size_t k = 0; k < f.functions.size(); ++k)
                fnSlots.push_back(c.LocalRefSlot());
            for (size_t k = 0; k < f.functions.size(); ++k)
            {
                const FunctionDesc& fn = f.functions[k];
                c.SetLocalRef(fnSlots[k], c.Pos());
                Text(c, fn.name);
                c.S32(fn.id);
                c.S32(fn.convention);
                c.S32(fn.resultType);
                // With no external name given, the script name is written a second time.
                Text(c, fn.external.empty() ? fn.name : fn.external);
                c.U32((uint32_t)fn.argTypes.size());
                for (int32_t t : fn.argTypes)
                    c.S32(t);
            }
        }
    }
}

std::vector<uint8_t> ExtensionFile(const std::vector<std::optional<PackageDesc>>& packages)
{
    GameFileWriter w;
    w.AddHeader();
    AddExtensions(w, packages);
    return w.Build();
}

bool LoadExtensions(const std::vector<uint8_t>& file)
{
    uint32_t offset = 0, size = 0;
    if (!FindChunk(file, "EXTN", &offset, &size)) return false;
    return Extension_LoadChunk(file.data(), file.size(), offset, size);
}
} // namespace exttest
