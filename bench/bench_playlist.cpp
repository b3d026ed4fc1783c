// Times the playlist with 100,000 entries: load, save, delete one, clear,
// select and scroll; prints medians and the resident memory.
#include "benchsupport.h"
#include "app/unit1.h"
#include "platform/application.h"
#include "support/testsupport.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Entries = 100000;
constexpr int Runs = 7;

double millis(const std::function<void()>& fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

QByteArray vmRSS()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return "?";
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed();
    return "?";
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Local paths of about 80 bytes each.
QByteArray playlistOf(int count)
{
    QByteArray text;
    text.reserve(qsizetype(count) * 82);
    for (int i = 0; i < count; ++i) {
        QByteArray line = "/home/user/Music/Artist " + QByteArray::number(i % 977) + "/Album " +
                          QByteArray::number(i % 53) + "/" + QByteArray::number(i) + " - Track title";
        line += QByteArray(76 - line.size(), 'x') + ".mp3\r\n";
        text += line;
    }
    return text;
}

// Lets the list box lay out and paint what it shows.
void settle()
{
    QCoreApplication::processEvents();
    Form1->PlayList->viewport()->repaint();
}

void report(const char* what, const std::vector<double>& runs)
{
    std::printf("%-42s median %8.2f ms  (min %.2f, max %.2f, %zu runs)\n", what, median(runs),
                *std::min_element(runs.begin(), runs.end()), *std::max_element(runs.begin(), runs.end()),
                runs.size());
}

} // namespace

int main(int argc, char** argv)
{
    isolateEnvironment();
    Application app(argc, argv);
    createWindows();
    ScriptedPrompts prompts;
    Form1->show();
    settle();

    QTemporaryDir dir;
    const QByteArray in = (dir.path() + "/big.vnl").toUtf8(), out = (dir.path() + "/out.vnl").toUtf8();
    writeFile(in, playlistOf(Entries));
    std::printf("RSS before load: %s\n", vmRSS().constData());

    auto load = [&](const QByteArray& file) {
        prompts.files = {file};
        Form1->LoadClick();
        settle();
    };

    std::vector<double> loads, saves, deletes, deleteFirst, clears, selects;
    for (int run = 0; run < Runs; ++run) {
        loads.push_back(millis([&] { load(in); }));
        if (Form1->OriginalPaths.count() != Entries)
            qFatal("load gave %d entries", Form1->OriginalPaths.count());
        if (run == 0)
            std::printf("RSS with %d entries: %s\n", Entries, vmRSS().constData());

        prompts.files = {out};
        saves.push_back(millis([&] { Form1->SaveClick(); }));

        Form1->PlayList->setItemIndex(Entries / 2);
        settle();
        deletes.push_back(millis([&] {
            Form1->btnDeleteClick();
            settle();
        }));
        Form1->PlayList->setItemIndex(0);
        settle();
        deleteFirst.push_back(millis([&] {
            Form1->btnDeleteClick();
            settle();
        }));

        for (int i = 0; i < 20; ++i) {
            const int target = int(QRandomGenerator::global()->bounded(Form1->PlayList->count()));
            selects.push_back(millis([&] {
                Form1->PlayList->setItemIndex(target);
                settle();
            }));
        }

        clears.push_back(millis([&] {
            Form1->MenuItem1Click();
            settle();
        }));
    }
    if (QFile(QString::fromUtf8(out)).size() != qint64(Entries) * 82)
        qFatal("saved file has the wrong size");

    std::printf("\n%d entries of about 80 bytes (%lld bytes of file)\n", Entries,
                static_cast<long long>(QFile(QString::fromUtf8(in)).size()));
    report("load (read, names, fill list box, paint)", loads);
    report("save", saves);
    report("delete one (middle), repaint", deletes);
    report("delete one (first), repaint", deleteFirst);
    report("select and scroll to an entry, repaint", selects);
    report("clear, repaint", clears);

    // Bad input: a 50 MB file and 1 MB lines load what they hold.
    const QString fifty = dir.path() + "/fifty.vnl";
    writeFile(fifty, playlistOf(50 * 1024 * 1024 / 82));
    std::vector<double> bigLoads;
    for (int run = 0; run < 3; ++run)
        bigLoads.push_back(millis([&] { load(fifty.toUtf8()); }));
    report("load of a 50 MB file", bigLoads);
    std::printf("RSS with the 50 MB file loaded (%d entries): %s\n", Form1->OriginalPaths.count(),
                vmRSS().constData());
    Form1->MenuItem1Click();

    const QString longLines = dir.path() + "/long.vnl";
    writeFile(longLines, (QByteArray(1024 * 1024, 'a') + "\r\n").repeated(20));
    std::vector<double> longLoads;
    for (int run = 0; run < 3; ++run)
        longLoads.push_back(millis([&] { load(longLines.toUtf8()); }));
    report("load of 20 lines of 1 MB", longLoads);

    destroyWindows();
    return 0;
}
