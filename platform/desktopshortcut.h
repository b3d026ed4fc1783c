#pragma once
#include <QByteArray>

// A desktop shortcut on Linux: a freedesktop desktop entry that starts a program.
// Paths are the file system's bytes; the entry file itself is UTF-8.
struct DesktopEntry {
    QByteArray Name;
    QByteArray Program; // full path, started with no arguments
    QByteArray WorkingDirectory;
    QByteArray Icon; // full path of an icon file
};

// One Exec argument quoted so that a launcher passes it on unchanged:
// in double quotes, with " ` $ \ backslash-escaped and % doubled.
QByteArray quotedExecArgument(const QByteArray& argument);
// A value of type string in a key file: backslash and control characters
// escaped, a leading blank kept as \s.
QByteArray escapedKeyFileValue(const QByteArray& value);
// The entry's whole file text.
QByteArray desktopEntryText(const DesktopEntry& entry);

// Writes the entry to path atomically, executable (0755); rewrites an
// existing file. Throws SystemError with a readable text on failure.
void writeDesktopEntry(const QByteArray& path, const DesktopEntry& entry);

// The folder the user's desktop shows, without a trailing "/": the one the
// user dirs file names (XDG_CONFIG_HOME/user-dirs.dirs, else
// HOME/.config/user-dirs.dirs), HOME/Desktop when it names none. HOME is
// taken as it stands. The folder need not exist.
QByteArray desktopFolder();

// The running program's full path, as the file system spells it.
QByteArray runningProgramPath();
// The program's own icon as a file a desktop can read: the window icon is
// compiled into the program, so it is copied into the user's data folder
// (XDG_DATA_HOME/Zembrook/Vantorra/vantorra.png). Returns its full path;
// throws SystemError when it cannot be written.
QByteArray programIconFile();
