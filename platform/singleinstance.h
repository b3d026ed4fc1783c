#pragma once
#include <QByteArray>

// A per-user lock standing for a named mutex: held while the process runs,
// released by the kernel when the process ends, even when it is killed.
class SingleInstanceGuard {
public:
    explicit SingleInstanceGuard(const QByteArray& name);
    ~SingleInstanceGuard();
    // False when another instance holds it or the lock cannot be made.
    bool acquire();
    void release();

private:
    QByteArray name_;
    int fd_ = -1;
};
