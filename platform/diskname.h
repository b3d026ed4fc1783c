#pragma once
#include <QByteArray>
#include <QString>

// The bytes on disk of a path a Qt dialog answered with. Qt shows a name that
// is not valid UTF-8 with replacement characters, so such a component is found
// again by listing its folder; a component that does not exist yet (a new name
// typed into a dialog) is taken as UTF-8.
QByteArray diskName(const QString& path);
