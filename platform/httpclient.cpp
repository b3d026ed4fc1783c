#include "platform/httpclient.h"

#include "platform/curllibrary.h"
#include "rules/errors.h"

#include <QList>

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

// Loaded by the first client.
const CurlLibrary* libcurl = nullptr;

struct Reply {
    qint64 maxBodyBytes = 0;
    // The body would have passed maxBodyBytes: the transfer was stopped.
    bool tooLarge = false;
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
    const size_t bytes = size * count;
    // Checked before anything is kept, so a body never holds more than the limit.
    if (bytes > size_t(reply.maxBodyBytes - reply.body.size())) {
        reply.tooLarge = true;
        return 0;
    }
    return takeOrStop(reply, bytes, [&] {
        // Grown by doubling as append would, but never past the limit.
        QByteArray& body = reply.body;
        const qint64 needed = body.size() + qint64(bytes);
        if (needed > body.capacity())
            body.reserve(qsizetype(std::min(reply.maxBodyBytes, std::max(needed, 2 * qint64(body.capacity())))));
        body.append(data, qsizetype(bytes));
    });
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
    const QByteArray message = detail[0] ? QByteArray(detail) : QByteArray(libcurl->curl_easy_strerror(code));
    throw SystemError(message.trimmed());
}

} // namespace

HttpClient::Limits HttpClient::limits;

HttpClient::HttpClient()
{
    libcurl = loadCurlLibrary();
    curl_ = libcurl ? libcurl->curl_easy_init() : nullptr;
    if (!curl_)
        throw SystemError("Could not create the HTTP client.");
}

HttpClient::~HttpClient() { libcurl->curl_easy_cleanup(static_cast<CURL*>(curl_)); }

QByteArray HttpClient::Get(const QByteArray& url)
{
    CURL* curl = static_cast<CURL*>(curl_);
    const Limits bounds = limits;
    Reply reply;
    reply.maxBodyBytes = bounds.maxBodyBytes;
    char error[CURL_ERROR_SIZE] = {};
    libcurl->curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    libcurl->curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    libcurl->curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    libcurl->curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    libcurl->curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    libcurl->curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    libcurl->curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    libcurl->curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The client talks to the page's host itself, whatever proxy the environment names.
    libcurl->curl_easy_setopt(curl, CURLOPT_PROXY, "");
    libcurl->curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, bounds.connectSeconds);
    libcurl->curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    libcurl->curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, bounds.stallSeconds);
    // A declared length beyond the limit is refused before any of the body comes.
    libcurl->curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(bounds.maxBodyBytes));
    libcurl->curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    libcurl->curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    libcurl->curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    libcurl->curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);

    const CURLcode code = libcurl->curl_easy_perform(curl);
    // The buffer lives only for this call.
    libcurl->curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (reply.failure)
        std::rethrow_exception(reply.failure);
    long status = 0;
    libcurl->curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    const bool success = status >= 200 && status <= 299;
    if (reply.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        // A refusal is told by its status line, however large its body.
        if (!success && !reply.statusLine.isEmpty())
            throw SystemError(reply.statusLine);
        // The same reason as for a declared length, not the write failure it was stopped by.
        throw SystemError(libcurl->curl_easy_strerror(CURLE_FILESIZE_EXCEEDED));
    }
    check(code, error);
    if (!success)
        throw SystemError(reply.statusLine.isEmpty() ? QByteArray::number(status) : reply.statusLine);
    return DecodeCharset(reply.body, CharsetOf(reply.contentType));
}
