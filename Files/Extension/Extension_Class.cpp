/*
 * Owns the tree that describes the loaded extensions: a package deletes its files, a file its
 * functions and constants, and each object frees its own texts. The text setters go through
 * SetText and the count setters through Replace, so changing a count throws away the old children
 * with everything in them. A count therefore has to be set before the children are filled in.
 */
#include "Extension/Extension_Class.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Random.h"

#include <cstdio>

namespace
{
void SetText(char** slot, const char* text)
{
    // The old text goes before the new one is copied, so `text` must not point into the slot's own
    // text. Null clears the slot.
    ZK_FREE(*slot);
    *slot = text ? ZK_STRDUP(text) : nullptr;
}

// Deletes count owned objects of an array and the array; count new ones in their place.
template <typename T> void Replace(T**& items, int32_t& itemCount, int32_t& capacity, int count)
{
    for (int i = 0; i < itemCount; ++i)
        delete items[i];
    ZK_FREE(items);
    items = nullptr;
    itemCount = capacity = 0;
    if (count <= 0) return;
    items = static_cast<T**>(ZK_ALLOC(sizeof(T*) * static_cast<size_t>(count)));
    // Every slot gets an object here, so code that walks files and functions needs no null test.
    for (int i = 0; i < count; ++i)
        items[i] = new T();
    itemCount = capacity = count;
}
} // namespace

CExtensionConstant::~CExtensionConstant()
{
    ZK_FREE(m_pName);
    ZK_FREE(m_pValue);
}

void CExtensionConstant::SetName(const char* text)
{
    SetText(&m_pName, text);
}

void CExtensionConstant::SetValue(const char* text)
{
    SetText(&m_pValue, text);
}

CExtensionFunction::CExtensionFunction()
{
    // The array has no default initialiser, so the types are set to real here, even those beyond
    // m_ArgCount.
    for (int32_t& t : m_ArgTypes)
        t = EXTENSION_TYPE_REAL;
}

CExtensionFunction::~CExtensionFunction()
{
    ZK_FREE(m_pName);
    ZK_FREE(m_pExternalName);
    ZK_FREE(m_pScript);
}

void CExtensionFunction::SetName(const char* text)
{
    SetText(&m_pName, text);
}

void CExtensionFunction::SetExternalName(const char* text)
{
    SetText(&m_pExternalName, text);
}

void CExtensionFunction::SetScript(const char* text)
{
    SetText(&m_pScript, text);
}

void CExtensionFunction::FreeScript()
{
    SetText(&m_pScript, nullptr);
}

int CExtensionFunction::GetArgType(int index) const
{
    return (index < 0 || index >= EXTENSION_ARG_TYPES) ? EXTENSION_TYPE_REAL : m_ArgTypes[index];
}

void CExtensionFunction::SetArgType(int index, int type)
{
    if (index >= 0 && index < EXTENSION_ARG_TYPES) m_ArgTypes[index] = type;
}

CExtensionFile::~CExtensionFile()
{
    // A count of 0 deletes the children and leaves no array behind.
    SetFunctionCount(0);
    SetConstantCount(0);
    ZK_FREE(m_pFilename);
    ZK_FREE(m_pInit);
    ZK_FREE(m_pFinal);
}

void CExtensionFile::SetFilename(const char* text)
{
    SetText(&m_pFilename, text);
}

void CExtensionFile::SetInit(const char* text)
{
    SetText(&m_pInit, text);
}

void CExtensionFile::SetFinal(const char* text)
{
    SetText(&m_pFinal, text);
}

void CExtensionFile::SetFunctionCount(int count)
{
    Replace(m_pFunctions, m_FunctionCount, m_FunctionCapacity, count);
}

void CExtensionFile::SetConstantCount(int count)
{
    Replace(m_pConstants, m_ConstantCount, m_ConstantCapacity, count);
}

CExtensionPackage::CExtensionPackage()
{
    char folder[32];
    // Only a starting value: SetFolder replaces it, and clears it when given null.
    std::snprintf(folder, sizeof folder, "temp%u", Random_Int(999));
    m_pFolder = ZK_STRDUP(folder);
}

CExtensionPackage::~CExtensionPackage()
{
    SetFileCount(0);
    ZK_FREE(m_pName);
    ZK_FREE(m_pFolder);
    ZK_FREE(m_pThird);
}

void CExtensionPackage::SetName(const char* text)
{
    SetText(&m_pName, text);
}

void CExtensionPackage::SetFolder(const char* text)
{
    SetText(&m_pFolder, text);
}

void CExtensionPackage::SetThird(const char* text)
{
    SetText(&m_pThird, text);
}

void CExtensionPackage::SetFileCount(int count)
{
    Replace(m_pFiles, m_FileCount, m_FileCapacity, count);
}
