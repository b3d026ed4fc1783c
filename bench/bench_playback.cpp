// Playback costs with the engine's dummy audio output, medians:
// - steady-state CPU time and context switches while playing a WAV of a
//   song's length (4 minutes), over 10 s from 4 s after play, the main window shown, next to the engine's own
//   command-line player with the same engine options (run as user nobody, as
//   it refuses root); the two in turn, round by round;
// - latency from the play action to the first time notification reaching the
//   window, next to the bare engine in this process: play to its playing
//   event (from which our first notification is made) handed to the UI thread
//   the same way; the two in turn.
// Run under Xvfb: xvfb-run -a dbus-run-session -- build/bench/bench_playback [rounds]
#include "benchsupport.h"
#include "support/testsupport.h"

#include "app/unit1.h"
#include "app/unit2.h"
#include "platform/application.h"
#include "platform/vlcplayer.h"
#include "playbackmedia.h"
#include "settings/options_unit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <vlc/vlc.h>

extern char** environ;

namespace {

constexpr int LatencyRounds = 25;
constexpr int SettleMs = 4000;
constexpr int MeasureMs = 10000;

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// CPU nanoseconds and context switches of all threads of a process.
struct Usage {
    double cpuNs = 0;
    double switches = 0;
};

Usage usageOf(pid_t pid)
{
    Usage u;
    const QString base = QString("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        u.cpuNs += readFile(base + "/" + task + "/schedstat").split(' ').value(0).toDouble();
        for (const QByteArray& line : readFile(base + "/" + task + "/status").split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                u.switches += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
    }
    return u;
}

void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Steady {
    double cpuPercent = -1;
    double switchesPerSecond = -1;
};

Steady steadyOf(pid_t pid, const std::function<bool()>& alive)
{
    runEvents(SettleMs);
    const Usage before = usageOf(pid);
    QElapsedTimer clock;
    clock.start();
    runEvents(MeasureMs);
    const Usage after = usageOf(pid);
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (!alive())
        return {};
    return {(after.cpuNs - before.cpuNs) / 1e7 / seconds, (after.switches - before.switches) / seconds};
}

void setPlaylist(const QByteArray& path)
{
    Form1->MenuItem1Click();
    Form1->AppendEntry(path);
    Form1->PlayList->setItemIndex(0);
}

Steady ours(const QByteArray& file)
{
    setPlaylist(file);
    Form1->btnPlayClick();
    const Steady s = steadyOf(getpid(), [] { return Form2->vlcPlayer->IsPlaying(); });
    Form2->vlcPlayer->Stop(1000);
    runEvents(200);
    return s;
}

Steady cvlc(const QByteArray& file, const QList<QByteArray>& options)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QList<QByteArray> args{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--reset-env", "cvlc"};
    args += options;
    args += file;
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "setpriv", &actions, nullptr, argv.data(), environ) != 0)
        return {};
    posix_spawn_file_actions_destroy(&actions);
    const Steady s = steadyOf(pid, [pid] { return waitpid(pid, nullptr, WNOHANG) == 0; });
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return s;
}

// The bare engine's playing event, handed to the UI thread as our layer hands its events.
struct Bare {
    QElapsedTimer clock;
    double ms = -1;
    QEventLoop* loop = nullptr;
};

void onPlaying(const libvlc_event_t*, void* data)
{
    auto* bare = static_cast<Bare*>(data);
    QMetaObject::invokeMethod(
        qApp,
        [bare] {
            if (bare->ms < 0) {
                bare->ms = bare->clock.nsecsElapsed() / 1e6;
                bare->loop->quit();
            }
        },
        Qt::QueuedConnection);
}

void line(const char* what, const std::vector<double>& v, const char* unit)
{
    std::printf("  %-40s median %7.2f %s (min %.2f, max %.2f, %zu rounds)\n", what, median(v), unit,
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size());
}

} // namespace

