// The real boxes and dialogs on a desktop: an X server of the test's own with
// the openbox window manager (and, for the video window and window placement,
// KWin and mutter too), real key presses and clicks through xdotool, and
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
#include <xcb/xcb.h>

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

int xdotool(const QStringList& args) { return QProcess::execute(QStringLiteral("xdotool"), args); }

QByteArray outputOf(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(5000);
    return process.readAllStandardOutput();
}

// The window managers the rows run under, each on the test's own X server:
// the managers of the two most used desktops, and openbox. The first rows
// see the first framed window a manager frames, as a user's first session does.
const QStringList windowManagers{QStringLiteral("kwin"), QStringLiteral("mutter"), QStringLiteral("openbox")};

pid_t windowManager = -1;
QString runningManager;
// Why the last manager asked for did not start.
QString managerFailure;

// A manager runs while the window its root property names names itself.
bool windowManagerRunning()
{
    const QByteArray root =
        outputOf(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    const qsizetype at = root.indexOf("# ");
    if (at < 0)
        return false;
    const QString id = QString::fromLatin1(root.mid(at + 2).trimmed());
    return outputOf(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
        .contains(id.toLatin1());
}

void stopWindowManager()
{
    if (windowManager <= 0)
        return;
    kill(windowManager, SIGTERM);
    waitpid(windowManager, nullptr, 0);
    windowManager = -1;
    runningManager.clear();
    while (windowManagerRunning())
        usleep(50 * 1000);
}

// Starts the named manager in place of the one running, with its default
// configuration (HOME is a temporary folder) and without the session bus,
// whose services would outlive it.
bool startWindowManager(const QString& name = QStringLiteral("openbox"))
{
    if (windowManager > 0 && runningManager == name)
        return true;
    stopWindowManager();
    const QByteArray program = name == "kwin" ? "kwin_x11" : name.toLatin1();
    windowManager = fork();
    if (windowManager < 0)
        return false;
    if (windowManager == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devNull = ::open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        setenv("GSETTINGS_BACKEND", "memory", 1);
        // No compositing: the screen is the X server's own pixels, as with the others.
        setenv("KWIN_COMPOSE", "N", 1);
        if (name == "openbox")
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        else if (name == "mutter")
            execlp("mutter", "mutter", "--x11", "--sm-disable", static_cast<char*>(nullptr));
        else
            execlp(program.constData(), program.constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        if (waitpid(windowManager, &status, WNOHANG) == windowManager) {
            windowManager = -1;
            managerFailure = WIFEXITED(status) && WEXITSTATUS(status) == 127
                ? QStringLiteral("%1 is not installed").arg(QString::fromLatin1(program))
                : QStringLiteral("%1 ended at its start").arg(QString::fromLatin1(program));
            return false;
        }
        if (windowManagerRunning()) {
            runningManager = name;
            // The windows already there are taken over.
            if (qApp)
                QTest::qWait(300);
            return true;
        }
        usleep(100 * 1000);
    }
    managerFailure = QStringLiteral("%1 did not start within 20 s").arg(QString::fromLatin1(program));
    stopWindowManager();
    return false;
}

// The manager a row runs under: the first word of rows named "kwin: ...".
QString managerOfRow()
{
    const QString tag = QString::fromUtf8(QTest::currentDataTag());
    for (const QString& name : windowManagers)
        if (tag.startsWith(name + QStringLiteral(": ")))
            return name;
    return QStringLiteral("openbox");
}

// A window's frame as the X server and the window manager have it: the
// client area's place and size, grown by the frame the manager reports.
QRect frameOnScreen(WId window)
{
    const QString id = QString::number(window);
    const QString info = QString::fromLatin1(outputOf(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}));
    const auto field = [&info](const QString& name) {
        return QRegularExpression(name + QStringLiteral(":\\s*(-?\\d+)")).match(info).captured(1).toInt();
    };
    QRect frame(field(QStringLiteral("Absolute upper-left X")), field(QStringLiteral("Absolute upper-left Y")),
                field(QStringLiteral("Width")), field(QStringLiteral("Height")));
    // "_NET_FRAME_EXTENTS = left, right, top, bottom"; absent for a window without a frame.
    const QList<QByteArray> extents =
        outputOf(QStringLiteral("xprop"),
                 {QStringLiteral("-id"), id, QStringLiteral("-notype"), QStringLiteral("_NET_FRAME_EXTENTS")})
            .split('=')
            .value(1)
            .split(',');
    if (extents.size() == 4)
        frame.adjust(-extents[0].trimmed().toInt(), -extents[2].trimmed().toInt(), extents[1].trimmed().toInt(),
                     extents[3].trimmed().toInt());
    return frame;
}

QRect frameOnScreen(QWidget* window) { return frameOnScreen(window->winId()); }

// The window manager has published the window's frame (none counts, as 0, 0, 0, 0).
bool frameTold(WId window)
{
    return outputOf(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), QString::number(window), QStringLiteral("-notype"),
                     QStringLiteral("_NET_FRAME_EXTENTS")})
        .contains('=');
}

