#pragma once
#include <QByteArray>

// Every "&amp;" becomes "&", left to right; the result is not searched again.
inline QByteArray AmpRule(const QByteArray& text)
{
    QByteArray result = text;
    return result.replace("&amp;", "&");
}
