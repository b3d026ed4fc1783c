#include "platform/wholefile.h"

#include "platform/charset.h"
#include "platform/errors.h"

#include <QByteArrayList>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/fs.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// Closes a descriptor when the work ends, also by a throw; release() hands it
// over to a close whose result counts.
struct FileCloser {
    int fd;
    ~FileCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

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

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray baseOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

// Where the link at path leads. As the kernel's protection of shared folders
// has it: in a sticky folder that others may write, only a link of the user's
// own or of the folder's owner is followed.
QByteArray followLink(const QByteArray& fileName, const QByteArray& path)
{
    FileCloser link{::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC)};
    struct stat linkStat {}, folderStat {};
    if (link.fd < 0 || ::fstat(link.fd, &linkStat) != 0 || ::stat(folderOf(path).constData(), &folderStat) != 0)
        throw createError(fileName, errno);
    if (!S_ISLNK(linkStat.st_mode)) // not a link, so the loop was further up the path
        throw createError(fileName, ELOOP);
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

// A file being written beside the one it will replace: unnamed while the file
// system allows, so that a kill leaves nothing behind.
struct Temporary {
    FileCloser file{-1};
    QByteArray name; // empty while unnamed

    // Removes it; nothing is left where the folder allows removing.
    void discard(int folder)
    {
        if (!name.isEmpty())
            ::unlinkat(folder, name.constData(), 0);
        name.clear();
    }
};

QByteArray randomName()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = ".vnl-";
    for (int i = 0; i < 6; ++i)
        name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return name;
}

// A new file in the folder with the given mode (less the umask); false and
// errno when none can be made. A short name of its own leaves room beside a
// target's name of any allowed length.
bool createTemporary(int folder, mode_t mode, Temporary& temporary)
{
    // Unnamed files are given a name through /proc, so both must be there.
    if (::access("/proc/self/fd", X_OK) == 0) {
        temporary.file.fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (temporary.file.fd >= 0)
            return true;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary.name = randomName();
        temporary.file.fd =
            ::openat(folder, temporary.name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (temporary.file.fd >= 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    temporary.name.clear();
    return false;
}

// Renames the written temporary over name in the folder; 0, or the error
// with the temporary removed.
int moveIntoPlace(int folder, Temporary& temporary, const QByteArray& name)
{
    if (temporary.name.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(temporary.file.fd);
        for (int attempt = 0; temporary.name.isEmpty(); ++attempt) {
            const QByteArray candidate = randomName();
            if (::linkat(AT_FDCWD, self.constData(), folder, candidate.constData(), AT_SYMLINK_FOLLOW) == 0)
                temporary.name = candidate;
            else if (errno != EEXIST || attempt == 100)
                return errno;
        }
    }
    if (::renameat(folder, temporary.name.constData(), folder, name.constData()) == 0)
        return 0;
    const int error = errno;
    temporary.discard(folder);
    return error;
}

// Names of the extended attributes (ACLs among them); false when they cannot be listed.
bool attributeNames(int fd, QByteArrayList& names)
{
    names.clear();
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP;
    QByteArray list(size, Qt::Uninitialized);
    size = ::flistxattr(fd, list.data(), size_t(list.size()));
    if (size < 0)
        return false;
    list.truncate(size);
    for (const QByteArray& name : list.split('\0'))
        if (!name.isEmpty())
            names.append(name);
    return true;
}

// The temporary gets exactly the old file's extended attributes, its ACL
// included: what it took from the folder goes, what the old file has comes.
bool carryAttributes(int from, int to)
{
    QByteArrayList wanted, present;
    if (!attributeNames(from, wanted) || !attributeNames(to, present))
        return false;
    for (const QByteArray& name : present)
        if (!wanted.contains(name) && ::fremovexattr(to, name.constData()) != 0)
            return false;
    for (const QByteArray& name : wanted) {
        ssize_t size = ::fgetxattr(from, name.constData(), nullptr, 0);
        QByteArray value(std::max<ssize_t>(size, 0), Qt::Uninitialized);
        if (size < 0 || (size = ::fgetxattr(from, name.constData(), value.data(), size_t(value.size()))) < 0
            || ::fsetxattr(to, name.constData(), value.constData(), size_t(size), 0) != 0)
            return false;
    }
    return true;
}

// The file attributes a user may set (no-dump, no-atime, no copy-on-write ...).
bool carryFlags(int from, int to)
{
    constexpr int userFlags = FS_FL_USER_MODIFIABLE | FS_NOCOW_FL;
    int old = 0, now = 0;
    if (::ioctl(from, FS_IOC_GETFLAGS, &old) != 0)
        return errno == ENOTTY || errno == EOPNOTSUPP; // a file system without them
    if (::ioctl(to, FS_IOC_GETFLAGS, &now) != 0)
        return false;
    const int wanted = (now & ~userFlags) | (old & userFlags);
    if (wanted == now)
        return true;
    return ::ioctl(to, FS_IOC_SETFLAGS, &wanted) == 0 && ::ioctl(to, FS_IOC_GETFLAGS, &now) == 0
           && (now & userFlags) == (old & userFlags);
}

bool appendOnly(int folder)
{
    int flags = 0;
    return ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL);
}

// Writes over the file's old bytes. The room for the new bytes is taken first,
// so a full disk or the process's file size limit leaves the old file whole; only where the file system cannot
// set room aside does a failure leave what was written before it.
void writeInPlace(FileCloser& file, qint64 oldSize, const QByteArray& bytes)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && rlim_t(bytes.size()) > limit.rlim_cur)
        throw writeError();
    if (!bytes.isEmpty() && ::fallocate(file.fd, FALLOC_FL_KEEP_SIZE, 0, bytes.size()) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS) {
        [[maybe_unused]] const int trimmed = ::ftruncate(file.fd, oldSize); // gives back what was set aside
        throw writeError();
    }
    if (::lseek(file.fd, 0, SEEK_SET) != 0 || !writeAll(file.fd, bytes) || ::ftruncate(file.fd, bytes.size()) != 0
        || !finish(file))
        throw writeError();
}

