// Playback costs, with the engine's dummy audio output:
// - CPU time (user + system) to play a 20 s WAV from the play action to the
//   end of the track, engine start included, next to the engine's own
//   command-line player playing the same file (run as user nobody, as it
//   refuses root); the whole cvlc process is counted; median of 3 rounds;
// - latency from the play action to the first time notification for a local
//   WAV, median of 25 plays on a running engine, next to the same span on the
//   bare engine (its first time event, straight from libvlc's own thread).
// Run under Xvfb: xvfb-run -a dbus-run-session -- build/bench/bench_playback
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
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <vlc/vlc.h>

namespace {

double cpuSeconds(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ownCpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return cpuSeconds(usage);
}

// CPU seconds of one cvlc run, or -1 when it cannot run.
double cvlcCpuSeconds(const QByteArray& file)
{
    const pid_t child = fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("setpriv", "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--reset-env", "cvlc",
               "--aout=adummy", "--vout=dummy", "--quiet", "--play-and-exit", file.constData(), nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage;
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return cpuSeconds(usage);
}

struct FirstTime {
    QElapsedTimer clock;
    std::atomic<qint64> ns{-1};
};

void onFirstTime(const libvlc_event_t*, void* data)
{
    auto* first = static_cast<FirstTime*>(data);
    qint64 none = -1;
    first->ns.compare_exchange_strong(none, first->clock.nsecsElapsed());
}

// The same latency without our layer: play to the engine's first time event.
double bareEngineLatencyMs(const QByteArray& file)
{
    QList<QByteArray> arguments = testEngineArguments();
    std::vector<const char*> argv;
    for (const QByteArray& argument : arguments)
        argv.push_back(argument.constData());
    libvlc_instance_t* engine = libvlc_new(int(argv.size()), argv.data());
    libvlc_media_player_t* player = libvlc_media_player_new(engine);
    FirstTime first;
    libvlc_event_attach(libvlc_media_player_event_manager(player), libvlc_MediaPlayerTimeChanged, onFirstTime,
                        &first);
    std::vector<double> latencies;
    for (int run = 0; run < 25; ++run) {
        libvlc_media_t* media = libvlc_media_new_path(engine, file.constData());
        libvlc_media_player_set_media(player, media);
        libvlc_media_release(media);
        first.ns = -1;
        first.clock.start();
        libvlc_media_player_play(player);
        while (first.ns < 0)
            QThread::msleep(1);
        latencies.push_back(first.ns / 1e6);
        libvlc_media_player_stop(player);
    }
    libvlc_media_player_release(player);
    libvlc_release(engine);
    return median(latencies);
}

void setPlaylist(const QByteArray& path)
{
    Form1->PlayList->Items().clear();
    Form1->OriginalPaths.lines.clear();
    Form1->AppendEntry(path);
    Form1->PlayList->setItemIndex(0);
}

// Plays the file and runs the event loop until the end of the track.
double ownPlayCpuSeconds(const QByteArray& file)
{
    setPlaylist(file);
    QEventLoop loop;
    auto done = QObject::connect(Form2->vlcPlayer, &VlcPlayer::mediaPlayerEndReached, &loop, &QEventLoop::quit,
                                 Qt::QueuedConnection);
    const double before = ownCpuSeconds();
    Form1->btnPlayClick();
    loop.exec();
    const double spent = ownCpuSeconds() - before;
    QObject::disconnect(done);
    return spent;
}

} // namespace

int main(int argc, char** argv)
{
    isolateEnvironment();
    Application app(argc, argv);
    // A folder the user nobody can read, for cvlc.
    const QString folder = QDir::tempPath() + "/bench_playback_" + QString::number(getpid());
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QByteArray longFile = (folder + "/twenty.wav").toUtf8();
    const QByteArray shortFile = (folder + "/three.wav").toUtf8();
    writeWav(QString::fromUtf8(longFile), 20000, 44100);
    writeWav(QString::fromUtf8(shortFile), 3000, 44100);
    QFile::setPermissions(QString::fromUtf8(longFile), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ReadOther);

    createWindows();
    Form2->vlcPlayer->setEngineArguments(testEngineArguments());
    continuous_playback = false;

    // Alternating rounds; the first of ours includes starting the engine.
    std::vector<double> ours, theirs;
    for (int round = 0; round < 3; ++round) {
        ours.push_back(ownPlayCpuSeconds(longFile));
        theirs.push_back(cvlcCpuSeconds(longFile));
    }
    if (*std::min_element(theirs.begin(), theirs.end()) < 0) {
        std::printf("cvlc could not run (package vlc-bin, setpriv, user nobody)\n");
    } else {
        std::printf("cpu 20 s WAV, median of 3: ours %.3f s (%.3f %.3f %.3f), cvlc %.3f s (%.3f %.3f %.3f), "
                    "ratio %.2f (goal <= 1.2)\n",
                    median(ours), ours[0], ours[1], ours[2], median(theirs), theirs[0], theirs[1], theirs[2],
                    median(ours) / median(theirs));
    }

    std::vector<double> latencies;
    for (int run = 0; run < 25; ++run) {
        Form2->vlcPlayer->Stop(1000);
        // Notifications of the last medium are delivered before the clock starts.
        QEventLoop drain;
        QTimer::singleShot(100, &drain, &QEventLoop::quit);
        drain.exec();
        setPlaylist(shortFile);
        QEventLoop loop;
        auto first = QObject::connect(Form2->vlcPlayer, &VlcPlayer::mediaPlayerTimeChanged, &loop,
                                      &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        Form1->btnPlayClick();
        loop.exec();
        latencies.push_back(clock.nsecsElapsed() / 1e6);
        QObject::disconnect(first);
    }
    std::printf("play to first time notification: median %.1f ms, min %.1f ms, max %.1f ms over %zu plays "
                "(goal < 150 ms)\n",
                median(latencies), *std::min_element(latencies.begin(), latencies.end()),
                *std::max_element(latencies.begin(), latencies.end()), latencies.size());
    std::printf("the bare engine, play to its first time event: median %.1f ms over 25 plays\n",
                bareEngineLatencyMs(shortFile));

    Form2->vlcPlayer->Stop(1000);
    destroyWindows();
    QDir(folder).removeRecursively();
    return 0;
}
