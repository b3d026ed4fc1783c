/*
 * Drives the playlist's media-URL button from end to end. A scripted prompt supplies the typed
 * address, the handler fetches that page over HTTP from a local PageServer or a one-shot
 * OneConnection, and each link it picks out is appended to both the playlist and OriginalPaths.
 * The tests cover which lines yield a link, how links resolve against the typed address, and how
 * the declared charset shapes the entry. They also cover how failures, time and size limits and
 * exhausted memory reach the error report, and that an empty address fetches nothing. init empties
 * both lists before every test, and cleanup checks that they stay in step with the first entry
 * selected and no override cursor left.
 */
#include "app/unit1.h"
#include "platform/application.h"
#include "platform/httpclient.h"
#include "settings/options_unit.h"
#include "support/testsupport.h"
#include "tst_weblinks_server.h"

#include <QScopeGuard>
#include <QtTest>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <functional>
#include <limits>

namespace {

template <std::size_t N>
QByteArray bytes(const char (&text)[N])
{
    // N counts the literal's closing NUL, so N - 1 keeps embedded NUL bytes that a plain char
    // pointer would stop at. For example, bytes("a\0b") has N = 4 and gives 3 bytes.
    return QByteArray(text, N - 1);
}

// A port on 127.0.0.1 that nothing listens on.
quint16 refusedPort()
{
    // The socket is closed as soon as its port is known, which leaves that port with no listener,
    // so a connect to it is refused.
    quint16 port = 0;
    ::close(loopbackSocket(0, port));
    return port;
}

// Serves one connection by a script, on a thread of its own: a page fetch
// blocks the thread that asks. Without a script the listener never accepts
// and its queue is kept full, so that connecting to it hangs.
class OneConnection {
public:
    using Script = std::function<void(OneConnection& server, int client)>;

    explicit OneConnection(Script script)
    {
        quint16 port = 0;
        // The listener gets a free loopback port and a backlog of 0, the shortest queue one can
        // ask for, so the single filler connection below can take the room another client would
        // need.
        listener_ = loopbackSocket(0, port);
        ::listen(listener_, 0);
        url_ = "http://127.0.0.1:" + QByteArray::number(port) + "/p";
        if (!script) {
            quint16 unused = 0;
            filler_ = loopbackSocket(0, unused);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port);
            ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
            return;
        }
        // The thread captures this, so the object must stay in place until the destructor has
        // joined the thread.
        thread_ = std::thread([this, script] {
            const int client = ::accept(listener_, nullptr, nullptr);
            // accept fails once the destructor shuts the listener down, which ends a thread whose
            // client never came.
            if (client < 0)
                return;
            QByteArray request;
            char buffer[4096];
            // Reads only until the blank line that ends the headers, or until the peer closes. The
            // request is dropped and the script starts on the same socket.
            for (ssize_t n; !request.contains("\r\n\r\n") && (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;)
                request.append(buffer, n);
            script(*this, client);
            ::close(client);
        });
    }
    ~OneConnection()
    {
        // stop_ is set before the shutdown, so a hold in progress sees it within one 50 ms poll
        // and the join does not wait out the 30 s.
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        // filler_ is opened only when there is no script. The listener is closed last, after the
        // thread no longer uses it.
        if (filler_ >= 0)
            ::close(filler_);
        ::close(listener_);
    }
    const QByteArray& url() const { return url_; }

