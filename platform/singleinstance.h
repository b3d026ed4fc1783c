#pragma once
#include <QByteArray>

// The folder of the per-user lock: runtimeFolder when it is a folder (not a
// link) of the user's own that no group or other may write, else /tmp.
QByteArray lockFolder(const QByteArray& runtimeFolder);
// The same for the user's runtime folder /run/user/UID. The environment
// (XDG_RUNTIME_DIR, TMPDIR) plays no part, so cron, ssh and sudo find the same lock.
QByteArray lockFolder();

// A per-user lock standing for a named mutex: held while the process runs,
// released by the kernel when the process ends, even when it is killed.
class SingleInstanceGuard {
public:
    // The lock file is name in folder; in /tmp, shared by all users, name-UID.
    explicit SingleInstanceGuard(const QByteArray& name, const QByteArray& folder = lockFolder());
    ~SingleInstanceGuard();
    // False when another instance holds it or the lock cannot be made.
    bool acquire();
    void release();

private:
    QByteArray name_;
    QByteArray folder_;
    int fd_ = -1;
};
