// Folder scan of a generated tree against `find DIR -type f` on the same tree,
// warm cache, medians of several runs. The scan includes the display names and
// the fill of the shown playlist box.
#include "benchsupport.h"
#include "app/unit1.h"
#include "platform/application.h"
#include "settings/options_unit.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
constexpr int kRuns = 5;

const char* const kExtensions[] = {".mp3", ".flac", ".ogg", ".mkv", ".mp4", ".wav"};

void makeTree(const QByteArray& root, int folders, int files, bool media)
{
    ::mkdir(root.constData(), 0755);
    for (int f = 0; f < folders; ++f) {
        const QByteArray folder = root + "/album-" + QByteArray::number(f);
        ::mkdir(folder.constData(), 0755);
        for (int i = 0; i < files; ++i) {
            const QByteArray name = folder + "/Track " + QByteArray::number(i) +
                                    (media ? kExtensions[i % 6] : ".txt");
            ::close(::open(name.constData(), O_CREAT | O_WRONLY, 0644));
        }
    }
}

double findMs(const QByteArray& root)
{
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    find.start("find", {QFile::decodeName(root), "-type", "f"});
    find.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e6;
}

// One scan into an empty playlist; returns milliseconds and the entry count.
double scanMs(const QByteArray& root, bool recursive, int& entries, QString& message)
{
    Form1->PlayList->Items().clear();
    Form1->OriginalPaths = StringList();
    QCoreApplication::processEvents();
    ScriptedPrompts prompts;
    prompts.folders = {root};
    juke_search = recursive;
    QElapsedTimer timer;
    timer.start();
    runHandler([] { Form1->btnJukeClick(); });
    QCoreApplication::processEvents();
    const double ms = timer.nsecsElapsed() / 1e6;
    entries = Form1->OriginalPaths.count();
    message = prompts.messages.value(0);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    isolateEnvironment();
    Application app(argc, argv);
    createWindows();
    Form1->show();
    OptionsForm->cmbMediaType->setEditText("All Media");

    QTemporaryDir tmp;
    const QByteArray root = QFile::encodeName(tmp.path()) + "/tree";
    makeTree(root, kFolders, kFilesPerFolder, true);
    findMs(root); // warms the cache
    std::vector<double> finds, scans;
    int entries = 0;
    QString message;
    for (int run = 0; run < kRuns; ++run) {
        finds.push_back(findMs(root));
        scans.push_back(scanMs(root, true, entries, message));
    }
    std::printf("tree: %d folders x %d media files\n", kFolders, kFilesPerFolder);
    std::printf("find -type f   median %8.1f ms\n", median(finds));
    std::printf("folder scan    median %8.1f ms  (%d entries)\n", median(scans), entries);
    std::printf("ratio scan/find       %8.2f  (goal <= 3)\n", median(scans) / median(finds));

    const QByteArray plain = QFile::encodeName(tmp.path()) + "/plain";
    makeTree(plain, 1, 100000, false);
    std::vector<double> plainScans;
    for (int run = 0; run < kRuns; ++run)
        plainScans.push_back(scanMs(plain, true, entries, message));
    std::printf("100,000 files, no media: median %.1f ms, %d entries, message \"%s\"\n", median(plainScans), entries,
                qPrintable(message));

    destroyWindows();
    return 0;
}
