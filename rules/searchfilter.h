#pragma once
#include "rules/bytestrings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

// The query without the characters 0 to 32 at either end; inner blanks stay.
QString TrimQuery(QStringView text);

// The names, in their order, that contain searchText ignoring letter case
// (Unicode case folding); none for an empty searchText. Names are UTF-8.
ByteStrings MatchingNames(const ByteStrings& names, QStringView searchText);
