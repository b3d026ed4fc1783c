#include "platform/desktopshortcut.h"

#include "platform/pathbytes.h"
#include "platform/savefile.h"
#include "platform/wholefile.h"
#include "rules/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <unistd.h>

namespace {

[[noreturn]] void cannotWrite(const QByteArray& path, const QByteArray& reason)
{
    throw SystemError("Cannot write the file \"" + path + "\": " + reason);
}

// Replaces the file in one step, so a reader never sees half an entry and a
// failed write leaves the old file as it was.
void saveAtomically(const QByteArray& path, const QByteArray& data, QFileDevice::Permissions permissions)
{
    const QByteArray folder = folderOf(path);
    if (!QFileInfo(QFile::decodeName(folder)).isDir())
        cannotWrite(path, "the folder \"" + folder + "\" does not exist");
    QByteArray reason;
    if (!saveInOneStep(QFile::decodeName(path), data, permissions, reason))
        cannotWrite(path, reason);
}

// The value of one XDG_DESKTOP_DIR line: "$HOME" or "$HOME/..." under home,
// or an absolute path, in double quotes (backslash escapes a character) or
// bare. Any other form names nothing.
QByteArray desktopValue(const QByteArray& text, const QByteArray& home)
{
    QByteArray value;
    if (text.startsWith('"')) {
        for (qsizetype i = 1; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\' && i + 1 < text.size())
                ++i;
            value += text[i];
        }
    } else {
        value = text.split(' ').first().trimmed();
    }
    if (value == "$HOME" || value.startsWith("$HOME/"))
        value = home + value.mid(5);
    else if (!value.startsWith('/'))
        return {};
    while (value.size() > 1 && value.endsWith('/'))
        value.chop(1);
    return value;
}

} // namespace

QByteArray desktopFolder()
{
    const QByteArray home = qgetenv("HOME");
    QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        configHome = home + "/.config";
    // Read by the bytes of its name, as the home may hold any bytes; a file
    // that is missing or unreadable names no folder.
    QByteArray text;
    try {
        text = ReadWholeFile(configHome + "/user-dirs.dirs");
    } catch (const SystemError&) {
    }
    QByteArray named;
    // The file is a shell script of assignments: the last one counts.
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (!line.startsWith("XDG_DESKTOP_DIR"))
            continue;
        line = line.mid(15).trimmed();
        if (line.startsWith('='))
            named = desktopValue(line.mid(1).trimmed(), home);
    }
    return named.isEmpty() ? home + "/Desktop" : named;
}

QByteArray quotedExecArgument(const QByteArray& argument)
{
    QByteArray quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
        // A lone percent sign would start a field code.
        if (c == '%')
            quoted += '%';
    }
    return quoted + '"';
}

QByteArray escapedKeyFileValue(const QByteArray& value)
{
    QByteArray escaped;
    escaped.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case ' ':
            // Readers drop blanks around the value, so edge blanks are spelled out.
            escaped += (i == 0 || i == value.size() - 1) ? QByteArray("\\s") : QByteArray(" ");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

QByteArray desktopEntryText(const DesktopEntry& entry)
{
    QByteArray text = "[Desktop Entry]\n"
                      "Type=Application\n";
    text += "Name=" + escapedKeyFileValue(entry.Name) + '\n';
    text += "Exec=" + escapedKeyFileValue(quotedExecArgument(entry.Program)) + '\n';
    text += "Path=" + escapedKeyFileValue(entry.WorkingDirectory) + '\n';
    text += "Icon=" + escapedKeyFileValue(entry.Icon) + '\n';
    return text;
}

void writeDesktopEntry(const QByteArray& path, const DesktopEntry& entry)
{
    using P = QFileDevice::Permission;
    saveAtomically(path, desktopEntryText(entry),
                   P::ReadOwner | P::WriteOwner | P::ExeOwner | P::ReadGroup | P::ExeGroup | P::ReadOther
                       | P::ExeOther);
}

QByteArray runningProgramPath()
{
    QByteArray path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n > 0 && n < path.size())
        return path.left(n);
    return QFile::encodeName(QCoreApplication::applicationFilePath());
}

QByteArray programIconFile()
{
    const QByteArray folder =
        QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) + "/Zembrook/Vantorra";
    const QByteArray path = folder + "/vantorra.png";
    if (!QDir().mkpath(QFile::decodeName(folder)))
        cannotWrite(path, "the folder \"" + folder + "\" cannot be created");
    QFile icon(QStringLiteral(":/icon.png"));
    if (!icon.open(QIODevice::ReadOnly))
        cannotWrite(path, "the program's icon cannot be read");
    using P = QFileDevice::Permission;
    saveAtomically(path, icon.readAll(), P::ReadOwner | P::WriteOwner | P::ReadGroup | P::ReadOther);
    return path;
}
