/*
 * Holds one script from its stored record to its runnable code. A loader fills in a code index, an
 * owned source text or a scrambled stream, and Compile then builds the CCode from the index or the
 * text. GetText goes the other way and recovers source from whichever of these is present. Whether
 * the game carries a code table decides how both LoadFromChunk and Compile treat the script.
 */
#include "Script/Script_Class.h"
#include "Code/Code_Code.h"
#include "Code/VM_Exec.h"
#include "Platform/Platform_String.h"
#include "Code/VM_Instructions.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"

#include <cstring>
#include <string>

CScript::~CScript()
{
    delete m_code;
    m_code = nullptr;
    ZK_FREE(m_text);
    m_text = nullptr;
    // The name is not freed here, because it belongs to the game file or the script table.
    CStream_Delete(m_stream);
    m_stream = nullptr;
}

namespace
{
constexpr int32_t kScrambledRecord = 400;
constexpr int32_t kPlainRecord = 800;
// The key of the substitution that scrambles stored script texts.
constexpr int32_t kTextSeed = 40736;
} // namespace

bool CScript::LoadFromStream(CStream* stream)
{
    if (stream == nullptr || stream->GetSize() - stream->GetPosition() < 8) return false;
    const int32_t version = stream->ReadInt32();
    if (version == kScrambledRecord)
    {
        CStream* held = stream->ReadCompressedSubStream();
        if (held == nullptr) return false;
        // The old stream goes only once the new one has been read, so a failed read leaves the
        // script as it was.
        CStream_Delete(m_stream);
        m_stream = held;
        return true;
    }
    if (version != kPlainRecord) return false;
    const int32_t length = stream->ReadInt32();
    if (length < 0 || length > stream->GetSize() - stream->GetPosition()) return false;
    // The length was read only to check it against the bytes left; ReadString needs to meet the
    // same four bytes again.
    stream->Seek(-4, 1);
    char* text = nullptr;
    stream->ReadString(&text);
    ZK_FREE(m_text);
    m_text = text;
    return true;
}

bool CScript::LoadFromChunk(const uint8_t* record, size_t available)
{
    const GameCodeTables& t = g_GameCode;
    if (available < 8) return false;
    uint32_t nameOffset = VM_ReadU32(record);
    uint32_t second = VM_ReadU32(record + 4);
    auto textAt = [&](uint32_t off) -> const char*
    {
        if (off == 0 || t.file == nullptr || off >= t.fileLength) return nullptr;
        // The text must end inside the file: at offset 96 of a 100-byte file, one of the last four
        // bytes has to be zero.
        if (std::memchr(t.file + off, 0, t.fileLength - off) == nullptr) return nullptr;
        return reinterpret_cast<const char*>(t.file + off);
    };
    m_name = textAt(nameOffset);
    // Offset 0 means a script without a name and is accepted; any other offset must lead to a
    // text.
    if (nameOffset != 0 && m_name == nullptr) return false;
    if (t.hasCode)
        m_codeIndex = (int32_t)second;
    else if (second != 0)
    {
        const char* source = textAt(second);
        if (source == nullptr) return false;
        m_text = String_Duplicate(source);
    }
    return true;
}

bool CScript::Compile()
{
    delete m_code;
    m_code = nullptr;
    if (g_GameCode.hasCode)
    {
        m_code = new CCode((int)m_codeIndex, false);
        return true;
    }
    m_code = new CCode(m_text, false);
    // A script without text still gets a code object and counts as compiled.
    if (m_text == nullptr) return true;
    std::string name = "Script.";
    name += m_name != nullptr ? m_name : "";
    return m_code->Compile(name.c_str());
}

char* CScript::GetText() const
{
    if (m_text != nullptr) return String_Duplicate(m_text);
    if (m_code != nullptr && m_code->source != nullptr) return String_Duplicate(m_code->source);
    if (m_stream != nullptr)
    {
        // The held block stays scrambled; a copy is decoded each time.
        CStream copy(0);
        copy.CopyFrom(m_stream, 0, false);
        copy.Unscramble(kTextSeed, 0, 0);
        copy.SetPosition(0);
        const int32_t length = copy.ReadInt32();
        // The decoded length is checked before ReadNewString relies on it; a bad one falls through
        // to the empty text.
        if (length > 0 && length <= copy.GetSize() - copy.GetPosition())
        {
            copy.SetPosition(0);
            char* text = copy.ReadNewString();
            if (text != nullptr) return text;
        }
    }
    return String_Duplicate("");
}
