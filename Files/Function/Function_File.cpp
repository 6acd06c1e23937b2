// Binary and text file slots, and the legacy single text file. Every name is
// mapped into the save area for writing; reading finds the save area first,
// then the game's own files. A slot opened for writing writes a new file
// beside its target (TReplaceFile, the crash-safe replace) through a standard
// buffered stream, and its close puts that file over the target, synced
// first: a kill, a crash or a power cut while the slot is open, or during the
// close, leaves the old file whole, and slots that close one after another
// land as separate whole writes would (the last close wins). Slots still open
// at the end are closed there. What the game sees while the slot is open is
// what writing in place shows it: a name that did not exist is made empty at
// the open (it exists and is listed from then on), and the game's reads of
// the file read what the slot has handed over so far (File_StandIn):
// file_text_write_string and file_text_write_real hand it over at once, every
// other write stays in the stream's buffer until a flushing call, a full
// buffer or the close. A whole-file write that replaces the file (a save, an
// ini file, a download, a copy) is kept as writing in place keeps it: the
// slot goes on in its bytes at its own position (File_CarryStandIns). Once the
// file is removed or renamed away, reads see what is there; the slot's close
// still puts its bytes at the name.
#include "Function/Function_File.h"
#include "Buffer/Buffer_FileHandle.h"
#include "Buffer/Buffer_IBuffer.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Args.h"
#include "Function/Function_Services.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Replace.h"
#include "Platform/Platform_StopWatch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{
constexpr int kSlotCount = 32; // slot 0 is never handed out
constexpr int kLegacyLineLimit = 1024;

// A slot's new file (TReplaceFile), with the empty target its open made
// where none existed (made is then true, with that file's device and inode).
struct SlotWriter : TReplaceFile
{
    bool made = false;
    dev_t device = 0;
    ino_t inode = 0;
    void Made(const struct stat& st)
    {
        made = true;
        device = st.st_dev;
        inode = st.st_ino;
    }
};

struct BinarySlot
{
    bool open = false;
    std::string path;     // the resolved path
    std::string savePath; // where writes go
    int mode = 0;         // 0 read, 1 write, 2 read and write
    LoadSaveFile* reader = nullptr;
    std::unique_ptr<SlotWriter> writer; // modes other than 0
    FILE* stream = nullptr;               // the writer's
    bool wrote = false;                   // the writer has new bytes for its target
    int lastAccess = 0;     // the stream's last operation: 0 none (or a seek), 'r' a read, 'w' a write
};

struct TextSlot
{
    int mode = 0; // 0 closed, 1 reading, 2 writing
    std::string path;
    LoadSaveFile* reader = nullptr;
    std::unique_ptr<SlotWriter> writer; // writing
    FILE* stream = nullptr;               // the writer's, or reading the legacy file
    bool wrote = false;                   // the writer has new bytes for its target
};

BinarySlot g_Binary[kSlotCount];
TextSlot g_Text[kSlotCount]; // entry 0: the legacy file

void Report(const char* text)
{
    Error_ShowRuntime(text, false);
}

int SlotArg(int argc, const SValue* args)
{
    return Arg_Rounded(argc, args, 0);
}

BinarySlot* OpenBinary(int slot)
{
    if (slot < 1 || slot >= kSlotCount || !g_Binary[slot].open) return nullptr;
    return &g_Binary[slot];
}

// The file at the path (already mapped) opened for reading in place (or the
// new file of a slot writing it, see File_StandIn). The file layer knows it is
// held: a whole-file write that puts a new file in its place moves this
// stream onto the new file, at its own position.
FILE* OpenToRead(const std::string& path)
{
    FILE* f = File_OpenRead(path.c_str());
    if (f != nullptr) File_HoldStream(f);
    return f;
}

void CloseStream(FILE* f)
{
    if (f == nullptr) return;
    File_ReleaseStream(f);
    std::fclose(f);
}

// A new file beside the target at path (already mapped) for a slot to write,
// starting as the TReplaceFile mode says, and standing for the target until
// the close. A target that does not exist is made empty once the new file is
// there, as an open in place makes it (a name the folder refuses makes none).
std::unique_ptr<SlotWriter> OpenWriter(const std::string& path, const char* mode)
{
    if (path.empty()) return nullptr;
    auto writer = std::make_unique<SlotWriter>();
    if (!writer->Open(path.c_str(), mode)) return nullptr;
    const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    struct stat st;
    if (made >= 0 && fstat(made, &st) == 0) writer->Made(st);
    if (made >= 0) ::close(made);
    File_StandIn(writer->Stream(), path.c_str());
    return writer;
}

