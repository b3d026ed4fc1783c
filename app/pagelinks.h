#pragma once
#include <QByteArray>
#include <QList>
#include <optional>

// The address a page is requested from: every lower-case "https://" becomes "http://".
QByteArray FetchAddress(const QByteArray& url);

// The link text of one page line: what follows its first href=" up to the next
// double quote, when the line holds a lower-case audio extension anywhere.
// A matching line without href=" or without the closing quote yields nothing.
std::optional<QByteArray> LineLink(const QByteArray& line);

// A link kept as it is when it contains "http", otherwise plainly joined to url.
QByteArray JoinLink(const QByteArray& url, const QByteArray& link);

// The links to append for a page, one for each matching line, in page order.
// Lines end at CR LF, LF or CR.
QList<QByteArray> PageMediaLinks(const QByteArray& page, const QByteArray& url);
