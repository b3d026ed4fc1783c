/*
 * Builds a file inside the folder given by descriptor `folder_`, to be renamed over a named file
 * there later. `create` first tries an unnamed O_TMPFILE file and otherwise opens a randomly named
 * one with exclusive creation. `moveOver` gives an unnamed file a random name by linking its
 * /proc/self/fd entry into the folder, then renames that name over the target. `discard` unlinks
 * any name and closes the file. An empty `name_` means the file is unnamed or gone.
 */
#include "platform/temporaryfile.h"

#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A short name of its own leaves room beside a target's name of any allowed length.
QByteArray randomName()
{
    // The size less one leaves out the closing NUL, so there are 62 letters; six of them give 62^6
    // names.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = ".vnl-";
    for (int i = 0; i < 6; ++i)
        name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return name;
}

} // namespace

bool TemporaryFile::create(mode_t mode)
{
    // Unnamed files are given a name through /proc, so both must be there.
    if (::access("/proc/self/fd", X_OK) == 0) {
        file_.fd = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (file_.fd >= 0)
            return true;
        // Only these errors lead to a named file; any other error, such as a denied write, ends
        // here.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
    }
    // Only a name already taken (EEXIST) leads to another try; any other error stops at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = randomName();
        file_.fd = ::openat(folder_, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (file_.fd >= 0) {
            name_ = name;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    return false;
}

int TemporaryFile::moveOver(const QByteArray& name)
{
    if (name_.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(file_.fd);
        // The loop tries up to 101 names, returning the error at the 101st clash or at any other
        // failure; AT_SYMLINK_FOLLOW links the file itself rather than the /proc link.
        for (int attempt = 0; name_.isEmpty(); ++attempt) {
            const QByteArray candidate = randomName();
            if (::linkat(AT_FDCWD, self.constData(), folder_, candidate.constData(), AT_SYMLINK_FOLLOW) == 0)
                name_ = candidate;
            else if (errno != EEXIST || attempt == 100)
                return errno;
        }
    }
    // Both names are in the same folder, so the target is replaced in one step.
    if (::renameat(folder_, name_.constData(), folder_, name.constData()) != 0)
        return errno;
    name_.clear(); // it is the file now
    ::close(file_.release());
    return 0;
}

void TemporaryFile::discard()
{
    // An unnamed file vanishes when closed; only a named one needs unlinking.
    if (!name_.isEmpty())
        ::unlinkat(folder_, name_.constData(), 0);
    name_.clear();
    if (file_.fd >= 0)
        ::close(file_.release());
}
