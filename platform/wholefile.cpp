#include "platform/wholefile.h"

#include "platform/fileattributes.h"
#include "platform/filecloser.h"
#include "platform/pathbytes.h"
#include "platform/temporaryfile.h"
#include "rules/charset.h"
#include "rules/errors.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace {

// A pipe or device that takes no byte for this long is given up on.
constexpr int stalledWriteMillis = 5000;

// The system's reason in UTF-8: strerror speaks the locale's charset.
QByteArray reason(int error)
{
    return DecodeCharset(QByteArray(std::strerror(error)), QByteArray(nl_langinfo(CODESET)));
}

SystemError openError(const QByteArray& fileName, int error)
{
    return SystemError("Unable to open file \"" + fileName + "\": " + reason(error));
}

SystemError createError(const QByteArray& fileName, int error)
{
    return SystemError("Unable to create file \"" + fileName + "\": " + reason(error));
}

SystemError writeError() { return SystemError("Stream write error"); }

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

// Every byte on the disk; a file the system cannot sync (EINVAL, EROFS) holds
// what was written all the same.
bool synced(int fd) { return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS; }

// Synced and closed; false when any of it failed.
bool finish(FileCloser& file)
{
    const bool done = synced(file.fd);
    return ::close(file.release()) == 0 && done;
}

// Writes into a pipe, socket or device opened without blocking. A reader that
// has gone is a failed write, not a signal that ends the program; a reader
// that takes nothing for a while ends the write too.
bool writeStream(int fd, const QByteArray& bytes)
{
    sigset_t pipeSignal, before, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;

    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    bool written = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n > 0) {
            data += n;
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        pollfd ready{fd, POLLOUT, 0};
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ::poll(&ready, 1, stalledWriteMillis) > 0)
            continue;
        written = false;
        break;
    }
    // The signal a vanished reader raised on this thread is taken, not delivered.
    if (!alreadyPending) {
        sigpending(&pending);
        const timespec now{0, 0};
        if (sigismember(&pending, SIGPIPE) == 1)
            sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return written;
}

QByteArray baseOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

// Where the link at path leads. As the kernel's protection of shared folders
// has it: in a sticky folder that others may write, only a link of the user's
// own or of the folder's owner is followed. A link in /proc (/dev/stdout ends
// in one) stands for an open file whatever its text says, so the kernel
// follows it: byKernel is set and path comes back as it is.
QByteArray followLink(const QByteArray& fileName, const QByteArray& path, bool& byKernel)
{
    FileCloser link{::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC)};
    struct stat linkStat {
    }, folderStat{};
    if (link.fd < 0 || ::fstat(link.fd, &linkStat) != 0 || ::stat(folderOf(path).constData(), &folderStat) != 0)
        throw createError(fileName, errno);
    if (!S_ISLNK(linkStat.st_mode)) // not a link, so the loop was further up the path
        throw createError(fileName, ELOOP);
    struct statfs fs {};
    if (::fstatfs(link.fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC) {
        byKernel = true;
        return path;
    }
    if ((folderStat.st_mode & S_ISVTX) && (folderStat.st_mode & S_IWOTH) && linkStat.st_uid != ::geteuid()
        && linkStat.st_uid != folderStat.st_uid)
        throw createError(fileName, EACCES);
    char text[PATH_MAX];
    const ssize_t n = ::readlinkat(link.fd, "", text, sizeof text);
    if (n < 0)
        throw createError(fileName, errno);
    const QByteArray next(text, qsizetype(n));
    return next.startsWith('/') ? next : folderOf(path) + '/' + next;
}

// As the kernel guards shared folders (fs.protected_regular = 2,
// fs.protected_fifos): in a sticky folder that its group or others may write,
// a file or FIFO of a third user is not written, so that nobody can plant a
// file there for another user's save.
bool plantedInSharedFolder(const QByteArray& path, const struct stat& st)
{
    struct stat folder {};
    return (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) && ::stat(folderOf(path).constData(), &folder) == 0
        && (folder.st_mode & S_ISVTX) && (folder.st_mode & (S_IWGRP | S_IWOTH)) && st.st_uid != ::geteuid()
        && st.st_uid != folder.st_uid;
}

// A copy that could not be written or moved for want of room or of a right
// leaves writing in place worth trying; after any other failure (an I/O
// error) nothing more is written.
bool wantOfRoomOrRight(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EPERM:
    case EACCES:
    case EXDEV: // a rename across mounts
    case EBUSY: // a rename over a mount point
        return true;
    default:
        return false;
    }
}