    static bool send(int client, const QByteArray& bytes)
    {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. A short or failed send returns
        // false, which the scripts take to mean the client is gone.
        return ::send(client, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // Sends nothing more and keeps the connection open until the client
    // goes, the server is dropped, or half a minute has passed.
    void hold(int client) const
    {
        QElapsedTimer held;
        held.start();
        char buffer[4096];
        pollfd wait{client, POLLIN, 0};
        // Bytes the client sends are read and dropped. A recv result of 0 or less means the client
        // closed or failed, which ends the hold.
        while (!stop_ && held.elapsed() < 30000)
            if (::poll(&wait, 1, 50) > 0 && ::recv(client, buffer, sizeof buffer, 0) <= 0)
                return;
    }

private:
    int listener_ = -1;
    int filler_ = -1;
    QByteArray url_;
    std::thread thread_;
    std::atomic<bool> stop_ = false;
};

// A body of this line again and again, without a declared length, until
// maxBytes are sent or the client stops reading.
OneConnection::Script bodyOf(const QByteArray& line, qint64 maxBytes)
{
    // The chunk is the line repeated until it holds at least 1 MiB. A 16-byte line gives exactly
    // 65536 copies, and a 1 MiB line gives one.
    return [line, maxBytes](OneConnection&, int client) {
        QByteArray chunk;
        while (chunk.size() < (1 << 20))
            chunk += line;
        // With no Content-Length, the body ends only when the connection closes.
        bool open = OneConnection::send(client, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n");
        // sent grows a whole chunk at a time, so the total is the first multiple of the chunk at
        // or past maxBytes. With 1 MiB chunks, a limit of 1 MiB sends exactly one chunk and 8 MiB
        // sends eight.
        for (qint64 sent = 0; open && sent < maxBytes; sent += chunk.size())
            open = OneConnection::send(client, chunk);
    };
}

// The process's address space in use, in bytes.
rlim_t addressSpaceInUse()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return rlim_t(line.mid(7).trimmed().split(' ').value(0).toULongLong()) * 1024;
    return 0;
}

} // namespace

class TestWebLinks : public QObject {
    Q_OBJECT

    PageServer server_;

    // Puts server_'s address in place of HOST, in typed addresses and expected entries alike.
    QByteArray withHost(QByteArray text) const { return text.replace("HOST", server_.host()); }
    QList<QByteArray> withHost(QList<QByteArray> list) const
    {
        for (QByteArray& text : list)
            text = withHost(text);
        return list;
    }

    // Fetches typed with one entry already in the playlist and selected.
    void fetch(ScriptedPrompts& prompts, const QByteArray& typed)
    {
        // This entry comes first so that added() can set it apart from the new ones and cleanup
        // can check that the selection stays on it.
        Form1->AppendEntry("/music/old.ogg");
        Form1->PlayList->setItemIndex(0);
        prompts.inputs = {typed};
        runHandler([] { Form1->btnJukeURLClick(); });
    }

    // OriginalPaths without the entry that fetch put there first.
    QList<QByteArray> added() const { return Form1->OriginalPaths.lines.mid(1); }

private slots:
    void initTestCase() { createWindows(); }
    void cleanupTestCase() { destroyWindows(); }

    void init()
    {
        Form1->PlayList->Items().clear();
        Form1->OriginalPaths = StringList();
    }

    void cleanup()
    {
        // Every test must leave the playlist and OriginalPaths the same length, keep the first
        // entry selected and restore the cursor.
        QCOMPARE(Form1->PlayList->count(), Form1->OriginalPaths.count());
        QCOMPARE(Form1->PlayList->ItemIndex(), 0);
        QVERIFY(!QApplication::overrideCursor());
    }

