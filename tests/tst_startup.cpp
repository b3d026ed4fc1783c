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

    void lockFolderIsTheHomeOnlyWhenSafe_data();
    void lockFolderIsTheHomeOnlyWhenSafe();
    void guardRefusesALockItCannotTrust_data();
    void guardRefusesALockItCannotTrust();
    void secondInstanceIsRefusedWhateverItsEnvironment_data();
    void secondInstanceIsRefusedWhateverItsEnvironment();
    void othersCannotKeepThePlayerFromStarting_data();
    void othersCannotKeepThePlayerFromStarting();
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

void TestStartup::lockFolderIsTheHomeOnlyWhenSafe_data()
{
    QTest::addColumn<QString>("kind");    // what lies at the home's place
    QTest::addColumn<int>("mode");        // of the home, or of the folder a link leads to
    QTest::addColumn<bool>("theirs");     // the home, or the link, belongs to another user
    QTest::addColumn<int>("aboveMode");   // of a folder between the test's folder and the home; 0: none
    QTest::addColumn<bool>("aboveTheirs");
    QTest::addColumn<QString>("chosen");  // "home", "target" of the link, or nothing

    QTest::newRow("missing") << "none" << 0 << false << 0 << false << "";
    QTest::newRow("a file") << "file" << 0600 << false << 0 << false << "";
    QTest::newRow("owned by another user") << "folder" << 0700 << true << 0 << false << "";
    QTest::newRow("group may write") << "folder" << 0770 << false << 0 << false << "";
    QTest::newRow("others may write") << "folder" << 0702 << false << 0 << false << "";
    QTest::newRow("open to all, sticky") << "folder" << 01777 << false << 0 << false << "";
    QTest::newRow("private") << "folder" << 0700 << false << 0 << false << "home";
    QTest::newRow("readable by all") << "folder" << 0755 << false << 0 << false << "home";
    // Another user who may write a folder above could put a home of theirs in its place.
    QTest::newRow("a folder above others may write") << "folder" << 0700 << false << 0777 << false << "";
    QTest::newRow("a folder above of another user") << "folder" << 0700 << false << 0755 << true << "";
    QTest::newRow("under a sticky folder open to all") << "folder" << 0700 << false << 01777 << false << "home";
    // A home reached by a link (a home on another disk) is the folder it leads to.
    QTest::newRow("a link to a private folder") << "link" << 0700 << false << 0 << false << "target";
    QTest::newRow("a link to a folder others may write") << "link" << 0777 << false << 0 << false << "";
    QTest::newRow("another user's link in a sticky folder") << "link" << 0700 << true << 01777 << false << "";
}

void TestStartup::lockFolderIsTheHomeOnlyWhenSafe()
{
    QFETCH(QString, kind);
    QFETCH(int, mode);
    QFETCH(bool, theirs);
    QFETCH(int, aboveMode);
    QFETCH(bool, aboveTheirs);
    QFETCH(QString, chosen);

    QTemporaryDir base;
    const QString above = aboveMode ? base.filePath("above") : base.path();
    const QString home = above + "/home", target = base.filePath("target");
    auto setMode = [](const QString& path, int m) { return ::chmod(QFile::encodeName(path).constData(), mode_t(m)); };
    if (aboveMode) {
        QVERIFY(QDir().mkdir(above));
        QCOMPARE(setMode(above, aboveMode), 0);
        if (aboveTheirs && !giveToNobody(above))
            QSKIP("giving a folder to another user needs root");
    }
    if (kind == "file") {
        QFile file(home);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(home));
        QCOMPARE(setMode(home, mode), 0);
    } else if (kind == "link") {
        QVERIFY(QDir().mkdir(target));
        QCOMPARE(setMode(target, mode), 0);
        QVERIFY(QFile::link(target, home));
    }
    if (theirs && !giveToNobody(home))
        QSKIP("giving a file to another user needs root");

    const QByteArray expected = chosen == "home" ? QFile::encodeName(home)
                                : chosen == "target" ? QFile::encodeName(target) : QByteArray();
    QCOMPARE(lockFolder(QFile::encodeName(home)), expected);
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
    QTest::newRow("no safe folder") << "no safe folder" << false;
}

