#pragma once
#include "rules/stringlist.h"

#include <QByteArray>

// A playlist file's bytes cut into UTF-8 lines, with the encoding and mark found.
StringList ParsePlaylistText(const QByteArray& bytes);
// The bytes of a playlist file: every line followed by CR LF, in the list's encoding and mark.
// An unmarked list whose first line begins like a mark is written with the
// UTF-8 mark, so that it reads back as the same lines.
QByteArray PlaylistFileBytes(const StringList& list);
