#pragma once
#include <QByteArray>
#include <QString>

// The system keeps its texts as UTF-8 bytes; Qt sees them only to show them.
inline QString shown(const QByteArray& text) { return QString::fromUtf8(text); }
inline QByteArray fromShown(const QString& text) { return text.toUtf8(); }
