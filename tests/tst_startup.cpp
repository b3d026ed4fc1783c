// Start-up as a user sees it: one instance per user, the main window's place
// and shape, dragging it by its background, and the playlist's menu.
// ctest: run serial (clicks and keys reach whatever window lies on top)
// The programs started here take the user's own lock, which no environment
// can move: runs from other checkouts wait for each other, and tests that
// start the program are skipped while a player of this user runs.
#include "app/unit1.h"
#include "app/unit2.h"
#include "platform/application.h"
#include "platform/errors.h"
#include "platform/picturebox.h"
#include "platform/singleinstance.h"
#include "settings/options_unit.h"
#include "support/testsupport.h"

#include <QMenu>
#include <QPushButton>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The X window ids of a process whose title is exactly the given one (other
// tests may show windows of the same title on the same display).
QStringList windowsNamed(const QProcess* owner, const QString& title)
{
    QProcess search;
    search.start("xdotool", {"search", "--all", "--pid", QString::number(owner->processId()), "--name",
                             "^" + QRegularExpression::escape(title) + "$"});
    search.waitForFinished(5000);
    return QString::fromUtf8(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

bool waitForWindow(const QProcess* owner, const QString& title)
{
    for (int i = 0; i < 200; ++i) {
        if (!windowsNamed(owner, title).isEmpty())
            return true;
        QTest::qWait(50);
    }
    return false;
}

void xdotool(const QStringList& args)
{
    QProcess::execute("xdotool", args);
}

bool userLockIsFree()
{
    SingleInstanceGuard probe("Vantorra12Mutex");
    return probe.acquire();
}

bool giveToNobody(const QString& path)
{
    const passwd* nobody = getpwnam("nobody");
    return nobody && ::lchown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) == 0;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void lockFolderIsTheRuntimeFolderOnlyWhenSafe_data();
    void lockFolderIsTheRuntimeFolderOnlyWhenSafe();
    void guardRefusesALockItCannotTrust_data();
    void guardRefusesALockItCannotTrust();
    void secondInstanceIsRefusedWhateverItsEnvironment_data();
    void secondInstanceIsRefusedWhateverItsEnvironment();
    void killedInstanceDoesNotBlockTheNext();
    void quitButtonEndsTheProgram();

    void mainWindowIsPlacedFramelessAndFixed();
    void dragMovesWindowByMouseOffset_data();
    void dragMovesWindowByMouseOffset();
    void pressOnControlsDoesNotDrag();
    void playlistMenuHasItsEightItemsInOrder();
    void handlerFailureReachesErrorReportAndRunGoesOn();

private:
    QProcess* start(const QProcessEnvironment& env);
    QProcessEnvironment env(bool withRuntimeDir);
    QTemporaryDir dir_;
    QList<QProcess*> processes_;
    int serial_ = -1;
};

void TestStartup::initTestCase()
{
    if (QGuiApplication::platformName() != "xcb")
        QSKIP("needs an X server");
    const QByteArray serial = "/tmp/vantorra-tst_startup-" + QByteArray::number(getuid());
    serial_ = ::open(serial.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    QVERIFY(serial_ >= 0);
    QCOMPARE(flock(serial_, LOCK_EX), 0);
}

void TestStartup::cleanupTestCase()
{
    if (serial_ >= 0)
        ::close(serial_);
}

void TestStartup::cleanup()
{
    for (QProcess* p : processes_) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
        delete p;
    }
    processes_.clear();
    destroyWindows();
}

QProcessEnvironment TestStartup::env(bool withRuntimeDir)
{
    static int n = 0;
    const QString base = dir_.path() + "/run" + QString::number(++n);
    for (const char* sub : {"home", "config", "runtime", "tmp"})
        QDir().mkpath(base + "/" + sub);
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("HOME", base + "/home");
    e.insert("XDG_CONFIG_HOME", base + "/config");
    e.insert("TMPDIR", base + "/tmp");
    if (withRuntimeDir)
        e.insert("XDG_RUNTIME_DIR", base + "/runtime");
    else
        e.remove("XDG_RUNTIME_DIR");
    return e;
}

QProcess* TestStartup::start(const QProcessEnvironment& env)
{
    auto* p = new QProcess;
    processes_ << p;
    p->setProcessEnvironment(env);
    p->start(VANTORRA_BIN);
    return p;
}

void TestStartup::lockFolderIsTheRuntimeFolderOnlyWhenSafe_data()
{
    QTest::addColumn<QString>("kind"); // what lies at the runtime folder's place
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("chosen");

    QTest::newRow("missing") << "none" << 0 << false;
    QTest::newRow("a file") << "file" << 0600 << false;
    QTest::newRow("a link to a private folder") << "link" << 0700 << false;
    QTest::newRow("owned by another user") << "nobody" << 0700 << false;
    QTest::newRow("group may write") << "folder" << 0770 << false;
    QTest::newRow("others may write") << "folder" << 0702 << false;
    QTest::newRow("open to all, sticky") << "folder" << 01777 << false;
    QTest::newRow("private") << "folder" << 0700 << true;
    QTest::newRow("readable by all") << "folder" << 0755 << true;
}

void TestStartup::lockFolderIsTheRuntimeFolderOnlyWhenSafe()
{
    QFETCH(QString, kind);
    QFETCH(int, mode);
    QFETCH(bool, chosen);

    QTemporaryDir base;
    const QString runtime = base.filePath("runtime"), real = base.filePath("real");
    if (kind == "file") {
        QFile file(runtime);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == "link") {
        QVERIFY(QDir().mkdir(real));
        QCOMPARE(::chmod(QFile::encodeName(real).constData(), mode_t(mode)), 0);
        QVERIFY(QFile::link(real, runtime));
    } else if (kind != "none") {
        QVERIFY(QDir().mkdir(runtime));
        if (kind == "nobody" && !giveToNobody(runtime))
            QSKIP("giving a folder to another user needs root");
    }
    if (kind != "none" && kind != "link")
        QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), mode_t(mode)), 0);

    const QByteArray folder = QFile::encodeName(runtime);
    QCOMPARE(lockFolder(folder), chosen ? folder : QByteArray("/tmp"));
}