// Mapped and shown by the window manager, on the workspace looked at.
bool viewable(WId window)
{
    return outputOf(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)})
        .contains("Map State: IsViewable");
}

// The numbers of a window's property ("-root" for the root window); empty when it has none.
QList<qulonglong> numbersOf(const QString& window, const char* property)
{
    const QStringList where = window == "-root" ? QStringList{window} : QStringList{QStringLiteral("-id"), window};
    const QByteArray said = outputOf(QStringLiteral("xprop"),
                                     where + QStringList{QStringLiteral("-notype"), QString::fromLatin1(property)});
    QList<qulonglong> numbers;
    // "NAME = 1, 2", or "NAME: window id # 0x1" for a window.
    const qsizetype at = said.contains('#') ? said.indexOf('#') : said.indexOf('=');
    if (at < 0)
        return numbers;
    for (const QByteArray& value : said.mid(at + 1).split(','))
        numbers.append(value.trimmed().toULongLong(nullptr, 0));
    return numbers;
}

// The workspace the window manager keeps a window on; -1 when none.
qlonglong desktopOf(WId window)
{
    const QList<qulonglong> desktop = numbersOf(QString::number(window), "_NET_WM_DESKTOP");
    return desktop.isEmpty() ? -1 : qlonglong(desktop.first());
}

// The window manager's windows from the bottom of the stack to its top.
QList<WId> stackingOrder()
{
    const QByteArray said =
        outputOf(QStringLiteral("xprop"),
                 {QStringLiteral("-root"), QStringLiteral("-notype"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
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
    return outputOf(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), QString::number(window->winId()), QStringLiteral("-notype"),
                     QStringLiteral("_NET_WM_ICON")});
}

// The states the window manager keeps on a window, as taskbars and pagers read them.
QByteArrayList statesOnScreen(QWidget* window)
{
    // "_NET_WM_STATE = _NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_SKIP_PAGER"; "not found." when none.
    const QByteArray said = outputOf(QStringLiteral("xprop"),
                                     {QStringLiteral("-id"), QString::number(window->winId()),
                                      QStringLiteral("-notype"), QStringLiteral("_NET_WM_STATE")});
    QByteArrayList states;
    for (const QByteArray& state : said.mid(said.indexOf('=') + 1).split(','))
        if (state.trimmed().startsWith("_NET_WM_STATE_"))
            states.append(state.trimmed());
    return states;
}

const char* const otherProgramFlag = "--other-program";
const uint32_t panelHeight = 40;
const QRgb panelColour = 0xff00ff;

// Another program on the desktop, as the test's child: an editor the user
// types in, and with "panel" a panel along the top of the screen that
// reserves its strip, as a desktop's taskbar does. Says "editor <id> panel
// <id>" once shown, then each text typed.
int otherProgram(int argc, char** argv)
{
    QApplication app(argc, argv);
    xcb_window_t panel = 0;
    if (argc > 2 && qstrcmp(argv[2], "panel") == 0) {
        xcb_connection_t* connection = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const auto atom = [connection](const char* name) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
            const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            free(reply);
            return found;
        };
        panel = xcb_generate_id(connection);
        const uint32_t background = panelColour & 0xffffff;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, panel, screen->root, 0, 0, screen->width_in_pixels,
                          panelHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                          &background);
        const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, panel, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                            &dock);
        // left, right, top, bottom, then the top strip's first and last column.
        const uint32_t strut[12] = {0, 0, panelHeight, 0, 0, 0, 0, 0, 0, uint32_t(screen->width_in_pixels - 1), 0, 0};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, panel, atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL,
                            32, 12, strut);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, panel, atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4,
                            strut);
        xcb_map_window(connection, panel);
        xcb_flush(connection);
    }
    QLineEdit editor;
    editor.setWindowTitle(QStringLiteral("editor"));
    editor.setGeometry(40, 520, 300, 60);
    QObject::connect(&editor, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("text %s\n", qPrintable(text));
        std::fflush(stdout);
    });
    editor.show();
    if (!QTest::qWaitForWindowExposed(&editor))
        return 1;
    std::printf("editor %llu panel %u\n", qulonglong(editor.winId()), panel);
    std::fflush(stdout);
    return app.exec();
}

