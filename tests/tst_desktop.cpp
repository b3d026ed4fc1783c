// The real boxes and dialogs on a desktop: an X server of the test's own with
// the openbox window manager, real key presses and clicks through xdotool, and
// readability judged from the X server's pixels.
#include "support/testsupport.h"

#include "about/about_unit.h"
#include "app/unit1.h"
#include "app/unit2.h"
#include "platform/listbox.h"
#include "platform/vlcplayer.h"
#include "playbackmedia.h"
#include "search/search_unit.h"
#include "settings/options_unit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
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
#include <QRegularExpression>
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

// The screen the tests run on; the program runs them on a laptop's small screen too.
const char* const screenVariable = "VANTORRA_TEST_SCREEN";

QByteArray screenSize()
{
    const QByteArray size = qgetenv(screenVariable);
    return size.isEmpty() ? QByteArray("1920x1080") : size;
}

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
        const QByteArray screen = screenSize() + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.constData(), "-dpi", "96", "-nolisten",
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

QByteArray outputOf(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(5000);
    return process.readAllStandardOutput();
}

// A window's frame as the X server and the window manager have it: the
// client area's place and size, grown by the frame the manager reports.
QRect frameOnScreen(QWidget* window)
{
    const QString id = QString::number(window->winId());
    const QString info = QString::fromLatin1(outputOf(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}));
    const auto field = [&info](const QString& name) {
        return QRegularExpression(name + QStringLiteral(":\\s*(-?\\d+)")).match(info).captured(1).toInt();
    };
    QRect frame(field(QStringLiteral("Absolute upper-left X")), field(QStringLiteral("Absolute upper-left Y")),
                field(QStringLiteral("Width")), field(QStringLiteral("Height")));
    // "_NET_FRAME_EXTENTS = left, right, top, bottom"; absent for a window without a frame.
    const QList<QByteArray> extents =
        outputOf(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("-notype"),
                                           QStringLiteral("_NET_FRAME_EXTENTS")})
            .split('=')
            .value(1)
            .split(',');
    if (extents.size() == 4)
        frame.adjust(-extents[0].trimmed().toInt(), -extents[2].trimmed().toInt(), extents[1].trimmed().toInt(),
                     extents[3].trimmed().toInt());
    return frame;
}

// The window manager's windows from the bottom of the stack to its top.
QList<WId> stackingOrder()
{
    const QByteArray said = outputOf(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-notype"),
                                                               QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<WId> order;
    for (const QByteArray& id : said.mid(said.indexOf('#') + 1).split(','))
        order.append(WId(id.trimmed().toULongLong(nullptr, 0)));
    return order;
}

WId activeWindowId()
{
    return WId(outputOf(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed().toULongLong());
}

// The icon the window manager and the taskbar show for a window.
QByteArray iconOnScreen(QWidget* window)
{
    return outputOf(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()),
                                              QStringLiteral("-notype"), QStringLiteral("_NET_WM_ICON")});
}

// The states the window manager keeps on a window, as taskbars and pagers read them.
QByteArrayList statesOnScreen(QWidget* window)
{
    // "_NET_WM_STATE = _NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_SKIP_PAGER"; "not found." when none.
    const QByteArray said = outputOf(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()),
                                                               QStringLiteral("-notype"),
                                                               QStringLiteral("_NET_WM_STATE")});
    QByteArrayList states;
    for (const QByteArray& state : said.mid(said.indexOf('=') + 1).split(','))
        if (state.trimmed().startsWith("_NET_WM_STATE_"))
            states.append(state.trimmed());
    return states;
}

// The player's windows, each shown and hidden as the program does.
struct PlayerWindow {
    QWidget* window;
    std::function<void()> show;
    std::function<void()> hide;
    QPoint designedPlace;
};