// Puts what the slot's writer holds over its target (the failure is said
// there; the old file stays) when the slot has written (an open that empties
// the file counts): a slot that only read leaves the file as it is now, also
// when another writer has replaced it since. The empty file the open made is
// removed first while it is still there untouched, so that the new file is
// renamed to a free name: a rename over a file is a different operation, and
// some file systems leave a copy of the old file under another name when
// that name is near the longest they take (a cut here leaves no file, as
// before the open).
void CloseWriter(std::unique_ptr<SlotWriter>& writer, bool wrote)
{
    if (writer == nullptr) return;
    TDiskWork disk;
    File_StandDown(writer->Stream());
    struct stat st;
    // (synced first, so that the name is gone only for the rename's while)
    if (wrote && writer->made && writer->Sync() && ::stat(writer->Target().c_str(), &st) == 0 &&
        st.st_dev == writer->device && st.st_ino == writer->inode && st.st_size == 0)
        ::unlink(writer->Target().c_str());
    if (wrote) writer->Commit(false);
    writer.reset();
}

void CloseBinary(BinarySlot& s)
{
    if (s.reader != nullptr) LoadSave_FClose(s.reader);
    CloseWriter(s.writer, s.wrote);
    s = BinarySlot();
}

void CloseText(TextSlot& t)
{
    if (t.reader != nullptr) LoadSave_FClose(t.reader);
    if (t.writer != nullptr)
        CloseWriter(t.writer, t.wrote);
    else
        CloseStream(t.stream);
    t = TextSlot();
}

// Copies the bundle's file of the name to its save-area path when the name is
// only in the bundle, so a write continues from the game's own copy.
void CopyBundleToSave(const char* name, const std::string& savePath)
{
    if (File_ExistsSave(name) || !File_ExistsBundle(name) || savePath.empty()) return;
    size_t size = 0;
    unsigned char* bytes = File_LoadFromBundle(name, &size);
    if (bytes == nullptr) return;
    File_CreateParentDirectories(savePath.c_str());
    _WriteFile(savePath.c_str(), bytes, size);
    ZK_FREE(bytes);
}

// A stream switching between reading and writing is repositioned where it
// stands first, as mixed use of one stream requires (the repositioning also
// hands pending writes to the file).
void Access(BinarySlot& s, int access)
{
    TDiskWork disk;
    if (s.lastAccess != 0 && s.lastAccess != access) std::fseek(s.stream, 0, SEEK_CUR);
    s.lastAccess = access;
}

// ---- binary files ----

void F_FileBinOpen(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    File_ReturnReal(result, -1);
    const char* name = Arg_TextIfString(argc, args, 0);
    const int mode = Arg_Rounded(argc, args, 1);
    int slot = 1;
    while (slot < kSlotCount && g_Binary[slot].open)
        ++slot;
    if (slot >= kSlotCount)
    {
        Report("Cannot open another file (maximum exceeded).");
        return;
    }
    if (name == nullptr)
    {
        DebugConsole->Output("Error opening binary file %s\n", "");
        return;
    }
    BinarySlot s;
    s.savePath = File_SaveAreaPath(name);
    s.path = File_ExistsSave(name) ? s.savePath : File_ExistsBundle(name) ? File_ReadPath(name) : s.savePath;
    s.mode = mode;
    if (mode == 0)
        s.reader = LoadSave_FOpenReadPath(s.path.c_str(), false);
    else if (!s.savePath.empty())
    {
        // Writing never touches the game's own files: a name found only there
        // is copied into the save area first when its bytes are kept.
        if (mode != 1) CopyBundleToSave(name, s.savePath);
        s.path = s.savePath;
        File_CreateParentDirectories(s.path.c_str());
        // Reading and writing starts from the file's bytes (none when it is new).
        s.writer = OpenWriter(s.path, mode == 1 ? "w" : "r+");
        if (s.writer != nullptr) s.stream = s.writer->Stream();
        s.wrote = mode == 1;
    }
    if (s.reader == nullptr && s.stream == nullptr)
    {
        DebugConsole->Output("Error opening binary file %s\n", name);
        return;
    }
    s.open = true;
    g_Binary[slot] = std::move(s);
    File_ReturnReal(result, slot);
}

