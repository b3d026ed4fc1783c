#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

// The per-user settings key of the player: the [General] section of
// Zembrook/Vantorra.conf under the user's config folder, an INI file in
// Qt's settings format. Made for one operation and dropped at its end, so
// nothing is cached between operations. Values are 32-bit integers;
// anything else stored under a name is a value of the wrong type.
class SettingsStore {
public:
    // True when the key is open; with canCreate a missing key is created first.
    bool openKey(bool canCreate);
    bool valueExists(const QString& name) const;
    // Throw SystemError with the store's texts on a value of the wrong type.
    int32_t readInteger(const QString& name) const;
    bool readBool(const QString& name) const { return readInteger(name) != 0; }
    // Replaces the whole file only once every byte is written, so a refused
    // or cut-short write leaves it as it was; throws SystemError
    // "Failed to set data for value "name"" then.
    void writeInteger(const QString& name, int32_t value);
    void writeBool(const QString& name, bool value) { writeInteger(name, value ? 1 : 0); }
    void closeKey();

    // Where the key lives on this machine.
    static QString fileName();

private:
    // The line holding name in the [General] section, -1 when none.
    int lineOf(const QString& name) const;
    bool open_ = false;
    // The file's lines as stored, so that whatever else it holds is written back unchanged.
    QList<QByteArray> lines_;
};

// A stored text counts as an integer only when it is a decimal 32-bit signed number.
bool parseStoredInteger(const QByteArray& text, int32_t& value);
