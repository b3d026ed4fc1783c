// The playlist at 100,000 entries: load until painted, next to the floor (read
// the same file, cut its lines and fill a plain uniform list view with them,
// until painted), the two in turn round by round, repeated in one process and
// as the first load of a fresh process; then save, delete one, select and
// clear, each until painted. Medians; the ratios in the last lines.
// Run under Xvfb: xvfb-run -a dbus-run-session -- build/bench/bench_playlist
#include "benchsupport.h"
#include "app/unit1.h"
#include "platform/application.h"
#include "support/testsupport.h"

#include <QAbstractListModel>
#include <QFile>
#include <QGuiApplication>
#include <QListView>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Entries = 100000;
// Each round times one floor load and one of ours. Eleven rounds give six even rounds, where the
// floor goes second, and five odd rounds, where it goes first.
constexpr int Rounds = 11;
// Each fresh round spawns two child processes, one for ours and one for the floor, so 14 processes
// are started in all.
constexpr int FreshRounds = 7;

// Wall time of fn on the steady clock, in milliseconds as a double, so sub-millisecond differences
// survive.
double millis(const std::function<void()>& fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Returns the text after "VmRSS:" with its unit, for example "123456 kB". Returns "?" when the
// status file cannot be opened or has no such line.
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

// A failed open or a short write aborts the whole run, so every later read and size check works on
// a complete file.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Local paths of about 80 bytes each.
QByteArray playlistOf(int count)
{
    // Trace for i = 0: "/home/user/Music/Artist 0/Album 0/0 - Track title" is 49 bytes. It is
    // padded with 27 'x' to 76 bytes, then ".mp3\r\n" makes 82. The longest prefix here stays well
    // under 76, so the pad count never goes negative.
    QByteArray text;
    // The reserve equals the exact final size, 82 bytes per line, so the buffer never grows while
    // the text is built.
    text.reserve(qsizetype(count) * 82);
    for (int i = 0; i < count; ++i) {
        QByteArray line = "/home/user/Music/Artist " + QByteArray::number(i % 977) + "/Album "
            + QByteArray::number(i % 53) + "/" + QByteArray::number(i) + " - Track title";
        line += QByteArray(76 - line.size(), 'x') + ".mp3\r\n";
        text += line;
    }
    return text;
}

// Lays out and paints what the list shows, and waits until the X server has it.
void settle(QListView* list)
{
    // The order matters. Pending layout and update events run first, then the viewport is painted
    // at once, then a round trip to the display server makes the timing include the server
    // receiving the picture.
    QCoreApplication::processEvents();
    list->viewport()->repaint();
    QGuiApplication::sync();
}

// The floor: lines of a file in a plain model.
class Lines : public QAbstractListModel {
public:
    // Valid parents get zero rows, so the view treats the model as a flat list.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(lines.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        // Each request decodes the stored UTF-8 bytes anew; nothing decoded is cached.
        return QString::fromUtf8(lines[index.row()]);
    }
    // Wrapping the swap in a model reset makes the view drop every old row and re-query the count.
    // Assigning an empty list is how clear() empties the view.
    void assign(QList<QByteArray> l)
    {
        beginResetModel();
        lines = std::move(l);
        endResetModel();
    }
    QList<QByteArray> lines;
};

struct Floor {
    // The model is declared before the view, so members are destroyed in reverse order and the
    // view goes first, never outliving the model it shows.
    Lines model;
    QListView view;
    Floor()
    {
        view.setModel(&model);
        // With uniform item sizes the view can lay out 100,000 rows from one row's size instead of
        // measuring each row.
        view.setUniformItemSizes(true);
        // Uses the player list's font when the player's windows exist, so both lists measure the
        // same glyphs. In a fresh floor process Form1 is not created, and the view keeps its own
        // font.
        view.setFont(Form1 ? Form1->PlayList->font() : view.font());
        view.setGeometry(40, 40, 400, 300);
        view.show();
        // The view must be exposed before any timing, otherwise painting would do nothing; failure
        // aborts the run.
        if (!QTest::qWaitForWindowExposed(&view))
            qFatal("floor view not shown");
    }
    void load(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read");
        const QByteArray bytes = file.readAll();
        QList<QByteArray> lines;
        qsizetype start = 0;
        for (;;) {
            const qsizetype end = bytes.indexOf('\n', start);
            if (end < 0)
                break;
            // Each piece runs from start to just before '\n', minus a preceding '\r'. For
            // "ab\r\n", end = 3, and the length is 3 − 0 − 1 = 2, giving "ab". For an empty line,
            // end == start, so no byte before start is read. Text after the last '\n' is not
            // added.
            lines.append(bytes.mid(start, end - start - (end > start && bytes[end - 1] == '\r')));
            start = end + 1;
        }
        model.assign(std::move(lines));
        settle(&view);
    }
    void clear()
    {
        model.assign({});
        settle(&view);
    }
};

