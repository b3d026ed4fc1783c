#pragma once
#include "rules/stringlist.h"

#include <QByteArray>

// Reads a whole playlist file; throws SystemError when it cannot be opened or read.
StringList LoadPlaylistFile(const QByteArray& fileName);
// Writes the list where an in-place write would, refusing what it would refuse
// (SystemError); a regular file is replaced only once every byte is written.
void SavePlaylistFile(const StringList& list, const QByteArray& fileName);
