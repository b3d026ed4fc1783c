#pragma once
#include "platform/charset.h"

#include <QByteArray>

// The HTTP client of a web page fetch: one blocking GET, redirects not
// followed, no time-outs, http and https only.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The reply body as UTF-8, decoded by the charset the reply declares
    // (UTF-8 when none is declared). Throws SystemError on any failure; for a
    // reply other than 2xx its text is the reply's status line.
    QByteArray Get(const QByteArray& url);

private:
    void* curl_ = nullptr;
};