// The load timing includes the paint, because settle runs after LoadClick returns.
void loadOurs(ScriptedPrompts& prompts, const QByteArray& file)
{
    prompts.files = {file};
    Form1->LoadClick();
    settle(Form1->PlayList);
}

// Prints the median, the smallest and largest run and the run count, on one aligned line.
void report(const char* what, const std::vector<double>& runs)
{
    std::printf("%-46s median %8.2f ms  (min %.2f, max %.2f, %zu runs)\n", what, median(runs),
                *std::min_element(runs.begin(), runs.end()), *std::max_element(runs.begin(), runs.end()), runs.size());
}

// The player's windows created, the main window shown and its list settled.
bool showPlayer()
{
    // Returns false when the main window is not exposed; callers treat that as a failed run.
    createWindows();
    Form1->show();
    if (!QTest::qWaitForWindowExposed(Form1))
        return false;
    settle(Form1->PlayList);
    return true;
}

// A fresh process: the player's windows (or the floor's view) shown, then one load timed.
int freshChild(int argc, char** argv)
{
    // The arguments are argv[1] "--fresh", argv[2] the kind and argv[3] the playlist path. Any
    // kind other than "floor" runs the player.
    const bool floor = QByteArray(argv[2]) == "floor";
    const QByteArray file = argv[3];
    isolateEnvironment();
    Application app(argc, argv);
    double ms = 0;
    if (floor) {
        Floor f;
        // The empty view is painted once before timing, so the measured load excludes the window's
        // first show.
        settle(&f.view);
        ms = millis([&] { f.load(QString::fromUtf8(file)); });
    } else {
        ScriptedPrompts prompts;
        if (!showPlayer())
            return 1;
        ms = millis([&] { loadOurs(prompts, file); });
        // A load that yields the wrong count makes the child exit 1. The parent then aborts
        // instead of recording a fast but short load.
        if (Form1->OriginalPaths.count() != Entries)
            return 1;
        destroyWindows();
    }
    // The parent reads this one number from the child's standard output.
    std::printf("%.3f\n", ms);
    return 0;
}

double freshLoad(const char* what, const QByteArray& file)
{
    QProcess child;
    // Starts this same executable in child mode. It waits up to 60 s; a timeout or a nonzero exit
    // aborts with the child's standard error.
    child.start(QCoreApplication::applicationFilePath(), {"--fresh", what, QString::fromUtf8(file)});
    if (!child.waitForFinished(60000) || child.exitCode() != 0)
        qFatal("fresh %s load failed: %s", what, child.readAllStandardError().constData());
    return child.readAllStandardOutput().trimmed().toDouble();
}

} // namespace