PlayerWindow playerWindow(const QString& name)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    if (name == "main")
        return {Form1, [] {}, [] {}, QPoint(394, 222)};
    if (name == "video")
        return {Form2, [] { Form2->setVisible(true); }, [] { Form2->setVisible(false); }, QPoint(933, 288)};
    if (name == "settings")
        return {OptionsForm, [] { Form1->btnOptionsClick(); }, [] { OptionsForm->setVisible(false); },
                QPoint(956, 347)};
    if (name == "search")
        return {search_form, [] { Form1->SearchClick(); }, [] { search_form->setVisible(false); }, QPoint(720, 332)};
    // The about box is centred on the desktop.
    return {about_form, [] { Form1->imageZembrookClick(); }, [] { about_form->close(); },
            QPoint((screen.width() - 946) / 2, (screen.height() - 519) / 2)};
}

// A window shown as the program shows it, hidden again when the test ends.
class ShownWindow {
public:
    explicit ShownWindow(const QString& name) : shown_(playerWindow(name)) { shown_.show(); }
    ~ShownWindow() { shown_.hide(); }
    QWidget* window() const { return shown_.window; }
    QPoint designedPlace() const { return shown_.designedPlace; }
    // True once the window system shows it.
    bool mapped() const
    {
        return QTest::qWaitFor([this] { return window()->windowHandle() && window()->windowHandle()->isExposed(); });
    }

private:
    PlayerWindow shown_;
};

