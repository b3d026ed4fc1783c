#include "platform/httpclient.h"

#include "platform/curllibrary.h"
#include "platform/errors.h"

#include <QList>

#include <iconv.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// Loaded by the first client.
const CurlLibrary* libcurl = nullptr;

struct Reply {
    QByteArray body;
    QByteArray statusLine;
    QByteArray contentType;
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    static_cast<Reply*>(user)->body.append(data, qsizetype(size * count));
    return size * count;
}

// Called once per header line; an interim reply starts its headers anew.
size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    Reply& reply = *static_cast<Reply*>(user);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        reply.statusLine = line;
        reply.contentType.clear();
    } else if (line.size() > 13 && line.first(13).toLower() == "content-type:") {
        reply.contentType = line.mid(13).trimmed();
    }
    return size * count;
}

void check(CURLcode code, const char* detail)
{
    if (code == CURLE_OK)
        return;
    const QByteArray message = detail[0] ? QByteArray(detail) : QByteArray(libcurl->curl_easy_strerror(code));
    throw SystemError(message.trimmed());
}

bool isUtf8(const QByteArray& charset)
{
    const QByteArray name = charset.toLower();
    return name == "utf-8" || name == "utf8";
}

} // namespace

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
    Reply reply;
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
    // libcurl has no "never" for connecting; this bound is beyond any real wait.
    libcurl->curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(INT_MAX));
    libcurl->curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    libcurl->curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    libcurl->curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    libcurl->curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);

    const CURLcode code = libcurl->curl_easy_perform(curl);
    // The buffer lives only for this call.
    libcurl->curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    check(code, error);
    long status = 0;
    libcurl->curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        throw SystemError(reply.statusLine.isEmpty() ? QByteArray::number(status) : reply.statusLine);
    return DecodeCharset(reply.body, CharsetOf(reply.contentType));
}

QByteArray CharsetOf(const QByteArray& contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype eq = parts[i].indexOf('=');
        if (eq < 0 || parts[i].left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parts[i].mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

QByteArray DecodeCharset(const QByteArray& body, const QByteArray& charset)
{
    if (charset.isEmpty() || isUtf8(charset) || body.isEmpty())
        return body;
    iconv_t cd = iconv_open("UTF-8", charset.constData());
    if (cd == iconv_t(-1))
        return body;

    static constexpr char replacement[] = "\xEF\xBF\xBD";
    QByteArray out;
    out.resize(body.size() * 2 + 16);
    char* in = const_cast<char*>(body.constData());
    size_t inLeft = size_t(body.size());
    size_t used = 0;
    while (inLeft > 0) {
        char* outPtr = out.data() + used;
        size_t outLeft = size_t(out.size()) - used;
        const size_t done = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        used = size_t(outPtr - out.data());
        if (done != size_t(-1))
            break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else if (errno == EILSEQ || errno == EINVAL) {
            if (size_t(out.size()) - used < 3)
                out.resize(out.size() * 2);
            std::memcpy(out.data() + used, replacement, 3);
            used += 3;
            ++in;
            --inLeft;
        } else {
            break;
        }
    }
    // Stateful charsets may still owe a shift back to their initial state.
    if (size_t(out.size()) - used < 16)
        out.resize(out.size() + 16);
    char* outPtr = out.data() + used;
    size_t outLeft = size_t(out.size()) - used;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    used = size_t(outPtr - out.data());
    iconv_close(cd);
    out.resize(qsizetype(used));
    return out;
}
