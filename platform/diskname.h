#pragma once
#include <QByteArray>
#include <QString>

// The bytes on disk of a path a Qt dialog answered with. Qt shows a name that
// is not valid UTF-8 with replacement characters (and drops a leading byte-order
// mark), so each component is found again by listing its folder; a component
// that does not exist yet (a new name typed into a dialog) is taken as UTF-8.
// Throws SystemError when a component is shown alike for more than one name
// on disk: the dialog's answer cannot tell which of them the user meant.
// With listedOnly, only names the dialog lists (valid UTF-8) are looked for:
// a save must not replace a file the user could not see.
QByteArray diskName(const QString& path, bool listedOnly = false);