void addWindowRows(const QStringList& names)
{
    QTest::addColumn<QString>("name");
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << name;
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
// with the real boxes; the report of a link whose name cannot be decoded is
// answered from outside.
int errorReportChild(int argc, char** argv)
{
    Application app(argc, argv);
    createWindows();
    setPlaylist({"/tmp/x/song.mp3", "/tmp/x/other.mp3"}, 0);
    Form1->show();
    Form1->activateWindow();
    QTimer::singleShot(300, [] {
        const QStringList failures = runWithBoxes([] { Form1->AppendEntry("http://host/50%zz.mp3"); },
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

    // A file or folder dialog answered as a user does: a name typed, or an
    // existing name clicked in the dialog's list; then Enter.
    static void chooseFile(QWidget* box, const QByteArray& folder, const QByteArray& name, bool clicked = false)
    {
        auto* dialog = qobject_cast<QFileDialog*>(box);
        dialog->setDirectory(QFile::decodeName(folder));
        // Coming up from a subfolder, the dialog picks that folder once the listing is read.
        QTest::qWait(500);
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->clear();
        if (clicked) {
            QModelIndex item;
            if (!QTest::qWaitFor([&] { return (item = listedItem(dialog, name)).isValid(); }, 5000))
                return;
            QAbstractItemView* view = shownView(dialog);
            view->scrollTo(item);
            const QPoint at = view->viewport()->mapToGlobal(view->visualRect(item).center());
            xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
            xdotool({QStringLiteral("click"), QStringLiteral("1")});
            QTest::qWait(200);
        } else {
            xdotool({QStringLiteral("type"), QString::fromUtf8(name)});
        }
        xdotoolKey(QStringLiteral("Return"));
    }

    // The list or the detail view, whichever the dialog shows.
    static QAbstractItemView* shownView(QFileDialog* dialog)
    {
        for (auto* view : dialog->findChildren<QAbstractItemView*>())
            if (view->isVisible() && view->model() && view->rootIndex().isValid())
                return view;
        return nullptr;
    }

    // The entry a file dialog lists for a name on disk; none when it lists none.
    static QModelIndex listedItem(QFileDialog* dialog, const QByteArray& name)
    {
        const QAbstractItemView* view = shownView(dialog);
        const qsizetype row = listedNames(dialog).indexOf(name);
        return !view || row < 0 ? QModelIndex() : view->model()->index(int(row), 0, view->rootIndex());
    }

    // The names a file dialog lists in its folder, as bytes.
    static QByteArrayList listedNames(QFileDialog* dialog)
    {
        const QAbstractItemView* view = shownView(dialog);
        QByteArrayList names;
        if (!view)
            return names;
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            names.append(QFile::encodeName(view->model()->index(row, 0, view->rootIndex()).data().toString()));
        return names;
    }

    static void writeFile(const QByteArray& path, const QByteArray& content = {})
    {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
        ::close(fd);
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

    // A window whose designed place would cut it on a small screen is moved
    // the least way into the screen; where it fits it keeps that place.
    void windowFrameLiesWithinScreen_data() { addWindowRows({"main", "video", "settings", "search", "about"}); }

    void windowFrameLiesWithinScreen()
    {
        QFETCH(QString, name);
        const ShownWindow shown(name);
        QVERIFY(shown.mapped());
        // The window manager frames the window once it is mapped.
        QTest::qWait(500);
        const QRect frame = frameOnScreen(shown.window());
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("frame at %1,%2 of %3x%4")
                                                      .arg(frame.x())
                                                      .arg(frame.y())
                                                      .arg(frame.width())
                                                      .arg(frame.height())));
        const QPoint nearest(qBound(area.left(), shown.designedPlace().x(), area.right() + 1 - frame.width()),
                             qBound(area.top(), shown.designedPlace().y(), area.bottom() + 1 - frame.height()));
        QCOMPARE(frame.topLeft(), nearest);
    }

    // A click on the main window leaves the other windows above it.
    void secondaryWindowStaysAboveMainWindowAfterClick_data() { addWindowRows({"settings", "search", "about"}); }

    void secondaryWindowStaysAboveMainWindowAfterClick()
    {
        QFETCH(QString, name);
        const ShownWindow shown(name);
        QVERIFY(shown.mapped());
        QTest::qWait(300);
        // A point of the main window that the other window does not cover.
        const QRect covered = frameOnScreen(shown.window());
        const QRect main = frameOnScreen(Form1).adjusted(10, 10, -10, -10);
        QPoint at;
        for (const QPoint corner : {main.topLeft(), main.topRight(), main.bottomLeft(), main.bottomRight()})
            if (at.isNull() && !covered.contains(corner))
                at = corner;
        QVERIFY2(!at.isNull(), "the window covers the whole main window");
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
        xdotool({"click", "1"});
        // The window manager has handled the click once the main window is active.
        (void)QTest::qWaitFor([] { return activeWindowId() == Form1->winId(); }, 3000);
        QTest::qWait(200);
        const QList<WId> order = stackingOrder();
        QVERIFY(order.contains(Form1->winId()));
        QVERIFY2(order.indexOf(shown.window()->winId()) > order.indexOf(Form1->winId()),
                 "the main window came over it");
    }

    void windowCarriesProgramIcon_data() { addWindowRows({"video", "settings", "search", "about"}); }

    void windowCarriesProgramIcon()
    {
        QFETCH(QString, name);
        const ShownWindow shown(name);
        QVERIFY(shown.mapped());
        const QByteArray icon = iconOnScreen(Form1);
        QVERIFY(icon.contains("Icon"));
        QVERIFY2(iconOnScreen(shown.window()) == icon, "not the program's icon");
    }

    // No taskbar or pager lists the video window, whatever Qt and the window
    // manager rewrote since it was shown: the main window's button stays the
    // program's only one.
    void videoWindowStaysOffTaskbar_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("shown for a video") << "shown";
        QTest::newRow("full screen") << "full screen";
        QTest::newRow("left full screen") << "left full screen";
        QTest::newRow("hidden and shown again for a second video") << "shown again";
    }

    void videoWindowStaysOffTaskbar()
    {
        QFETCH(QString, state);
        const QByteArray video = SOURCE_DIR "/tests/data/bars.avi";
        const QString tone = dir.filePath("tone.wav"), second = dir.filePath("second.avi");
        QVERIFY(QFile::exists(tone) || writeWav(tone, 3000));
        QVERIFY(QFile::exists(second) || QFile::copy(QFile::decodeName(video), second));
        // The short video starts again at its end rather than hiding the window.
        const bool continuous = continuous_playback;
        continuous_playback = true;
        const auto stopped = qScopeGuard([continuous] {
            if (Form2->windowState() & Qt::WindowFullScreen)
                runHandler([] { Form2->vlcPlayerDblClick(); });
            Form2->setVisible(false);
            Form2->vlcPlayer->Stop(1000);
            continuous_playback = continuous;
        });
        Form2->vlcPlayer->setEngineArguments(testEngineArguments());
        const auto exposed = [] { return Form2->windowHandle() && Form2->windowHandle()->isExposed(); };
        if (state == "shown again") {
            setPlaylist({video, QFile::encodeName(tone), QFile::encodeName(second)}, 0);
            runHandler([] { Form1->btnPlayClick(); });
            QTRY_VERIFY(exposed());
            // A song hides the window, and the window manager withdraws it.
            Form1->PlayList->setItemIndex(1);
            runHandler([] { Form1->btnPlayClick(); });
            QTRY_VERIFY(!exposed() && !stackingOrder().contains(Form2->winId()));
            Form1->PlayList->setItemIndex(2);
        } else {
            setPlaylist({video}, 0);
        }
        runHandler([] { Form1->btnPlayClick(); });
        QTRY_VERIFY(exposed());
        // Full screen is the program's own (openbox keeps utility windows out of it).
        const QRect screen = Form2->screen()->geometry(), home = frameOnScreen(Form2);
        if (state.contains("full screen")) {
            runHandler([] { Form2->vlcPlayerDblClick(); });
            QTRY_COMPARE(frameOnScreen(Form2), screen);
        }
        if (state == "left full screen") {
            runHandler([] { Form2->vlcPlayerDblClick(); });
            QTRY_COMPARE(frameOnScreen(Form2), home);
        }
        // What the window manager rewrites in answer comes before the look.
        QTest::qWait(300);
        const QByteArrayList states = statesOnScreen(Form2);
        QVERIFY2(states.contains("_NET_WM_STATE_SKIP_TASKBAR") && states.contains("_NET_WM_STATE_SKIP_PAGER"),
                 qPrintable("states " + states.join(", ")));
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
                                                       chooseFile(box, QFile::encodeName(dir.path()), "list.vnl");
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

    // A name clicked or typed reaches the playlist as the bytes on disk or typed.
    void openDialogAddsChosenName_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("create");
        QTest::newRow("UTF-8 name clicked") << QByteArray("caf\xc3\xa9.mp3") << true;
        QTest::newRow("name that does not exist") << QByteArray("later.mp3") << false;
        QTest::newRow("name with double quotes") << QByteArray("it's \"quoted\".wav") << false;
    }

    void openDialogAddsChosenName()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, create);
        const QByteArray folder = QFile::encodeName(dir.path()) + "/music";
        const QByteArray path = folder + '/' + name;
        QVERIFY(::mkdir(folder.constData(), 0700) == 0 || errno == EEXIST);
        if (create)
            writeFile(path);
        const QStringList failures = runWithBoxes([] { Form1->btnOpenClick(); }, {[&](QWidget* box) {
                                                      chooseFile(box, folder, name, create);
                                                      return QString();
                                                  }});
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
        QCOMPARE(Form1->OriginalPaths.lines, QByteArrayList{path});
    }

    void loadDialogReadsClickedPlaylist()
    {
        const QByteArray name = "M\xc3\xbcsik.vnl";
        writeFile(QFile::encodeName(dir.path()) + '/' + name, "/m/one.mp3\r\n/m/two.mp3\r\n");
        const QStringList failures = runWithBoxes([] { Form1->LoadClick(); }, {[&](QWidget* box) {
                                                      chooseFile(box, QFile::encodeName(dir.path()), name, true);
                                                      return QString();
                                                  }});
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
        QCOMPARE(Form1->OriginalPaths.lines, (QByteArrayList{"/m/one.mp3", "/m/two.mp3"}));
    }

    // The save dialog does not list a Latin-1 name; a name typed there that
    // would show alike is written under its own bytes, never over the unseen file.
    void saveDialogWritesTypedNameNotOverAFileItDoesNotList()
    {
        const QByteArray folder = QFile::encodeName(dir.path()) + "/latin-save";
        QVERIFY(::mkdir(folder.constData(), 0700) == 0 || errno == EEXIST);
        const QByteArray unseen = folder + "/caf\xe9.vnl", typed = "caf\xef\xbf\xbd.vnl";
        writeFile(unseen, "/m/old.mp3\r\n");
        setPlaylist({"/m/a.mp3"}, -1);
        QString message;
        const QStringList failures = runWithBoxes([] { Form1->SaveClick(); },
                                                  {[&](QWidget* box) {
                                                       // Pasted: no key types U+FFFD.
                                                       auto* dialog = qobject_cast<QFileDialog*>(box);
                                                       dialog->setDirectory(QFile::decodeName(folder));
                                                       QTest::qWait(500);
                                                       dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                                                           ->setText(QString::fromUtf8(typed));
                                                       xdotoolKey(QStringLiteral("Return"));
                                                       return QString();
                                                   },
                                                   [&](QWidget* box) {
                                                       if (auto* shown = qobject_cast<QMessageBox*>(box))
                                                           message = shown->text();
                                                       xdotoolKey(QStringLiteral("Return"));
                                                       return QString();
                                                   }});
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
        QCOMPARE(message, QStringLiteral("Playlist saved successfully!"));
        // Qt cannot open names that are not UTF-8.
        auto read = [](const QByteArray& path) {
            QByteArray bytes(64, '\0');
            const int fd = ::open(path.constData(), O_RDONLY);
            const ssize_t n = fd < 0 ? 0 : ::read(fd, bytes.data(), size_t(bytes.size()));
            if (fd >= 0)
                ::close(fd);
            return bytes.left(std::max<ssize_t>(n, 0));
        };
        QCOMPARE(read(unseen), QByteArray("/m/old.mp3\r\n"));
        QCOMPARE(read(folder + '/' + typed), QByteArray("/m/a.mp3\r\n"));
    }

    // Names that are not UTF-8 (old Latin-1 collections): the file dialogs do
    // not list them, so no user can choose one there; the folder scan reaches them.
    void fileDialogsDoNotListNamesThatAreNotUtf8_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("extension");
        QTest::newRow("open dialog") << "open" << QByteArray(".mp3");
        QTest::newRow("load dialog") << "load" << QByteArray(".vnl");
    }

    void fileDialogsDoNotListNamesThatAreNotUtf8()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, extension);
        const QByteArray folder = QFile::encodeName(dir.path()) + "/latin-" + kind.toLatin1();
        QVERIFY(::mkdir(folder.constData(), 0700) == 0 || errno == EEXIST);
        const QByteArray latin1 = "caf\xe9" + extension, utf8 = "caf\xc3\xa9" + extension;
        writeFile(folder + '/' + latin1);
        writeFile(folder + '/' + utf8);
        QByteArrayList listed;
        const QStringList failures = runWithBoxes(
            [&] { kind == "open" ? Form1->btnOpenClick() : Form1->LoadClick(); }, {[&](QWidget* box) {
                auto* dialog = qobject_cast<QFileDialog*>(box);
                dialog->setDirectory(QFile::decodeName(folder));
                (void)QTest::qWaitFor([&] { return listedNames(dialog).contains(utf8); }, 5000);
                listed = listedNames(dialog);
                xdotoolKey(QStringLiteral("Escape"));
                return QString();
            }});
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
        QCOMPARE(listed, QByteArrayList{utf8});
    }

    void folderScanAddsNameThatIsNotUtf8AsBytesOnDisk()
    {
        const QByteArray folder = QFile::encodeName(dir.path()) + "/latin";
        QVERIFY(::mkdir(folder.constData(), 0700) == 0 || errno == EEXIST);
        writeFile(folder + "/caf\xe9.mp3");
        const QStringList failures = runWithBoxes([] { Form1->btnJukeClick(); }, {[&](QWidget* box) {
                                                      chooseFile(box, QFile::encodeName(dir.path()), "latin");
                                                      return QString();
                                                  }});
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
        QCOMPARE(Form1->OriginalPaths.lines, QByteArrayList{folder + "/caf\xe9.mp3"});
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

// Every test again on a laptop's small screen, in a run of its own: a program
// connects to one display. Its exit code.
int runOnSmallScreen(char** argv)
{
    const pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        setenv(screenVariable, "1024x768", 1);
        execv("/proc/self/exe", argv);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], childFlag) == 0) {
        isolateEnvironment();
        return errorReportChild(argc, argv);
    }
    const int smallScreen = qEnvironmentVariableIsSet(screenVariable) ? 0 : runOnSmallScreen(argv);
    isolateEnvironment();
    std::printf("Screen %s\n", screenSize().constData());
    std::fflush(stdout);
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
    const int result = QTest::qExec(&tc, argc, argv);
    return result != 0 ? result : smallScreen;
}

#include "tst_desktop.moc"