void F_FileBinRewrite(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    BinarySlot* s = OpenBinary(SlotArg(argc, args));
    if (s == nullptr)
    {
        Report("Trying to rewrite unopened file.");
        return;
    }
    // What was written so far is dropped: a new file starts again empty.
    if (s->reader != nullptr) LoadSave_FClose(s->reader);
    s->reader = nullptr;
    if (s->writer != nullptr) File_StandDown(s->stream);
    // (the old file stays, and so does the empty one the open made)
    const std::unique_ptr<SlotWriter> old = std::move(s->writer);
    s->path = s->savePath;
    File_CreateParentDirectories(s->path.c_str());
    s->writer = OpenWriter(s->path, "w");
    if (s->writer != nullptr && old != nullptr && old->made && !s->writer->made)
    {
        s->writer->made = true;
        s->writer->device = old->device;
        s->writer->inode = old->inode;
    }
    s->stream = s->writer != nullptr ? s->writer->Stream() : nullptr;
    s->lastAccess = 0;
    s->mode = 1;
    s->wrote = true;
    if (s->stream == nullptr) CloseBinary(*s); // nothing left to write to
}

void F_FileBinClose(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    BinarySlot* s = OpenBinary(SlotArg(argc, args));
    if (s == nullptr)
    {
        Report("Trying to close unopened file.");
        return;
    }
    CloseBinary(*s);
}

BinarySlot* OpenedOrReport(int argc, const SValue* args)
{
    BinarySlot* s = OpenBinary(SlotArg(argc, args));
    if (s == nullptr) Report("File is not opened.");
    return s;
}

void F_FileBinSeek(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    BinarySlot* s = OpenedOrReport(argc, args);
    if (s == nullptr) return;
    const double position = Arg_Real(argc, args, 1);
    const long p = position > 0 ? (position < 2147483647.0 ? static_cast<long>(position) : 2147483647L) : 0;
    if (s->reader != nullptr)
        LoadSave_FSeek(s->reader, static_cast<int>(p), 0);
    else
    {
        TDiskWork disk; // (the stream's pending bytes are written)
        std::fseek(s->stream, p, SEEK_SET);
        s->lastAccess = 0;
    }
}

void F_FileBinSize(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    BinarySlot* s = OpenedOrReport(argc, args);
    if (s == nullptr) return;
    if (s->reader != nullptr)
    {
        File_ReturnReal(result, s->reader->buffer->m_Size);
        return;
    }
    TDiskWork disk;
    const long here = std::ftell(s->stream);
    std::fseek(s->stream, 0, SEEK_END);
    const long size = std::ftell(s->stream);
    std::fseek(s->stream, here, SEEK_SET);
    s->lastAccess = 0;
    File_ReturnReal(result, static_cast<double>(size));
}

void F_FileBinPosition(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    BinarySlot* s = OpenedOrReport(argc, args);
    if (s == nullptr) return;
    File_ReturnReal(result, s->reader != nullptr ? LoadSave_FTell(s->reader) : std::ftell(s->stream));
}

void F_FileBinReadByte(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    BinarySlot* s = OpenedOrReport(argc, args);
    if (s == nullptr) return;
    int c = -1;
    if (s->mode == 0 && s->reader != nullptr)
        c = LoadSave_FGetC(s->reader);
    else if (s->mode == 2 && s->stream != nullptr)
    {
        Access(*s, 'r');
        c = std::fgetc(s->stream);
    }
    if (c < 0)
    {
        Report("Error reading byte.");
        c = 0;
    }
    File_ReturnReal(result, c);
}

void F_FileBinWriteByte(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    BinarySlot* s = OpenedOrReport(argc, args);
    if (s == nullptr || (s->mode != 1 && s->mode != 2) || s->stream == nullptr) return;
    TDiskWork disk;
    Access(*s, 'w');
    s->wrote = true;
    std::fputc(static_cast<int>(Real_TruncInt64(Arg_Real(argc, args, 1)) & 0xFF), s->stream);
}