int main(int argc, char** argv)
{
    // Child mode is chosen before any Application is built, because freshChild builds its own.
    if (argc == 4 && QByteArray(argv[1]) == "--fresh")
        return freshChild(argc, argv);

    isolateEnvironment();
    Application app(argc, argv);
    ScriptedPrompts prompts;
    if (!showPlayer())
        return 1;
    // The floor view lives in the same process as the player, so the repeated loads of both
    // compete for the same memory.
    Floor floor;

    QTemporaryDir dir;
    // Kept as UTF-8 bytes because prompts.files and freshLoad take QByteArray paths.
    const QByteArray in = (dir.path() + "/big.vnl").toUtf8(), out = (dir.path() + "/out.vnl").toUtf8();
    writeFile(in, playlistOf(Entries));
    std::printf("%d entries of about 80 bytes (%lld bytes of file)\n", Entries,
                static_cast<long long>(QFile(QString::fromUtf8(in)).size()));
    std::printf("RSS before load: %s\n", vmRSS().constData());

    std::vector<double> freshOurs, freshFloor;
    for (int round = 0; round < FreshRounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            // Round 0 runs ours first, round 1 runs the floor first, and so on. Over 7 rounds each
            // side gets 7 runs, and ours goes first in 4 of them.
            if ((k == 0) == (round % 2 == 0))
                freshOurs.push_back(freshLoad("ours", in));
            else
                freshFloor.push_back(freshLoad("floor", in));
        }
    }

    std::vector<double> loads, floorLoads, saves, deletes, deleteFirst, clears, selects;
    for (int round = 0; round < Rounds; ++round) {
        // The floor's list is emptied first so that both loads find the same free memory.
        floor.clear();
        if (round % 2)
            floorLoads.push_back(millis([&] { floor.load(QString::fromUtf8(in)); }));
        loads.push_back(millis([&] { loadOurs(prompts, in); }));
        // Every round must reload the full 100,000 entries, because the previous round deleted two
        // and then cleared.
        if (Form1->OriginalPaths.count() != Entries)
            qFatal("load gave %d entries", Form1->OriginalPaths.count());
        if (round == 0)
            std::printf("RSS with %d entries: %s\n", Entries, vmRSS().constData());
        if (round % 2 == 0) {
            // The floor is cleared again right before its load so that it starts from an empty
            // list.
            floor.clear();
            floorLoads.push_back(millis([&] { floor.load(QString::fromUtf8(in)); }));
        }
        // Emptied so that the floor's 100,000 lines take no memory during the save, delete and
        // select timings.
        floor.clear();

        prompts.files = {out};
        // Each save happens right after a full load, before the deletes, so the last saved file
        // has all 100,000 entries and should be 82 bytes each.
        saves.push_back(millis([&] { Form1->SaveClick(); }));

        // The middle entry, 50,000, is selected and painted outside the timing, so only the delete
        // and its repaint are measured.
        Form1->PlayList->setItemIndex(Entries / 2);
        settle(Form1->PlayList);
        deletes.push_back(millis([&] {
            Form1->btnDeleteClick();
            settle(Form1->PlayList);
        }));
        Form1->PlayList->setItemIndex(0);
        settle(Form1->PlayList);
        deleteFirst.push_back(millis([&] {
            Form1->btnDeleteClick();
            settle(Form1->PlayList);
        }));

        for (int i = 0; i < 20; ++i) {
            // The bound is exclusive, so targets range over the 99,998 entries left after the two
            // deletes.
            const int target = int(QRandomGenerator::global()->bounded(Form1->PlayList->count()));
            selects.push_back(millis([&] {
                Form1->PlayList->setItemIndex(target);
                settle(Form1->PlayList);
            }));
        }

        clears.push_back(millis([&] {
            Form1->MenuItem1Click();
            settle(Form1->PlayList);
        }));
    }
    // 100,000 × 82 = 8,200,000 bytes, the same as the input file.
    if (QFile(QString::fromUtf8(out)).size() != qint64(Entries) * 82)
        qFatal("saved file has the wrong size");

    // Bad input: a 50 MB file and 1 MB lines load what they hold.
    const QString fifty = dir.path() + "/fifty.vnl";
    // 52,428,800 / 82 = 639,375 entries, that is 52,428,750 bytes.
    writeFile(fifty, playlistOf(50 * 1024 * 1024 / 82));
    std::vector<double> bigLoads;
    for (int run = 0; run < 3; ++run)
        bigLoads.push_back(millis([&] { loadOurs(prompts, fifty.toUtf8()); }));
    std::printf("RSS with the 50 MB file loaded (%d entries): %s\n", Form1->OriginalPaths.count(), vmRSS().constData());
    // The 50 MB playlist is emptied before the long-line file loads.
    Form1->MenuItem1Click();
    const QString longLines = dir.path() + "/long.vnl";
    // 20 lines of 1,048,576 'a' plus CRLF, 20,971,560 bytes in all.
    writeFile(longLines, (QByteArray(1024 * 1024, 'a') + "\r\n").repeated(20));
    std::vector<double> longLoads;
    for (int run = 0; run < 3; ++run)
        longLoads.push_back(millis([&] { loadOurs(prompts, longLines.toUtf8()); }));

    std::printf("\n");
    report("save", saves);
    report("select and scroll to an entry, painted", selects);
    report("delete one (first), painted", deleteFirst);
    report("load of a 50 MB file", bigLoads);
    report("load of 20 lines of 1 MB", longLoads);
    report("floor: read + cut + list view fill, repeated", floorLoads);
    report("load, repeated", loads);
    report("floor: the same, first in a fresh process", freshFloor);
    report("load, first in a fresh process", freshOurs);
    report("delete one (middle), painted", deletes);
    report("clear, painted", clears);
    // Ratio = our median divided by the floor's. For example, 30 ms against 20 ms gives 1.50, just
    // within the goal.
    std::printf("load repeated: floor %.2f ms, ours %.2f ms, ratio %.2f (goal <= 1.5)\n", median(floorLoads),
                median(loads), median(loads) / median(floorLoads));
    std::printf("load fresh:    floor %.2f ms, ours %.2f ms, ratio %.2f (goal <= 1.5)\n", median(freshFloor),
                median(freshOurs), median(freshOurs) / median(freshFloor));
    std::printf("delete one at %d: %.2f ms (goal <= 5); clear at %d: %.2f ms (goal <= 5)\n", Entries, median(deletes),
                Entries, median(clears));

    destroyWindows();
    return 0;
}