    void pageLinksAreAppended_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QList<QByteArray>>("expected");
        const QByteArray music = "http://HOST/music/";
        QTest::newRow("https fetched as http, link keeps https")
            << QByteArray("https://HOST/music/") << QByteArray("/music/")
            << QByteArray("<h1>Songs</h1>\n<li><a href=\"song.mp3\">Song</a></li>\n")
            << QList<QByteArray>{"https://HOST/music/song.mp3"};
        // A line qualifies by an extension such as .mp3 anywhere in it, in lower case only. Its
        // entry is then the first href on the line, whatever that href names.
        QTest::newRow("first link of the line")
            << music << QByteArray("/music/") << QByteArray("<a href=\"page.html\">x</a> <a href=\"b.mp3\">b</a>")
            << QList<QByteArray>{music + "page.html"};
        QTest::newRow("extension only in the text")
            << music << QByteArray("/music/") << QByteArray("<a href=\"info.html\">about .mp3 files</a>")
            << QList<QByteArray>{music + "info.html"};
        QTest::newRow("upper-case and video extensions")
            << music << QByteArray("/music/") << QByteArray("<a href=\"Song.MP3\">\n<a href=\"clip.mp4\">")
            << QList<QByteArray>{};
        QTest::newRow("absolute link kept")
            << music << QByteArray("/music/") << QByteArray("<a href=\"http://other.example/a.ogg\">")
            << QList<QByteArray>{"http://other.example/a.ogg"};
        QTest::newRow("empty link is the address")
            << music << QByteArray("/music/") << QByteArray("<a href=\"\">x.mp3</a>") << QList<QByteArray>{music};
        QTest::newRow("one line, one entry")
            << music << QByteArray("/music/") << QByteArray("<a href=\"a.mp3\"></a><a href=\"b.mp3\"></a>")
            << QList<QByteArray>{music + "a.mp3"};
        // A lone CR, a lone LF and CR LF each end a line, giving four lines and four entries. The
        // repeated entry is kept each time.
        QTest::newRow("CR LF, LF and CR end lines")
            << music << QByteArray("/music/")
            << QByteArray("<a href=\"s.wav\">\r\n<a href=\"s.wav\">\n<a href=\"s.wav\">\r<a href=\"t.wav\">")
            << QList<QByteArray>{music + "s.wav", music + "s.wav", music + "s.wav", music + "t.wav"};
        // The typed &amp; is read as & in both the request target and the entry.
        QTest::newRow("typed &amp; becomes &")
            << QByteArray("http://HOST/list?a=1&amp;b=2&dir=") << QByteArray("/list?a=1&b=2&dir=")
            << QByteArray("<a href=\"#x.flac\">") << QList<QByteArray>{"http://HOST/list?a=1&b=2&dir=#x.flac"};
        // Each of these lines holds .mp3, but none has href=" with a closing double quote, so none
        // gives an entry.
        QTest::newRow("matching lines without href=\" or closing quote")
            << music << QByteArray("/music/")
            << QByteArray("<audio src=\"a.mp3\">\nplain a.mp3 text\n<a href='b.mp3'>\n<a href=\"c.mp3>broken")
            << QList<QByteArray>{};
        QTest::newRow("NUL bytes kept") << music << QByteArray("/music/") << bytes("\0\n<a href=\"a\0b.ogg\">\0")
                                        << QList<QByteArray>{music + bytes("a\0b.ogg")};
    }

    void pageLinksAreAppended()
    {
        QFETCH(QByteArray, typed);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, page);
        QFETCH(QList<QByteArray>, expected);
        server_.setReply(target, PageServer::ok(page));
        ScriptedPrompts prompts;

        fetch(prompts, withHost(typed));

        QCOMPARE(prompts.errors, QStringList{});
        QCOMPARE(added(), withHost(expected));
        // The target shows what was asked for. In the first row, the https address was fetched
        // from this plain server while the entry keeps https.
        QCOMPARE(server_.requests().last().target, target);
        QCOMPARE(server_.requests().last().userAgent, QByteArray("Mozilla/3.0 (compatible; Indy Library)"));
        QCOMPARE(prompts.inputCaptions, QStringList{"Vantorra 12"});
        QCOMPARE(prompts.inputPrompts, QStringList{"Please enter media URL"});
        QVERIFY(prompts.messages.isEmpty());
    }

