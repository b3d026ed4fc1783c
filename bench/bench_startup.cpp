// Start-up from exec to the main window's first paint, next to the floor: a
// bare frameless 400 x 500 Qt window (bench/floor_window.cpp), the two
// started in turn round by round; and the resident memory of each when idle
// (the player with an empty playlist), with the libraries loaded before any
// use. Medians.
// Run under Xvfb: xvfb-run -a dbus-run-session -- build/bench/bench_startup
#include "benchsupport.h"
#include "platform/singleinstance.h"
#include "version.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Copied and edited in startOnce to build each child's environment.
extern char** environ;

namespace {

// Each round starts both programs once, so there are 30 starts in all.
constexpr int Rounds = 15;

struct Run {
    // -1 marks a figure not obtained, as when the spawn failed or "shown" never came.
    double ms = -1;
    double rssMiB = -1;
    bool vlc = false, curl = false, imagePlugins = false;
};

// Reads until EOF instead of trusting a file size, because /proc files report size 0. Returns
// empty when the file cannot be opened.
QByteArray readFile(const QByteArray& path)
{
    QByteArray out;
    FILE* f = std::fopen(path.constData(), "rb");
    if (!f)
        return out;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.append(buffer, qsizetype(n));
    std::fclose(f);
    return out;
}

double residentMiB(pid_t pid)
{
    for (const QByteArray& line : readFile("/proc/" + QByteArray::number(pid) + "/status").split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Starts program with the environment changes, times exec to "shown" on its
// stderr, then lets it idle and reads its memory and libraries.
Run startOnce(const char* program, const std::vector<std::string>& extraEnv)
{
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        const std::string s(*e);
        bool replaced = false;
        for (const std::string& x : extraEnv)
            replaced = replaced || s.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
        if (!replaced)
            envStrings.push_back(s);
    }
    envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
    // envp points into the strings of envStrings, which must stay unchanged until posix_spawn has
    // returned.
    std::vector<char*> envp;
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard error becomes the pipe's write end. Both original descriptors are then
    // closed in the child, so fd 2 is its only copy.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    const int failed = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its own write end, so a read returns 0 once the child has closed its
    // standard error.
    close(fds[1]);
    Run run;
    if (failed) {
        close(fds[0]);
        return run;
    }
    std::string err;
    // Reads until "shown" appears anywhere in the collected text. Each wait gives up after 20 s
    // without data, and EOF or a read error also ends the loop.
    while (err.find("shown") == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0)
            break;
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        err.append(buffer, size_t(n));
    }
    if (err.find("shown") != std::string::npos)
        run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    else
        std::fprintf(stderr, "%s: no window (%s)\n", program, err.c_str());
    // The program is left idle for 700 ms before its memory and mappings are read.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    run.rssMiB = residentMiB(pid);
    const QByteArray maps = readFile("/proc/" + QByteArray::number(pid) + "/maps");
    // A substring of any mapped path, so any mapped file whose path contains it counts.
    run.vlc = maps.contains("libvlc");
    run.curl = maps.contains("libcurl");
    run.imagePlugins = maps.contains("/imageformats/");
    // Killed and reaped, so no child outlives its round or keeps the lock for the next start.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    return run;
}

// The per-user lock is shared by every player of this user on the machine
// (another one started by tests, say): wait until it is free.
bool waitForFreeLock()
{
    // Up to 1,200 tries, 100 ms apart, is about 2 minutes. Any result other than HeldByAnother
    // counts as free.
    for (int tries = 0; tries < 1200; ++tries) {
        SingleInstanceGuard probe(MutexName);
        if (probe.acquire() != SingleInstanceGuard::HeldByAnother)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void line(const char* what, const std::vector<double>& v)
{
    std::printf("  %-34s median %7.1f  (min %.1f, max %.1f, %zu runs)\n", what, median(v),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size());
}

} // namespace

int main()
{
    QTemporaryDir dir;
    std::vector<double> ours, floor, ourRss, floorRss;
    bool anyVlc = false, anyCurl = false, anyImagePlugins = false;
    for (int round = 0; round < Rounds; ++round) {
        // Each round gets its own home, config and runtime folders, so no start finds settings or
        // runtime files left by an earlier one.
        const QByteArray base = QFile::encodeName(dir.path()) + "/" + QByteArray::number(round);
        for (const char* sub : {"home", "config", "runtime"})
            QDir().mkpath(QString::fromUtf8(base + "/" + sub));
        const std::vector<std::string> env{
            "HOME=" + base.toStdString() + "/home", "XDG_CONFIG_HOME=" + base.toStdString() + "/config",
            "XDG_RUNTIME_DIR=" + base.toStdString() + "/runtime", "VANTORRA_REPORT_SHOWN=1"};
        // Which goes first alternates, so neither always finds the caches warmer.
        for (int k = 0; k < 2; ++k) {
            // Round 0 starts the player first, round 1 the floor first, and so on.
            const bool player = (k == 0) == (round % 2 == 0);
            if (player && !waitForFreeLock()) {
                std::fprintf(stderr, "another player of this user keeps running\n");
                return 1;
            }
            const Run r = startOnce(player ? VANTORRA_BIN : FLOOR_WINDOW_BIN, env);
            // A start that never showed its window aborts the whole bench.
            if (r.ms < 0)
                return 1;
            (player ? ours : floor).push_back(r.ms);
            (player ? ourRss : floorRss).push_back(r.rssMiB);
            if (player) {
                // The library flags are kept only for the player; a flag reads "yes" if any of the
                // 15 starts had the library mapped.
                anyVlc = anyVlc || r.vlc;
                anyCurl = anyCurl || r.curl;
                anyImagePlugins = anyImagePlugins || r.imagePlugins;
            }
        }
    }
    std::printf("exec to first paint of the main window, ms:\n");
    line("floor (bare frameless 400x500 window)", floor);
    line("player", ours);
    std::printf("idle resident memory, MiB:\n");
    line("floor", floorRss);
    line("player, empty playlist", ourRss);
    std::printf("player: image format plugins loaded at start-up: %s\n", anyImagePlugins ? "yes" : "no");
    std::printf("player: libvlc loaded before any play: %s; libcurl loaded before any fetch: %s\n",
                anyVlc ? "yes" : "no", anyCurl ? "yes" : "no");
    // Ratio = the player's median divided by the floor's. For example, 150 ms against 100 ms gives
    // 1.50.
    std::printf("start-up: floor %.1f ms, ours %.1f ms, ratio %.2f (goal <= 1.5)\n", median(floor), median(ours),
                median(ours) / median(floor));
    std::printf("idle memory: ours %.1f MiB (goal <= 32), floor %.1f MiB\n", median(ourRss), median(floorRss));
    return 0;
}