int main(int argc, char** argv)
{
    // An argument sets the rounds of the CPU comparison (at least 10 for the figure;
    // the default 20 keeps the medians steady against the engine's own spread).
    const int CpuRounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    isolateEnvironment();
    Application app(argc, argv);
    // A folder the user nobody can read, for cvlc.
    const QString folder = QDir::tempPath() + "/bench_playback_" + QString::number(getpid());
    QDir().mkpath(folder);
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QByteArray longFile = (folder + "/long.wav").toUtf8();
    const QByteArray shortFile = (folder + "/three.wav").toUtf8();
    writeWav(QString::fromUtf8(longFile), 4 * 60 * 1000, 44100);
    writeWav(QString::fromUtf8(shortFile), 3000, 44100);
    QFile::setPermissions(QString::fromUtf8(longFile),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);

    createWindows();
    const QList<QByteArray> options = testEngineArguments();
    Form2->vlcPlayer->setEngineArguments(options);
    continuous_playback = false;
    Form1->show();
    if (!QTest::qWaitForWindowExposed(Form1))
        return 1;

    // The engine is started once before the rounds, as a running player's is.
    setPlaylist(shortFile);
    Form1->btnPlayClick();
    runEvents(300);
    Form2->vlcPlayer->Stop(1000);

    std::vector<double> ourCpu, theirCpu, ourSwitches, theirSwitches;
    for (int round = 0; round < CpuRounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == (round % 2 == 0)) {
                const Steady s = ours(longFile);
                ourCpu.push_back(s.cpuPercent);
                ourSwitches.push_back(s.switchesPerSecond);
            } else {
                const Steady s = cvlc(longFile, options);
                if (s.cpuPercent < 0) {
                    std::printf("cvlc could not run (package vlc-bin, setpriv, user nobody)\n");
                    return 1;
                }
                theirCpu.push_back(s.cpuPercent);
                theirSwitches.push_back(s.switchesPerSecond);
            }
        }
    }

    std::vector<double> latencies, bareLatencies;
    std::vector<const char*> argv2;
    for (const QByteArray& argument : options)
        argv2.push_back(argument.constData());
    libvlc_instance_t* engine = libvlc_new(int(argv2.size()), argv2.data());
    libvlc_media_player_t* player = libvlc_media_player_new(engine);
    Bare bare;
    libvlc_event_attach(libvlc_media_player_event_manager(player), libvlc_MediaPlayerPlaying, onPlaying, &bare);
    for (int round = 0; round < LatencyRounds; ++round) {
        // Notifications of the last medium are delivered before the clock starts.
        Form2->vlcPlayer->Stop(1000);
        libvlc_media_player_stop(player);
        runEvents(100);
        setPlaylist(shortFile);
        QEventLoop loop;
        auto first = QObject::connect(Form2->vlcPlayer, &VlcPlayer::mediaPlayerTimeChanged, &loop, &QEventLoop::quit,
                                      Qt::QueuedConnection);
        QElapsedTimer clock;
        clock.start();
        Form1->btnPlayClick();
        loop.exec();
        latencies.push_back(clock.nsecsElapsed() / 1e6);
        QObject::disconnect(first);
        Form2->vlcPlayer->Stop(1000);
        runEvents(100);

        QEventLoop bareLoop;
        bare.loop = &bareLoop;
        bare.ms = -1;
        bare.clock.start();
        libvlc_media_t* media = libvlc_media_new_path(engine, shortFile.constData());
        libvlc_media_player_set_media(player, media);
        libvlc_media_release(media);
        libvlc_media_player_play(player);
        bareLoop.exec();
        bareLatencies.push_back(bare.ms);
    }
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
    libvlc_release(engine);

    std::printf("steady state while playing, 10 s from 4 s after play, engine options:");
    for (const QByteArray& o : options)
        std::printf(" %s", o.constData());
    std::printf("\n");
    line("CPU, cvlc (as nobody)", theirCpu, "%");
    line("CPU, ours (main window shown)", ourCpu, "%");
    line("context switches, cvlc", theirSwitches, "/s");
    line("context switches, ours", ourSwitches, "/s");
    std::printf("play to the first notification in the UI thread:\n");
    line("bare engine's playing event", bareLatencies, "ms");
    line("ours: time notification in the window", latencies, "ms");
    std::printf("latency: bare engine %.1f ms, ours %.1f ms, ratio %.2f\n", median(bareLatencies), median(latencies),
                median(latencies) / median(bareLatencies));
    std::printf("playing CPU: cvlc %.2f %%, ours %.2f %%, ratio %.2f (goal <= 1.1); switches %.0f/s vs %.0f/s\n",
                median(theirCpu), median(ourCpu), median(ourCpu) / median(theirCpu), median(ourSwitches),
                median(theirSwitches));

    Form2->vlcPlayer->Stop(1000);
    destroyWindows();
    QDir(folder).removeRecursively();
    return 0;
}
