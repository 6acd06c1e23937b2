// Extension packages: each package has files; a file is an external library
// whose functions are called through the external-call layer, a script file
// whose functions are script code, or an internal file whose functions exist
// by name only. Every text is an owned memory-manager copy.
#pragma once
#include <cstdint>

class CExtensionPackage;

inline constexpr int EXTENSION_ARG_TYPES = 16;
inline constexpr int EXTENSION_TYPE_STRING = 1;
inline constexpr int EXTENSION_TYPE_REAL = 2;
inline constexpr int EXTENSION_CONVENTION_CDECL = 12; // any other code is stdcall

enum EExtensionFileKind : int32_t
{
    eExtensionFile_Dll = 1,
    eExtensionFile_Script = 2,
    eExtensionFile_Internal = 4, // any other kind gets no call target
};

class CExtensionConstant
{
  public:
    CExtensionConstant() = default;
    virtual ~CExtensionConstant();
    CExtensionConstant(const CExtensionConstant&) = delete;
    CExtensionConstant& operator=(const CExtensionConstant&) = delete;
    void SetName(const char* text);
    void SetValue(const char* text);

    char* m_pName = nullptr;
    char* m_pValue = nullptr;
};

class CExtensionFunction
{
  public:
    CExtensionFunction();
    virtual ~CExtensionFunction();
    CExtensionFunction(const CExtensionFunction&) = delete;
    CExtensionFunction& operator=(const CExtensionFunction&) = delete;
    void SetName(const char* text);
    void SetExternalName(const char* text);
    void SetScript(const char* text);
    void FreeScript();
    // Type of argument index: 1 string, 2 real; 2 above 15 (and below 0).
    int GetArgType(int index) const;
    void SetArgType(int index, int type);

    char* m_pName = nullptr;         // the name scripts call
    char* m_pExternalName = nullptr; // the name the library exports
    int32_t m_Kind = 0;              // calling convention code: 12 cdecl, else stdcall
    int32_t m_Id = 0;                // extension id
    int32_t m_ArgCount = -1;
    int32_t m_ArgTypes[EXTENSION_ARG_TYPES];
    int32_t m_ReturnType = EXTENSION_TYPE_REAL;
    char* m_pScript = nullptr; // script text (script files only)
    CExtensionPackage* m_pPackage = nullptr;
};

class CExtensionFile
{
  public:
    CExtensionFile() = default;
    virtual ~CExtensionFile();
    CExtensionFile(const CExtensionFile&) = delete;
    CExtensionFile& operator=(const CExtensionFile&) = delete;
    void SetFilename(const char* text);
    void SetInit(const char* text);
    void SetFinal(const char* text);
    // Replaces the functions / constants by count new ones.
    void SetFunctionCount(int count);
    void SetConstantCount(int count);

    char* m_pFilename = nullptr;
    int32_t m_Kind = 0; // EExtensionFileKind
    char* m_pInit = nullptr;
    char* m_pFinal = nullptr;
    int32_t m_FunctionCapacity = 0;
    CExtensionFunction** m_pFunctions = nullptr;
    int32_t m_FunctionCount = 0;
    int32_t m_ConstantCapacity = 0;
    CExtensionConstant** m_pConstants = nullptr;
    int32_t m_ConstantCount = 0;
};

class CExtensionPackage
{
  public:
    // A new package: folder "temp" and a random number, no files.
    CExtensionPackage();
    virtual ~CExtensionPackage();
    CExtensionPackage(const CExtensionPackage&) = delete;
    CExtensionPackage& operator=(const CExtensionPackage&) = delete;
    void SetName(const char* text);
    void SetFolder(const char* text);
    void SetThird(const char* text);
    // Replaces the files by count new empty ones.
    void SetFileCount(int count);

    char* m_pName = nullptr;
    char* m_pFolder = nullptr;
    char* m_pThird = nullptr; // read from the game file and kept
    int32_t m_FileCapacity = 0;
    CExtensionFile** m_pFiles = nullptr;
    int32_t m_FileCount = 0;
};
