#pragma once
#include <QByteArray>

// Whole files by the bytes of their names, as the file system has them.

// Reads a regular file whole; throws SystemError when it cannot be opened or read
// (a folder, device or pipe is refused rather than read).
QByteArray ReadWholeFile(const QByteArray& fileName);
// Replaces fileName with bytes only once every byte is written; throws
// SystemError and leaves an existing file as it was when that fails. A
// replaced file keeps its mode; a link keeps leading to it.
void ReplaceFile(const QByteArray& fileName, const QByteArray& bytes);
