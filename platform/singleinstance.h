#pragma once
#include <QByteArray>

// The folder of the per-user lock: home, links resolved, when it is a folder of
// the user's own that no group or other may write, reached only through folders
// and links that nobody but root and the user can rename or replace; empty when
// it is not, and then no lock can be made.
QByteArray lockFolder(const QByteArray& home);
// The same for the user's home in the password database. The environment (HOME,
// XDG_RUNTIME_DIR, TMPDIR) plays no part, and neither does /run/user/UID, which
// comes and goes with logins: cron, ssh, sudo and a desktop find the same lock.
QByteArray lockFolder();
// The lock file's name for a mutex name: hidden, and carrying the machine's
// name, as one home (NFS) may serve several machines.
QByteArray lockFileName(const QByteArray& name);

// A per-user lock standing for a named mutex: held while the process runs,
// released by the kernel when the process ends, even when it is killed.
class SingleInstanceGuard {
public:
    // The lock file is lockFileName(name) in folder.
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
