// The real boxes and dialogs on a desktop: an X server of the test's own with
// the openbox window manager, real key presses and clicks through xdotool, and
// readability judged from the X server's pixels.
#include "support/testsupport.h"

#include "about/about_unit.h"
#include "app/unit1.h"
#include "platform/listbox.h"
#include "search/search_unit.h"
#include "settings/options_unit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts Xvfb on a free display and points DISPLAY at it; the server ends with us.
bool startOwnDisplay()
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-dpi", "96", "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(fds[1]);
    char number[32] = {};
    ssize_t got = 0, n = 0;
    while (got < ssize_t(sizeof number) - 1 && (n = ::read(fds[0], number + got, sizeof number - 1 - got)) > 0) {
        got += n;
        if (number[got - 1] == '\n')
            break;
    }
    ::close(fds[0]);
    if (got <= 0)
        return false;
    qputenv("DISPLAY", ":" + QByteArray(number).trimmed());
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

pid_t windowManager = -1;

bool windowManagerRunning()
{
    FILE* probe = popen("xdotool getactivewindow 2>&1", "r");
    if (!probe)
        return false;
    QByteArray said;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, probe))
        said.append(buffer, qsizetype(n));
    pclose(probe);
    return !said.contains("claims not to support");
}

// openbox with its default configuration (HOME is a temporary folder).
bool startWindowManager()
{
    if (windowManager > 0)
        return true;
    windowManager = fork();
    if (windowManager < 0)
        return false;
    if (windowManager == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devNull = ::open("/dev/null", O_WRONLY);
        dup2(devNull, STDERR_FILENO);
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 100; ++i) {
        if (windowManagerRunning())
            return true;
        usleep(100 * 1000);
    }
    return false;
}

void stopWindowManager()
{
    if (windowManager <= 0)
        return;
    kill(windowManager, SIGTERM);
    waitpid(windowManager, nullptr, 0);
    windowManager = -1;
    while (windowManagerRunning())
        usleep(50 * 1000);
}

int xdotool(const QStringList& args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args);
}

// WCAG's relative luminance and contrast ratio.
double luminance(QRgb c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a control's text against its background, from the screen:
// the most common colour is the background, the one farthest from it the text.
double textContrast(QWidget* control)
{
    const QRect r(control->mapToGlobal(QPoint(0, 0)), control->size());
    const QImage shot = control->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ++counts[shot.pixel(x, y) | 0xff000000u];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(background, it.key()));
    return best;
}

// Every visible text of a box: its labels, and the texts of check boxes and group boxes.
QList<QWidget*> textControls(QWidget* box)
{
    QList<QWidget*> found;
    for (QLabel* label : box->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().trimmed().isEmpty())
            found.append(label);
    for (QCheckBox* check : box->findChildren<QCheckBox*>())
        if (check->isVisible())
            found.append(check);
    return found;
}

// Answers the boxes a handler opens, one step per box, from the event loop
// of the box itself. A box is answered once it holds the keyboard and has
// been painted; one that never takes the keyboard, or stays open after its
// answer, is closed after a while and counts as a failure.
class BoxAnswerer : public QObject {
public:
    using Step = std::function<QString(QWidget* box)>;

    explicit BoxAnswerer(QList<Step> steps) : steps_(std::move(steps))
    {
        connect(&timer_, &QTimer::timeout, this, &BoxAnswerer::tick);
        timer_.start(50);
        progress_.start();
    }

    QStringList failures;
    bool done() const { return steps_.isEmpty(); }

private:
    void tick()
    {
        QWidget* box = QApplication::activeModalWidget();
        if (progress_.elapsed() > 10000) {
            QString what = steps_.isEmpty() ? QStringLiteral("a box stayed open after its answer")
                                            : QStringLiteral("no box took the keyboard");
            if (auto* message = qobject_cast<QMessageBox*>(box))
                what += QStringLiteral(": ") + message->text();
            failures << what;
            steps_.clear();
            if (box)
                box->close();
            progress_.start();
            return;
        }
        if (!box || !box->isVisible() || QApplication::activeWindow() != box || box == handled_ || steps_.isEmpty()) {
            current_ = nullptr;
            if (!box)
                progress_.start();
            return;
        }
        if (box != current_) {
            current_ = box;
            shownFor_.start();
            return;
        }
        // The window manager's frame and the first paint.
        if (shownFor_.elapsed() < 300)
            return;
        handled_ = box;
        const QString failure = steps_.takeFirst()(box);
        if (!failure.isEmpty())
            failures << failure;
        progress_.start();
    }

