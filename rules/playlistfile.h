#pragma once
#include "rules/stringlist.h"

#include <QByteArray>

// A playlist file's bytes cut into UTF-8 lines, with the encoding and mark found.
StringList ParsePlaylistText(const QByteArray& bytes);
// The bytes of a playlist file: every line followed by CR LF, in the list's encoding and mark.
// An unmarked list whose first line begins like a mark is written with the
// UTF-8 mark, so that it reads back as the same lines.
QByteArray PlaylistFileBytes(const StringList& list);

// Reads a whole playlist file; throws SystemError when it cannot be opened or read.
StringList LoadPlaylistFile(const QByteArray& fileName);
// Writes the list where an in-place write would, refusing what it would refuse
// (SystemError); a regular file is replaced only once every byte is written.
void SavePlaylistFile(const StringList& list, const QByteArray& fileName);
