#pragma once
#include <QByteArray>

// Whole files by the bytes of their names, as the file system has them.

// Reads a regular file whole; throws SystemError when it cannot be opened or read
// (a folder, device or pipe is refused rather than read).
QByteArray ReadWholeFile(const QByteArray& fileName);
// Writes bytes to fileName as an in-place write would, and refuses what it
// would refuse; throws SystemError. A regular file of one name is replaced
// only once every byte is written beside it, carrying its owner, group, mode,
// ACL, extended and file attributes; where that cannot be done, it is written
// in place, with the room for the new bytes taken first. A link keeps leading
// to the file it names; a device or a pipe is written into, never replaced.
void ReplaceFile(const QByteArray& fileName, const QByteArray& bytes);
