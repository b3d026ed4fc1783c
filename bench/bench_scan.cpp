// Folder scan into the shown playlist box (display names, both lists, painted)
// against `find DIR -type f` spawned directly on the same tree, the two in
// turn round by round, warm cache, at 100,000 and at 1,000,000 media files;
// medians, and the cost per entry, which must not grow with the size.
// The trees are made in a temporary folder and removed at the end.
// Run under Xvfb: xvfb-run -a dbus-run-session -- build/bench/bench_scan
#include "benchsupport.h"
#include "app/unit1.h"
#include "platform/application.h"
#include "settings/options_unit.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp so that find runs with this process's environment.
extern char** environ;

namespace {

// The scan's entry check in compare expects folders × this count.
constexpr int kFilesPerFolder = 100;

// Track i gets extension i % 6, so each folder of 100 holds all six kinds.
const char* const kExtensions[] = {".mp3", ".flac", ".ogg", ".mkv", ".mp4", ".wav"};

// Every file is created empty and closed at once. With media false all names end in ".txt", which
// makes the tree with nothing to add.
void makeTree(const QByteArray& root, int folders, int files, bool media)
{
    ::mkdir(root.constData(), 0755);
    for (int f = 0; f < folders; ++f) {
        const QByteArray folder = root + "/album-" + QByteArray::number(f);
        ::mkdir(folder.constData(), 0755);
        for (int i = 0; i < files; ++i) {
            const QByteArray name = folder + "/Track " + QByteArray::number(i) + (media ? kExtensions[i % 6] : ".txt");
            ::close(::open(name.constData(), O_CREAT | O_WRONLY, 0644));
        }
    }
}

// find started with posix_spawn, its output thrown away.
double findMs(const QByteArray& root)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // find's standard output goes to /dev/null, so no pipe has to be drained while it runs.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("find"), const_cast<char*>(root.constData()), const_cast<char*>("-type"),
                    const_cast<char*>("f"), nullptr};
    QElapsedTimer timer;
    timer.start();
    pid_t pid = -1;
    int status = 0;
    // posix_spawnp looks up find on PATH. A spawn failure, an abnormal end or a nonzero exit
    // aborts the run, so every recorded time is from a complete listing.
    if (posix_spawnp(&pid, "find", &actions, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid
        || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        qFatal("find failed");
    const double ms = timer.nsecsElapsed() / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    return ms;
}

void settle()
{
    QCoreApplication::processEvents();
    // Repaints the player's list directly, so the timing ends only once the scan's result is
    // painted and the display server has it.
    Form1->PlayList->viewport()->repaint();
    QGuiApplication::sync();
}

// One scan into an empty playlist, until painted; returns milliseconds and the entry count.
double scanMs(const QByteArray& root, bool recursive, int& entries, QString& message)
{
    // The playlist is emptied and painted before timing, so every scan starts from the same empty
    // state.
    Form1->MenuItem1Click();
    settle();
    ScriptedPrompts prompts;
    prompts.folders = {root};
    juke_search = recursive;
    QElapsedTimer timer;
    timer.start();
    runHandler([] { Form1->btnJukeClick(); });
    settle();
    const double ms = timer.nsecsElapsed() / 1e6;
    entries = Form1->OriginalPaths.count();
    // The first scripted message, or an empty string if the scan showed none.
    message = prompts.messages.value(0);
    // Emptied again afterwards, so the next find or scan runs without the previous 100,000 or
    // 1,000,000 entries held.
    Form1->MenuItem1Click();
    settle();
    return ms;
}

struct Figures {
    double find, scan;
    int entries;
};

Figures compare(const QByteArray& root, int folders, int rounds)
{
    std::printf("making %d folders x %d media files ...\n", folders, kFilesPerFolder);
    std::fflush(stdout);
    makeTree(root, folders, kFilesPerFolder, true);
    // This untimed first listing loads the new tree's metadata into the cache, so every timed
    // round runs warm.
    findMs(root); // warms the cache
    std::vector<double> finds, scans;
    int entries = 0;
    QString message;
    for (int round = 0; round < rounds; ++round) {
        // In odd rounds the scan runs before find; in even rounds it runs after, so neither always
        // goes first.
        if (round % 2)
            scans.push_back(scanMs(root, true, entries, message));
        finds.push_back(findMs(root));
        if (round % 2 == 0)
            scans.push_back(scanMs(root, true, entries, message));
    }
    if (entries != folders * kFilesPerFolder)
        qFatal("scan found %d entries", entries);
    std::printf("  find -type f  median %8.1f ms (min %.1f, max %.1f)\n", median(finds),
                *std::min_element(finds.begin(), finds.end()), *std::max_element(finds.begin(), finds.end()));
    std::printf("  folder scan   median %8.1f ms (min %.1f, max %.1f), %d entries\n", median(scans),
                *std::min_element(scans.begin(), scans.end()), *std::max_element(scans.begin(), scans.end()), entries);
    const QString rm = QFile::decodeName(root);
    // Each tree is removed once measured, so the 1M tree is never on disk together with the 100k
    // tree.
    QDir(rm).removeRecursively();
    return {median(finds), median(scans), entries};
}

} // namespace

int main(int argc, char** argv)
{
    isolateEnvironment();
    Application app(argc, argv);
    createWindows();
    Form1->show();
    if (!QTest::qWaitForWindowExposed(Form1))
        return 1;
    OptionsForm->cmbMediaType->setEditText("All Media");

    QTemporaryDir tmp;
    const QByteArray base = QFile::encodeName(tmp.path());

    // Nothing to add: the plain listing cost and the message.
    const QByteArray plain = base + "/plain";
    // A single folder of 100,000 ".txt" files measures the listing cost with no entries added.
    makeTree(plain, 1, 100000, false);
    std::vector<double> plainScans;
    int entries = 0;
    QString message;
    for (int run = 0; run < 5; ++run)
        plainScans.push_back(scanMs(plain, true, entries, message));
    std::printf("100,000 files, no media: median %.1f ms, %d entries, message \"%s\"\n", median(plainScans), entries,
                qPrintable(message));
    QDir(QFile::decodeName(plain)).removeRecursively();

    // 1,000 × 100 = 100,000 files over 9 rounds, and 10,000 × 100 = 1,000,000 files over 5 rounds.
    const Figures small = compare(base + "/tree100k", 1000, 9);
    const Figures large = compare(base + "/tree1m", 10000, 5);
    // Per-entry cost in microseconds is ms × 1000 / entries. For example, 250 ms over 100,000
    // entries is 2.5 µs.
    std::printf("per entry: find %.3f us at 100k, %.3f us at 1M; scan %.3f us at 100k, %.3f us at 1M\n",
                small.find * 1000 / small.entries, large.find * 1000 / large.entries, small.scan * 1000 / small.entries,
                large.scan * 1000 / large.entries);
    std::printf("scan 100k: find %.1f ms, ours %.1f ms, ratio %.2f (goal <= 1.5)\n", small.find, small.scan,
                small.scan / small.find);
    std::printf("scan 1M:   find %.1f ms, ours %.1f ms, ratio %.2f (goal <= 1.5)\n", large.find, large.scan,
                large.scan / large.find);

    destroyWindows();
    return 0;
}