    QList<Step> steps_;
    QTimer timer_;
    QElapsedTimer progress_, shownFor_;
    QPointer<QWidget> current_, handled_;
};

int xdotoolKey(const QString& keys) { return xdotool({QStringLiteral("key"), keys}); }

// The readability of every text of a box; empty when all can be read.
QString readable(QWidget* box)
{
    const QList<QWidget*> texts = textControls(box);
    if (texts.isEmpty())
        return QStringLiteral("no text in %1").arg(box->metaObject()->className());
    for (QWidget* text : texts) {
        const double ratio = textContrast(text);
        if (ratio < 4.5) {
            const auto* label = qobject_cast<QLabel*>(text);
            return QStringLiteral("%1 \"%2\" in %3 has contrast %4")
                .arg(text->metaObject()->className(),
                     label ? label->text() : qobject_cast<QAbstractButton*>(text)->text(),
                     box->metaObject()->className())
                .arg(ratio, 0, 'f', 2);
        }
    }
    return {};
}

// Runs a handler while the answerer answers its boxes; the failures.
QStringList runWithBoxes(const std::function<void()>& handler, QList<BoxAnswerer::Step> steps)
{
    BoxAnswerer answerer(std::move(steps));
    runHandler(handler);
    if (!answerer.done())
        answerer.failures << QStringLiteral("the handler returned before every box was answered");
    return answerer.failures;
}

const char* childFlag = "--error-report-child";

// The other side of errorReportOnlyAbortEndsProgram: the player's windows
// with the real boxes; the report of a bad entry is answered from outside.
int errorReportChild(int argc, char** argv)
{
    Application app(argc, argv);
    createWindows();
    setPlaylist({"/tmp/x/100% Hits/song.mp3", "/tmp/x/other.mp3"}, 0);
    Form1->show();
    Form1->activateWindow();
    QTimer::singleShot(300, [] {
        const QStringList failures = runWithBoxes([] { Form1->btnPlayClick(); },
                                                  {[](QWidget* box) {
                                                      auto* report = qobject_cast<QMessageBox*>(box);
                                                      if (!report)
                                                          return QStringLiteral("not a message box");
                                                      QAbstractButton* abort = report->button(QMessageBox::Abort);
                                                      const QPoint at = abort->mapToGlobal(abort->rect().center());
                                                      const QString text = readable(box);
                                                      std::printf("report %d %d %s\n", at.x(), at.y(),
                                                                  text.isEmpty() ? "readable" : qPrintable(text));
                                                      std::fflush(stdout);
                                                      return QString();
                                                  }});
        std::printf("entries %d %d %s\n", Form1->PlayList->count(), int(Form1->OriginalPaths.lines.size()),
                    qPrintable(failures.join("; ")));
        std::fflush(stdout);
        QCoreApplication::exit(3);
    });
    const int code = app.exec();
    destroyWindows();
    return code;
}

} // namespace

class DesktopTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    void activateMainWindow()
    {
        Form1->show();
        Form1->raise();
        Form1->activateWindow();
        QVERIFY(QTest::qWaitFor([] { return QApplication::activeWindow() == Form1; }, 5000));
    }

    // A file dialog answered as a user does: an existing file is picked (its
    // name then stands in the name box as the dialog shows it), a new name is
    // typed; then Enter.
    static void chooseFile(QWidget* box, const QByteArray& folder, const QByteArray& name, bool picked)
    {
        auto* dialog = qobject_cast<QFileDialog*>(box);
        dialog->setDirectory(QFile::decodeName(folder));
        // Coming up from a subfolder, the dialog picks that folder once the listing is read.
        QTest::qWait(500);
        auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        nameBox->clear();
        if (picked)
            nameBox->setText(QFile::decodeName(name));
        else
            xdotool({QStringLiteral("type"), QString::fromUtf8(name)});
        xdotoolKey(QStringLiteral("Return"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(startWindowManager());
        createWindows();
    }

    void cleanupTestCase()
    {
        destroyWindows();
        // Qt cannot remove names that are not UTF-8.
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), dir.path()});
        stopWindowManager();
    }

    void init()
    {
        QVERIFY(startWindowManager());
        setPlaylist({}, -1);
        activateMainWindow();
    }

    void boxesShowTextReadablyAndCloseOnEscape_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("input box") << "input";
        QTest::newRow("open dialog") << "open";
        QTest::newRow("load dialog") << "load";
        QTest::newRow("save dialog") << "save";
        QTest::newRow("folder dialog") << "folder";
    }

    void boxesShowTextReadablyAndCloseOnEscape()
    {
        QFETCH(QString, kind);
        const QHash<QString, std::function<void()>> handlers{
            {"input", [] { Form1->btnOpenURLClick(); }}, {"open", [] { Form1->btnOpenClick(); }},
            {"load", [] { Form1->LoadClick(); }},        {"save", [] { Form1->SaveClick(); }},
            {"folder", [] { Form1->btnJukeClick(); }}};
        const QStringList failures = runWithBoxes(handlers.value(kind), {[&](QWidget* box) {
                                                      QString failure = readable(box);
                                                      auto* prompt = box->findChild<QLabel*>();
                                                      if (kind == "input" &&
                                                          (!prompt || prompt->text() != "Please enter media URL"))
                                                          failure = QStringLiteral("no prompt in the input box");
                                                      xdotoolKey(QStringLiteral("Escape"));
                                                      return failure;
                                                  }});
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
        // Escape cancels: nothing was added or saved.
        QVERIFY(Form1->OriginalPaths.lines.isEmpty());
    }

    void successMessageIsReadable()
    {
        setPlaylist({"/m/a.mp3"}, -1);
        const QString target = dir.filePath("list.vnl");
        QString message;
        const QStringList failures = runWithBoxes([] { Form1->SaveClick(); },
                                                  {[&](QWidget* box) {
                                                       chooseFile(box, QFile::encodeName(dir.path()), "list.vnl", false);
                                                       return QString();
                                                   },
                                                   [&](QWidget* box) {
                                                       if (auto* shown = qobject_cast<QMessageBox*>(box))
                                                           message = shown->text();
                                                       const QString failure = readable(box);
                                                       xdotoolKey(QStringLiteral("Return"));
                                                       return failure;
                                                   }});
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
        QCOMPARE(message, QStringLiteral("Playlist saved successfully!"));
        QVERIFY(QFile::exists(target));
    }

    // Names that are not UTF-8 (old Latin-1 collections) and names that do not
    // exist yet reach the playlist as the bytes on disk or typed.
    void openDialogAddsNameAsBytesOnDisk_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("create");
        QTest::newRow("Latin-1 name") << QByteArray("music") << QByteArray("caf\xe9.mp3") << true;
        QTest::newRow("UTF-8 name") << QByteArray("music") << QByteArray("caf\xc3\xa9.mp3") << true;
        QTest::newRow("typed name that does not exist") << QByteArray("music") << QByteArray("later.mp3") << false;
    }

    void openDialogAddsNameAsBytesOnDisk()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, name);
        QFETCH(bool, create);
        const QByteArray folderPath = QFile::encodeName(dir.path()) + '/' + folder;
        const QByteArray path = folderPath + '/' + name;
        QVERIFY(::mkdir(folderPath.constData(), 0700) == 0 || errno == EEXIST);
        if (create) {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        const QStringList failures = runWithBoxes([] { Form1->btnOpenClick(); }, {[&](QWidget* box) {
                                                      // As a click on the file in the list, or the name typed.
                                                      chooseFile(box, folderPath, name, create);
                                                      return QString();
                                                  }});
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
        QCOMPARE(Form1->OriginalPaths.lines, QByteArrayList{path});
    }

    void loadDialogReadsPlaylistWithLatin1Name()
    {
        const QByteArray path = QFile::encodeName(dir.path()) + "/M\xfcsik.vnl";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "/m/one.mp3\r\n/m/two.mp3\r\n", 24), ssize_t(24));
        ::close(fd);
        const QStringList failures = runWithBoxes([] { Form1->LoadClick(); }, {[&](QWidget* box) {
                                                      chooseFile(box, QFile::encodeName(dir.path()), "M\xfcsik.vnl", true);
                                                      return QString();
                                                  }});
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
        QCOMPARE(Form1->OriginalPaths.lines, (QByteArrayList{"/m/one.mp3", "/m/two.mp3"}));
    }

    // Escape, the close box (through the window manager) and OK go on with
    // the playlist; only the Abort button ends the program, with exit code 0.
    void errorReportOnlyAbortEndsProgram_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("Escape") << "Escape" << 3;
        QTest::newRow("close box (Alt+F4)") << "alt+F4" << 3;
        QTest::newRow("Enter (OK)") << "Return" << 3;
        QTest::newRow("Abort button") << "click" << 0;
    }

    void errorReportOnlyAbortEndsProgram()
    {
        QFETCH(QString, answer);
        QFETCH(int, exitCode);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(childFlag)});
        QVERIFY(child.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return child.canReadLine() || child.state() != QProcess::Running; }, 15000));
        const QList<QByteArray> shown = child.readLine().trimmed().split(' ');
        QCOMPARE(shown.value(0), QByteArray("report"));
        QCOMPARE(shown.mid(3).join(' '), QByteArray("readable"));
        if (answer == "click") {
            xdotool({"mousemove", QString::fromLatin1(shown.value(1)), QString::fromLatin1(shown.value(2))});
            xdotool({"click", "1"});
        } else {
            xdotool({"key", answer});
        }
        QVERIFY(child.waitForFinished(15000));
        QCOMPARE(child.exitCode(), exitCode);
        const QByteArray rest = child.readAllStandardOutput().trimmed();
        QCOMPARE(rest, exitCode == 3 ? QByteArray("entries 2 2") : QByteArray());
    }

    // Opening the context menu changes nothing: the entry selected before is the one deleted.
    void rightClickOpensMenuAndKeepsSelection()
    {
        QByteArrayList paths;
        for (int i = 0; i < 10; ++i)
            paths.append("/m/" + QByteArray::number(i) + ".mp3");
        setPlaylist(paths, -1);
        ListBox* list = Form1->PlayList;
        auto rowCentre = [list](int row) {
            return list->viewport()->mapToGlobal(list->visualRect(list->model()->index(row, 0)).center());
        };
        auto clickAt = [](QPoint at, const char* button) {
            xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
            xdotool({"click", button});
        };
        clickAt(rowCentre(1), "1");
        QTRY_COMPARE(list->ItemIndex(), 1);
        clickAt(rowCentre(8), "3");
        QTRY_VERIFY(Form1->PlayListMenu->isVisible());
        xdotoolKey(QStringLiteral("Escape"));
        QTRY_VERIFY(!Form1->PlayListMenu->isVisible());
        QCOMPARE(list->ItemIndex(), 1);
        const QPoint deleteAt = Form1->btnDelete->mapToGlobal(Form1->btnDelete->rect().center());
        clickAt(deleteAt, "1");
        QTRY_COMPARE(Form1->OriginalPaths.lines.size(), 9);
        QVERIFY(!Form1->OriginalPaths.lines.contains("/m/1.mp3"));
        QVERIFY(Form1->OriginalPaths.lines.contains("/m/8.mp3"));
    }

    void settingsDialogIsReadableAndEscapeHidesIt()
    {
        Form1->btnOptionsClick();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(OptionsForm));
        QTest::qWait(300);
        const QString failure = readable(OptionsForm);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        xdotoolKey(QStringLiteral("Escape"));
        QTRY_VERIFY(!OptionsForm->isVisible());
    }

    void aboutBoxClosesOnEscapeAndFreesMainWindow()
    {
        Form1->imageZembrookClick();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(about_form));
        QVERIFY(!Form1->isEnabled());
        xdotoolKey(QStringLiteral("Escape"));
        QTRY_VERIFY(!about_form->isVisible());
        QVERIFY(Form1->isEnabled());
    }

    void searchTakesKeyboardAndEscapeHidesIt_data()
    {
        QTest::addColumn<bool>("withWindowManager");
        QTest::newRow("openbox") << true;
        QTest::newRow("no window manager") << false;
    }

    void searchTakesKeyboardAndEscapeHidesIt()
    {
        QFETCH(bool, withWindowManager);
        if (!withWindowManager)
            stopWindowManager();
        setPlaylist({"/m/Rock Anthem.mp3", "/m/Blues.mp3"}, -1);
        Form1->SearchClick();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(search_form));
        xdotool({"type", "--delay", "20", "blu"});
        QTRY_COMPARE(search_form->search_list->count(), 1);
        xdotoolKey(QStringLiteral("Escape"));
        QTRY_VERIFY(!search_form->isVisible());
        QVERIFY(Form1->btnOpen->isEnabled());
    }
};

int main(int argc, char** argv)
{
    isolateEnvironment();
    if (argc > 1 && qstrcmp(argv[1], childFlag) == 0)
        return errorReportChild(argc, argv);
    if (!startOwnDisplay()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    // The window manager runs before the application connects, as on a desktop.
    if (!startWindowManager()) {
        std::fprintf(stderr, "cannot start openbox\n");
        return 1;
    }
    Application app(argc, argv);
    DesktopTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_desktop.moc"