    // A link is a URI reference resolved against the typed address, on its
    // bytes as they stand. Rows "normal" and "abnormal" are the examples of
    // RFC 3986 (5.4), with the host "a" served here.
    void linksResolveAgainstTheTypedAddress_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<QByteArray>("entry");
        const auto row = [](const char* name, const QByteArray& typed, const QByteArray& link,
                            const QByteArray& entry) { QTest::newRow(name) << typed << link << entry; };
        const QByteArray base = "http://HOST/b/c/d;p?q";
        const auto rfc = [&](const char* group, const char* link, QByteArray target) {
            // An empty link is named (empty) so that its row still has a readable name.
            const QByteArray name = group + QByteArray(" ") + (*link ? link : "(empty)");
            row(name.constData(), base, link, target.replace("http://a/", "http://HOST/"));
        };
        rfc("normal", "g:h", "g:h");
        rfc("normal", "g", "http://a/b/c/g");
        rfc("normal", "./g", "http://a/b/c/g");
        rfc("normal", "g/", "http://a/b/c/g/");
        rfc("normal", "/g", "http://a/g");
        rfc("normal", "//g", "http://g");
        rfc("normal", "?y", "http://a/b/c/d;p?y");
        rfc("normal", "g?y", "http://a/b/c/g?y");
        rfc("normal", "#s", "http://a/b/c/d;p?q#s");
        rfc("normal", "g#s", "http://a/b/c/g#s");
        rfc("normal", "g?y#s", "http://a/b/c/g?y#s");
        rfc("normal", ";x", "http://a/b/c/;x");
        rfc("normal", "g;x", "http://a/b/c/g;x");
        rfc("normal", "g;x?y#s", "http://a/b/c/g;x?y#s");
        rfc("normal", "", "http://a/b/c/d;p?q");
        rfc("normal", ".", "http://a/b/c/");
        rfc("normal", "./", "http://a/b/c/");
        rfc("normal", "..", "http://a/b/");
        rfc("normal", "../", "http://a/b/");
        rfc("normal", "../g", "http://a/b/g");
        rfc("normal", "../..", "http://a/");
        rfc("normal", "../../", "http://a/");
        rfc("normal", "../../g", "http://a/g");
        rfc("abnormal", "../../../g", "http://a/g");
        rfc("abnormal", "../../../../g", "http://a/g");
        rfc("abnormal", "/./g", "http://a/g");
        rfc("abnormal", "/../g", "http://a/g");
        rfc("abnormal", "g.", "http://a/b/c/g.");
        rfc("abnormal", ".g", "http://a/b/c/.g");
        rfc("abnormal", "g..", "http://a/b/c/g..");
        rfc("abnormal", "..g", "http://a/b/c/..g");
        rfc("abnormal", "./../g", "http://a/b/g");
        rfc("abnormal", "./g/.", "http://a/b/c/g/");
        rfc("abnormal", "g/./h", "http://a/b/c/g/h");
        rfc("abnormal", "g/../h", "http://a/b/c/h");
        rfc("abnormal", "g;x=1/./y", "http://a/b/c/g;x=1/y");
        rfc("abnormal", "g;x=1/../y", "http://a/b/c/y");
        rfc("abnormal", "g?y/./x", "http://a/b/c/g?y/./x");
        rfc("abnormal", "g?y/../x", "http://a/b/c/g?y/../x");
        rfc("abnormal", "g#s/./x", "http://a/b/c/g#s/./x");
        rfc("abnormal", "g#s/../x", "http://a/b/c/g#s/../x");
        rfc("abnormal", "http:g", "http:g");