void TestStartup::guardRefusesALockItCannotTrust_data()
{
    QTest::addColumn<QString>("before"); // what the lock file's place holds first
    QTest::addColumn<bool>("acquired");

    QTest::newRow("nothing") << "none" << true;
    QTest::newRow("a lock released") << "released" << true;
    QTest::newRow("a lock held") << "held" << false;
    QTest::newRow("a link to a file of ours") << "link" << false;
    QTest::newRow("a file of another user") << "nobody" << false;
    QTest::newRow("folder missing") << "no folder" << false;
}

void TestStartup::guardRefusesALockItCannotTrust()
{
    QFETCH(QString, before);
    QFETCH(bool, acquired);

    QTemporaryDir base;
    const QByteArray folder = QFile::encodeName(before == "no folder" ? base.filePath("missing") : base.path());
    const QString file = base.filePath("lock");
    SingleInstanceGuard other("lock", folder);
    if (before == "released" || before == "held") {
        QVERIFY(other.acquire());
        if (before == "released")
            other.release();
    } else if (before == "link") {
        QFile target(base.filePath("target"));
        QVERIFY(target.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(target.fileName(), file));
    } else if (before == "nobody") {
        QFile lock(file);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        if (!giveToNobody(file))
            QSKIP("giving a file to another user needs root");
    }

    SingleInstanceGuard guard("lock", folder);
    QCOMPARE(guard.acquire(), acquired);
}

void TestStartup::secondInstanceIsRefusedWhateverItsEnvironment_data()
{
    QTest::addColumn<bool>("firstHasRuntimeDir");
    QTest::addColumn<bool>("secondHasRuntimeDir");
    QTest::addColumn<bool>("sameEnvironment");

    QTest::newRow("same environment") << true << true << true;
    // Each other environment has its own HOME, TMPDIR and runtime folder.
    QTest::newRow("other runtime and temporary folders") << true << true << false;
    QTest::newRow("second without runtime folder") << true << false << false;
    QTest::newRow("first without runtime folder") << false << true << false;
}

void TestStartup::secondInstanceIsRefusedWhateverItsEnvironment()
{
    QFETCH(bool, firstHasRuntimeDir);
    QFETCH(bool, secondHasRuntimeDir);
    QFETCH(bool, sameEnvironment);
    if (!userLockIsFree())
        QSKIP("a player of this user is running");

    const QProcessEnvironment e = env(firstHasRuntimeDir);
    QProcess* first = start(e);
    QVERIFY(waitForWindow(first, "Quelmoor"));
    // The first took the lock every start of this user finds.
    QVERIFY(!userLockIsFree());
    QProcess* second = start(sameEnvironment ? e : env(secondHasRuntimeDir));
    QVERIFY(waitForWindow(second, "Warning"));
    QCOMPARE(windowsNamed(second, "Quelmoor").size(), 0);
    const QString box = windowsNamed(second, "Warning").constFirst();
    xdotool({"windowfocus", "--sync", box, "key", "Return"});
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(first->state(), QProcess::Running);
}

void TestStartup::killedInstanceDoesNotBlockTheNext()
{
    if (!userLockIsFree())
        QSKIP("a player of this user is running");
    const QProcessEnvironment e = env(true);
    QProcess* first = start(e);
    QVERIFY(waitForWindow(first, "Quelmoor"));
    ::kill(pid_t(first->processId()), SIGKILL);
    QVERIFY(first->waitForFinished(5000));
    QProcess* next = start(e);
    QVERIFY(waitForWindow(next, "Quelmoor"));
    QTest::qWait(300);
    QCOMPARE(windowsNamed(next, "Warning").size(), 0);
}

