#include "platform/singleinstance.h"

#include <QByteArrayList>
#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool ownedByRootOrUs(const struct stat& st) { return st.st_uid == 0 || st.st_uid == getuid(); }

// Another user who may write a folder could rename what is in it and put
// something of theirs in its place, unless the folder is sticky.
bool othersCannotReplaceEntries(const struct stat& st)
{
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

} // namespace

QByteArray lockFolder(const QByteArray& home)
{
    if (!home.startsWith('/'))
        return {};
    struct stat st {};
    if (::lstat("/", &st) != 0 || !ownedByRootOrUs(st) || !othersCannotReplaceEntries(st))
        return {};
    // Walked one entry at a time, so that every folder and link on the way is checked.
    QByteArrayList todo = home.split('/');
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
        if (::lstat(next.constData(), &st) != 0 || !ownedByRootOrUs(st))
            return {};
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            const ssize_t size = ::readlink(next.constData(), target, sizeof target);
            if (++links > 40 || size <= 0 || size_t(size) >= sizeof target)
                return {};
            if (target[0] == '/')
                at.clear();
            QByteArrayList parts = QByteArray(target, size).split('/');
            std::reverse(parts.begin(), parts.end());
            todo += parts;
            continue;
        }
        if (!S_ISDIR(st.st_mode) || !othersCannotReplaceEntries(st))
            return {};
        at = next;
    }
    if (at.isEmpty())
        at = "/";
    // The home itself: the user's own, and nobody else may put anything in it.
    if (::lstat(at.constData(), &st) != 0 || st.st_uid != getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {};
    return at;
}

QByteArray lockFolder()
{
    passwd entry {};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    while (::getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found && found->pw_dir ? lockFolder(found->pw_dir) : QByteArray();
}

QByteArray lockFileName(const QByteArray& name)
{
    char host[HOST_NAME_MAX + 1] = {};
    ::gethostname(host, sizeof host - 1);
    return '.' + name + '-' + QByteArray(host).replace('/', '_');
}

SingleInstanceGuard::SingleInstanceGuard(const QByteArray& name, const QByteArray& folder)
    : name_(name), folder_(folder)
{
}

SingleInstanceGuard::~SingleInstanceGuard() { release(); }

bool SingleInstanceGuard::acquire()
{
    if (folder_.isEmpty())
        return false;
    const QByteArray path = folder_ + '/' + lockFileName(name_);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st {};
    // Only a lock file of our own stands for our mutex.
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