void TestStartup::guardRefusesALockItCannotTrust()
{
    QFETCH(QString, before);
    QFETCH(bool, acquired);

    QTemporaryDir base;
    const QByteArray folder = before == "no safe folder" ? QByteArray()
                              : QFile::encodeName(before == "no folder" ? base.filePath("missing") : base.path());
    const QString file = base.filePath(QFile::decodeName(lockFileName("lock")));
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
    QTest::addColumn<QString>("runUserFolder"); // /run/user/UID between the starts

    QTest::newRow("same environment") << true << true << true << "as is";
    // Each other environment has its own HOME, TMPDIR and runtime folder.
    QTest::newRow("other home, runtime and temporary folders") << true << true << false << "as is";
    QTest::newRow("second without XDG_RUNTIME_DIR") << true << false << false << "as is";
    QTest::newRow("first without XDG_RUNTIME_DIR") << false << true << false << "as is";
    // A login makes /run/user/UID; the session's end removes it.
    QTest::newRow("/run/user/UID appears between the starts") << false << true << false << "appears";
    QTest::newRow("/run/user/UID goes between the starts") << true << false << false << "goes";
}

void TestStartup::secondInstanceIsRefusedWhateverItsEnvironment()
{
    QFETCH(bool, firstHasRuntimeDir);
    QFETCH(bool, secondHasRuntimeDir);
    QFETCH(bool, sameEnvironment);
    QFETCH(QString, runUserFolder);
    if (!userLockIsFree())
        QSKIP("a player of this user is running");
    const QByteArray runUser = "/run/user/" + QByteArray::number(getuid());
    bool made = false;
    auto makeRunUser = [&] { return made = ::mkdir(runUser.constData(), 0700) == 0; };
    auto removeRunUser = qScopeGuard([&] {
        if (made)
            QDir(QFile::decodeName(runUser)).removeRecursively();
    });
    if (runUserFolder != "as is") {
        if (QFileInfo::exists(QFile::decodeName(runUser)) || !makeRunUser())
            QSKIP("needs to make and remove /run/user/UID (as root, where this user has none)");
        if (runUserFolder == "appears")
            made = ::rmdir(runUser.constData()) != 0;
    }

    const QProcessEnvironment e = env(firstHasRuntimeDir);
    QProcess* first = start(e);
    QVERIFY(waitForWindow(first, "Quelmoor"));
    // The first took the lock every start of this user finds.
    QVERIFY(!userLockIsFree());
    if (runUserFolder == "appears")
        QVERIFY(makeRunUser());
    else if (runUserFolder == "goes")
        QVERIFY(QDir(QFile::decodeName(runUser)).removeRecursively());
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

void TestStartup::othersCannotKeepThePlayerFromStarting_data()
{
    QTest::addColumn<bool>("link");
    QTest::newRow("another user's file at /tmp/Vantorra12Mutex-UID") << false;
    QTest::newRow("another user's link at /tmp/Vantorra12Mutex-UID") << true;
}

// Any user may be first to put a file or a link at a name in /tmp; where
// /run/user/UID was missing, this name stood for the lock.
void TestStartup::othersCannotKeepThePlayerFromStarting()
{
    QFETCH(bool, link);
    if (!userLockIsFree())
        QSKIP("a player of this user is running");
    const QByteArray shared = "/tmp/Vantorra12Mutex-" + QByteArray::number(getuid());
    struct stat st {};
    if (::lstat(shared.constData(), &st) == 0) {
        // A lock file of an earlier player, free when none of them runs.
        const int fd = ::open(shared.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const bool free = S_ISLNK(st.st_mode) || (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0);
        if (fd >= 0)
            ::close(fd);
        if (!free)
            QSKIP("an earlier player of this user holds /tmp/Vantorra12Mutex-UID");
        QCOMPARE(::unlink(shared.constData()), 0);
    }
    auto removeShared = qScopeGuard([&] { ::unlink(shared.constData()); });
    if (link) {
        QCOMPARE(::symlink(QFile::encodeName(dir_.path()).constData(), shared.constData()), 0);
    } else {
        QFile planted(QFile::decodeName(shared));
        QVERIFY(planted.open(QIODevice::WriteOnly));
    }
    if (!giveToNobody(QFile::decodeName(shared)))
        QSKIP("acting as another user needs root");

    QProcess* p = start(env(false));
    QVERIFY(waitForWindow(p, "Quelmoor"));
    QTest::qWait(300);
    QCOMPARE(windowsNamed(p, "Warning").size(), 0);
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
