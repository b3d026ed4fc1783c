#pragma once
#include <QByteArray>

// Every "&amp;" becomes "&", left to right; the result is not searched again.
inline QByteArray AmpRule(const QByteArray& text)
{
    // Text without one is shared, not copied (replace copies even without a
    // match); most text has no "&" at all, which memchr tells fastest.
    if (!text.contains('&') || !text.contains("&amp;"))
        return text;
    QByteArray result = text;
    return result.replace("&amp;", "&");
}
