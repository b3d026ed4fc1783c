#pragma once
#include "platform/filecloser.h"

#include <QByteArray>
#include <sys/types.h>

// A file written beside the one it will become: unnamed while the file system
// allows, so that a kill leaves nothing behind, and removed when it goes out of
// scope unless it was moved into place.
class TemporaryFile {
public:
    explicit TemporaryFile(int folder) : folder_(folder) {}
    ~TemporaryFile() { discard(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // A new file in the folder with the given mode (less the umask); false and
    // errno when none can be made.
    bool create(mode_t mode);
    int fd() const { return file_.fd; }
    // Renames it over name in the folder: 0, or the error.
    int moveOver(const QByteArray& name);
    // Closes and removes it now, so that its room is free again.
    void discard();

private:
    int folder_;
    FileCloser file_{-1};
    QByteArray name_; // empty while unnamed
};
