#include "platform/singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QByteArray sharedFolder("/tmp");
}

QByteArray lockFolder(const QByteArray& runtimeFolder)
{
    // A folder that someone else owns or may write could hold a lock file put there for us.
    struct stat st {};
    if (::lstat(runtimeFolder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()
        && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return runtimeFolder;
    return sharedFolder;
}

QByteArray lockFolder()
{
    return lockFolder("/run/user/" + QByteArray::number(getuid()));
}

SingleInstanceGuard::SingleInstanceGuard(const QByteArray& name, const QByteArray& folder)
    : name_(name), folder_(folder)
{
}

SingleInstanceGuard::~SingleInstanceGuard() { release(); }

bool SingleInstanceGuard::acquire()
{
    QByteArray path = folder_ + "/" + name_;
    if (folder_ == sharedFolder)
        path += "-" + QByteArray::number(getuid());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st {};
    // In the shared temporary folder the lock file must be our own.
    if (fstat(fd, &st) != 0 || st.st_uid != getuid() || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void SingleInstanceGuard::release()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}
