#pragma once
#include <QByteArray>
#include <QSaveFile>
#include <QString>
#include <optional>

// Replaces the file at path in one step: a reader never sees half of it, and a
// failed write leaves the old file as it was. With permissions the new file
// gets them; without, it keeps the old file's. False with the reason when it fails.
inline bool saveInOneStep(const QString& path, const QByteArray& data,
                          std::optional<QFileDevice::Permissions> permissions, QByteArray& reason)
{
    QSaveFile file(path);
    // Unbuffered, so a write cut short by a full disk is seen here; a buffered
    // one is flushed at commit, which does not notice a short write.
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    // A short write is retried: the retry fails with the reason (disk full ...).
    for (qint64 done = 0; ok && done < data.size();) {
        const qint64 written = file.write(data.constData() + done, data.size() - done);
        ok = written > 0;
        done += written;
    }
    ok = ok && (!permissions || file.setPermissions(*permissions)) && file.commit();
    if (!ok) {
        reason = file.errorString().toUtf8();
        file.cancelWriting();
    }
    return ok;
}
