#include "platform/settingsstore.h"

#include "platform/savefile.h"
#include "rules/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QByteArray quoted(const QString& name) { return "\"" + name.toUtf8() + "\""; }

bool isSection(const QByteArray& trimmed) { return trimmed.startsWith('[') && trimmed.endsWith(']'); }

// Keys before any section header belong to [General] too.
bool isGeneral(const QByteArray& trimmed) { return trimmed == "[General]"; }

QByteArray keyOf(const QByteArray& line)
{
    const qsizetype eq = line.indexOf('=');
    return eq < 0 ? QByteArray() : line.left(eq).trimmed();
}

} // namespace

QString SettingsStore::fileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Zembrook/Vantorra.conf";
}

bool SettingsStore::openKey(bool canCreate)
{
    const QString file = fileName();
    const QFileInfo info(file);
    if (!info.exists()) {
        if (!canCreate || !QDir().mkpath(info.absolutePath()))
            return false;
        QFile created(file);
        if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
    } else if (!info.isFile()) {
        return false;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    lines_ = bytes.split('\n');
    if (bytes.endsWith('\n') || bytes.isEmpty())
        lines_.removeLast();
    // A line's CR before its LF stays with it (keys and values are read
    // trimmed), so a file written with CR LF keeps its other lines as they were.
    open_ = true;
    return true;
}

int SettingsStore::lineOf(const QString& name) const
{
    const QByteArray key = name.toUtf8();
    bool general = true;
    int found = -1;
    for (int i = 0; i < lines_.size(); ++i) {
        const QByteArray trimmed = lines_[i].trimmed();
        if (isSection(trimmed))
            general = isGeneral(trimmed);
        else if (general && !trimmed.startsWith(';') && keyOf(trimmed) == key)
            found = i; // the last one counts, as in Qt's reader
    }
    return found;
}

bool SettingsStore::valueExists(const QString& name) const { return open_ && lineOf(name) >= 0; }

bool parseStoredInteger(const QByteArray& text, int32_t& value)
{
    qsizetype i = text.startsWith('-') ? 1 : 0;
    if (i >= text.size())
        return false;
    int64_t n = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
        if (n > int64_t(INT32_MAX) + 1)
            return false;
    }
    if (text.startsWith('-'))
        n = -n;
    if (n < INT32_MIN || n > INT32_MAX)
        return false;
    value = int32_t(n);
    return true;
}

int32_t SettingsStore::readInteger(const QString& name) const
{
    const int line = open_ ? lineOf(name) : -1;
    const QByteArray text = line < 0 ? QByteArray() : lines_[line].mid(lines_[line].indexOf('=') + 1).trimmed();
    int32_t value = 0;
    if (line >= 0 && parseStoredInteger(text, value))
        return value;
    // Data that would fit a 32-bit value (at most one character) is merely of
    // the wrong type; longer data cannot even be fetched into one.
    if (QString::fromUtf8(text).size() <= 1)
        throw SystemError("Invalid registry data type: " + quoted(name));
    throw SystemError("Failed to get data for value " + quoted(name));
}

void SettingsStore::writeInteger(const QString& name, int32_t value)
{
    if (!open_)
        throw SystemError("Failed to set data for value " + quoted(name));
    QList<QByteArray> lines = lines_;
    const QByteArray entry = name.toUtf8() + "=" + QByteArray::number(value);
    const int at = lineOf(name);
    if (at >= 0) {
        lines[at] = entry;
    } else {
        // After the last line of the [General] section, or a new section first in the file.
        int end = -1;
        bool general = true;
        for (int i = 0; i < lines.size(); ++i) {
            const QByteArray trimmed = lines[i].trimmed();
            if (isSection(trimmed))
                general = isGeneral(trimmed);
            if (general && (!trimmed.isEmpty() || isGeneral(trimmed)))
                end = i;
        }
        if (end >= 0)
            lines.insert(end + 1, entry);
        else
            lines = QList<QByteArray>{"[General]", entry} + (lines.isEmpty() ? lines : QList<QByteArray>{""} + lines);
    }
    QByteArray bytes;
    for (const QByteArray& line : lines)
        bytes += line + '\n';

    // The file keeps the mode its owner gave it; the store's text carries no reason.
    QByteArray reason;
    if (!saveInOneStep(fileName(), bytes, std::nullopt, reason))
        throw SystemError("Failed to set data for value " + quoted(name));
    lines_ = lines;
}

void SettingsStore::closeKey()
{
    open_ = false;
    lines_.clear();
}
