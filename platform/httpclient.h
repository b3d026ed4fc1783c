#pragma once
#include "rules/charset.h"

#include <QByteArray>
#include <QtGlobal>

// The HTTP client of a web page fetch: one blocking GET, redirects not
// followed, http and https only.
class HttpClient {
public:
    // A fetch blocks the window, so it must end: these bound how long a host
    // may take to connect, how long a reply may send next to nothing, and
    // how large a body may grow in memory.
    struct Limits {
        long connectSeconds = 15;
        // Less than a byte a second for this long counts as a stall.
        long stallSeconds = 30;
        qint64 maxBodyBytes = qint64(100) << 20;
    };
    // Read at the start of each fetch; the player keeps the defaults.
    static Limits limits;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The reply body as UTF-8, decoded by the charset the reply declares
    // (UTF-8 when none is declared). Throws SystemError on any failure; for a
    // reply other than 2xx its text is the reply's status line, for a limit
    // passed it is libcurl's reason.
    QByteArray Get(const QByteArray& url);

private:
    void* curl_ = nullptr;
};
