#include "platform/singleinstance.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

bool ownedByRootOrUs(const struct stat& st, const LockUser& user) { return st.st_uid == 0 || st.st_uid == user.uid; }

// POSIX ACL entries as the kernel stores them in the extended attribute:
// version 2, then {tag, permissions, id} in little-endian order.
enum AclTag : quint16 { AclUserObj = 1, AclUser = 2, AclGroupObj = 4, AclGroup = 8, AclMask = 0x10, AclOther = 0x20 };
constexpr quint16 AclWrite = 2;

quint16 le16(const char* p) { return quint16(uchar(p[0]) | uchar(p[1]) << 8); }
quint32 le32(const char* p) { return quint32(le16(p)) | quint32(le16(p + 2)) << 16; }

// Whether anyone but root and the user may write at path, by its mode or an
// ACL. A group counts as the user only when it is the user's private group.
bool othersMayWrite(const QByteArray& path, const struct stat& st, const LockUser& user)
{
    const char* name = "system.posix_acl_access";
    const ssize_t size = ::lgetxattr(path.constData(), name, nullptr, 0);
    if (size < 0) {
        if (errno != ENODATA && errno != ENOTSUP)
            return true;
        const bool ourGroup = user.privateGroup && st.st_gid == user.gid;
        return (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && !ourGroup);
    }
    QByteArray acl(size, '\0');
    if (::lgetxattr(path.constData(), name, acl.data(), size_t(size)) != size)
        return true;
    return aclLetsOthersWrite(acl, st.st_gid, user);
}

// Another user who may write a folder could rename what is in it and put
// something of theirs in its place, unless the folder is sticky.
bool othersCannotReplaceEntries(const QByteArray& path, const struct stat& st, const LockUser& user)
{
    return (st.st_mode & S_ISVTX) != 0 || !othersMayWrite(path, st, user);
}

// No folder, and why.
QByteArray refuse(QByteArray* why, const QByteArray& path, const QByteArray& text)
{
    if (why)
        *why = path + ": " + text;
    return {};
}

} // namespace

bool aclLetsOthersWrite(const QByteArray& acl, gid_t owningGroup, const LockUser& user)
{
    const auto ourGroup = [&](gid_t gid) { return user.privateGroup && gid == user.gid; };
    const qsizetype size = acl.size();
    // An ACL of another form is not trusted.
    if (size < 4 || (size - 4) % 8 != 0 || le32(acl.constData()) != 2)
        return true;
    // The mask bounds named entries and the owning group.
    quint16 mask = 7;
    for (qsizetype at = 4; at < size; at += 8)
        if (le16(acl.constData() + at) == AclMask)
            mask = le16(acl.constData() + at + 2);
    for (qsizetype at = 4; at < size; at += 8) {
        const char* entry = acl.constData() + at;
        const quint16 tag = le16(entry), perm = le16(entry + 2);
        const quint32 id = le32(entry + 4);
        const bool writes = perm & AclWrite, writesMasked = perm & mask & AclWrite;
        switch (tag) {
        case AclUserObj:
        case AclMask:
            break;
        case AclUser:
            if (writesMasked && id != 0 && id != user.uid)
                return true;
            break;
        case AclGroupObj:
            if (writesMasked && !ourGroup(owningGroup))
                return true;
            break;
        case AclGroup:
            if (writesMasked && !ourGroup(id))
                return true;
            break;
        case AclOther:
            if (writes)
                return true;
            break;
        default:
            return true;
        }
    }
    return false;
}

LockUser lockUser()
{
    LockUser user;
    user.uid = getuid();
    user.gid = getgid();
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    while (::getpwuid_r(user.uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found)
        return user;
    user.gid = found->pw_gid;
    user.home = found->pw_dir;
    const QByteArray login = found->pw_name;
    group groupEntry{};
    group* primary = nullptr;
    std::vector<char> groupBuffer(16384);
    while (::getgrgid_r(user.gid, &groupEntry, groupBuffer.data(), groupBuffer.size(), &primary) == ERANGE)
        groupBuffer.resize(groupBuffer.size() * 2);
    if (!primary || login != primary->gr_name || (primary->gr_mem && primary->gr_mem[0]))
        return user;
    // Walking every user loads every name service (a third of a MiB resident),
    // so it is done only where the answer counts: where the home or a folder on
    // the way to it may be written by its group (an ACL's group entries show
    // in those bits too).
    bool groupWrites = false;
    for (qsizetype end = user.home.indexOf('/', 1); !groupWrites; end = user.home.indexOf('/', end + 1)) {
        struct stat st {};
        const QByteArray folder = end < 0 ? user.home : user.home.left(end);
        groupWrites = ::stat(folder.constData(), &st) == 0 && (st.st_mode & S_IWGRP);
        if (end < 0)
            break;
    }
    if (!groupWrites)
        return user;
    // A group named as the user is still shared when another user has it as primary group.
    user.privateGroup = true;
    ::setpwent();
    while (const passwd* other = ::getpwent()) {
        if (other->pw_gid == user.gid && other->pw_uid != user.uid) {
            user.privateGroup = false;
            break;
        }
    }
    ::endpwent();
    return user;
}

QByteArray lockFolder(const QByteArray& folder, const LockUser& user, QByteArray* why)
{
    if (!folder.startsWith('/'))
        return refuse(why, folder, "not an absolute path");
    struct stat st {};
    if (::lstat("/", &st) != 0 || !ownedByRootOrUs(st, user) || !othersCannotReplaceEntries("/", st, user))
        return refuse(why, "/", "others may change it");
    // Walked one entry at a time, so that every folder and link on the way is checked.
    QByteArrayList todo = folder.split('/');
    std::reverse(todo.begin(), todo.end());
    QByteArray at; // the folder reached, without links; empty for the root
    int links = 0;
    while (!todo.isEmpty()) {
        const QByteArray part = todo.takeLast();
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            at.truncate(std::max<qsizetype>(at.lastIndexOf('/'), 0));
            continue;
        }
        const QByteArray next = at + '/' + part;
        if (::lstat(next.constData(), &st) != 0)
            return refuse(why, next, std::strerror(errno));
        if (!ownedByRootOrUs(st, user))
            return refuse(why, next, "owned by another user");
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            const ssize_t size = ::readlink(next.constData(), target, sizeof target);
            if (++links > 40 || size <= 0 || size_t(size) >= sizeof target)
                return refuse(why, next, "too many links, or an unreadable one");
            if (target[0] == '/')
                at.clear();
            QByteArrayList parts = QByteArray(target, size).split('/');
            std::reverse(parts.begin(), parts.end());
            todo += parts;
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            return refuse(why, next, "not a folder");
        if (!othersCannotReplaceEntries(next, st, user))
            return refuse(why, next, "others may change it");
        at = next;
    }
    if (at.isEmpty())
        at = "/";
    // The folder itself: the user's or root's, and nobody else may put anything
    // in it (a root-owned home the user writes through an ACL counts; one the
    // user cannot write fails when the lock file is made).
    if (::lstat(at.constData(), &st) != 0 || !ownedByRootOrUs(st, user))
        return refuse(why, at, "owned by another user");
    if (othersMayWrite(at, st, user))
        return refuse(why, at, "others may write it");
    return at;
}

