#include "Script/Script_Class.h"
#include "Code/Code_Code.h"
#include "Code/VM_Exec.h"
#include "Code/VM_Instructions.h"
#include "Platform/Platform_Memory.h"

#include <cstring>
#include <string>

CScript::~CScript()
{
    delete m_code;
    m_code = nullptr;
    ZK_FREE(m_text);
    m_text = nullptr;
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
        if (std::memchr(t.file + off, 0, t.fileLength - off) == nullptr) return nullptr;
        return reinterpret_cast<const char*>(t.file + off);
    };
    m_name = textAt(nameOffset);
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
    if (m_text == nullptr) return true;
    std::string name = "Script.";
    name += m_name != nullptr ? m_name : "";
    return m_code->Compile(name.c_str());
}

char* CScript::GetText() const
{
    if (m_text != nullptr) return String_Duplicate(m_text);
    if (m_code != nullptr && m_code->source != nullptr) return String_Duplicate(m_code->source);
    return String_Duplicate("");
}
