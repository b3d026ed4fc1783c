#include "platform/diskname.h"

#include "platform/folderlisting.h"
#include "rules/errors.h"

#include <QFile>
#include <sys/stat.h>

namespace {

bool exists(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// The entries of folder that Qt shows as shownName.
QByteArrayList entriesShownAs(const QByteArray& folder, const QString& shownName, bool listedOnly)
{
    QByteArrayList found;
    FolderListing listing(folder.isEmpty() ? QByteArray("/") : folder);
    for (FolderListing::Entry entry; listing.next(entry);)
        if (QFile::decodeName(entry.name) == shownName && (!listedOnly || entry.name.isValidUtf8()))
            found.append(entry.name);
    return found;
}

} // namespace

QByteArray diskName(const QString& path, bool listedOnly)
{
    const QByteArray direct = QFile::encodeName(path);
    if (!path.startsWith(u'/'))
        return direct;
    QByteArray resolved;
    QString shown;
    bool onDisk = true;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        shown += u'/' + part;
        QByteArray name = QFile::encodeName(part);
        // Even a name whose UTF-8 form exists may be shown alike for another.
        if (onDisk) {
            const QByteArrayList found = entriesShownAs(resolved, part, listedOnly);
            if (found.size() > 1)
                throw SystemError("More than one file is shown as \"" + shown.toUtf8()
                                  + "\"; rename one of them to use it.");
            if (found.size() == 1)
                name = found.constFirst();
            else // a folder that may be searched but not listed still leads on
                onDisk = exists(resolved + '/' + name);
        }
        resolved += '/' + name;
    }
    if (path.endsWith(u'/'))
        resolved += '/';
    return resolved.isEmpty() ? direct : resolved;
}
