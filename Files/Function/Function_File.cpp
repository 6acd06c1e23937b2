// Binary and text file slots, and the legacy single text file. Every name is
// mapped into the save area for writing; reading finds the save area first,
// then the game's own files. A slot reading text or binary bytes holds the
// file's bytes in memory; every other slot is a standard buffered stream on
// the file itself (what it is, and what reaches the disk when:
// Platform_SlotFile.h). file_text_write_string and file_text_write_real hand
// what the stream holds to the file at once; every other write stays in the
// stream's buffer until a flushing call, a full buffer, the end of the step
// or the close. Slots still open at the end are closed there.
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
#include "Platform/Platform_SlotFile.h"
#include "Platform/Platform_StopWatch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace
{
// Leaves 31 usable slots, 1 to 31, in each of the two tables.
constexpr int kSlotCount = 32; // slot 0 is never handed out
// The most bytes one legacy read returns. The rest of a longer line stays in the file for the next
// read.
constexpr int kLegacyLineLimit = 1024;

// An open slot holds exactly one of reader and stream: the reader in mode 0, the stream otherwise.
// The functions below pick their branch by which one is set.
struct BinarySlot
{
    bool open = false;
    std::string path;     // the resolved path
    std::string savePath; // where writes go
    int mode = 0;         // 0 read, 1 write, 2 read and write
    LoadSaveFile* reader = nullptr;
    FILE* stream = nullptr; // modes other than 0
    int lastAccess = 0;     // the stream's last operation: 0 none (or a seek), 'r' a read, 'w' a write
};

// Mode 0 marks the entry as free. Entries from 1 up read through the reader and write through the
// stream, while the legacy entry 0 uses the stream for both.
struct TextSlot
{
    int mode = 0; // 0 closed, 1 reading, 2 writing
    std::string path;
    LoadSaveFile* reader = nullptr;
    FILE* stream = nullptr; // writing, or reading the legacy file
};

BinarySlot g_Binary[kSlotCount];
TextSlot g_Text[kSlotCount]; // entry 0: the legacy file

void Report(const char* text)
{
    Error_ShowRuntime(text, false);
}

// Rounded, halves to even, so 1.5 and 2.5 both name slot 2.
int SlotArg(int argc, const SValue* args)
{
    return Arg_Rounded(argc, args, 0);
}

// The range is tested before the table is indexed. Slot 0, a number outside 1 to 31 and a closed
// slot all give null, so callers need one test.
BinarySlot* OpenBinary(int slot)
{
    if (slot < 1 || slot >= kSlotCount || !g_Binary[slot].open) return nullptr;
    return &g_Binary[slot];
}

// Also runs on slots that were not opened, as File_CloseAll does, and passes a null stream on for
// a reading slot. Assigning a fresh slot at the end clears the open flag and the old pointers,
// which makes the slot free again.
void CloseBinary(BinarySlot& s)
{
    if (s.reader != nullptr) LoadSave_FClose(s.reader);
    SlotFile_Close(s.stream);
    s = BinarySlot();
}

// The text counterpart of CloseBinary: the reset sets mode back to 0, which is what FreeTextSlot
// looks for.
void CloseText(TextSlot& t)
{
    if (t.reader != nullptr) LoadSave_FClose(t.reader);
    SlotFile_Close(t.stream);
    t = TextSlot();
}

// Copies the bundle's file of the name to its save-area path when the name is
// only in the bundle, so a write continues from the game's own copy.
void CopyBundleToSave(const char* name, const std::string& savePath)
{
    // An existing save-area copy wins, so what was written in an earlier run is not replaced by
    // the game's copy. With no bundle file there is nothing to copy, and the write starts from
    // nothing.
    if (File_ExistsSave(name) || !File_ExistsBundle(name) || savePath.empty()) return;
    size_t size = 0;
    unsigned char* bytes = File_LoadFromBundle(name, &size);
    if (bytes == nullptr) return;
    File_CreateParentDirectories(savePath.c_str());
    _WriteFile(savePath.c_str(), bytes, size);
    // The loaded block belongs to this function and is released once it has been written out.
    ZK_FREE(bytes);
}

// A stream switching between reading and writing is repositioned where it
// stands first, as mixed use of one stream requires (the repositioning also
// hands pending writes to the file).
void Access(BinarySlot& s, int access)
{
    TDiskWork disk;
    // Repositions just when the direction changes: read, read, write seeks once, before the write.
    // After an explicit seek lastAccess is 0 and no further one is needed.
    if (s.lastAccess != 0 && s.lastAccess != access) std::fseek(s.stream, 0, SEEK_CUR);
    s.lastAccess = access;
}

// ---- binary files ----

void F_FileBinOpen(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // Set first, so each early return below leaves -1 as the script's result.
    File_ReturnReal(result, -1);
    const char* name = Arg_TextIfString(argc, args, 0);
    const int mode = Arg_Rounded(argc, args, 1);
    int slot = 1;
    // Takes the lowest free slot. The bound is tested before the table is read, so with all slots
    // taken the loop stops at 32 and does not look past the end.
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
    // Built as a local and moved into the table once the file is open, so a failed open leaves the
    // slot free with nothing to undo.
    BinarySlot s;
    s.savePath = File_SaveAreaPath(name);
    // The save area is looked at first, then the bundle. A name found in neither gets the
    // save-area path.
    s.path = File_ExistsSave(name) ? s.savePath : File_ExistsBundle(name) ? File_ReadPath(name) : s.savePath;
    s.mode = mode;
    if (mode == 0)
        s.reader = LoadSave_FOpenReadPath(s.path.c_str(), false);
    else if (!s.savePath.empty())
    {
        // Writing never touches the game's own files: a name found only there
        // is copied into the save area first when its bytes are kept.
        if (mode != 1) CopyBundleToSave(name, s.savePath);
        // A writing slot works on the save-area path even when the file was found in the bundle
        // above.
        s.path = s.savePath;
        File_CreateParentDirectories(s.path.c_str());
        s.stream = SlotFile_Open(s.path, mode == 1 ? SlotMode::Write : SlotMode::ReadWrite);
    }
    // Also reached when a writing mode has no save-area path, since neither handle was set then.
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
    // What was written so far is dropped: the file starts again empty.
    if (s->reader != nullptr) LoadSave_FClose(s->reader);
    // A slot opened for reading becomes a writing slot here, so its path moves from wherever it
    // was read, possibly the bundle, to the save area.
    s->reader = nullptr;
    s->path = s->savePath;
    File_CreateParentDirectories(s->path.c_str());
    // A slot that had a stream has it reopened on the new path; one that came from reading has
    // none and opens its first.
    s->stream = s->stream != nullptr ? SlotFile_Rewrite(s->stream, s->path) : SlotFile_Open(s->path, SlotMode::Write);
    s->lastAccess = 0;
    s->mode = 1;
    // Closing frees the slot, so later calls on this number report an unopened file and do not
    // meet a null stream.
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

// The entry check of seek, size, position and the byte functions. Null means the message has been
// shown and the caller just returns.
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
    // Keeps the position between 0 and 2147483647, which fits a 32-bit long and the int cast
    // below: -5 and NaN give 0, 10.9 gives 10, and 3000000000 gives the maximum.
    const long p = position > 0 ? (position < 2147483647.0 ? static_cast<long>(position) : 2147483647L) : 0;
    if (s->reader != nullptr)
        LoadSave_FSeek(s->reader, static_cast<int>(p), 0);
    else
    {
        TDiskWork disk; // (the stream's pending bytes are written)
        std::fseek(s->stream, p, SEEK_SET);
        // The seek itself allows a change between reading and writing, so Access need not add
        // another.
        s->lastAccess = 0;
    }
}

void F_FileBinSize(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    BinarySlot* s = OpenedOrReport(argc, args);
    if (s == nullptr) return;
    // A reading slot has the whole file in memory, so the buffer's size is the file's size.
    if (s->reader != nullptr)
    {
        File_ReturnReal(result, s->reader->buffer->m_Size);
        return;
    }
    TDiskWork disk;
    // Measured by going to the end and back, so the position the script sees does not change.
    // Bytes not yet handed to the file count too, since the seek writes them first.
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
    // Asking for the position moves nothing, so lastAccess stays as it is and a later change of
    // direction still repositions.
    File_ReturnReal(result, s->reader != nullptr ? LoadSave_FTell(s->reader) : std::ftell(s->stream));
}

void F_FileBinReadByte(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    BinarySlot* s = OpenedOrReport(argc, args);
    if (s == nullptr) return;
    // Stands for no byte read. The end of the file and a slot that is not readable both keep it
    // negative and end in the same message with result 0, so a real zero byte differs from a
    // failure by the missing message.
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
    // A slot opened for reading ignores the write without a message; just an unopened slot is
    // reported.
    if (s == nullptr || (s->mode != 1 && s->mode != 2) || s->stream == nullptr) return;
    TDiskWork disk;
    Access(*s, 'w');
    // Keeps the low eight bits of the truncated value: 65.9 writes 65, 256 writes 0, 257 writes 1
    // and -1 writes 255.
    std::fputc(static_cast<int>(Real_TruncInt64(Arg_Real(argc, args, 1)) & 0xFF), s->stream);
}

// ---- text files by slot ----

TextSlot* TextSlotArg(int argc, const SValue* args)
{
    // Tests the range, not whether the slot is open. Reading and Writing check the mode
    // themselves, and closing an entry that is already closed goes through without a message.
    const int slot = SlotArg(argc, args);
    return slot >= 1 && slot < kSlotCount ? &g_Text[slot] : nullptr;
}

int FreeTextSlot()
{
    // Starts at 1 because entry 0 belongs to the legacy file.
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
    // Asked for after the path is known, so a missing file is logged as such even when all slots
    // are taken.
    const int slot = FreeTextSlot();
    if (slot < 0) return;
    LoadSaveFile* reader = LoadSave_FOpenReadPath(path.c_str(), true);
    if (reader == nullptr)
    {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return;
    }
    // Mode is set once the reader exists; before that the slot still counts as free, so the
    // failures above need no cleanup.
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
    // The length comes from strlen, so the content ends at the first zero byte. The slot's path
    // stays empty, as there is no file behind it.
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
    // With no free slot it returns before the copy and the directories are made, so a refused open
    // leaves the disk untouched.
    if (slot < 0) return;
    // Done before the stream opens, so text appended to a file that exists just in the bundle
    // follows the game's own content.
    if (append) CopyBundleToSave(name, path);
    File_CreateParentDirectories(path.c_str());
    if (!append) DebugConsole->Output("Output file is %s\n", path.c_str());
    FILE* stream = SlotFile_Open(path, append ? SlotMode::Append : SlotMode::Write, true);
    if (stream == nullptr) return;
    g_Text[slot].mode = 2;
    g_Text[slot].path = path;
    g_Text[slot].stream = stream;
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
    // Null means a number outside 1 to 31.
    if (t == nullptr)
    {
        Report("Trying to close unexisting text file.");
        return;
    }
    CloseText(*t);
}

// Gives the reader of a slot in mode 1, or null after the message. A slot open for writing is
// refused the same way as a closed one.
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
    return t->stream;
}

