/*
 * Joins whole-file reads and replacing writes to the playlist text format's parser and serializer.
 */
#include "platform/playlistdisk.h"

#include "platform/wholefile.h"
#include "rules/playlistfile.h"

StringList LoadPlaylistFile(const QByteArray& fileName) { return ParsePlaylistText(ReadWholeFile(fileName)); }

void SavePlaylistFile(const StringList& list, const QByteArray& fileName)
{
    ReplaceFile(fileName, PlaylistFileBytes(list));
}
