#pragma once
#include <QByteArray>
#include <QList>

// The address a page is requested from: every lower-case "https://" becomes "http://".
QByteArray FetchAddress(const QByteArray& url);

// The links to append for a page, in page order. Lines end at CR LF, LF or CR.
// A line holding a lower-case audio extension anywhere yields what follows its
// first href=" up to the next double quote, resolved against url as a URI
// reference. A matching line without href=" or without the closing quote
// yields nothing.
QList<QByteArray> PageMediaLinks(const QByteArray& page, const QByteArray& url);
