// Start-up time from exec to the main window's first paint, and the resident
// memory of the idle program with an empty playlist; median of 10 runs.
// Run under Xvfb: xvfb-run -a dbus-run-session -- build/bench/bench_startup
#include "benchsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

long residentKiB(qint64 pid, bool* vlcLoaded)
{
    QFile maps(QString("/proc/%1/maps").arg(pid));
    if (maps.open(QIODevice::ReadOnly))
        *vlcLoaded = maps.readAll().contains("libvlc");
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::vector<double> times, rss;
    bool anyVlc = false;
    for (int run = 0; run < 10; ++run) {
        const QString base = dir.path() + "/" + QString::number(run);
        for (const char* sub : {"home", "config", "runtime"})
            QDir().mkpath(base + "/" + sub);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", base + "/home");
        env.insert("XDG_CONFIG_HOME", base + "/config");
        env.insert("XDG_RUNTIME_DIR", base + "/runtime");
        env.insert("VANTORRA_REPORT_SHOWN", "1");
        QProcess p;
        p.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        p.start(VANTORRA_BIN);
        QByteArray err;
        while (!err.contains("shown") && p.state() != QProcess::NotRunning && clock.elapsed() < 20000) {
            p.waitForReadyRead(20);
            err += p.readAllStandardError();
        }
        const double ms = clock.nsecsElapsed() / 1e6;
        if (!err.contains("shown")) {
            std::fprintf(stderr, "run %d: no window (%s)\n", run, err.constData());
            return 1;
        }
        times.push_back(ms);
        QThread::msleep(500);
        bool vlc = false;
        rss.push_back(residentKiB(p.processId(), &vlc) / 1024.0);
        anyVlc = anyVlc || vlc;
        p.kill();
        p.waitForFinished(5000);
    }
    std::printf("start-up to first paint: median %.1f ms (min %.1f, max %.1f) over %zu runs\n", median(times),
                *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()),
                times.size());
    std::printf("idle resident memory: median %.1f MiB\n", median(rss));
    std::printf("libvlc loaded before any play: %s\n", anyVlc ? "yes" : "no");
    return 0;
}
