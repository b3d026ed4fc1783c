#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

class QSettings;

// The per-user settings key of the player. Made for one operation and
// dropped at its end, so nothing is cached between operations.
// Values are 32-bit integers; anything else stored under a name is a
// value of the wrong type and its read fails.
class SettingsStore {
public:
    SettingsStore();
    ~SettingsStore();

    // True when the key is open; with canCreate a missing key is created first.
    bool openKey(bool canCreate);
    bool valueExists(const QString& name) const;
    // Throw SystemError with the store's texts on a value of the wrong type.
    int32_t readInteger(const QString& name) const;
    bool readBool(const QString& name) const { return readInteger(name) != 0; }
    // Throws SystemError "Failed to set data for value "name"" when refused.
    void writeInteger(const QString& name, int32_t value);
    void writeBool(const QString& name, bool value) { writeInteger(name, value ? 1 : 0); }
    void closeKey();

    // Where the key lives on this machine (the per-user settings file).
    static QString fileName();

private:
    std::unique_ptr<QSettings> settings_;
};

// A stored text counts as an integer only when it is a decimal 32-bit signed number.
bool parseStoredInteger(const QString& text, int32_t& value);