bool appendOnly(int folder)
{
    int flags = 0;
    return ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL);
}

// Whether the file system writes a file's blocks over where they are, so that
// room set aside with fallocate is all a rewrite needs. One that writes them
// elsewhere (btrfs, and any not known here) needs new room for every block.
bool rewritesInPlace(int fd)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (fs.f_type) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

// Whether the file system reports room for needed more bytes (what it counts
// as available: btrfs counts its metadata's room among the free blocks), with a block in
// 256 and two more for the blocks that map them. Room just given back (a
// discarded copy's) may count as free only once the file system has committed.
// One that counts no blocks at all (/proc) has no room to run out of.
bool roomFor(int fd, qint64 needed)
{
    if (needed <= 0)
        return true;
    for (int pass = 0; pass < 2; ++pass) {
        struct statvfs disk {};
        if (::fstatvfs(fd, &disk) != 0)
            return false;
        if (disk.f_blocks == 0 || disk.f_frsize == 0)
            return true;
        const qint64 block = qint64(disk.f_frsize), blocks = (needed + block - 1) / block;
        if (qint64(disk.f_bavail) >= blocks + blocks / 256 + 2)
            return true;
        if (pass == 0)
            ::syncfs(fd);
    }
    return false;
}

// Writes over the file's old bytes, once the room for the new ones is set
// aside or seen free, so that a full disk or the process's file size limit
// leaves the old file whole. Only a disk that fills between the check and the
// write leaves what was written before the failure.
void writeInPlace(FileCloser& file, const struct stat& old, const QByteArray& bytes)
{
    const qint64 size = bytes.size();
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && rlim_t(size) > limit.rlim_cur)
        throw writeError();
    bool ready = true;
    if (!rewritesInPlace(file.fd)) {
        ready = roomFor(file.fd, size);
    } else if (size > old.st_size) {
        // Only the room the file does not have yet: xfs refuses to set aside,
        // on a full disk, blocks the file already has.
        ready = ::fallocate(file.fd, FALLOC_FL_KEEP_SIZE, old.st_size, size - old.st_size) == 0;
        if (!ready && (errno == EOPNOTSUPP || errno == ENOSYS)) // ext2 and ext3 files
            ready = roomFor(file.fd, size - qint64(old.st_blocks) * 512);
        else if (!ready) [[maybe_unused]]
            const int trimmed = ::ftruncate(file.fd, old.st_size); // gives back what was set aside
    }
    if (!ready)
        throw writeError();
    // The file is cut only where it is longer than the new bytes: some file
    // systems refuse a cut to the length a file already has.
    struct stat now {};
    if (::lseek(file.fd, 0, SEEK_SET) != 0 || !writeAll(file.fd, bytes) || ::fstat(file.fd, &now) != 0
        || (now.st_size > size && ::ftruncate(file.fd, size) != 0) || !finish(file))
        throw writeError();
}

