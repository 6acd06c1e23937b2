// What the files of the crash-safe replace share beyond Platform_Replace.h:
// the writer (Platform_Replace.cpp), the copy over a target in place
// (Platform_ReplaceCopy.cpp) and what a start finishes
// (Platform_ReplaceStart.cpp). The record's format below is what the writer
// and a later start agree on.
#pragma once
#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace replacing
{

// The record of a run's passing names (see TReplaceFile): one file per run
// in the first of the runner's own folders (OwnFolders) that takes it,
// "replacing/run-<token>", made and locked by
// host::MakeLockedFile (a first line holds the process id) and locked for the
// life of the process; every passing name of the run ends with its token.
// Each entry is ended by a 0 byte (a path may hold any other byte); an entry
// cut short by a kill has no 0 byte and counts for nothing:
// - "<device> <inode> <path>": a passing name, noted before the name exists;
//   the inode is 0 where the file is made under that name (it has no inode
//   before), and the token in the name then tells the run's file. A passing
//   name of a target of more than one name that a slot empties in place
//   (the new file of a "K" entry) lets a start reach the file's other names
//   where the player replaced or removed the target itself;
// - "c <device> <inode> <target device> <target inode> <target size> <target
//   time> <target nanoseconds> <length> <source><target>": a complete new
//   file (its name, of length bytes) being copied over the target in place,
//   the target's size and modification time as they were before the copy's
//   first byte; a start after a kill finishes the copy. Records of older
//   runners lack the nanoseconds, or the size and time too;
// - "K <device> <inode> <new device> <new inode> <seconds> <nanoseconds>
//   <length> <kept><target>": the old file of a target a slot writes anew,
//   kept under a passing name (kept, of length bytes) until the new file is
//   on the disk (Platform_SlotFile.h), and the new file the slot makes at the
//   target (noted before it has the name). A start after a kill puts the old
//   file back (a rename, else a copy over it) only where the target holds
//   that new file or none; a target holding another file (a later save of
//   another run, a file the player put there) is kept and the old file goes.
//   Where the new file could not be made before it had the name, its inode
//   is 0 and a later "K" entry of the same kept name tells it; without one,
//   the run's file is an empty one changed since the time noted. With its
//   inode, the two numbers after it are its birth time ("0 0" where not
//   told, and in older records): a file at the target born at another time
//   is another's on the run's number. Records of
//   older runners have "k <device> <inode> <length> <kept><target>": the old
//   file is put back whatever the target holds. The kept name is always in
//   the target's folder: a start takes an entry whose names are not for a
//   damaged one. Where the kept name tells the target's whole name and the
//   new file's inode (File_KeptName) in a folder an "S" entry watches, the
//   "K" entry need not reach the disk before the kept name does: a start
//   after a power cut finds the kept file by listing the folder;
// - "S <device> <inode> <folder>": a folder writing slots keep old files in
//   under names that tell what they are (File_KeptName), standing while the
//   run lives. A start lists it for the run's kept names and settles each as
//   a "K" entry of it would be settled (the new file on the folder's disk);
// - "n <device> <inode> <path>": a file a slot made at a name that held
//   none, noted before the name exists, until it is on the disk; a start
//   after a kill removes it while it is that file, unless a later "d <device>
//   <inode> <path>" says it was put on the disk. Where the file could not be
//   made before it had the name, "n <device> 0 <seconds> <nanoseconds>
//   <path>" comes first (an entry with its inode may have its birth time
//   after it, as a "K" entry has) (the folder's device, the time), and the run's file
//   is an empty one changed since then until a later "n" entry tells it; the
//   last "n" or "d" entry of a path tells;
// - "w <device> <inode> <size> <end> <mount> <boot> <boot> <path>": a text
//   file slots write in place, whole on the disk up to size; end (20 digits,
//   written anew in place) is where the run's slots stopped appending, or
//   18446744073709551615 while they hold the file; the mount it lay on
//   (MountedAs). A start cuts off a tail made wholly of 0 bytes that lies
//   inside what the slots appended (past size, the file no longer than end),
//   with the part of a line before it that lies there too (a disk cut off
//   may keep a file's new length without its bytes), and nothing else,
//   unless a later "d" entry of the file says its bytes may be anything, or
//   the file's disk stayed mounted since (nothing was lost: the 0 bytes are
//   another program's). Entries without the mount (where the system did not
//   tell it, or of older runners) are read as the disk mounted anew. Records
//   of older runners have "a <device> <inode> <size> <path>", read as a "w"
//   entry open to the end;
// - "v <device> <inode> <told> <birth seconds> <birth nanoseconds>
//   <generation> <mount> <boot> <boot> <pending> <size> <upto> <seconds>
//   <nanoseconds> <path>": what a start tells the run's own file at a name
//   by, where a "K" or "n" entry notes that file (made, or emptied in
//   place): noted once the file has the name, and written anew in place
//   (unsynced: it holds against a kill) around each of the run's writes
//   to it while its old file is kept or its name new. told: 1 where the
//   birth time was told, 2 the generation (FS_IOC_GETVERSION), 4 the mount
//   (MountedAs: else "0 0 0"). The last five fields (20 digits each, but
//   pending, one) are the file's size and change time after the run's last
//   write, and, pending set, that a write (or another change of the run's)
//   is under way, which leaves a size no less than the size noted (the
//   least it may cut the file to), no greater than upto and a change time
//   no earlier. Four more fields (20 digits each; older runners lack
//   them): the file's modification time after the run's last write, and
//   how many of its first bytes the run wrote one after another from an
//   empty file with their checksum (CRC-32), the count
//   18446744073709551615 where that is not known. A start takes the file at
//   the name for the run's only where its identity, birth time and
//   generation (where told) are as noted, and where its bytes are as the
//   run left them: its size and change time, else its size and modification
//   time, else its checksum, as noted (a change of metadata alone, as a
//   touch, a chmod, an extended attribute or a link, is no player's copy);
//   a write under way (or writes noted ahead) leaves the bytes summed
//   before it as they were (a change that may reach into them, or cut the
//   file below their end, notes the sum as not known first). Bytes that are
//   not the run's are a file the player copied over it where its disk
//   stayed mounted since (the mount as noted); where the mount's number may
//   have been taken again (kReusedMount) the start cannot tell, and keeps
//   both files. Where the disk was mounted anew (a restart: what the run
//   wrote may not all be on the disk), or no such entry was noted (older
//   runners), its identity alone tells. Pending 2 (SeenRewrite): the file is
//   being written over whole in place with bytes the run knew ahead; size,
//   the times and the count summed are the file's before that, upto is the
//   new length, and the checksum field holds the new bytes' checksum in its
//   upper 32 bits and the file's own before (where summed) in its lower. The
//   run's file there is the one with the new bytes whole, the one as it was
//   (its bytes where summed, else its size and both times), or the target
//   of a copy of the run's noted over it ("c") as that copy found or began
//   on it; the old length with other times cannot be told, anything else is
//   another's;
// - "f <device> <inode> <birth seconds> <birth nanoseconds> <folder>": a
//   folder the entries after it name files in (noted with the first of them
//   where the file system tells when the folder was made), so that a start
//   knows it when it comes back on another device number (a disk mounted
//   again after a restart), whatever it is numbered. Older runners lack it.
// A record of this runner has "checked" for its first entry, and every entry
// after it is written as "s <checksum> <entry>" (CheckedEntry): the record is
// written in place, over room of 0 bytes made with it, so that noting an
// entry changes nothing but its bytes (a sync of them waits for no change of
// the file's size or blocks), and an entry whose bytes a power cut left
// half written is told by its checksum and counts for nothing. A start reads
// older records, which lack the first entry, as they were.
// Each entry is on the disk before the name it notes is made (or the copy is
// begun), and is dropped only once every name it notes is gone from the
// disk (its folder synced): a power cut at any moment leaves no name of the
// run's that its record does not note. The entries are dropped whenever no
// passing name of the run is alive (but for the standing "w" entries; 0
// bytes are written over them, as the room was), and a record that grew
// past a few kilobytes is written anew with what stands, so a record stays a
// few lines long however many files a run writes.
// The record is made with room kept for more entries past its room of 0
// bytes, so that a disk that fills later still takes them; a folder whose
// disk cannot keep that room goes to the next folder. Where no record can be made anywhere (or an entry
// cannot be written), no passing name is made and nothing is copied over a
// target in place: the save fails, with the target as it was. Only a file
// without a name goes on there, given its passing name unnoted just before
// that is renamed over the target (a kill in that instant is all that could
// leave it). A run whose
// record could not be made tries again at its next save.
//
// A start that cannot settle an entry (what it names cannot be looked for
// now: its folder is missing or on another device, or the look-up fails
// otherwise than "no such file"; or a copy does not fit) keeps it in
// the record, rewritten with a first line "<process id> <starts> <since>" that
// counts the starts that kept it since that time (seconds of the epoch). A
// record kept through kKeptStarts starts and at least kKeptDays days is
// dropped, its save area taken for gone, unless a target of a copy in it was
// found (its copy waits for room on a disk that is there: it is kept).
inline constexpr int kKeptStarts = 10;
// The first entry of a record whose entries are checked.
inline constexpr const char* kCheckedMark = "checked";
// The entry as a checked record holds it (see above), 0 byte not included.
std::string CheckedEntry(const std::string& text);
// The entry a checked record's piece holds: false where it is none (not
// checked, or its checksum does not hold).
bool UncheckedEntry(const std::string& piece, std::string* text);
inline constexpr int kKeptDays = 30;
// What a start reads of a record's bytes, and of a name in a watched folder
// (a kept name with the run's token?), without acting on anything: the
// entries read, and 1 for a kept name. (The fuzz target's way in.)
size_t ReadRecordEntries(const std::string& bytes, const std::string& name, const std::string& token);
// The runner's own folders, in the order they are taken (state, runtime,
// then one of this user's own in the temporary folder).
std::vector<std::string> OwnFolders();
// The runner's own folder (one of OwnFolders) held open once checked: a
// directory, not a link, of this user's alone (its modes put right where
// group or others had any), in a session's runtime folder only where that is
// this user's alone too. Made where missing when make is set; -1 where it
// cannot be used. What is in it is opened from that descriptor, no link
// followed.
int OpenOwnFolder(const std::string& folder, bool make);
// A folder in the runner's own folder open at own, held open once checked as
// OpenOwnFolder checks it; -1 where it cannot be used.
int OpenOwnSubfolder(int own, const char* name, bool make);
// The run's record for the entries of the slots' files (see above):
// RecordBegin before one is noted (it gives the run's token), RecordNote
// notes it (on the disk when it returns true, unless sync is unset: then it
// holds against a kill alone; folders: those the files it names are in),
// RecordEnd once what it names is settled on the disk (its
// folder synced). RecordDrop removes the file at path, syncs its folder and
// then ends its note: false (the note kept) where the file will not go or
// the folder will not sync. RecordMissing: no record could be made
// anywhere. RunToken: the run's token, empty while it has no record.
std::string RecordBegin();
bool RecordNote(const std::string& text, const std::vector<std::string>& folders, bool sync = true);
void RecordEnd();
bool RecordDrop(const std::string& path);
bool RecordMissing();
// An entry that stands while a file is written in place (the "w" entries):
// RecordStand notes it on the disk (0 where it cannot be noted, else its
// number), RecordAmend writes bytes of it anew in place (a field of fixed
// width, not synced: it holds against a kill), RecordUnstand ends it. The
// passing names' entries noted meanwhile still go once none lives, and the
// record is written anew with what stands once it has grown, so that it stays
// small however long a run writes.
int RecordStand(const std::string& text, const std::vector<std::string>& folders);
void RecordAmend(int id, size_t offset, const std::string& bytes);
void RecordUnstand(int id);
std::string RunToken();
// The mount the file (open at fd, else at path) lies on, as this boot of the
// system numbers mounts (no number twice in a boot), and the boot's own
// number (two halves): "<mount> <boot> <boot>", the form records note it in.
// Empty where the system does not tell them. Where a start finds them the
// same as a run noted, the disk stayed mounted since: nothing the run wrote
// to it was lost on the way to the disk. A kernel before 6.8 numbers mounts
// so that a later mount may take a number again (after an unmount): such a
// number has kReusedMount set, and only tells that the disk most likely
// stayed mounted (no restart came between, nor, but for a disk pulled out
// and mounted again, a loss).
std::string MountedAs(int fd, const char* path = nullptr);
inline constexpr unsigned long long kReusedMount = 1ULL << 63;
// A "v" entry of the run's own file at a name (see above), kept by the slot
// that writes the file: SeenNote notes it (the file open at fd, at path,
// a passing name's Begin held), SeenBefore before a change of the run's to
// the file (one that leaves a size no less than seen->size and no greater
// than upto), SeenAfter after it. Nothing is noted where the record cannot
// take it.
// SeenAfter's bytes: those the change wrote at the file's end (n of them),
// so that the checksum of a file written from its start goes on; without
// them, a sum kept up to the file's length (SeenSum) holds.
inline constexpr unsigned long long kUnsummed = ~0ULL;
struct TSeen
{
    std::pair<long long, unsigned> place{-1, 0};
    std::string head, path; // the entry up to its fields after the mount, the file's path
    unsigned long long size = 0, seconds = 0, nanoseconds = 0, modified = 0, modifiedNanoseconds = 0;
    unsigned long long summed = kUnsummed; // the first bytes summed, in order (kUnsummed: not known)
    unsigned long sum = 0;
};
void SeenNote(TSeen* seen, int fd, const std::string& path);
void SeenBefore(TSeen* seen, unsigned long long upto);
// Before a change of the whole file (written over in place): its bytes are
// summed no more, until it is emptied.
void SeenAnew(TSeen* seen);
// Before the whole file (open at fd) is written over in place with bytes
// known ahead: the entry notes the file as it is now (its length, times and,
// where summed, the checksum of its bytes) and what it will hold once
// written (length bytes of checksum sum), so that a start tells the run's
// file, as it was or as it became, from another. Noted with the pending
// field 2: the length to be in the upper bound's field, the checksum to be
// in the upper half of the checksum's field (its lower half the file's own
// now, where summed). Then as SeenAnew (where the file cannot be looked at,
// SeenAnew from length 0 alone).
void SeenRewrite(TSeen* seen, int fd, unsigned long long length, unsigned long sum);
inline constexpr unsigned long long kRewriting = 2;
// The length and checksum of all that the file open at fd holds; false where
// it cannot be read.
bool SumOfOpen(int fd, unsigned long long* length, unsigned long* sum);
void SeenAfter(TSeen* seen, int fd, const char* bytes = nullptr, size_t n = 0);
// Sums the n bytes a change wrote from at, with no note and no look at the
// file (writes noted ahead): the sum goes on where they follow what was
// summed, and is not known any more where they are not told or land before
// its end.
void SeenSum(TSeen* seen, long long at, const char* bytes, size_t n);
// The birth time (seconds, nanoseconds) and generation of the file open at
// fd, as a "v" entry notes them (told: what the file system told).
void BirthOf(int fd, const char* path, unsigned* told, unsigned long long birth[2], unsigned long long* generation);
// Notes an entry that its writer writes anew in place (the same length) while
// a passing name's Begin is held (unsynced); its place, first -1 where none.
std::pair<long long, unsigned> RecordNoteInPlace(const std::string& text, const std::vector<std::string>& folders);
void RecordWriteInPlace(std::pair<long long, unsigned> place, const std::string& text);
// Says, once for the file, that a writing open of it failed and why (a
// missing folder by what its nearest existing parent says).
void SayRefusedOpen(const std::string& target, int error);
// A new file without a name in the folder (O_TMPFILE), to be given a name
// by LinkUnnamed once it is noted: -1 (errno set) where the file system makes
// none, or tests asked for the route of file systems without them
// (File_UseUnnamedReplacements). LinkUnnamed fails (EEXIST) where the name
// holds a file.
int OpenUnnamed(const std::string& folder, mode_t mode);
bool LinkUnnamed(int fd, const std::string& path);
// The longest name the folder holds, as it says (bytes or characters).
size_t NameMax(const std::string& folder);
// Whether another passing name is worth making after one failed: the name
// was taken, or it was too long for the folder (a shorter one is tried).
bool Retry(int error, size_t* nameMax);

// Says, once a run for each file, that a save of it failed (refused, or cut
// short and waiting for room when waits is set).
void SayFailed(const std::string& target, int error, bool waits);
// The new file (fd) takes the owner, group and modes of the file it is to
// replace (old) where this process may give them.
void TakeOwnerAndModes(int fd, const struct stat& old);
// The new file (to) takes the extended attributes and the access ACL of the
// file at from (after TakeOwnerAndModes).
void TakeAttributes(const std::string& from, int to);
// The folder of the path (the part before its last '/').
std::string FolderOf(const std::string& path);
// Puts the folder's entries (names made, renamed or removed in it) on the
// disk: false where that fails. Where no descriptor is left to open the
// folder with, the file system of the file open at within (a file in that
// folder) is synced whole instead.
bool SyncFolder(const std::string& folder, int within = -1);

// Where the new bytes are put past the target's end on a disk that copies on
// write: the first block past both lengths.
off_t TailAt(off_t old, off_t length, off_t block);
// True when the new file's bytes can be given to the target without room
// for them taken first.
bool Shareable(int in, int out);
// Gives the target open in out the new file's bytes (sharing blocks where the
// disk can, else copying them); touched is set once an old byte is written
// over. Closes out.
bool GiveOver(int in, int out, bool reserved, bool* touched);
// Room on the target's disk for every byte of the new file; false (out
// closed) when they do not fit.
bool ReserveForCopy(int in, int out);
// The target opened to be given the new file's bytes; -1 with errno.
int OpenToCopyOver(const std::string& target, int in);

} // namespace replacing
