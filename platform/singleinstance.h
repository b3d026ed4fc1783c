#pragma once
#include <QByteArray>
#include <QByteArrayList>
#include <sys/types.h>
#include <vector>

// What the password and group databases say of a user, as far as the lock's
// place is concerned.
struct LockUser {
    uid_t uid = 0;
    gid_t gid = 0; // the primary group
    // Named as the user, no members, nobody else's primary group; looked for
    // only where the home or a folder on the way to it may be written by its group.
    bool privateGroup = false;
    QByteArray home; // empty without an entry
};
// The user running. The environment (HOME, XDG_RUNTIME_DIR, TMPDIR) plays no
// part: cron, ssh, sudo and a desktop find the same lock.
LockUser lockUser();

// Whether the POSIX ACL in acl (the bytes of system.posix_acl_access) lets
// anyone but root and the user write, the mask minded; owningGroup is the
// file's group. A group counts as the user only when it is the user's private
// group; an ACL of another form counts as letting others write.
bool aclLetsOthersWrite(const QByteArray& acl, gid_t owningGroup, const LockUser& user);

// folder, links resolved, when it is the user's own folder (or root's) that nobody else
// may write (by its mode or an ACL; a group only when it is the user's private
// group), reached only through folders and links that nobody but root and the
// user can rename or replace; empty when it is not, and then why.
QByteArray lockFolder(const QByteArray& folder, const LockUser& user, QByteArray* why = nullptr);
// Where the lock is held: the home, and the runtime folder /run/user/UID when
// it is the user's own of mode 0700. Either may be missing at one start and
// there at the next (a full home, a login session), so it is held in both.
QByteArrayList lockFolders(const LockUser& user, QByteArray* why = nullptr);
// The lock file's name for a mutex name: hidden, and carrying the machine's
// identity (one home may serve several machines over NFS), which unlike the
// hostname does not change while the machine runs.
QByteArray lockFileName(const QByteArray& name);

// A per-user lock standing for a named mutex: held while the process runs,
// released by the kernel when the process ends, even when it is killed.
class SingleInstanceGuard {
public:
    // HeldByAnother: another process of the user holds it. NoPlace: no folder
    // could hold it, and reason() says why.
    enum Result { Acquired, HeldByAnother, NoPlace };
    // In the user's lockFolders().
    explicit SingleInstanceGuard(const QByteArray& name);
    // The lock file is lockFileName(name), held in every one of folders that
    // can hold it; a read-only one holds it only through a lock file made
    // before. HeldByAnother as soon as one of them is held.
    SingleInstanceGuard(const QByteArray& name, const QByteArrayList& folders);
    ~SingleInstanceGuard();
    Result acquire();
    QByteArray reason() const { return reason_; }
    void release();

private:
    QByteArray name_;
    QByteArrayList folders_;
    QByteArray unfit_; // why places were left out of folders_
    QByteArray reason_;
    std::vector<int> fds_;
};
