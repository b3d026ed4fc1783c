#include "platform/diskname.h"

#include "platform/folderlisting.h"

#include <QFile>
#include <sys/stat.h>

namespace {

bool exists(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// The first entry of folder that Qt shows as shownName; empty when none.
QByteArray entryShownAs(const QByteArray& folder, const QString& shownName)
{
    FolderListing listing(folder.isEmpty() ? QByteArray("/") : folder);
    FolderListing::Entry entry;
    while (listing.next(entry))
        if (QFile::decodeName(entry.name) == shownName)
            return entry.name;
    return {};
}

} // namespace

QByteArray diskName(const QString& path)
{
    const QByteArray direct = QFile::encodeName(path);
    if (!path.startsWith(u'/') || exists(direct))
        return direct;
    QByteArray resolved;
    bool onDisk = true;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        QByteArray name = QFile::encodeName(part);
        if (onDisk && !exists(resolved + '/' + name)) {
            const QByteArray found = entryShownAs(resolved, part);
            if (found.isEmpty())
                onDisk = false;
            else
                name = found;
        }
        resolved += '/' + name;
    }
    if (path.endsWith(u'/'))
        resolved += '/';
    return resolved.isEmpty() ? direct : resolved;
}
