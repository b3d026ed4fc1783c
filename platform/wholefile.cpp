#include "platform/wholefile.h"

#include "platform/charset.h"
#include "platform/errors.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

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

// Every byte on the disk and the descriptor closed; false when any of it failed.
bool finish(FileCloser& file)
{
    const bool synced = ::fsync(file.fd) == 0;
    return ::close(file.release()) == 0 && synced;
}

QByteArray folderOf(const QByteArray& path) { return path.left(path.lastIndexOf('/') + 1); }

// The name an in-place open would write to: links at the end of the name are
// followed, also to a file that does not exist yet. The kernel follows at most 40.
QByteArray linkTarget(const QByteArray& fileName)
{
    QByteArray path = fileName;
    char text[PATH_MAX];
    for (int links = 0; links <= 40; ++links) {
        const ssize_t n = ::readlink(path.constData(), text, sizeof text);
        if (n < 0)
            return path;
        const QByteArray next(text, qsizetype(n));
        path = next.startsWith('/') ? next : folderOf(path) + next;
    }
    throw createError(fileName, ELOOP);
}

// A new file in the folder, by a short name of its own so that a target's
// name of any allowed length still leaves room; -1 and errno when none can be made.
int createTemporary(const QByteArray& folder, mode_t mode, QByteArray& name)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + ".vnl-";
        for (int i = 0; i < 6; ++i)
            name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Writes bytes to the temporary and renames it to target; 0, or the rename's
// error with the temporary removed. A failed write removes it and throws.
int moveIntoPlace(FileCloser& file, const QByteArray& temporary, const QByteArray& target, const QByteArray& bytes)
{
    if (!writeAll(file.fd, bytes) || !finish(file)) {
        ::unlink(temporary.constData());
        throw writeError();
    }
    if (::rename(temporary.constData(), target.constData()) == 0)
        return 0;
    const int error = errno;
    ::unlink(temporary.constData());
    return error;
}

// A file that does not exist yet (or that a link names) is written under a
// temporary name and renamed into place, so that no half file ever shows.
void createFile(const QByteArray& fileName, const QByteArray& bytes)
{
    const QByteArray target = linkTarget(fileName);
    QByteArray temporary;
    FileCloser file{createTemporary(folderOf(target), 0666, temporary)};
    if (file.fd < 0)
        throw createError(fileName, errno);
    if (const int error = moveIntoPlace(file, temporary, target, bytes))
        throw createError(fileName, error);
}

// Replaces the regular file target (described by old) with a temporary written
// beside it. False, with nothing changed, where that cannot be done without
// changing more than the content: then the caller writes in place.
bool replaceFile(const QByteArray& fileName, const QByteArray& target, const struct stat& old, const QByteArray& bytes)
{
    QByteArray temporary;
    // Private from its creation; owner, group and mode become the old file's
    // before any byte is in it, so no one reads it who could not read the old file.
    FileCloser file{createTemporary(folderOf(target), 0600, temporary)};
    if (file.fd < 0)
        return false;
    struct stat now {};
    const bool ownerKept = ::fstat(file.fd, &now) == 0
                           && ((now.st_uid == old.st_uid && now.st_gid == old.st_gid)
                               || ::fchown(file.fd, old.st_uid, old.st_gid) == 0);
    if (!ownerKept || ::fchmod(file.fd, old.st_mode & 07777) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    const int error = moveIntoPlace(file, temporary, target, bytes);
    // A mount point cannot be renamed over.
    if (error == EBUSY || error == EXDEV)
        return false;
    if (error != 0)
        throw createError(fileName, error);
    return true;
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
    // Opened as an in-place write opens it, links followed, but not truncated:
    // what such a write refuses (no permission, a loop of links, a folder, a
    // pipe without a reader) is refused here with the system's reason, and the
    // descriptor is there for writing in place. O_NONBLOCK keeps a pipe from blocking.
    FileCloser file{::open(fileName.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno != ENOENT)
            throw createError(fileName, errno);
        createFile(fileName, bytes);
        return;
    }
    struct stat old {};
    if (::fstat(file.fd, &old) != 0)
        throw writeError();
    ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
    if (!S_ISREG(old.st_mode)) {
        // A device or a pipe is written into, never replaced.
        if (!writeAll(file.fd, bytes) || ::close(file.release()) != 0)
            throw writeError();
        return;
    }
    // The file is replaced only when the name leads to the file just opened.
    const QByteArray target = linkTarget(fileName);
    struct stat there {};
    if (::lstat(target.constData(), &there) == 0 && there.st_dev == old.st_dev && there.st_ino == old.st_ino
        && replaceFile(fileName, target, old, bytes))
        return;
    if (::ftruncate(file.fd, 0) != 0 || !writeAll(file.fd, bytes) || !finish(file))
        throw writeError();
}
