// The settings store's file parser and writer: writing one value leaves every
// other line of the file byte for byte, the value reads back, and writing it
// again changes nothing. Input: one byte choosing the value's name, four bytes
// of value, then the file.
#include "fuzz.h"

#include "platform/settingsstore.h"
#include "rules/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <cstring>

namespace {

const std::array<const char*, 5> names = {"JukeSearch", "ContinuousPlayback", "RandomPlayback", "MediaTypeIndex",
                                          "PlayListFontSize"};

QByteArray readFile(const QString& name)
{
    QFile file(name);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

void writeFile(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
}

// The file's lines as stored, each without its line feed.
QList<QByteArray> linesOf(const QByteArray& bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    if (bytes.isEmpty() || bytes.endsWith('\n'))
        lines.removeLast();
    return lines;
}

QByteArray keyOf(const QByteArray& line)
{
    const qsizetype eq = line.indexOf('=');
    return eq < 0 ? QByteArray() : line.left(eq).trimmed();
}

// The new lines differ from the old ones only where the entry went: it
// replaced one line of the same key or was inserted, with a section header
// of its own when the file had no [General] lines.
void checkOnlyEntryChanged(const QList<QByteArray>& before, const QList<QByteArray>& after, const QByteArray& entry,
                           const QByteArray& key)
{
    qsizetype head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < after.size() - head
           && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    const QList<QByteArray> removed = before.mid(head, before.size() - head - tail);
    const QList<QByteArray> added = after.mid(head, after.size() - head - tail);
    FUZZ_CHECK(removed.size() <= 1);
    if (removed.size() == 1)
        FUZZ_CHECK(keyOf(removed[0].trimmed()) == key);
    const bool same = added.isEmpty() && removed.isEmpty();
    const bool entryOnly = added == QList<QByteArray>{entry};
    const bool newSection = removed.isEmpty() && head == 0
        && (added == QList<QByteArray>{"[General]", entry} || added == QList<QByteArray>{"[General]", entry, ""});
    FUZZ_CHECK(same || entryOnly || newSection);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static QTemporaryDir config;
    static const bool environment = [] {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        return QDir().mkpath(QFileInfo(SettingsStore::fileName()).absolutePath());
    }();
    FUZZ_CHECK(environment);
    if (size < 5)
        return 0;
    const QString name = QString::fromLatin1(names[data[0] % names.size()]);
    int32_t value = 0;
    std::memcpy(&value, data + 1, 4);
    const QByteArray before = fuzzBytes(data + 5, size - 5);
    const QString file = SettingsStore::fileName();
    writeFile(file, before);

    SettingsStore store;
    FUZZ_CHECK(store.openKey(false));
    const bool existed = store.valueExists(name);
    try {
        const int32_t old = store.readInteger(name);
        FUZZ_CHECK(existed);
        (void)old;
    } catch (const SystemError& error) {
        FUZZ_CHECK(error.message().endsWith('"' + name.toUtf8() + '"'));
    }
    store.writeInteger(name, value);
    store.closeKey();

    const QByteArray after = readFile(file);
    const QByteArray entry = name.toUtf8() + "=" + QByteArray::number(value);
    checkOnlyEntryChanged(linesOf(before), linesOf(after), entry, name.toUtf8());

    SettingsStore again;
    FUZZ_CHECK(again.openKey(false));
    FUZZ_CHECK(again.valueExists(name));
    FUZZ_CHECK(again.readInteger(name) == value);
    again.writeInteger(name, value);
    again.closeKey();
    FUZZ_CHECK(readFile(file) == after);
    return 0;
}