void F_FileTextEof(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // On a refused slot no result is set here, whereas the string readers below set an empty text
    // first.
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
    // The position is checked from both sides, so a negative one reads nothing instead of reaching
    // before the buffer.
    while (b->m_Pos >= 0 && b->m_Pos < b->m_Size)
    {
        const unsigned char c = b->m_pData[b->m_Pos];
        // Stops before the line end, so reading again returns empty text until file_text_readln
        // passes it. With ab, CR, LF, cd the first read gives ab and stops at position 2; readln
        // then returns CR and LF and leaves position 4, where cd begins.
        if (!keepLineEnd && (c == 13 || c == 10)) break;
        line += static_cast<char>(c);
        ++b->m_Pos;
        // Just the line feed ends a line here; a carriage return is kept as part of the text.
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
    // Holds the converted text of a value that is not a string, so that text stays valid after the
    // converted block has been freed.
    std::string owned;
    if (text == nullptr)
    {
        char* t = Value_ToNewString(&Arg_At(argc, args, 1));
        owned = t != nullptr ? t : "";
        ZK_FREE(t);
        text = owned.c_str();
    }
    TDiskWork disk;
    // Writes up to the first zero byte and adds no line end; file_text_writeln does that.
    std::fputs(text, f);
    std::fflush(f);
}

void F_FileTextWriteReal(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    FILE* f = Writing(argc, args);
    if (f == nullptr) return;
    TDiskWork disk;
    // Six significant digits and a blank, which keeps numbers written one after another apart:
    // 3.14159265 is written as 3.14159 and 1234567 as 1.23457e+06.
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
    // The legacy functions take no slot number, so where they have an argument 0 it is the name or
    // the value to write.
    return g_Text[0];
}

void OpenLegacyForWriting(const char* name, SlotMode mode)
{
    // The previous legacy file is closed before the new name is looked at, so a failed open leaves
    // none open.
    CloseText(Legacy());
    if (name == nullptr) return;
    const std::string path = File_SaveAreaPath(name);
    if (path.empty()) return;
    if (mode == SlotMode::Append) CopyBundleToSave(name, path);
    File_CreateParentDirectories(path.c_str());
    FILE* stream = SlotFile_Open(path, mode, true);
    if (stream == nullptr) return;
    Legacy().mode = 2;
    Legacy().path = path;
    Legacy().stream = stream;
}

void F_FileOpenRead(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CloseText(Legacy());
    const char* name = Arg_TextIfString(argc, args, 0);
    if (name == nullptr) return;
    const std::string path = File_ReadPath(name);
    // Unlike the numbered slots this reads through a stream, which is why the legacy readers below
    // use fgetc and fscanf and not the in-memory buffer.
    FILE* f = SlotFile_Open(path, SlotMode::Read);
    if (f == nullptr) return;
    Legacy().mode = 1;
    Legacy().path = path;
    Legacy().stream = f;
}

void F_FileOpenWrite(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    OpenLegacyForWriting(Arg_TextIfString(argc, args, 0), SlotMode::Write);
}

void F_FileOpenAppend(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    OpenLegacyForWriting(Arg_TextIfString(argc, args, 0), SlotMode::Append);
}

void F_FileClose(SValue*, CInstance*, CInstance*, int, SValue*)
{
    CloseText(Legacy());
}

// The message is a parameter because the end-of-file test words its refusal differently from the
// readers.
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
    return Legacy().stream;
}

