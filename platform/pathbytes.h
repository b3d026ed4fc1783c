#pragma once
#include <QByteArray>

// The folder that holds path, by the bytes of its name: "." for a bare name,
// "/" for a name in the root.
inline QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}
