/*
 * Lists a folder one entry at a time. The constructor opens the folder and records its device and
 * inode; next reads entries and decides whether each is a folder, and close or the destructor
 * releases the handle. When opening fails, dir_ stays null and next returns false at once.
 */
#include "platform/folderlisting.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

FolderListing::FolderListing(const QByteArray& path)
{
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return;
    struct stat st {};
    // A folder whose fstat fails is closed again, so an open listing always carries a real id.
    if (::fstat(::dirfd(dir), &st) != 0) {
        ::closedir(dir);
        return;
    }
    dir_ = dir;
    id_ = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

FolderListing::~FolderListing() { close(); }

void FolderListing::close()
{
    if (dir_)
        ::closedir(static_cast<DIR*>(dir_));
    dir_ = nullptr;
}

bool FolderListing::next(Entry& entry)
{
    if (!dir_)
        return false;
    DIR* dir = static_cast<DIR*>(dir_);
    const dirent* d = ::readdir(dir);
    if (!d)
        return false;
    entry.name = QByteArray(d->d_name);
    if (d->d_type == DT_DIR) {
        entry.isDirectory = true;
    } else if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
        // Only links and file systems without entry types cost a stat.
        struct stat st {};
        entry.isDirectory = ::fstatat(::dirfd(dir), d->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    } else {
        entry.isDirectory = false;
    }
    return true;
}