        const QByteArray music = "http://HOST/music/";
        row("name beside a page", "http://HOST/music/index.html", "song.mp3", "http://HOST/music/song.mp3");
        row("name in a folder unchanged", music, "song.mp3", music + "song.mp3");
        row("leading slash from the host's root", music, "/files/a.mp3", "http://HOST/files/a.mp3");
        row("typed scheme kept, not the fetched one", "https://HOST/music/", "../a.mp3", "https://HOST/a.mp3");
        row("address without a path", "http://HOST", "a.mp3", "http://HOST/a.mp3");
        row("HTTP in capitals kept", music, "HTTP://other/x.mp3", "HTTP://other/x.mp3");
        row("scheme in any case keeps all but its dot segments", music, "Rtsp+x.1://h/a/./b/../C.mp3",
            "Rtsp+x.1://h/a/C.mp3");
        // A scheme must begin with a letter, so 1a: is no scheme and the link resolves as a
        // relative path.
        row("no scheme before a digit", music, "1a:b.mp3", music + "1a:b.mp3");
        row("relative link holding http gets the address, &amp; kept", music, "play?from=http-feed&amp;f=a.mp3",
            music + "play?from=http-feed&amp;f=a.mp3");
        row("fragment after the typed address, &amp; read as &", "http://HOST/list?a=1&amp;b=2", "#a.mp3",
            "http://HOST/list?a=1&b=2#a.mp3");
        // Only the dot segment is removed. The blanks, the %20 escape and the case stay as given.
        row("blanks, escapes and case as they stand", music, " Dir/./My%20Song .MP3", music + " Dir/My%20Song .MP3");
    }

    void linksResolveAgainstTheTypedAddress()
    {
        QFETCH(QByteArray, typed);
        QFETCH(QByteArray, link);
        QFETCH(QByteArray, entry);
        QByteArray target = typed.mid(typed.indexOf("HOST") + 4).replace("&amp;", "&");
        if (target.isEmpty())
            target = "/";
        // The link text a.mp3 makes the line qualify whatever the link itself is.
        server_.setReply(target, PageServer::ok("<li><a href=\"" + link + "\">a.mp3</a></li>\n"));
        ScriptedPrompts prompts;

        fetch(prompts, withHost(typed));

        QCOMPARE(prompts.errors, QStringList{});
        QCOMPARE(server_.requests().last().target, target);
        QCOMPARE(added(), QList<QByteArray>{withHost(entry)});
    }

    void pageTextKeepsItsCharacters_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<QByteArray>("name");
        // The entry holds the link converted to UTF-8 from the declared charset, and the playlist
        // shows it without its extension.
        QTest::newRow("latin-1 declared")
            << QByteArray("text/html; charset=iso-8859-1") << QByteArray("<a href=\"caf\xe9.mp3\">")
            << QByteArray("caf\xc3\xa9.mp3") << QByteArray("caf\xc3\xa9");
        QTest::newRow("quoted charset, any case")
            << QByteArray("text/html; Charset=\"Windows-1252\"") << QByteArray("<a href=\"\x80 1.mp3\">")
            << QByteArray("\xe2\x82\xac 1.mp3") << QByteArray("\xe2\x82\xac 1");
        QTest::newRow("none declared is UTF-8")
            << QByteArray("text/html") << QByteArray("<a href=\"\xc3\xb1\x61nd\xc3\xba.mp3\">")
            << QByteArray("\xc3\xb1\x61nd\xc3\xba.mp3") << QByteArray("\xc3\xb1\x61nd\xc3\xba");
        // Bytes that are invalid under the declared UTF-8 are kept unconverted.
        QTest::newRow("invalid UTF-8 kept as sent")
            << QByteArray("text/html; charset=utf-8") << QByteArray("<a href=\"caf\xe9.mp3\">")
            << QByteArray("caf\xe9.mp3") << QByteArray("caf\xe9");
    }

    void pageTextKeepsItsCharacters()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, link);
        QFETCH(QByteArray, name);
        server_.setReply("/intl/", PageServer::ok(page, contentType));
        ScriptedPrompts prompts;

        fetch(prompts, withHost("http://HOST/intl/"));

        QCOMPARE(prompts.errors, QStringList{});
        QCOMPARE(added(), QList<QByteArray>{withHost("http://HOST/intl/") + link});
        // Index 1 is the new entry's shown name, after the old entry at index 0.
        QCOMPARE(Form1->PlayList->Items().at(1), name);
    }

    void failedFetchIsReported_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<int>("requests");
        const QByteArray links = "<a href=\"a.mp3\">\n<a href=\"b.mp3\">\n";
        // The requests column counts what server_ received: 1 when the fetch reached it, 0 when
        // the fetch failed before connecting to it.
        QTest::newRow("redirect not followed")
            << QByteArray("http://HOST/p")
            << QByteArray("HTTP/1.1 302 Found\r\nLocation: /\r\nContent-Length: 0\r\n\r\n") << "HTTP/1.1 302 Found"
            << 1;
        QTest::newRow("not found") << QByteArray("http://HOST/missing") << QByteArray() << "HTTP/1.1 404 Not Found"
                                   << 1;
        QTest::newRow("server error body not scanned") << QByteArray("http://HOST/p")
                                                       << "HTTP/1.1 500 Internal Server Error\r\nContent-Length: "
                + QByteArray::number(links.size()) + "\r\n\r\n" + links
                                                       << "HTTP/1.1 500 Internal Server Error" << 1;
        // The declared length is past the size limit and no body follows, yet the report still
        // shows the status line.
        QTest::newRow("server error with a body past the size limit")
            << QByteArray("http://HOST/p")
            << "HTTP/1.1 500 Internal Server Error\r\nContent-Length: "
                + QByteArray::number(HttpClient::limits.maxBodyBytes + 1) + "\r\n\r\n"
            << "HTTP/1.1 500 Internal Server Error" << 1;
        // 1000 bytes are declared, but only the two links follow before the connection closes, and
        // neither link is added.
        QTest::newRow("closed mid-body") << QByteArray("http://HOST/p")
                                         << "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + links
                                         << "transfer closed" << 1;
        QTest::newRow("refused port") << QByteArray("http://127.0.0.1:REFUSED/") << QByteArray() << "Couldn't connect"
                                      << 0;
        QTest::newRow("scheme other than http") << QByteArray("ftp://HOST/p") << QByteArray() << "ftp" << 0;
        // HTTPS in capitals is fetched as given, not as http, and fails with an SSL error.
        QTest::newRow("HTTPS in capitals is not rewritten")
            << QByteArray("HTTPS://HOST/p") << QByteArray() << "SSL" << 0;
        // Blanks are not treated as an empty address: they reach the fetch and fail, and any
        // report text passes.
        QTest::newRow("blanks are an address") << QByteArray("   ") << QByteArray() << "" << 0;
    }

    void failedFetchIsReported()
    {
        QFETCH(QByteArray, typed);
        QFETCH(QByteArray, reply);
        QFETCH(QString, errorText);
        QFETCH(int, requests);
        // Only rows that give a reply set one, for /p.
        if (!reply.isEmpty())
            server_.setReply("/p", reply);
        const qsizetype before = server_.requests().size();
        ScriptedPrompts prompts;

        // REFUSED becomes a port with no listener.
        fetch(prompts, withHost(typed).replace("REFUSED", QByteArray::number(refusedPort())));

        QCOMPARE(prompts.errors.size(), 1);
        QVERIFY2(prompts.errors[0].contains(errorText), qPrintable(prompts.errors[0]));
        QCOMPARE(added(), QList<QByteArray>{});
        QCOMPARE(server_.requests().size() - before, requests);
    }

    // With the limits shortened as the player's own setting allows, a server
    // that connects, answers or sends nothing in time, or sends too much,
    // ends the fetch through the error report; a click made meanwhile is
    // answered afterwards.
    void fetchEndsAtItsLimits_data()
    {
        QTest::addColumn<OneConnection::Script>("script");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("seconds");
        // Equal to the body limit set in the test, 1 MiB.
        constexpr qint64 limit = 1 << 20;
        // 16 bytes, a link each.
        const QByteArray line = "<a href=\"a.mp3\"\n";
        const auto head = [](const QByteArray& length) {
            return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + length + "\r\n\r\n";
        };
        // libcurl averages the rate over the last five seconds: the stall
        // after a few bytes is counted once they have left that window.
        QTest::newRow("stalls after the headers and 6 bytes")
            << OneConnection::Script([=](OneConnection& server, int client) {
                   // Sends the headers and 6 body bytes, then holds. Only this row is allowed 10
                   // s, because the stall is counted only after those bytes leave the averaged
                   // window.
                   if (OneConnection::send(client, head("100000") + "<html>"))
                       server.hold(client);
               })
            << "Operation too slow" << 0 << 1 + 6 + 3;
        QTest::newRow("sends the headers, never the body")
            << OneConnection::Script([=](OneConnection& server, int client) {
                   if (OneConnection::send(client, head("100000")))
                       server.hold(client);
               })
            << "Operation too slow" << 0 << 4;
        QTest::newRow("takes the request, never answers")
            << OneConnection::Script([](OneConnection& server, int client) { server.hold(client); })
            << "Operation too slow" << 0 << 4;
        // Without a script the queue is full, so the connect never completes and the fetch ends on
        // the connect time limit.
        QTest::newRow("never accepts the connection") << OneConnection::Script() << "Timeout was reached" << 0 << 4;
        QTest::newRow("endless body") << bodyOf(line, 8 * limit) << "Maximum file size exceeded" << 0 << 4;
        QTest::newRow("declared length past the limit")
            << OneConnection::Script([=](OneConnection& server, int client) {
                   if (OneConnection::send(client, head(QByteArray::number(limit + 1)) + line))
                       server.hold(client);
               })
            << "Maximum file size exceeded" << 0 << 4;
        // Exactly 1 MiB of 16-byte lines is 65536 lines, each giving one entry, with no error.
        QTest::newRow("body of the limit exactly") << bodyOf(line, limit) << "" << int(limit / line.size()) << 4;
    }

    void fetchEndsAtItsLimits()
    {
        QFETCH(OneConnection::Script, script);
        QFETCH(QString, errorText);
        QFETCH(int, entries);
        QFETCH(int, seconds);
        const HttpClient::Limits defaults = HttpClient::limits;
        // The guard restores the limits even when a check below returns early.
        const auto restore = qScopeGuard([&] { HttpClient::limits = defaults; });
        // The first two fields are set to 1 and the last to 1 MiB, the size the rows are built
        // around.
        HttpClient::limits = {1, 1, 1 << 20};
        OneConnection server(script);
        ScriptedPrompts prompts;
        // A click on SETUP while the fetch holds the window.
        QPoint middle = Form1->btnOptions->rect().center();
        // Posted before the fetch, so the press and the release wait in the queue while the fetch
        // runs.
        QCoreApplication::postEvent(
            Form1->btnOptions,
            new QMouseEvent(QEvent::MouseButtonPress, middle, middle, Qt::LeftButton, Qt::LeftButton, {}));
        QCoreApplication::postEvent(
            Form1->btnOptions,
            new QMouseEvent(QEvent::MouseButtonRelease, middle, middle, Qt::LeftButton, Qt::NoButton, {}));
        QElapsedTimer fetching;
        fetching.start();

        fetch(prompts, server.url());

        const qint64 ms = fetching.elapsed();
        // Each row's seconds column bounds how long the fetch may take.
        QVERIFY2(ms < seconds * 1000, qPrintable(QString::number(ms) + " ms"));
        QCOMPARE(prompts.errors.size(), errorText.isEmpty() ? 0 : 1);
        if (!errorText.isEmpty())
            QVERIFY2(prompts.errors[0].contains(errorText), qPrintable(prompts.errors[0]));
        QCOMPARE(added().size(), entries);
        // The form is not visible yet because the click was not handled during the fetch. QTRY
        // then lets the event loop handle it, and the options form appears.
        QVERIFY(!OptionsForm->isVisible());
        QTRY_VERIFY(OptionsForm->isVisible());
        OptionsForm->setVisible(false);
    }

    void badDisplayNameStopsTheScanKeepingEarlierEntries()
    {
        // %zz is not a valid escape, so the scan stops at that line with an error. a.mp3 stays and
        // c.mp3 is never reached.
        server_.setReply("/bad",
                         PageServer::ok("<a href=\"a.mp3\">\n<a href=\"http://h/x%zz.mp3\">\n<a href=\"c.mp3\">\n"));
        ScriptedPrompts prompts;

        fetch(prompts, withHost("http://HOST/bad"));

        // a.mp3 resolves against /bad to the host's root.
        QCOMPARE(added(), QList<QByteArray>{withHost("http://HOST/a.mp3")});
        QCOMPARE(prompts.errors.size(), 1);
        QVERIFY2(prompts.errors[0].contains("invalid integer"), qPrintable(prompts.errors[0]));
    }

    // The body callback's failure (here memory running out) stops the transfer
    // inside libcurl and comes out of the fetch once libcurl has returned, with
    // the text the report shows; the client is then fit for the next fetch.
    // The fetch runs in a child with its address space capped.
    void pageTooLargeForMemoryFailsAfterTheTransferStops()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("a capped address space leaves AddressSanitizer no room for its shadow memory");
