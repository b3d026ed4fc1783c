#include "platform/fileattributes.h"

#include <QByteArrayList>
#include <algorithm>
#include <cerrno>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// A FUSE server may answer "not supported" for what the file system below has.
bool answersForItsFiles(int fd)
{
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && fs.f_type != FUSE_SUPER_MAGIC;
}

// The answer of a file system that has no such thing at all.
bool noneHere(int error) { return error == ENOTTY || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL; }

// Names of the extended attributes; false when they cannot be listed. A file
// system that says it keeps none may hide those of the file below.
bool attributeNames(int fd, QByteArrayList& names, bool mayBeNone)
{
    names.clear();
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0)
        return mayBeNone && errno == ENOTSUP;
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

// Exactly the old file's extended attributes, its ACL included: what the new
// file took from the folder goes, what the old file has comes.
bool carryExtendedAttributes(int from, int to)
{
    QByteArrayList wanted, present;
    if (!attributeNames(from, wanted, false) || !attributeNames(to, present, true))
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

// The file flags a user may set (no-dump, no-atime, no copy-on-write ...).
bool carryFlags(int from, int to, bool trustNone)
{
    constexpr int userFlags = FS_FL_USER_MODIFIABLE | FS_NOCOW_FL;
    int old = 0, now = 0;
    if (::ioctl(from, FS_IOC_GETFLAGS, &old) != 0)
        return trustNone && noneHere(errno);
    if (::ioctl(to, FS_IOC_GETFLAGS, &now) != 0)
        return false;
    const int wanted = (now & ~userFlags) | (old & userFlags);
    if (wanted == now)
        return true;
    return ::ioctl(to, FS_IOC_SETFLAGS, &wanted) == 0 && ::ioctl(to, FS_IOC_GETFLAGS, &now) == 0
        && (now & userFlags) == (old & userFlags);
}

// The extended flags and the project id (a quota counts the file by it).
bool carryExtendedFlags(int from, int to, bool trustNone)
{
    // Kept by the file system itself: whether attributes or preallocated room are there.
    constexpr unsigned ownFlags = FS_XFLAG_HASATTR | FS_XFLAG_PREALLOC;
    fsxattr old{}, now{};
    if (::ioctl(from, FS_IOC_FSGETXATTR, &old) != 0)
        return trustNone && noneHere(errno);
    if (::ioctl(to, FS_IOC_FSGETXATTR, &now) != 0)
        return false;
    const auto same = [&] {
        return (now.fsx_xflags & ~ownFlags) == (old.fsx_xflags & ~ownFlags) && now.fsx_projid == old.fsx_projid
            && now.fsx_extsize == old.fsx_extsize && now.fsx_cowextsize == old.fsx_cowextsize;
    };
    if (same())
        return true;
    fsxattr wanted = now;
    wanted.fsx_xflags = (now.fsx_xflags & ownFlags) | (old.fsx_xflags & ~ownFlags);
    wanted.fsx_projid = old.fsx_projid;
    wanted.fsx_extsize = old.fsx_extsize;
    wanted.fsx_cowextsize = old.fsx_cowextsize;
    return ::ioctl(to, FS_IOC_FSSETXATTR, &wanted) == 0 && ::ioctl(to, FS_IOC_FSGETXATTR, &now) == 0 && same();
}

} // namespace

bool carryAttributes(int from, const struct stat& old, int to)
{
    const bool trustNone = answersForItsFiles(from);
    struct stat now {};
    return ::fstat(to, &now) == 0
        && ((now.st_uid == old.st_uid && now.st_gid == old.st_gid) || ::fchown(to, old.st_uid, old.st_gid) == 0)
        && carryExtendedAttributes(from, to) && carryFlags(from, to, trustNone)
        && carryExtendedFlags(from, to, trustNone) && ::fchmod(to, old.st_mode & 07777) == 0;
}
