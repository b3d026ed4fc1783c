// A 10 MB page of 100,000 lines, half of them naming an audio file, served
// from 127.0.0.1: fetched and scanned (goal < 0.5 s), and the whole click with
// its 50,000 appends. Then a 50 MB page, and two pages of bad shape: one 10 MB
// line and a 200 MB body, which ends at the size limit. The peak memory after each.
#include "benchsupport.h"
#include "rules/pagelinks.h"
#include "app/unit1.h"
#include "platform/application.h"
#include "platform/httpclient.h"
#include "support/testsupport.h"
#include "tst_weblinks_server.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRuns = 5;

QByteArray line(int i, qsizetype width)
{
    QByteArray text = i % 2 == 0
        ? "<li><a href=\"audio/track-" + QByteArray::number(i) + ".mp3\">Track " + QByteArray::number(i)
        : "<li><a href=\"pages/info-" + QByteArray::number(i) + ".html\">Notes " + QByteArray::number(i);
    text += QByteArray(std::max<qsizetype>(0, width - text.size() - 12), ' ');
    return text + "</a></li>\r\n";
}

QByteArray page(int lines, qsizetype bytes)
{
    QByteArray text;
    text.reserve(bytes + 256);
    for (int i = 0; i < lines; ++i)
        text += line(i, bytes / lines);
    return text;
}

// Fetch and line scan alone; returns milliseconds, the body size and the link count.
double fetchAndScanMs(const QByteArray& url, qsizetype& size, qsizetype& links)
{
    QElapsedTimer timer;
    timer.start();
    HttpClient client;
    const QByteArray body = client.Get(FetchAddress(url));
    links = PageMediaLinks(body, url).size();
    size = body.size();
    return timer.nsecsElapsed() / 1e6;
}

// A memory figure of the process (VmRSS, VmHWM), in MB.
long long memoryMb(const QByteArray& field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() / 1024;
    return 0;
}

// How much the peak resident memory rose above the memory in use at the start
// of fn: the pages the server holds are in use before it.
long long peakRiseMb(const std::function<void()>& fn)
{
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const long long before = memoryMb("VmRSS");
    fn();
    return memoryMb("VmHWM") - before;
}

double clickMs(const QByteArray& url, int& entries)
{
    Form1->PlayList->Items().clear();
    Form1->OriginalPaths = StringList();
    QCoreApplication::processEvents();
    ScriptedPrompts prompts;
    prompts.inputs = {url};
    QElapsedTimer timer;
    timer.start();
    runHandler([] { Form1->btnJukeURLClick(); });
    QCoreApplication::processEvents();
    const double ms = timer.nsecsElapsed() / 1e6;
    entries = Form1->OriginalPaths.count();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    isolateEnvironment();
    Application app(argc, argv);
    createWindows();
    Form1->show();

    PageServer server;
    server.setReply("/big/", PageServer::ok(page(100000, 10 * 1024 * 1024)));
    const QByteArray url = "http://" + server.host() + "/big/";

    std::vector<double> scans, clicks;
    qsizetype size = 0, links = 0;
    int entries = 0;
    for (int run = 0; run < kRuns; ++run) {
        scans.push_back(fetchAndScanMs(url, size, links));
        clicks.push_back(clickMs(url, entries));
    }
    std::printf("page: %lld bytes, 100000 lines, %lld links\n", (long long)size, (long long)links);
    std::printf("fetch + line scan   median %7.1f ms  (goal < 500)\n", median(scans));
    std::printf("whole click         median %7.1f ms  (%d entries appended)\n", median(clicks), entries);

    server.setReply("/fifty/", PageServer::ok(page(500000, 50 * 1000 * 1000)));
    double fifty = 0;
    const long long fiftyRise = peakRiseMb([&] { fifty = clickMs("http://" + server.host() + "/fifty/", entries); });
    std::printf("50 MB page, whole click: %7.1f ms, %d entries; peak memory +%lld MB\n", fifty, entries, fiftyRise);
    server.setReply("/fifty/", QByteArray());

    server.setReply("/oneline/", PageServer::ok(QByteArray(10 * 1000 * 1000, 'x') + "<a href=\"a.mp3\">"));
    const double oneLine = clickMs("http://" + server.host() + "/oneline/", entries);
    std::printf("10 MB without line ends: %7.1f ms, %d entries\n", oneLine, entries);

    // Without a declared length, so the body is read up to the size limit.
    server.setReply("/huge/",
                    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
                        + page(2000000, 200 * 1000 * 1000));
    QElapsedTimer timer;
    timer.start();
    QByteArray outcome = "fetched";
    const long long hugeRise = peakRiseMb([&] {
        try {
            fetchAndScanMs("http://" + server.host() + "/huge/", size, links);
        } catch (const std::exception& error) {
            outcome = error.what();
        }
    });
    std::printf("200 MB body: ends after %7.1f ms (%s); peak memory +%lld MB (limit %lld MB)\n",
                timer.nsecsElapsed() / 1e6, outcome.constData(), hugeRise,
                (long long)(HttpClient::limits.maxBodyBytes >> 20));

    destroyWindows();
    return 0;
}