// ---- text files by slot ----

TextSlot* TextSlotArg(int argc, const SValue* args)
{
    const int slot = SlotArg(argc, args);
    return slot >= 1 && slot < kSlotCount ? &g_Text[slot] : nullptr;
}

int FreeTextSlot()
{
    for (int i = 1; i < kSlotCount; ++i)
        if (g_Text[i].mode == 0) return i;
    Report("Cannot open another file (maximum exceeded).");
    return -1;
}

void F_FileTextOpenRead(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    File_ReturnReal(result, -1);
    const char* name = Arg_TextIfString(argc, args, 0);
    if (name == nullptr)
    {
        DebugConsole->Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    const std::string path = File_ReadPath(name);
    if (path.empty())
    {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    const int slot = FreeTextSlot();
    if (slot < 0) return;
    LoadSaveFile* reader = LoadSave_FOpenReadPath(path.c_str(), true);
    if (reader == nullptr)
    {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return;
    }
    g_Text[slot].mode = 1;
    g_Text[slot].path = path;
    g_Text[slot].reader = reader;
    File_ReturnReal(result, slot);
}

// The slot keeps a copy of the text and reads it like a file.
void F_FileTextOpenFromString(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    File_ReturnReal(result, -1);
    const char* text = Arg_TextIfString(argc, args, 0);
    if (text == nullptr)
    {
        DebugConsole->Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    const int slot = FreeTextSlot();
    if (slot < 0) return;
    g_Text[slot].mode = 1;
    g_Text[slot].reader = LoadSave_FOpenBytes(text, std::strlen(text), true);
    File_ReturnReal(result, slot);
}

void OpenTextForWriting(SValue* result, const char* name, bool append)
{
    File_ReturnReal(result, -1);
    if (name == nullptr) return;
    const std::string path = File_SaveAreaPath(name);
    if (path.empty()) return;
    const int slot = FreeTextSlot();
    if (slot < 0) return;
    if (append) CopyBundleToSave(name, path);
    File_CreateParentDirectories(path.c_str());
    if (!append) DebugConsole->Output("Output file is %s\n", path.c_str());
    std::unique_ptr<SlotWriter> writer = OpenWriter(path, append ? "a" : "w");
    if (writer == nullptr) return;
    g_Text[slot].mode = 2;
    g_Text[slot].path = path;
    g_Text[slot].stream = writer->Stream();
    g_Text[slot].writer = std::move(writer);
    g_Text[slot].wrote = !append;
    File_ReturnReal(result, slot);
}

void F_FileTextOpenWrite(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    OpenTextForWriting(result, Arg_TextIfString(argc, args, 0), false);
}

void F_FileTextOpenAppend(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    OpenTextForWriting(result, Arg_TextIfString(argc, args, 0), true);
}

void F_FileTextClose(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    TextSlot* t = TextSlotArg(argc, args);
    if (t == nullptr)
    {
        Report("Trying to close unexisting text file.");
        return;
    }
    CloseText(*t);
}

LoadSaveFile* Reading(int argc, const SValue* args)
{
    TextSlot* t = TextSlotArg(argc, args);
    if (t == nullptr || t->mode != 1 || t->reader == nullptr)
    {
        Report("File is not opened for reading.");
        return nullptr;
    }
    return t->reader;
}

FILE* Writing(int argc, const SValue* args)
{
    TextSlot* t = TextSlotArg(argc, args);
    if (t == nullptr || t->mode != 2 || t->stream == nullptr)
    {
        Report("File not opened for writing.");
        return nullptr;
    }
    t->wrote = true;
    return t->stream;
}

void F_FileTextEof(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (LoadSaveFile* r = Reading(argc, args)) File_ReturnReal(result, LoadSave_FEof(r) ? 1 : 0);
}

void F_FileTextEoln(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (LoadSaveFile* r = Reading(argc, args)) File_ReturnReal(result, LoadSave_FEoln(r) ? 1 : 0);
}

// The bytes from the position up to a line end (left unread), or with the
// line feed (consumed) when keepLineEnd; nothing at the end.
std::string ReadLine(LoadSaveFile* r, bool keepLineEnd)
{
    std::string line;
    IBuffer* b = r->buffer;
    while (b->m_Pos >= 0 && b->m_Pos < b->m_Size)
    {
        const unsigned char c = b->m_pData[b->m_Pos];
        if (!keepLineEnd && (c == 13 || c == 10)) break;
        line += static_cast<char>(c);
        ++b->m_Pos;
        if (keepLineEnd && c == 10) break;
    }
    return line;
}

void F_FileTextReadString(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    File_ReturnText(result, "");
    if (LoadSaveFile* r = Reading(argc, args)) File_ReturnText(result, ReadLine(r, false));
}

void F_FileTextReadln(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    File_ReturnText(result, "");
    if (LoadSaveFile* r = Reading(argc, args)) File_ReturnText(result, ReadLine(r, true));
}

void F_FileTextReadReal(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    LoadSaveFile* r = Reading(argc, args);
    if (r == nullptr) return;
    double d = 0.0;
    LoadSave_FReadReal(r, &d);
    File_ReturnReal(result, d);
}

void F_FileTextWriteString(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    FILE* f = Writing(argc, args);
    if (f == nullptr) return;
    const char* text = Arg_TextIfString(argc, args, 1);
    std::string owned;
    if (text == nullptr)
    {
        char* t = Value_ToNewString(&Arg_At(argc, args, 1));
        owned = t != nullptr ? t : "";
        ZK_FREE(t);
        text = owned.c_str();
    }
    TDiskWork disk;
    std::fputs(text, f);
    std::fflush(f);
}

void F_FileTextWriteReal(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    FILE* f = Writing(argc, args);
    if (f == nullptr) return;
    TDiskWork disk;
    std::fprintf(f, "%g ", Arg_Real(argc, args, 1));
    std::fflush(f);
}

void F_FileTextWriteln(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    FILE* f = Writing(argc, args);
    if (f == nullptr) return;
    TDiskWork disk;
    std::fputs("\n", f);
}

// ---- the legacy single file (text entry 0) ----

TextSlot& Legacy()
{
    return g_Text[0];
}

void OpenLegacyForWriting(const char* name, const char* mode)
{
    CloseText(Legacy());
    if (name == nullptr) return;
    const std::string path = File_SaveAreaPath(name);
    if (path.empty()) return;
    if (mode[0] == 'a') CopyBundleToSave(name, path);
    File_CreateParentDirectories(path.c_str());
    std::unique_ptr<SlotWriter> writer = OpenWriter(path, mode);
    if (writer == nullptr) return;
    Legacy().mode = 2;
    Legacy().path = path;
    Legacy().stream = writer->Stream();
    Legacy().writer = std::move(writer);
    Legacy().wrote = mode[0] == 'w';
}

void F_FileOpenRead(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CloseText(Legacy());
    const char* name = Arg_TextIfString(argc, args, 0);
    if (name == nullptr) return;
    const std::string path = File_ReadPath(name);
    FILE* f = OpenToRead(path);
    if (f == nullptr) return;
    Legacy().mode = 1;
    Legacy().path = path;
    Legacy().stream = f;
}

void F_FileOpenWrite(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    OpenLegacyForWriting(Arg_TextIfString(argc, args, 0), "w");
}

void F_FileOpenAppend(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    OpenLegacyForWriting(Arg_TextIfString(argc, args, 0), "a");
}

void F_FileClose(SValue*, CInstance*, CInstance*, int, SValue*)
{
    CloseText(Legacy());
}

FILE* LegacyReading(const char* message)
{
    if (Legacy().mode != 1 || Legacy().stream == nullptr)
    {
        Report(message);
        return nullptr;
    }
    return Legacy().stream;
}

FILE* LegacyWriting()
{
    if (Legacy().mode != 2 || Legacy().stream == nullptr)
    {
        Report("File not opened for writing.");
        return nullptr;
    }
    Legacy().wrote = true;
    return Legacy().stream;
}

void F_FileEof(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    FILE* f = LegacyReading("File is not opened for reading.");
    if (f == nullptr) return;
    const int c = std::fgetc(f);
    if (c != EOF) std::ungetc(c, f);
    File_ReturnReal(result, c == EOF ? 1 : 0);
}

void F_FileReadString(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    File_ReturnText(result, "");
    FILE* f = LegacyReading("File not opened for reading.");
    if (f == nullptr) return;
    std::string text;
    int c;
    while (text.size() < static_cast<size_t>(kLegacyLineLimit) && (c = std::fgetc(f)) != EOF)
    {
        if (c == 10 || c == 13) break;
        text += static_cast<char>(c);
    }
    File_ReturnText(result, text);
}

void F_FileReadReal(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    FILE* f = LegacyReading("File not opened for reading.");
    if (f == nullptr) return;
    double d = 0.0;
    if (std::fscanf(f, "%lf", &d) != 1) d = 0.0;
    File_ReturnReal(result, d);
}

void F_FileReadln(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    File_ReturnText(result, "");
    FILE* f = LegacyReading("File not opened for reading.");
    if (f == nullptr) return;
    std::string text;
    int c;
    while (text.size() < static_cast<size_t>(kLegacyLineLimit) && (c = std::fgetc(f)) != EOF)
    {
        text += static_cast<char>(c);
        if (c == 10) break;
    }
    File_ReturnText(result, text);
}

void F_FileWriteString(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    FILE* f = LegacyWriting();
    if (f == nullptr) return;
    char* text = Value_ToNewString(&Arg_At(argc, args, 0));
    TDiskWork disk;
    std::fputs(text != nullptr ? text : "", f);
    ZK_FREE(text);
}

void F_FileWriteReal(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    FILE* f = LegacyWriting();
    if (f == nullptr) return;
    TDiskWork disk;
    std::fprintf(f, "%10.4f", Arg_Real(argc, args, 0));
}

void F_FileWriteln(SValue*, CInstance*, CInstance*, int, SValue*)
{
    FILE* f = LegacyWriting();
    if (f == nullptr) return;
    TDiskWork disk;
    std::fputs("\n", f);
}
} // namespace

void File_CloseAll()
{
    for (BinarySlot& s : g_Binary)
        CloseBinary(s);
    for (TextSlot& t : g_Text)
        CloseText(t);
}

void File_RegisterStreamFunctions()
{
    Function_Add("file_bin_open", F_FileBinOpen, 2);
    Function_Add("file_bin_rewrite", F_FileBinRewrite, 1);
    Function_Add("file_bin_close", F_FileBinClose, 1);
    Function_Add("file_bin_position", F_FileBinPosition, 1);
    Function_Add("file_bin_size", F_FileBinSize, 1);
    Function_Add("file_bin_seek", F_FileBinSeek, 2);
    Function_Add("file_bin_read_byte", F_FileBinReadByte, 1);
    Function_Add("file_bin_write_byte", F_FileBinWriteByte, 2);
    Function_Add("file_text_open_from_string", F_FileTextOpenFromString, 1);
    Function_Add("file_text_open_read", F_FileTextOpenRead, 1);
    Function_Add("file_text_open_write", F_FileTextOpenWrite, 1);
    Function_Add("file_text_open_append", F_FileTextOpenAppend, 1);
    Function_Add("file_text_close", F_FileTextClose, 1);
    Function_Add("file_text_read_string", F_FileTextReadString, 1);
    Function_Add("file_text_read_real", F_FileTextReadReal, 1);
    Function_Add("file_text_readln", F_FileTextReadln, 1);
    Function_Add("file_text_eof", F_FileTextEof, 1);
    Function_Add("file_text_eoln", F_FileTextEoln, 1);
    Function_Add("file_text_write_string", F_FileTextWriteString, 2);
    Function_Add("file_text_write_real", F_FileTextWriteReal, 2);
    Function_Add("file_text_writeln", F_FileTextWriteln, 1);
    Function_Add("file_open_read", F_FileOpenRead, 1);
    Function_Add("file_open_write", F_FileOpenWrite, 1);
    Function_Add("file_open_append", F_FileOpenAppend, 1);
    Function_Add("file_close", F_FileClose, 0);
    Function_Add("file_read_string", F_FileReadString, 0);
    Function_Add("file_read_real", F_FileReadReal, 0);
    Function_Add("file_readln", F_FileReadln, 0);
    Function_Add("file_eof", F_FileEof, 0);
    Function_Add("file_write_string", F_FileWriteString, 1);
    Function_Add("file_write_real", F_FileWriteReal, 1);
    Function_Add("file_writeln", F_FileWriteln, 0);
}