QByteArrayList lockFolders(const LockUser& user, QByteArray* why)
{
    QByteArrayList folders, whys;
    QByteArray reason;
    if (user.home.isEmpty())
        whys << "no home in the password database";
    else if (const QByteArray home = lockFolder(user.home, user, &reason); !home.isEmpty())
        folders << home;
    else
        whys << reason;
    // By uid, as the login manager makes it: XDG_RUNTIME_DIR may name any folder.
    const QByteArray runtime = "/run/user/" + QByteArray::number(user.uid);
    const QByteArray folder = lockFolder(runtime, user, &reason);
    struct stat st {};
    if (folder.isEmpty())
        whys << reason;
    else if (::lstat(folder.constData(), &st) != 0 || (st.st_mode & 07777) != 0700)
        whys << folder + ": not of mode 0700";
    else
        folders << folder;
    if (why)
        *why = whys.join("; ");
    return folders;
}

namespace {

// The contents of a machine-id file when it holds one: 32 hex digits.
QByteArray machineId(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char text[34];
    const ssize_t size = ::read(fd, text, sizeof text);
    ::close(fd);
    const QByteArray id = QByteArray(text, std::max<ssize_t>(size, 0)).trimmed();
    const bool valid = id.size() == 32
        && std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    return valid ? id : QByteArray();
}

} // namespace

QByteArray lockFileName(const QByteArray& name)
{
    QByteArray machine = machineId("/etc/machine-id");
    if (machine.isEmpty())
        machine = machineId("/var/lib/dbus/machine-id");
    if (machine.isEmpty()) {
        char host[HOST_NAME_MAX + 1] = {};
        ::gethostname(host, sizeof host - 1);
        machine = QByteArray(host).replace('/', '_');
    }
    return '.' + name + '-' + machine;
}

SingleInstanceGuard::SingleInstanceGuard(const QByteArray& name) : name_(name)
{
    folders_ = lockFolders(lockUser(), &unfit_);
}

SingleInstanceGuard::SingleInstanceGuard(const QByteArray& name, const QByteArrayList& folders)
    : name_(name), folders_(folders)
{
}

SingleInstanceGuard::~SingleInstanceGuard() { release(); }

SingleInstanceGuard::Result SingleInstanceGuard::acquire()
{
    // Held in every place that can hold it: a later copy that finds another
    // place usable (a home that had no room, a runtime folder of a login
    // session) still meets this copy's lock in one of them.
    QByteArrayList whys;
    if (!unfit_.isEmpty())
        whys << unfit_;
    for (const QByteArray& folder : folders_) {
        const QByteArray path = folder + '/' + lockFileName(name_);
        int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        // On a read-only file system a lock file made earlier still locks, opened for reading.
        if (fd < 0 && errno == EROFS) {
            fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                errno = EROFS;
        }
        if (fd < 0) {
            whys << path + ": " + std::strerror(errno);
            continue;
        }
        struct stat st {};
        // Only a lock file of our own stands for our mutex.
        if (fstat(fd, &st) != 0 || st.st_uid != getuid()) {
            ::close(fd);
            whys << path + ": not the user's own";
            continue;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fds_.push_back(fd);
            continue;
        }
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            release();
            return HeldByAnother;
        }
        whys << path + ": " + std::strerror(error);
    }
    if (!fds_.empty())
        return Acquired;
    reason_ = whys.join("; ");
    return NoPlace;
}

void SingleInstanceGuard::release()
{
    for (int fd : fds_)
        ::close(fd);
    fds_.clear();
}
