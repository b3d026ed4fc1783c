#include "platform/httpclient.h"

#include "platform/errors.h"

#include <QList>

#include <curl/curl.h>

#include <climits>
#include <cstring>
#include <exception>
#include <mutex>

namespace {

struct Reply {
    QByteArray body;
    QByteArray statusLine;
    QByteArray contentType;
    // A callback's failure (a body too large for memory), raised once libcurl
    // has returned: nothing may unwind through libcurl's frames.
    std::exception_ptr failure;
};

// Returns what the callback took; on a failure it records it and returns 0,
// which is not the size handed over, so libcurl stops the transfer.
template <typename Step>
size_t takeOrStop(Reply& reply, size_t bytes, Step step) noexcept
{
    try {
        step();
        return bytes;
    } catch (...) {
        reply.failure = std::current_exception();
    }
    return 0;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    Reply& reply = *static_cast<Reply*>(user);
    return takeOrStop(reply, size * count, [&] { reply.body.append(data, qsizetype(size * count)); });
}

// Called once per header line; an interim reply starts its headers anew.
size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    Reply& reply = *static_cast<Reply*>(user);
    return takeOrStop(reply, size * count, [&] {
        const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
        if (line.startsWith("HTTP/")) {
            reply.statusLine = line;
            reply.contentType.clear();
        } else if (line.size() > 13 && line.first(13).toLower() == "content-type:") {
            reply.contentType = line.mid(13).trimmed();
        }
    });
}

void check(CURLcode code, const char* detail)
{
    if (code == CURLE_OK)
        return;
    const QByteArray message = detail[0] ? QByteArray(detail) : QByteArray(curl_easy_strerror(code));
    throw SystemError(message.trimmed());
}

} // namespace

HttpClient::HttpClient()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl_ = curl_easy_init();
    if (!curl_)
        throw SystemError("Could not create the HTTP client.");
}

HttpClient::~HttpClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

QByteArray HttpClient::Get(const QByteArray& url)
{
    CURL* curl = static_cast<CURL*>(curl_);
    Reply reply;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The client talks to the page's host itself, whatever proxy the environment names.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    // libcurl has no "never" for connecting; this bound is beyond any real wait.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(INT_MAX));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);

    const CURLcode code = curl_easy_perform(curl);
    // The buffer lives only for this call.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (reply.failure)
        std::rethrow_exception(reply.failure);
    check(code, error);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        throw SystemError(reply.statusLine.isEmpty() ? QByteArray::number(status) : reply.statusLine);
    return DecodeCharset(reply.body, CharsetOf(reply.contentType));
}
