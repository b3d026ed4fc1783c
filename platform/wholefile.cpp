#include "platform/wholefile.h"

#include "platform/errors.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

SystemError openError(const QByteArray& fileName, const QByteArray& reason)
{
    return SystemError("Unable to open file \"" + fileName + "\": " + reason);
}

SystemError createError(const QByteArray& fileName, const QByteArray& reason)
{
    return SystemError("Unable to create file \"" + fileName + "\": " + reason);
}

// Closes a descriptor when the read ends, also by a throw.
struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

} // namespace

QByteArray ReadWholeFile(const QByteArray& fileName)
{
    // The name goes to the file system as its bytes; O_NONBLOCK keeps a pipe
    // from blocking the open, and only regular files are read.
    const int fd = ::open(fileName.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw openError(fileName, QByteArray(std::strerror(errno)));
    FileCloser closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw SystemError("Stream read error");
    if (S_ISDIR(st.st_mode))
        throw openError(fileName, QByteArray(std::strerror(EISDIR)));
    if (!S_ISREG(st.st_mode))
        throw openError(fileName, "Not a regular file");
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
    // Written beside the target and renamed over it at the end, so a failed
    // write never destroys the file that was there. A link is replaced where it leads.
    QByteArray target = fileName;
    struct stat st {};
    const bool existed = ::stat(fileName.constData(), &st) == 0;
    if (existed) {
        if (char* real = ::realpath(fileName.constData(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw createError(fileName, QByteArray(std::strerror(errno)));
    bool written = true;
    if (existed && S_ISREG(st.st_mode))
        ::fchmod(fd, st.st_mode & 07777);
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (written && left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            written = false;
            break;
        }
        data += n;
        left -= n;
    }
    written = written && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written) {
        ::unlink(temporary.constData());
        throw SystemError("Stream write error");
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw createError(fileName, QByteArray(std::strerror(error)));
    }
}