void F_FileEof(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    FILE* f = LegacyReading("File is not opened for reading.");
    if (f == nullptr) return;
    // Finds the end by reading one character and pushing it back, so the next read still gets it.
    // One pushed-back character is what the C library guarantees.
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
    // The length is tested before fgetc, so no character is taken from the file and lost at the
    // limit: a line of 1500 bytes comes back as 1024 and then 476.
    while (text.size() < static_cast<size_t>(kLegacyLineLimit) && (c = std::fgetc(f)) != EOF)
    {
        // The line-end byte has been consumed already, unlike in the slot version, which leaves it
        // unread. Where a CR and an LF both arrive, the CR ends this text and the next read
        // returns an empty one for the LF.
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
    // Leading white space, line ends included, is skipped by the conversion. Text that is not a
    // number, or the end of the file, gives 0.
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
        // The line feed is part of the returned text and counts towards the limit.
        if (c == 10) break;
    }
    File_ReturnText(result, text);
}

void F_FileWriteString(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    FILE* f = LegacyWriting();
    if (f == nullptr) return;
    // The value is converted to a new string whatever its type, and the block is freed here after
    // the write. A null conversion writes nothing.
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
    // Four decimals, padded on the left to ten characters: 3.14159 becomes four blanks and 3.1416.
    // A longer number takes the room it needs, and no separator follows.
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
    // Goes through every entry, the legacy one included; for those already closed it just resets
    // them.
    for (BinarySlot& s : g_Binary)
        CloseBinary(s);
    for (TextSlot& t : g_Text)
        CloseText(t);
    // Comes after the closes, when the streams have given up what they still held.
    SlotFile_SyncWritten();
}

// The counts include the slot number, so file_text_write_string takes 2 where the legacy
// file_write_string takes 1.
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