class OtherProgram {
public:
    explicit OtherProgram(bool withPanel = false)
    {
        process_.start(QCoreApplication::applicationFilePath(),
                       {QString::fromLatin1(otherProgramFlag), withPanel ? "panel" : "editor"});
        if (!process_.waitForStarted() || !QTest::qWaitFor([this] { return process_.canReadLine(); }, 15000))
            return;
        const QList<QByteArray> said = process_.readLine().trimmed().split(' ');
        editor_ = WId(said.value(1).toULongLong());
        panel_ = WId(said.value(3).toULongLong());
    }
    ~OtherProgram()
    {
        process_.kill();
        process_.waitForFinished();
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    WId editor() const { return editor_; }
    WId panel() const { return panel_; }

    // Clicked, as a user does: the editor holds the keyboard.
    bool takeKeyboard() const
    {
        const QPoint at = frameOnScreen(editor_).center() + QPoint(0, 10);
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        return QTest::qWaitFor([this] { return activeWindowId() == editor_; }, 5000);
    }

    // The editor's text, as typed so far.
    QByteArray typed()
    {
        while (process_.canReadLine() || process_.waitForReadyRead(100)) {
            const QByteArray line = process_.readLine();
            if (line.startsWith("text "))
                text_ = line.mid(5).chopped(1);
        }
        return text_;
    }

private:
    QProcess process_;
    WId editor_ = 0, panel_ = 0;
    QByteArray text_;
};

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

void addWindowRows(const QStringList& names, const QStringList& managers = {QStringLiteral("openbox")})
{
    QTest::addColumn<QString>("name");
    for (const QString& manager : managers)
        for (const QString& name : names)
            QTest::newRow(qPrintable(managers.size() == 1 ? name : manager + QStringLiteral(": ") + name)) << name;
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

// A row for each window manager.
void addManagerRows(const QStringList& cases = {QStringLiteral("video")})
{
    QTest::addColumn<QString>("what");
    for (const QString& manager : windowManagers)
        for (const QString& what : cases)
            QTest::newRow(qPrintable(manager + QStringLiteral(": ") + what)) << what;
}

// The short video of the tests, played again at its end; stopped, out
// of full screen and hidden when the test ends.
[[nodiscard]] auto videoPlayback()
{
    const bool continuous = continuous_playback;
    continuous_playback = true;
    Form2->vlcPlayer->setEngineArguments(testEngineArguments());
    return qScopeGuard([continuous] {
        if (Form2->windowState() & Qt::WindowFullScreen)
            runHandler([] { Form2->vlcPlayerDblClick(); });
        Form2->setVisible(false);
        Form2->vlcPlayer->Stop(1000);
        continuous_playback = continuous;
        Form2->move(933, 288);
    });
}

QByteArray video() { return SOURCE_DIR "/tests/data/bars.avi"; }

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
        const QStringList failures = runWithBoxes(
            [] { Form1->AppendEntry("http://host/50%zz.mp3"); }, {[](QWidget* box) {
                auto* report = qobject_cast<QMessageBox*>(box);
                if (!report)
                    return QStringLiteral("not a message box");
                QAbstractButton* abort = report->button(QMessageBox::Abort);
                const QPoint at = abort->mapToGlobal(abort->rect().center());
                const QString text = readable(box);
                std::printf("report %d %d %s\n", at.x(), at.y(), text.isEmpty() ? "readable" : qPrintable(text));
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
        const QString manager = managerOfRow();
        // Each manager places and frames windows of its own: those of the
        // player shown before were placed for another.
        const bool another = !runningManager.isEmpty() && runningManager != manager;
        if (!startWindowManager(manager)) {
            // openbox is the suite's own; the others may be missing where the suite is built.
            QVERIFY2(manager != "openbox", qPrintable(managerFailure));
            QSKIP(qPrintable(QStringLiteral("%1 cannot run here: %2").arg(manager, managerFailure)));
        }
        if (another) {
            destroyWindows();
            createWindows();
        }
        setPlaylist({}, -1);
        activateMainWindow();
    }

    // A window whose designed place would cut it on a small screen is moved
    // the least way into the screen; where it fits it keeps that place.
    void windowFrameLiesWithinScreen_data()
    {
        addWindowRows({"main", "video", "settings", "search", "about"}, windowManagers);
    }

    void windowFrameLiesWithinScreen()
    {
        QFETCH(QString, name);
        const ShownWindow shown(name);
        QVERIFY(shown.mapped());
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const auto nearest = [&](const QRect& frame) {
            return QPoint(qBound(area.left(), shown.designedPlace().x(), area.right() + 1 - frame.width()),
                          qBound(area.top(), shown.designedPlace().y(), area.bottom() + 1 - frame.height()));
        };
        // Until the window manager has told a framed window's frame, the window alone would pass for it.
        const bool framed = !(shown.window()->windowFlags() & Qt::FramelessWindowHint);
        QRect frame;
        [[maybe_unused]] const bool placed = QTest::qWaitFor(
            [&] {
                frame = frameOnScreen(shown.window());
                return (!framed || frameTold(shown.window()->winId())) && frame.topLeft() == nearest(frame);
            },
            5000);
        QVERIFY2(!framed || frameTold(shown.window()->winId()), "the window manager told no frame");
        QVERIFY2(area.contains(frame),
                 qPrintable(QStringLiteral("frame at %1,%2 of %3x%4")
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(frame.width())
                                .arg(frame.height())));
        QCOMPARE(frame.topLeft(), nearest(frame));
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
        addManagerRows({"shown for a video", "full screen", "left full screen", "hidden and shown again"});
    }

    void videoWindowStaysOffTaskbar()
    {
        QFETCH(QString, what);
        const QString state = what == "shown for a video" ? QStringLiteral("shown")
            : what.startsWith("hidden")                   ? QStringLiteral("shown again")
                                                          : what;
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

    // The user works in another program while the video plays: the picture stays.
    void videoStaysWhileAnotherProgramIsActive_data() { addManagerRows(); }

    void videoStaysWhileAnotherProgramIsActive()
    {
        const auto playback = videoPlayback();
        setPlaylist({video()}, 0);
        runHandler([] { Form1->btnPlayClick(); });
        QTRY_VERIFY(viewable(Form2->winId()));
        OtherProgram other;
        QVERIFY(other.editor());
        QVERIFY(other.takeKeyboard());
        xdotool({"type", "--delay", "20", "notes"});
        QTRY_COMPARE(other.typed(), QByteArray("notes"));
        // A window manager that hides the windows of a program left behind does it within a moment.
        QVERIFY2(!QTest::qWaitFor([] { return !viewable(Form2->winId()); }, 1500),
                 "the video window was taken off the screen");
        const QByteArrayList states = statesOnScreen(Form2);
        QVERIFY2(!states.contains("_NET_WM_STATE_HIDDEN"), qPrintable("states " + states.join(", ")));
        // Still owned by the main window and off taskbars and pagers.
        QCOMPARE(numbersOf(QString::number(Form2->winId()), "WM_TRANSIENT_FOR"), QList<qulonglong>{Form1->winId()});
        QVERIFY2(states.contains("_NET_WM_STATE_SKIP_TASKBAR") && states.contains("_NET_WM_STATE_SKIP_PAGER"),
                 qPrintable("states " + states.join(", ")));
    }

    // Full screen is the window manager's, over a panel; a second double
    // click gives back the place and size.
    void doubleClickFullScreenCoversPanel_data() { addManagerRows(); }

    void doubleClickFullScreenCoversPanel()
    {
        OtherProgram panel(true);
        QVERIFY(panel.panel());
        // The window manager reserves the panel's strip.
        (void)QTest::qWaitFor([] { return QGuiApplication::primaryScreen()->availableGeometry().top() > 0; }, 3000);
        const auto playback = videoPlayback();
        setPlaylist({video()}, 0);
        runHandler([] { Form1->btnPlayClick(); });
        QTRY_VERIFY(viewable(Form2->winId()));
        QTest::qWait(300);
        const QRect home = frameOnScreen(Form2), screen = Form2->screen()->geometry();
        const auto doubleClick = [&home] {
            xdotool({"mousemove", "--sync", QString::number(home.center().x()), QString::number(home.center().y()),
                     "click", "--repeat", "2", "--delay", "80", "1"});
        };
        doubleClick();
        QTRY_VERIFY2(statesOnScreen(Form2).contains("_NET_WM_STATE_FULLSCREEN"),
                     qPrintable("states " + statesOnScreen(Form2).join(", ")));
        QTRY_COMPARE(frameOnScreen(Form2), screen);
        // The picture, not the panel, at the panel's place.
        QTRY_VERIFY(QGuiApplication::primaryScreen()
                        ->grabWindow(0, screen.width() / 2, int(panelHeight) / 2, 1, 1)
                        .toImage()
                        .pixel(0, 0)
                    != panelColour);
        doubleClick();
        QTRY_COMPARE(frameOnScreen(Form2), home);
        QVERIFY(!statesOnScreen(Form2).contains("_NET_WM_STATE_FULLSCREEN"));
    }

    // A video that starts by itself leaves the keyboard with the program the
    // user types in; one started by a click in the player takes it.
    void videoTakesKeyboardOnlyFromThePlayer_data() { addManagerRows({"next track", "click on Play"}); }

    void videoTakesKeyboardOnlyFromThePlayer()
    {
        QFETCH(QString, what);
        const auto playback = videoPlayback();
        const QString tone = dir.filePath("tone.wav");
        QVERIFY(QFile::exists(tone) || writeWav(tone, 3000));
        OtherProgram other;
        QVERIFY(other.editor());
        if (what == "next track") {
            setPlaylist({QFile::encodeName(tone), video()}, 0);
            QVERIFY(other.takeKeyboard());
            xdotool({"type", "--delay", "20", "go "});
            // The player has seen the keyboard go.
            QTRY_VERIFY(!QApplication::activeWindow());
            // The song's end, as the engine tells it.
            runHandler([] { Form2->vlcPlayerMediaPlayerEndReached(); });
            QTRY_VERIFY(viewable(Form2->winId()));
            QTest::qWait(500);
            QCOMPARE(activeWindowId(), other.editor());
            xdotool({"type", "--delay", "20", "on"});
            QTRY_COMPARE(other.typed(), QByteArray("go on"));
            QVERIFY2(!Form1->vlcPaused, "the space paused the video");
        } else {
            setPlaylist({video()}, 0);
            QVERIFY(other.takeKeyboard());
            const QPoint play = Form1->btnPlay->mapToGlobal(Form1->btnPlay->rect().center());
            xdotool({"mousemove", "--sync", QString::number(play.x()), QString::number(play.y()), "click", "1"});
            QTRY_VERIFY(viewable(Form2->winId()));
            QTRY_COMPARE(activeWindowId(), Form2->winId());
        }
    }

    // A video that starts by itself while the user looks at another
    // workspace appears on its owner's, and takes no window to another.
    void videoWindowAppearsOnOwnersWorkspace_data() { addManagerRows(); }

    void videoWindowAppearsOnOwnersWorkspace()
    {
        const auto playback = videoPlayback();
        const QString main = QString::number(Form1->winId());
        const auto backHome = qScopeGuard([main] {
            xdotool({"set_desktop_for_window", main, "0"});
            xdotool({"set_desktop", "0"});
            (void)QTest::qWaitFor([] { return viewable(Form1->winId()); }, 3000);
        });
        if (numbersOf("-root", "_NET_NUMBER_OF_DESKTOPS").value(0) < 2)
            xdotool({"set_num_desktops", "2"});
        QTRY_VERIFY(numbersOf("-root", "_NET_NUMBER_OF_DESKTOPS").value(0) >= 2);
        xdotool({"set_desktop_for_window", main, "1"});
        QTRY_COMPARE(desktopOf(Form1->winId()), 1);
        xdotool({"set_desktop", "0"});
        QTRY_COMPARE(numbersOf("-root", "_NET_CURRENT_DESKTOP"), QList<qulonglong>{0});
        // The user types in another program there.
        OtherProgram other;
        QVERIFY(other.editor());
        QVERIFY(other.takeKeyboard());
        QTRY_VERIFY(!QApplication::activeWindow());
        const QString tone = dir.filePath("tone.wav");
        QVERIFY(QFile::exists(tone) || writeWav(tone, 3000));
        setPlaylist({QFile::encodeName(tone), video()}, 0);
        runHandler([] { Form2->vlcPlayerMediaPlayerEndReached(); });
        QTRY_VERIFY(desktopOf(Form2->winId()) >= 0);
        QTest::qWait(500);
        QCOMPARE(desktopOf(Form2->winId()), 1);
        QCOMPARE(desktopOf(Form1->winId()), 1);
        QCOMPARE(numbersOf("-root", "_NET_CURRENT_DESKTOP"), QList<qulonglong>{0});
        QCOMPARE(activeWindowId(), other.editor());
    }

    // Moves of a quick hand come in a burst, all taken before the window
    // manager has made the first move: the window goes as far as the mouse.
    void burstDragMovesByMouseDistance_data() { addManagerRows(); }

    void burstDragMovesByMouseDistance()
    {
        const auto playback = videoPlayback();
        setPlaylist({video()}, 0);
        runHandler([] { Form1->btnPlayClick(); });
        QTRY_VERIFY(viewable(Form2->winId()));
        QTest::qWait(300);
        const QRect start = frameOnScreen(Form2);
        const QPoint at = start.center();
        const auto point = [at](int dx, int dy) {
            return QStringList{"mousemove", QString::number(at.x() + dx), QString::number(at.y() + dy)};
        };
        // Each event on its own, as a busy program takes them.
        QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
        const auto compress = qScopeGuard([] { QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents); });
        xdotool(point(0, 0) + QStringList{"mousedown", "1"});
        QTRY_VERIFY(Form2->IsDragging);
        // xdotool runs while the program waits: the moves queue up.
        xdotool(point(-33, -17) + point(-66, -33) + point(-100, -50) + QStringList{"mouseup", "1"});
        QTRY_VERIFY(!Form2->IsDragging);
        QTest::qWait(300);
        QCOMPARE(frameOnScreen(Form2).topLeft(), start.topLeft() + QPoint(-100, -50));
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
        const QHash<QString, std::function<void()>> handlers{{"input", [] { Form1->btnOpenURLClick(); }},
                                                             {"open", [] { Form1->btnOpenClick(); }},
                                                             {"load", [] { Form1->LoadClick(); }},
                                                             {"save", [] { Form1->SaveClick(); }},
                                                             {"folder", [] { Form1->btnJukeClick(); }}};
        const QStringList failures =
            runWithBoxes(handlers.value(kind), {[&](QWidget* box) {
                             QString failure = readable(box);
                             auto* prompt = box->findChild<QLabel*>();
                             if (kind == "input" && (!prompt || prompt->text() != "Please enter media URL"))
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
        const QStringList failures = runWithBoxes(
            [] { Form1->SaveClick(); },
            {[&](QWidget* box) {
                 // Pasted: no key types U+FFFD.
                 auto* dialog = qobject_cast<QFileDialog*>(box);
                 dialog->setDirectory(QFile::decodeName(folder));
                 QTest::qWait(500);
                 dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromUtf8(typed));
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
        const QStringList failures =
            runWithBoxes([&] { kind == "open" ? Form1->btnOpenClick() : Form1->LoadClick(); }, {[&](QWidget* box) {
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
    if (argc > 1 && qstrcmp(argv[1], otherProgramFlag) == 0)
        return otherProgram(argc, argv);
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