// A file that does not exist yet is written under no name (or a temporary
// one) in its folder and then given its name, so that no half file ever shows.
void createFile(const QByteArray& fileName, const QByteArray& path, const QByteArray& bytes)
{
    FileCloser folder{::open(folderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd < 0)
        throw createError(fileName, errno);
    TemporaryFile file(folder.fd);
    if (!file.create(0666))
        throw createError(fileName, errno);
    if (!writeAll(file.fd(), bytes) || !synced(file.fd()))
        throw writeError();
    if (const int error = file.moveOver(baseOf(path)))
        throw createError(fileName, error);
}

enum class Replaced { Done, WriteInPlace };

// Replaces the regular file at path with a copy written beside it that carries
// all the old file has. WriteInPlace, with the copy gone, where that cannot be
// done without changing more than the content; throws where writing the copy
// failed for another reason than room or a right.
Replaced replaceFile(const QByteArray& path, int oldFile, const struct stat& old, const QByteArray& bytes)
{
    FileCloser folder{::open(folderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // A folder that takes new names but lets none be removed would keep every try.
    if (folder.fd < 0 || appendOnly(folder.fd))
        return Replaced::WriteInPlace;
    // Only while the name still leads to the file that was opened.
    struct stat there {};
    if (::fstatat(folder.fd, baseOf(path).constData(), &there, AT_SYMLINK_NOFOLLOW) != 0 || there.st_dev != old.st_dev
        || there.st_ino != old.st_ino)
        return Replaced::WriteInPlace;
    // Private from its creation; owner, group, attributes and mode become the
    // old file's before any byte is in it, so no one reads it who could not read the old file.
    TemporaryFile copy(folder.fd);
    if (!copy.create(0600) || !carryAttributes(oldFile, old, copy.fd()))
        return Replaced::WriteInPlace;
    // A disk with room for one copy only may still take the list in place.
    const int error = !writeAll(copy.fd(), bytes) || !synced(copy.fd()) ? errno : copy.moveOver(baseOf(path));
    if (error == 0)
        return Replaced::Done;
    if (!wantOfRoomOrRight(error))
        throw writeError();
    return Replaced::WriteInPlace;
}
} // namespace

QByteArray ReadWholeFile(const QByteArray& fileName)
{
    // The name goes to the file system as its bytes; O_NONBLOCK keeps a pipe
    // from blocking the open, and only regular files are read.
    const int fd = ::open(fileName.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw openError(fileName, errno);
    FileCloser closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw SystemError("Stream read error");
    if (S_ISDIR(st.st_mode))
        throw openError(fileName, EISDIR);
    if (!S_ISREG(st.st_mode))
        throw SystemError("Unable to open file \"" + fileName + "\": Not a regular file");
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Read straight into a buffer of the file's size (one byte more, so that
    // the end shows without growing it); a file that grows meanwhile is read on.
    QByteArray bytes(qsizetype(std::max<off_t>(st.st_size, 0)) + 1, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(fd, bytes.data() + used, size_t(bytes.size() - used));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw SystemError("Stream read error");
        }
        used += n;
    }
    bytes.truncate(used);
    return bytes;
}

// The save, road by road:
// 1. Links. The name is opened as an in-place write opens it (for writing, not
//    truncated, O_NONBLOCK so that a FIFO does not block) but with the links at
//    its end followed one by one, each judged as the kernel judges links in
//    shared sticky folders. A link in /proc (/dev/stdout, /dev/fd/N,
//    /proc/self/fd/N) is left to the kernel, which opens the file it stands for.
// 2. New name. A name that leads to nothing yet is written as an unnamed file
//    in its folder and then given that name.
// 3. Stream. A pipe, socket or device is written into, never replaced.
// 4. Copy. A regular file of one name whose attributes can all be carried is
//    replaced by a copy written beside it.
// 5. In place. Any other regular file, and one whose copy failed for want of
//    room or of a right, is written over once room for the new bytes is set
//    aside or seen free.
// 6. Refusals. What the open refuses, and a third user's file or FIFO in a
//    shared sticky folder, gives "Unable to create file" with the system's
//    reason and changes nothing; a write that fails gives "Stream write error",
//    and after a failed copy nothing more is written unless it was for want of
//    room or of a right.
void ReplaceFile(const QByteArray& fileName, const QByteArray& bytes)
{
    QByteArray path = fileName;
    FileCloser file{-1};
    bool byKernel = false;
    for (int links = 0;; ++links) {
        file.fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | (byKernel ? 0 : O_NOFOLLOW));
        if (file.fd >= 0)
            break;
        const int error = errno;
        struct stat st {};
        if (!byKernel && ::lstat(path.constData(), &st) == 0 && plantedInSharedFolder(path, st))
            throw createError(fileName, EACCES);
        if (error == ENOENT && !byKernel) {
            createFile(fileName, path, bytes);
            return;
        }
        // The kernel follows at most 40 links.
        if (error != ELOOP || byKernel || links == 40)
            throw createError(fileName, error);
        path = followLink(fileName, path, byKernel);
    }
    struct stat old {};
    if (::fstat(file.fd, &old) != 0)
        throw writeError();
    if (!byKernel && plantedInSharedFolder(path, old))
        throw createError(fileName, EACCES);
    if (!S_ISREG(old.st_mode)) {
        if (!writeStream(file.fd, bytes) || ::close(file.release()) != 0)
            throw writeError();
        return;
    }
    ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
    // A file with a second name is written in place, so that every name shows
    // the new list; so is one reached through /proc, whose name is not known.
    if (!byKernel && old.st_nlink == 1 && replaceFile(path, file.fd, old, bytes) == Replaced::Done)
        return;
    writeInPlace(file, old, bytes);
}
