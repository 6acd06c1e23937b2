// The copy of a complete new file over a target in place (see Platform_Replace.h).
#include "Platform/Platform_ReplaceInternal.h"
#include "Host/OS/OS.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace replacing
{
namespace
{
// Copies the bytes from..to of in to the same place in out (shift bytes on).
bool CopyRange(int in, int out, off_t from, off_t to, off_t shift = 0)
{
    char buffer[65536];
    while (from < to)
    {
        const ssize_t n =
            ::pread(in, buffer, static_cast<size_t>(std::min<off_t>(to - from, sizeof buffer)), from);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        for (ssize_t done = 0; done < n;)
        {
            const ssize_t w =
                ::pwrite(out, buffer + done, static_cast<size_t>(n - done), from + shift + done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
        from += n;
    }
    return true;
}

// Writes the whole of what in holds over the bytes of the target open in
// out, in place, then cuts the target's tail after them: while it runs every
// byte of the target is an old one or a new one, and the target never holds
// fewer bytes than before (nor is it ever emptied). What grows the target is
// written first, past its old end: where that fails (a disk that filled
// since its room was checked), the target is cut back to its old bytes,
// untouched. touched tells whether any old byte was written over. Closes out.
bool CopyOver(int in, int out, bool* touched)
{
    *touched = false;
    if (out < 0) return false;
    struct stat source, target;
    bool ok = ::fstat(in, &source) == 0 && ::fstat(out, &target) == 0;
    if (ok && source.st_size > target.st_size && !CopyRange(in, out, target.st_size, source.st_size))
    {
        ok = false;
        const int error = errno;
        if (::ftruncate(out, target.st_size) == 0)
        {
            const timespec times[2] = {{0, UTIME_OMIT}, target.st_mtim};
            ::futimens(out, times);
        }
        else
            *touched = true; // part of the new tail stays: the copy is to be finished
        errno = error;
    }
    else if (ok)
    {
        *touched = true;
        ok = CopyRange(in, out, 0, std::min(source.st_size, target.st_size)) &&
             ::ftruncate(out, source.st_size) == 0 && ::fsync(out) == 0;
    }
    return ::close(out) == 0 && ok;
}

// True when a sharing of blocks was refused before anything was shared (these
// files or ranges cannot share blocks): the target is as it was.
bool Refused(int error)
{
    return error == EOPNOTSUPP || error == EXDEV || error == EINVAL || error == ENOTTY || error == ENOSYS ||
           error == EBADF || error == ETXTBSY || error == EPERM || error == EISDIR;
}

} // namespace

// Where the new bytes are put past the target's end (ShareFromTail): the
// first block past both lengths.
off_t TailAt(off_t old, off_t length, off_t block)
{
    return (std::max(old, length) + block - 1) / block * block;
}

namespace
{
enum class TShare
{
    Done,
    Refused, // nothing was shared: the bytes are to be copied
    Failed
};

// Gives the target open in out the whole of what in holds by sharing the new
// file's blocks in place of the old ones (where the disk shares blocks
// between files: btrfs, xfs, bcachefs, an overlay on one of them), then cuts
// the target's tail after them: no byte is written over an old one, so no
// room is needed for the new bytes and no disk that fills half way can cut
// the target. Blocks are shared whole, and a file's last part block only to
// the target's end: a target longer than the new file gets the new file's
// whole blocks, is cut to the new length, then gets the last part at its
// end (the target's size stays between the old and the new one, and its
// first bytes are the new ones). A new file shorter than one block, shorter
// than the target, is copied (one block, written whole or not at all). A
// sharing that fails for want of room for the disk's own records is tried
// again once what the disk freed is counted. touched as CopyOver's; out stays
// open.
TShare ShareOver(int in, int out, bool* touched)
{
    *touched = false;
    struct stat source, target;
    if (::fstat(in, &source) != 0 || ::fstat(out, &target) != 0) return TShare::Refused;
    const off_t length = source.st_size;
    const off_t block = target.st_blksize > 0 ? target.st_blksize : 4096;
    const bool shorter = length < target.st_size;
    const off_t whole = shorter ? length / block * block : 0; // 0: up to the new file's end
    if (shorter && whole == 0) return TShare::Refused;
    int error = host::ShareBlocks(in, 0, whole, out, 0);
    if (error != 0 && Refused(error)) return TShare::Refused;
    *touched = true;
    if (error != 0)
    {
        ::syncfs(out);
        error = host::ShareBlocks(in, 0, whole, out, 0);
    }
    if (error != 0) return TShare::Failed;
    if (shorter)
    {
        if (::ftruncate(out, length) != 0) return TShare::Failed;
        if (whole < length && host::ShareBlocks(in, whole, 0, out, whole) != 0 &&
            !CopyRange(in, out, whole, length))
            return TShare::Failed;
    }
    return ::fsync(out) == 0 ? TShare::Done : TShare::Failed;
}

// Where the new file cannot share its blocks with the target (it lies on
// another disk) and the target's disk copies on write (where writing over a
// byte takes new room, which a quota group may not have, whatever the free
// space says): the new bytes are written into the target past its end, at
// the first block past both lengths (the old bytes stay as they were), then
// those blocks are shared over the target's start and the target cut to the
// new length. A disk or quota group without room for them refuses them
// before any old byte is touched, and the target is put back as it was.
// touched as CopyOver's; out stays open.
TShare ShareFromTail(int in, int out, bool* touched)
{
    *touched = false;
    struct stat source, target;
    if (::fstat(in, &source) != 0 || ::fstat(out, &target) != 0) return TShare::Refused;
    const off_t length = source.st_size, old = target.st_size;
    const off_t block = target.st_blksize > 0 ? target.st_blksize : 4096;
    const off_t whole = length / block * block;
    if (whole == 0 || !host::WritesAnew(out) || !host::CanShareBlocks(out, out)) return TShare::Refused;
    const off_t at = TailAt(old, length, block);
    auto putBack = [&]()
    {
        const int error = errno;
        if (::ftruncate(out, old) == 0)
        {
            const timespec times[2] = {{0, UTIME_OMIT}, target.st_mtim};
            ::futimens(out, times);
        }
        errno = error;
    };
    // Their room is taken first (the target keeps its size until they are
    // written, from the first on: a kill in between leaves it as it was).
    // (Blocks the disk frees, of a save written over before, count once it
    // commits: a disk that seems full is asked again then.)
    int done = -1;
    for (int tries = 0; tries < 2 && done != 0; ++tries)
    {
        if (tries > 0 && errno != ENOSPC && errno != EDQUOT) break;
        if (tries > 0) ::syncfs(out);
        do
            done = ::fallocate(out, FALLOC_FL_KEEP_SIZE, at, length);
        while (done != 0 && errno == EINTR);
    }
    if ((done != 0 && errno != EOPNOTSUPP) || !CopyRange(in, out, 0, length, at) || ::fdatasync(out) != 0)
    {
        putBack();
        return TShare::Failed;
    }
    int error = host::ShareBlocks(out, at, whole, out, 0);
    if (error != 0 && Refused(error))
    {
        putBack();
        errno = error;
        return TShare::Failed;
    }
    *touched = true;
    if (error != 0)
    {
        ::syncfs(out);
        error = host::ShareBlocks(out, at, whole, out, 0);
    }
    if (error != 0 || ::ftruncate(out, length) != 0) return TShare::Failed;
    // The last part block is written (one block: whole or not at all), once
    // the blocks past the end just cut are counted free again where needed.
    if (whole < length && !CopyRange(in, out, whole, length) &&
        (::syncfs(out), !CopyRange(in, out, whole, length)))
        return TShare::Failed;
    return ::fsync(out) == 0 ? TShare::Done : TShare::Failed;
}

} // namespace

// True when the new file's bytes can be given to the target without room
// for them taken first: by sharing the new file's blocks, or through the
// target's own tail on a disk that copies on write.
bool Shareable(int in, int out)
{
    return out >= 0 &&
           (host::CanShareBlocks(in, out) || (host::WritesAnew(out) && host::CanShareBlocks(out, out)));
}

// Gives the target open in out the new file's bytes, once the copy is noted:
// by sharing blocks where the disk can, else by copying them, once room for
// them is taken (reserved says it is already). touched as CopyOver's; closes
// out.
bool GiveOver(int in, int out, bool reserved, bool* touched)
{
    *touched = false;
    if (out < 0) return false;
    if (!reserved)
    {
        TShare shared = ShareOver(in, out, touched);
        if (shared == TShare::Refused) shared = ShareFromTail(in, out, touched);
        if (shared != TShare::Refused)
        {
            const int error = errno;
            const bool closed = ::close(out) == 0;
            errno = error;
            return closed && shared == TShare::Done;
        }
        if (!ReserveForCopy(in, out)) return false;
    }
    return CopyOver(in, out, touched);
}

// Room on the target's disk (out) for every byte of the new file (in), taken
// before the first of them is written over the target: false, with the target
// as it was and out closed, when they do not fit or the target did not open.
bool ReserveForCopy(int in, int out)
{
    struct stat st;
    if (out >= 0 && ::fstat(in, &st) == 0 && host::ReserveFileSpace(out, st.st_size)) return true;
    if (out >= 0) ::close(out);
    return false;
}

// The target opened to be given the new file (in)'s bytes; -1 with errno when
// it cannot be, or (ENOSPC) where opening it for writing would copy it into
// an overlay's upper layer that has no room for that and the new bytes.
int OpenToCopyOver(const std::string& target, int in)
{
    struct stat source;
    if (::fstat(in, &source) != 0) return -1;
    if (!host::RoomToCopyUp(target.c_str(), source.st_size)) return -1;
    // Read too where it may be: its own blocks may be shared within it.
    const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
    return fd >= 0 || errno != EACCES ? fd : ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
}

} // namespace replacing