void TestStartup::quitButtonEndsTheProgram()
{
    if (!userLockIsFree())
        QSKIP("a player of this user is running");
    QProcess* p = start(env(true));
    QVERIFY(waitForWindow(p, "Quelmoor"));
    QTest::qWait(200);
    // btnQuit lies at 300, 231 (69 x 17) in the window placed at 394, 222.
    xdotool({"mousemove", "--sync", "730", "461", "click", "1"});
    QVERIFY(p->waitForFinished(10000));
    QCOMPARE(p->exitCode(), 0);
}

void TestStartup::mainWindowIsPlacedFramelessAndFixed()
{
    createWindows();
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    QCOMPARE(Form1->geometry(), QRect(394, 222, 400, 500));
    QCOMPARE(Form1->windowTitle(), QString("Quelmoor"));
    QVERIFY(Form1->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(!(Form1->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(Form1->minimumSize(), Form1->maximumSize());
    // The hidden next-track button exists but lies outside the window.
    QVERIFY(Form1->ntButton);
    QVERIFY(!Form1->rect().intersects(Form1->ntButton->geometry()));
    QCOMPARE(Form1->btnQuit->geometry(), QRect(300, 231, 69, 17));
    QCOMPARE(Form1->PlayList->geometry(), QRect(28, 276, 341, 150));
    QCOMPARE(Form1->PlayList->font().pixelSize(), 13);
    // The main window, the video window and the settings carry the program's icon.
    const QImage icon = QImage(":/icon.png").convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (QWidget* window : {static_cast<QWidget*>(Form1), static_cast<QWidget*>(Form2), static_cast<QWidget*>(OptionsForm)})
        QCOMPARE(window->windowIcon().pixmap(icon.size()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), icon);
}

void TestStartup::dragMovesWindowByMouseOffset_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("left") << Qt::LeftButton;
    QTest::newRow("right") << Qt::RightButton;
    QTest::newRow("middle") << Qt::MiddleButton;
}

void TestStartup::dragMovesWindowByMouseOffset()
{
    QFETCH(Qt::MouseButton, button);
    createWindows();
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    QWidget* skin = Form1->Image1;
    auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons held) {
        QMouseEvent ev(type, QPointF(local), QPointF(skin->mapToGlobal(local)),
                       type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
        QApplication::sendEvent(skin, &ev);
    };
    send(QEvent::MouseButtonPress, {10, 480}, button);
    // The grabbed point moves with the window, so each move reports the offset anew.
    send(QEvent::MouseMove, {30, 495}, button);
    QCOMPARE(Form1->pos(), QPoint(414, 237));
    send(QEvent::MouseMove, {5, 470}, button);
    QCOMPARE(Form1->pos(), QPoint(409, 227));
    send(QEvent::MouseButtonRelease, {5, 470}, Qt::NoButton);
    send(QEvent::MouseMove, {50, 450}, Qt::NoButton);
    QCOMPARE(Form1->pos(), QPoint(409, 227));
}

void TestStartup::pressOnControlsDoesNotDrag()
{
    createWindows();
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    for (QWidget* control : QList<QWidget*>{Form1->btnPlay, Form1->lblAlbum, Form1->trkVolume, Form1->PlayList->viewport()}) {
        QTest::mousePress(control, Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY2(!Form1->IsDragging, qPrintable(control->objectName()));
        QTest::mouseRelease(control, Qt::LeftButton, {}, QPoint(3, 3));
    }
}

void TestStartup::playlistMenuHasItsEightItemsInOrder()
{
    createWindows();
    QStringList items;
    for (QAction* a : Form1->PlayListMenu->actions())
        items << (a->isSeparator() ? QString("-") : a->text());
    QCOMPARE(items, (QStringList{"Search...", "-", "Load Playlist...", "Save Playlist...", "Clear Playlist", "-",
                                 "+ Increase Font Size...", "- Decrease Font Size..."}));
}

void TestStartup::handlerFailureReachesErrorReportAndRunGoesOn()
{
    ScriptedPrompts answers;
    QPushButton button("fail");
    int runs = 0;
    // Bound as the windows bind their handlers: the failure stops at the handler's boundary.
    connect(&button, &QPushButton::clicked, [&] {
        guarded([&] {
            ++runs;
            throw SystemError("Unable to open file \"x\": gone");
        });
    });
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(runs, 2);
    QCOMPARE(answers.errorCaptions, (QStringList{"tst_startup", "tst_startup"}));
    QCOMPARE(answers.errors.first(), QString("Unable to open file \"x\": gone.\n\nPress OK to ignore and risk data "
                                             "corruption.\nPress Abort to kill the program."));
}

VANTORRA_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