#endif
        Form1->AppendEntry("/music/old.ogg");
        Form1->PlayList->setItemIndex(0);
        server_.setReply("/small", PageServer::ok("<a href=\"a.mp3\">"));
        const QByteArray small = withHost("http://HOST/small");
        // An endless body of 1 MiB lines, so only memory can stop the fetch.
        OneConnection page(bodyOf(QByteArray(1 << 20, 'x'), std::numeric_limits<qint64>::max()));
        int channel[2];
        QVERIFY(::pipe(channel) == 0);
        // The cap allows 512 MiB more than the parent has in use before the fork.
        const rlim_t cap = addressSpaceInUse() + (rlim_t(512) << 20);
        // The child gets copies of the listening sockets but not the server threads. Those threads
        // keep running in the parent and answer the child's requests.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(channel[0]);
            rlimit limit{};
            ::getrlimit(RLIMIT_AS, &limit);
            const rlimit uncapped = limit;
            limit.rlim_cur = cap;
            // The child reports this text through the pipe and leaves by _exit, so no exit
            // handlers or destructors of the objects copied from the parent run in it. The text
            // stays "not capped" only if setrlimit fails.
            QByteArray outcome = "not capped";
            // Memory runs out before the size limit is reached.
            HttpClient::limits.maxBodyBytes = std::numeric_limits<qint64>::max();
            if (::setrlimit(RLIMIT_AS, &limit) == 0) {
                HttpClient client;
                try {
                    client.Get(page.url());
                    outcome = "fetched";
                } catch (const std::bad_alloc& error) {
                    outcome = QByteArray("bad_alloc: ") + error.what();
                } catch (const std::exception& error) {
                    outcome = QByteArray("other: ") + error.what();
                }
                ::setrlimit(RLIMIT_AS, &uncapped);
                // The cap is lifted again before this second fetch, which checks that the same
                // client still works.
                try {
                    outcome += "; then " + client.Get(small);
                } catch (const std::exception& error) {
                    outcome += QByteArray("; then failed: ") + error.what();
                }
            }
            (void)!::write(channel[1], outcome.constData(), size_t(outcome.size()));
            ::_exit(0);
        }
        ::close(channel[1]);
        QByteArray outcome;
        char buffer[256];
        // Reads until the child's write end closes when the child exits.
        for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
            outcome.append(buffer, n);
        ::close(channel[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The expected text needs bad_alloc from the first fetch and the small page's body from
        // the second.
        QCOMPARE(outcome, QByteArray("bad_alloc: std::bad_alloc; then <a href=\"a.mp3\">"));
    }

    void emptyAddressDoesNothing_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancelled") << true;
        QTest::newRow("confirmed empty") << false;
    }

    void emptyAddressDoesNothing()
    {
        QFETCH(bool, cancel);
        const qsizetype before = server_.requests().size();
        ScriptedPrompts prompts;
        Form1->AppendEntry("/music/old.ogg");
        Form1->PlayList->setItemIndex(0);
        if (!cancel)
            prompts.inputs = {QByteArray()};
        // The confirmed-empty row answers with an empty string, and the cancelled row scripts no
        // answer at all.
        runHandler([] { Form1->btnJukeURLClick(); });
        // The prompt is shown once in both rows, and nothing is fetched.
        QCOMPARE(prompts.inputCaptions.size(), 1);
        QCOMPARE(added(), QList<QByteArray>{});
        QVERIFY(prompts.errors.isEmpty() && prompts.messages.isEmpty());
        QCOMPARE(server_.requests().size(), before);
    }
};

VANTORRA_TEST_MAIN(TestWebLinks)
#include "tst_weblinks.moc"
