#include "platform/settingsstore.h"

#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {
const char* const Organisation = "Zembrook";
const char* const ApplicationName = "Vantorra";

QByteArray quoted(const QString& name) { return "\"" + name.toUtf8() + "\""; }
} // namespace

SettingsStore::SettingsStore() = default;
SettingsStore::~SettingsStore() = default;

QString SettingsStore::fileName()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, Organisation, ApplicationName).fileName();
}

bool SettingsStore::openKey(bool canCreate)
{
    const QString file = fileName();
    const QFileInfo info(file);
    if (!info.exists()) {
        if (!canCreate)
            return false;
        if (!QDir().mkpath(info.absolutePath()))
            return false;
        QFile created(file);
        if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
    } else if (!info.isFile() || !info.isReadable()) {
        return false;
    }
    settings_ = std::make_unique<QSettings>(file, QSettings::IniFormat);
    return true;
}

bool SettingsStore::valueExists(const QString& name) const
{
    return settings_ && settings_->contains(name);
}

bool parseStoredInteger(const QString& text, int32_t& value)
{
    qsizetype i = 0;
    const bool negative = text.startsWith(u'-');
    if (negative)
        i = 1;
    if (i >= text.size())
        return false;
    int64_t n = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return false;
        n = n * 10 + (c.unicode() - u'0');
        if (n > int64_t(INT32_MAX) + 1)
            return false;
    }
    if (negative)
        n = -n;
    if (n < INT32_MIN || n > INT32_MAX)
        return false;
    value = int32_t(n);
    return true;
}

int32_t SettingsStore::readInteger(const QString& name) const
{
    const QVariant stored = settings_ ? settings_->value(name) : QVariant();
    QString text;
    if (stored.typeId() == QMetaType::QStringList)
        text = stored.toStringList().join(u", ");
    else
        text = stored.toString();
    int32_t value = 0;
    if (parseStoredInteger(text, value))
        return value;
    // Data that would fit a 32-bit value (at most one character) is merely of
    // the wrong type; longer data cannot even be fetched into one.
    if (text.size() <= 1)
        throw SystemError("Invalid registry data type: " + quoted(name));
    throw SystemError("Failed to get data for value " + quoted(name));
}

void SettingsStore::writeInteger(const QString& name, int32_t value)
{
    // A file the store cannot parse is left alone rather than rewritten
    // from the part it understood.
    if (!settings_ || settings_->status() != QSettings::NoError)
        throw SystemError("Failed to set data for value " + quoted(name));
    settings_->setValue(name, value);
    settings_->sync();
    if (settings_->status() != QSettings::NoError)
        throw SystemError("Failed to set data for value " + quoted(name));
}

void SettingsStore::closeKey() { settings_.reset(); }