// A file that does not exist yet is written under no name (or a temporary
// one) in its folder and then given its name, so that no half file ever shows.
void createFile(const QByteArray& fileName, const QByteArray& path, const QByteArray& bytes)
{
    FileCloser folder{::open(folderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    Temporary temporary;
    if (folder.fd < 0 || !createTemporary(folder.fd, 0666, temporary))
        throw createError(fileName, errno);
    if (!writeAll(temporary.file.fd, bytes) || !synced(temporary.file.fd)) {
        temporary.discard(folder.fd);
        throw writeError();
    }
    if (const int error = moveIntoPlace(folder.fd, temporary, baseOf(path)))
        throw createError(fileName, error);
}

// Replaces the regular file at path (described by old) with a copy written
// beside it that carries all the old file has. False, with nothing left
// behind, where that cannot be done without changing more than the content.
bool replaceFile(const QByteArray& path, int oldFile, const struct stat& old, const QByteArray& bytes)
{
    FileCloser folder{::open(folderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // A folder that takes new names but lets none be removed would keep every try.
    if (folder.fd < 0 || appendOnly(folder.fd))
        return false;
    // Only while the name still leads to the file that was opened.
    struct stat there {};
    if (::fstatat(folder.fd, baseOf(path).constData(), &there, AT_SYMLINK_NOFOLLOW) != 0
        || there.st_dev != old.st_dev || there.st_ino != old.st_ino)
        return false;
    Temporary temporary;
    // Private from its creation; owner, group, attributes and mode become the
    // old file's before any byte is in it, so no one reads it who could not read the old file.
    if (!createTemporary(folder.fd, 0600, temporary))
        return false;
    struct stat now {};
    const int fd = temporary.file.fd;
    const bool carried = ::fstat(fd, &now) == 0
                         && ((now.st_uid == old.st_uid && now.st_gid == old.st_gid)
                             || ::fchown(fd, old.st_uid, old.st_gid) == 0)
                         && carryAttributes(oldFile, fd) && carryFlags(oldFile, fd)
                         && ::fchmod(fd, old.st_mode & 07777) == 0;
    // Where the copy cannot be filled (a disk with room for one copy only), the
    // write in place may still fit.
    if (!carried || !writeAll(fd, bytes) || !synced(fd)) {
        temporary.discard(folder.fd);
        return false;
    }
    // A mount point, an append-only or immutable folder: the rename is refused.
    return moveIntoPlace(folder.fd, temporary, baseOf(path)) == 0;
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

void ReplaceFile(const QByteArray& fileName, const QByteArray& bytes)
{
    // Opened as an in-place write opens it, but not truncated, and with the
    // links at the end of the name followed one by one so that each can be
    // judged: what such a write refuses (no permission, a loop of links, a
    // folder, a pipe without a reader) is refused with the system's reason.
    // O_NONBLOCK keeps a pipe from blocking.
    QByteArray path = fileName;
    FileCloser file{-1};
    for (int links = 0;; ++links) {
        file.fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (file.fd >= 0)
            break;
        if (errno == ENOENT) {
            createFile(fileName, path, bytes);
            return;
        }
        // The kernel follows at most 40 links.
        if (errno != ELOOP || links == 40)
            throw createError(fileName, errno);
        path = followLink(fileName, path);
    }
    struct stat old {};
    if (::fstat(file.fd, &old) != 0)
        throw writeError();
    if (!S_ISREG(old.st_mode)) {
        // A device or a pipe is written into, never replaced.
        if (!writeStream(file.fd, bytes) || ::close(file.release()) != 0)
            throw writeError();
        return;
    }
    ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
    // A file with a second name is written in place, so that every name shows the new list.
    if (old.st_nlink == 1 && replaceFile(path, file.fd, old, bytes))
        return;
    writeInPlace(file, old.st_size, bytes);
}
