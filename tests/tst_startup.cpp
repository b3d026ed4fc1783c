// Start-up as a user sees it: one instance per user, the main window's place
// and shape, dragging it by its background, and the playlist's menu.
// The programs started here take the user's own lock, which no environment
// can move: runs from other checkouts wait for each other, and tests that
// start the program are skipped while a player of this user runs. Tests that
// act as another user, or change mounts or the hostname, do so as root in
// children of their own with private namespaces; elsewhere they are skipped.
#include "app/unit1.h"
#include "app/unit2.h"
#include "platform/application.h"
#include "platform/picturebox.h"
#include "platform/singleinstance.h"
#include "rules/errors.h"
#include "settings/options_unit.h"
#include "support/testsupport.h"

#include <QMenu>
#include <QPushButton>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The X window ids of a process whose title is exactly the given one (other
// tests may show windows of the same title on the same display).
QStringList windowsNamed(const QProcess* owner, const QString& title, bool onlyVisible = false)
{
    QProcess search;
    QStringList args{"search", "--all",
                     "--pid",  QString::number(owner->processId()),
                     "--name", "^" + QRegularExpression::escape(title) + "$"};
    if (onlyVisible)
        args.insert(1, "--onlyvisible");
    search.start("xdotool", args);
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

void xdotool(const QStringList& args) { QProcess::execute("xdotool", args); }

bool userLockIsFree()
{
    SingleInstanceGuard probe("Vantorra12Mutex");
    return probe.acquire() == SingleInstanceGuard::Acquired;
}

// The test's own user, its primary group private or not.
LockUser thisUser(bool privateGroup)
{
    LockUser user;
    user.uid = getuid();
    user.gid = getgid();
    user.privateGroup = privateGroup;
    return user;
}

// Whether some process holds the lock file at path.
bool isHeld(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (fd >= 0)
        ::close(fd);
    return held;
}

// A copy of the display's keys that serve whatever the hostname: X looks a
// key up by the machine's name unless it is for any address.
bool copyDisplayKeyForAnyHost(const QString& from, const QString& to)
{
    QFile in(from), out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    QByteArray keys = in.readAll();
    // Each entry: a 16-bit family, then address, display number, name and data, each 16-bit sized.
    for (qsizetype at = 0; at + 2 <= keys.size();) {
        keys[at] = keys[at + 1] = char(0xff);
        at += 2;
        for (int field = 0; field < 4 && at + 2 <= keys.size(); ++field)
            at += 2 + (uchar(keys[at]) << 8 | uchar(keys[at + 1]));
    }
    return out.write(keys) == keys.size();
}

// The users the tests act as, or name, where they need others: the copies of
// the databases drop any real entries of theirs; each has a private group of
// the same number.
constexpr uid_t OtherUid = 4242;
constexpr uid_t ThirdUid = 4343;

bool giveTo(const QString& path, uid_t uid) { return ::lchown(QFile::encodeName(path).constData(), uid, uid) == 0; }

// In a child: a mount namespace of its own, whose mounts never reach the system's.
bool privateMounts()
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool bindOver(const QByteArray& from, const char* onto)
{
    return ::mount(from.constData(), onto, nullptr, MS_BIND, nullptr) == 0;
}

// By the kernel's calls: QProcess's child shares the parent's memory until it
// runs the program, and the C library's wrappers would reach the parent's threads.
bool becomeUser(uid_t uid)
{
    return ::syscall(SYS_setgroups, 0, nullptr) == 0 && ::syscall(SYS_setresgid, uid, uid, uid) == 0
        && ::syscall(SYS_setresuid, uid, uid, uid) == 0;
}

// What fn returns when run in a forked child (which may change its namespaces and ids).
QByteArray inChild(const std::function<QByteArray()>& fn)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const QByteArray out = fn();
        const bool written = ::write(fds[1], out.constData(), size_t(out.size())) == out.size();
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    QByteArray out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return out;
}

// Copies of /etc/passwd and /etc/group in folder, without any entry of the
// test's users, plus the given lines.
bool writeDatabases(const QString& folder, const QByteArray& users, const QByteArray& groups)
{
    for (const auto& [name, extra] : {std::pair{"passwd", users}, std::pair{"group", groups}}) {
        QFile real(QStringLiteral("/etc/") + name), copy(folder + "/" + name);
        if (!real.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly))
            return false;
        for (const QByteArray& line : real.readAll().split('\n')) {
            const QByteArray id = line.split(':').value(2);
            if (!line.isEmpty() && id != QByteArray::number(OtherUid) && id != QByteArray::number(ThirdUid))
                copy.write(line + '\n');
        }
        copy.write(extra);
        if (!copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                 | QFileDevice::ReadOther))
            return false;
    }
    return true;
}

// A POSIX ACL written as the kernel keeps it, from entries such as
// "u:4343:rwx,m::r-x" ("ME" standing for the test's own uid or gid); the
// owner, owning group and others get rwx, r-x and --- unless given.
QByteArray aclBytes(const QString& spec)
{
    QMap<QString, QString> entries{{"u:", "rwx"}, {"g:", "r-x"}, {"o:", "---"}};
    for (const QString& entry : spec.split(u',')) {
        const QStringList parts = entry.split(u':');
        entries[parts[0] + ':' + parts[1]] = parts[2];
    }
    QByteArray acl;
    const auto add16 = [&](quint16 v) { acl.append(char(v & 0xff)).append(char(v >> 8)); };
    const auto add32 = [&](quint32 v) {
        add16(quint16(v & 0xffff));
        add16(quint16(v >> 16));
    };
    add32(2);
    // The kernel wants the entries ordered by tag, then by id.
    const QMap<QString, quint16> tags{{"u", 2}, {"g", 8}};
    QList<std::tuple<quint16, quint32, quint16>> sorted;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QString kind = it.key().section(u':', 0, 0), who = it.key().section(u':', 1);
        const quint32 id = who.isEmpty() ? 0xffffffff
            : who == "ME"                ? (kind == "u" ? getuid() : getgid())
                                         : who.toUInt();
        const quint16 tag = !who.isEmpty() ? tags[kind] : kind == "u" ? 1 : kind == "g" ? 4 : kind == "m" ? 0x10 : 0x20;
        quint16 perm = 0;
        for (int i = 0; i < 3; ++i)
            perm |= it.value()[i] != u'-' ? (4 >> i) : 0;
        sorted.append({tag, id, perm});
    }
    std::sort(sorted.begin(), sorted.end());
    for (const auto& [tag, id, perm] : sorted) {
        add16(tag);
        add16(perm);
        add32(id);
    }
    return acl;
}

// Sets that ACL on path.
bool setAcl(const QString& path, const QString& spec)
{
    const QByteArray acl = aclBytes(spec);
    return ::setxattr(QFile::encodeName(path).constData(), "system.posix_acl_access", acl.constData(),
                      size_t(acl.size()), 0)
        == 0;
}

// The player as another user can start it wherever the build lies: a copy in
// folder, with the files the sanitizer build's environment names (the library
// it preloads, the leak suppressions) copied beside it and env pointed at them.
QString reachablePlayer(const QString& folder, QProcessEnvironment& env)
{
    const auto copy = [&](const QString& from) {
        const QString to = folder + "/" + QFileInfo(from).fileName();
        if (!QFile::exists(to) && !QFile::copy(from, to))
            return QString();
        QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ReadOther | QFileDevice::ReadGroup);
        return to;
    };
    QStringList preload;
    for (const QString& library : env.value("LD_PRELOAD").split(u':', Qt::SkipEmptyParts))
        preload << copy(library);
    if (!preload.isEmpty())
        env.insert("LD_PRELOAD", preload.join(u':'));
    QStringList options = env.value("LSAN_OPTIONS").split(u':', Qt::SkipEmptyParts);
    for (QString& option : options)
        if (option.startsWith("suppressions="))
            option = "suppressions=" + copy(option.mid(int(qstrlen("suppressions="))));
    if (!options.isEmpty())
        env.insert("LSAN_OPTIONS", options.join(u':'));
    return copy(QStringLiteral(VANTORRA_BIN));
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
    void lockFolderMindsWhoElseMayWrite_data();
    void lockFolderMindsWhoElseMayWrite();
    void aclDecodingFindsWhoElseMayWrite_data();
    void aclDecodingFindsWhoElseMayWrite();
    void privateGroupIsTheUsersAlone_data();
    void privateGroupIsTheUsersAlone();
    void lockNameFollowsTheMachineNotItsHostname_data();
    void lockNameFollowsTheMachineNotItsHostname();
    void guardTakesTheFirstPlaceItCanTrust_data();
    void guardTakesTheFirstPlaceItCanTrust();
    void secondInstanceIsRefusedWhateverItsEnvironment_data();
    void secondInstanceIsRefusedWhateverItsEnvironment();
    void warningOnlyWhileThisUsersCopyRuns_data();
    void warningOnlyWhileThisUsersCopyRuns();
    void killedInstanceDoesNotBlockTheNext();
    void quitButtonEndsTheProgram();

    void mainWindowIsPlacedFramelessAndFixed();
    void dragMovesWindowByMouseOffset_data();
    void dragMovesWindowByMouseOffset();
    void pressOnControlsDoesNotDrag();
    void playlistMenuHasItsEightItemsInOrder();
    void handlerFailureReachesErrorReportAndRunGoesOn();

private:
    // modifier runs in the child before the program (namespaces, ids).
    QProcess* start(const QProcessEnvironment& env, const std::function<void()>& modifier = {},
                    const QString& program = QStringLiteral(VANTORRA_BIN));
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

QProcess* TestStartup::start(const QProcessEnvironment& env, const std::function<void()>& modifier,
                             const QString& program)
{
    auto* p = new QProcess;
    processes_ << p;
    p->setProcessEnvironment(env);
    if (modifier)
        p->setChildProcessModifier(modifier);
    p->start(program);
    return p;
}

void TestStartup::lockFolderIsTheHomeOnlyWhenSafe_data()
{
    QTest::addColumn<QString>("kind"); // what lies at the home's place
    QTest::addColumn<int>("mode"); // of the home, or of the folder a link leads to
    QTest::addColumn<bool>("theirs"); // the home, or the link, belongs to another user
    QTest::addColumn<int>("aboveMode"); // of a folder between the test's folder and the home; 0: none
    QTest::addColumn<bool>("aboveTheirs");
    QTest::addColumn<QString>("chosen"); // "home", "target" of the link, or nothing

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
        : chosen == "target"                     ? QFile::encodeName(target)
                                                 : QByteArray();
    QCOMPARE(lockFolder(QFile::encodeName(home), thisUser(false)), expected);
}

void TestStartup::lockFolderMindsWhoElseMayWrite_data()
{
    QTest::addColumn<QString>("where"); // the folder given the mode and ACL: "home", or the one "above" it
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("acl"); // entries besides the mode's; none when empty
    QTest::addColumn<bool>("privateGroup"); // the folders' group, the user's primary, has no one else in it
    QTest::addColumn<bool>("chosen");

    QTest::newRow("0770, the user's private group") << "home" << 0770 << "" << true << true;
    QTest::newRow("0775, the user's private group") << "home" << 0775 << "" << true << true;
    QTest::newRow("0770, a group others are in") << "home" << 0770 << "" << false << false;
    QTest::newRow("0775 above, the user's private group") << "above" << 0775 << "" << true << true;
    QTest::newRow("0777 above, the user's private group") << "above" << 0777 << "" << true << false;
    // What an ACL lets others write counts, as far as its mask lets it.
    QTest::newRow("ACL: another user may write") << "home" << 0700 << "u:4343:rwx,m::rwx" << true << false;
    QTest::newRow("ACL: another user, write masked off") << "home" << 0700 << "u:4343:rwx,m::r-x" << false << true;
    QTest::newRow("ACL: the user named") << "home" << 0700 << "u:ME:rwx,m::rwx" << false << true;
    QTest::newRow("ACL: another group may write") << "home" << 0700 << "g:4343:rwx,m::rwx" << true << false;
    QTest::newRow("ACL: the user's private group may write") << "home" << 0700 << "g:ME:rwx,m::rwx" << true << true;
    QTest::newRow("ACL: the owning group may write") << "home" << 0700 << "g::rwx,m::rwx" << false << false;
    QTest::newRow("ACL: the owning group, write masked off") << "home" << 0700 << "g::rwx,m::r-x" << false << true;
    QTest::newRow("ACL: others may write") << "home" << 0700 << "o::rwx" << true << false;
    QTest::newRow("ACL above: another user may write") << "above" << 0755 << "u:4343:rwx,m::rwx" << true << false;
}

void TestStartup::lockFolderMindsWhoElseMayWrite()
{
    QFETCH(QString, where);
    QFETCH(int, mode);
    QFETCH(QString, acl);
    QFETCH(bool, privateGroup);
    QFETCH(bool, chosen);

    QTemporaryDir base;
    const QString home = base.filePath("above/home"), target = where == "home" ? home : base.filePath("above");
    QVERIFY(QDir().mkpath(home));
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(mode)), 0);
    if (!acl.isEmpty() && !setAcl(target, acl))
        QSKIP("this file system keeps no ACLs");
    QCOMPARE(lockFolder(QFile::encodeName(home), thisUser(privateGroup)),
             chosen ? QFile::encodeName(home) : QByteArray());
}

void TestStartup::aclDecodingFindsWhoElseMayWrite_data()
{
    QTest::addColumn<QByteArray>("acl"); // owned by the test's user and group
    QTest::addColumn<bool>("privateGroup"); // the test's group is the user's private group
    QTest::addColumn<bool>("othersWrite");

    QTest::newRow("owner only") << aclBytes("o::r-x") << false << false;
    QTest::newRow("another user") << aclBytes("u:4343:rwx,m::rwx") << false << true;
    QTest::newRow("another user, write masked off") << aclBytes("u:4343:rwx,m::r-x") << false << false;
    QTest::newRow("another user, no mask") << aclBytes("u:4343:-w-") << false << true;
    QTest::newRow("the user named") << aclBytes("u:ME:rwx,m::rwx") << false << false;
    QTest::newRow("root named") << aclBytes("u:0:rwx,m::rwx") << false << false;
    QTest::newRow("another group") << aclBytes("g:4343:rwx,m::rwx") << true << true;
    QTest::newRow("the user's private group named") << aclBytes("g:ME:rwx,m::rwx") << true << false;
    QTest::newRow("the user's group named, shared") << aclBytes("g:ME:rwx,m::rwx") << false << true;
    QTest::newRow("owning group, shared") << aclBytes("g::rwx,m::rwx") << false << true;
    QTest::newRow("owning group, write masked off") << aclBytes("g::rwx,m::r-x") << false << false;
    QTest::newRow("owning group, the user's private group") << aclBytes("g::rwx,m::rwx") << true << false;
    QTest::newRow("others, whatever the mask") << aclBytes("o::-w-,m::r--") << false << true;
    QTest::newRow("cut short") << aclBytes("o::r-x").chopped(3) << false << true;
    QTest::newRow("no entries") << aclBytes("o::r-x").left(4) << false << false;
    QTest::newRow("another version") << QByteArray(1, '\x01') + aclBytes("o::r-x").mid(1) << false << true;
    QTest::newRow("an unknown tag") << aclBytes("o::r-x") + QByteArray("\x40\0\0\0\xff\xff\xff\xff", 8) << false
                                    << true;
}

// The ACL is read from its bytes as the kernel stores them; no file is needed.
void TestStartup::aclDecodingFindsWhoElseMayWrite()
{
    QFETCH(QByteArray, acl);
    QFETCH(bool, privateGroup);
    QFETCH(bool, othersWrite);
    QCOMPARE(aclLetsOthersWrite(acl, getgid(), thisUser(privateGroup)), othersWrite);
}

void TestStartup::privateGroupIsTheUsersAlone_data()
{
    QTest::addColumn<QByteArray>("group"); // the group database's entry of the user's primary group
    QTest::addColumn<QByteArray>("another"); // another entry in the password database
    QTest::addColumn<bool>("privateGroup");

    QTest::newRow("named as the user, no members") << QByteArray("vtest:x:4242:\n") << QByteArray() << true;
    QTest::newRow("named otherwise") << QByteArray("vgroup:x:4242:\n") << QByteArray() << false;
    QTest::newRow("with a member") << QByteArray("vtest:x:4242:vother\n") << QByteArray() << false;
    QTest::newRow("another user's primary group too")
        << QByteArray("vtest:x:4242:\n") << QByteArray("vother:x:4343:4242::/:/bin/sh\n") << false;
    QTest::newRow("no group entry") << QByteArray() << QByteArray() << false;
}

void TestStartup::privateGroupIsTheUsersAlone()
{
    QFETCH(QByteArray, group);
    QFETCH(QByteArray, another);
    QFETCH(bool, privateGroup);
    if (const QString why = cannotActAsOtherUsers(); !why.isEmpty())
        QSKIP(qPrintable(why));

    // A home its group may write, where whether the group is the user's alone counts.
    QTemporaryDir base;
    QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    const QByteArray home = QFile::encodeName(base.filePath("home"));
    QVERIFY(QDir().mkdir(base.filePath("home")));
    QCOMPARE(::chmod(home.constData(), 0770), 0);
    QVERIFY(writeDatabases(base.path(), "vtest:x:4242:4242::" + home + ":/bin/sh\n" + another, group));
    const QByteArray users = QFile::encodeName(base.filePath("passwd"));
    const QByteArray groups = QFile::encodeName(base.filePath("group"));
    const QByteArray facts = inChild([&] {
        if (!privateMounts() || !bindOver(users, "/etc/passwd") || !bindOver(groups, "/etc/group")
            || !becomeUser(OtherUid))
            return QByteArray("no child set-up");
        const LockUser user = lockUser();
        return QByteArray::number(user.uid) + ' ' + QByteArray::number(user.gid) + ' ' + user.home + ' '
            + (user.privateGroup ? "private" : "shared");
    });
    QCOMPARE(facts, "4242 4242 " + home + ' ' + (privateGroup ? "private" : "shared"));
}

void TestStartup::lockNameFollowsTheMachineNotItsHostname_data()
{
    QTest::addColumn<QByteArray>("etcId"); // what /etc/machine-id holds, or "as is"
    QTest::addColumn<QByteArray>("dbusId"); // what /var/lib/dbus/machine-id holds, or "as is"
    QTest::addColumn<QByteArray>("name"); // the lock file's name for "lock" once the hostname changed

    const QByteArray a = "0123456789abcdef0123456789abcdef", b = "fedcba9876543210fedcba9876543210";
    QTest::newRow("the hostname changed") << QByteArray("as is") << QByteArray("as is") << QByteArray("as before");
    QTest::newRow("/etc/machine-id") << a + '\n' << b + '\n' << ".lock-" + a;
    QTest::newRow("/etc/machine-id empty: the D-Bus one") << QByteArray("") << b + '\n' << ".lock-" + b;
    QTest::newRow("/etc/machine-id not set up yet: the D-Bus one") << QByteArray("uninitialized\n") << b + '\n'
                                                                   << ".lock-" + b;
    QTest::newRow("no machine id: the hostname")
        << QByteArray("") << QByteArray("") << QByteArray(".lock-vantorra-renamed");
}

void TestStartup::lockNameFollowsTheMachineNotItsHostname()
{
    QFETCH(QByteArray, etcId);
    QFETCH(QByteArray, dbusId);
    QFETCH(QByteArray, name);
    if (geteuid() != 0)
        QSKIP("changing the hostname and mounts in a private namespace needs root");
    if (!QFileInfo(QStringLiteral("/etc/machine-id")).isFile() || !QFileInfo(QStringLiteral("/var/lib/dbus")).isDir())
        QSKIP("needs /etc/machine-id and /var/lib/dbus to mount over");

    const QByteArray before = lockFileName("lock");
    QTemporaryDir base;
    QVERIFY(QDir(base.path()).mkdir("dbus"));
    for (const auto& [file, bytes] : {std::pair{"machine-id", etcId}, std::pair{"dbus/machine-id", dbusId}}) {
        QFile id(base.filePath(file));
        QVERIFY(id.open(QIODevice::WriteOnly));
        QCOMPARE(id.write(bytes), bytes.size());
    }
    const QByteArray etcFile = QFile::encodeName(base.filePath("machine-id"));
    const QByteArray dbusFolder = QFile::encodeName(base.filePath("dbus"));
    const QByteArray renamed = inChild([&] {
        const char host[] = "vantorra-renamed";
        if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(host, sizeof host - 1) != 0 || !privateMounts()
            || (etcId != "as is" && !bindOver(etcFile, "/etc/machine-id"))
            || (dbusId != "as is" && !bindOver(dbusFolder, "/var/lib/dbus")))
            return QByteArray("no child set-up");
        return lockFileName("lock");
    });
    QCOMPARE(renamed, name == "as before" ? before : name);
}

void TestStartup::guardTakesTheFirstPlaceItCanTrust_data()
{
    QTest::addColumn<QString>("before"); // what the first folder's lock file place holds first
    QTest::addColumn<bool>("second"); // a second folder follows the first
    QTest::addColumn<SingleInstanceGuard::Result>("result");
    QTest::addColumn<QString>("lockIn"); // the folders whose lock files are held afterwards, if any

    QTest::newRow("nothing") << "none" << false << SingleInstanceGuard::Acquired << "first";
    QTest::newRow("a lock released") << "released" << false << SingleInstanceGuard::Acquired << "first";
    QTest::newRow("a lock held") << "held" << false << SingleInstanceGuard::HeldByAnother << "first";
    QTest::newRow("a link to a file of ours") << "link" << false << SingleInstanceGuard::NoPlace << "";
    QTest::newRow("a file of another user") << "nobody" << false << SingleInstanceGuard::NoPlace << "";
    QTest::newRow("folder missing") << "no folder" << false << SingleInstanceGuard::NoPlace << "";
    QTest::newRow("no safe folder") << "no safe folder" << false << SingleInstanceGuard::NoPlace << "";
    QTest::newRow("both can: both are held") << "none" << true << SingleInstanceGuard::Acquired << "first second";
    QTest::newRow("held in the first: the second is not tried")
        << "held" << true << SingleInstanceGuard::HeldByAnother << "first";
    QTest::newRow("the first missing") << "no folder" << true << SingleInstanceGuard::Acquired << "second";
    QTest::newRow("a link in the first") << "link" << true << SingleInstanceGuard::Acquired << "second";
    QTest::newRow("another user's file in the first") << "nobody" << true << SingleInstanceGuard::Acquired << "second";
}

// A lock file the guard cannot trust is never taken; every other folder's is.
void TestStartup::guardTakesTheFirstPlaceItCanTrust()
{
    QFETCH(QString, before);
    QFETCH(bool, second);
    QFETCH(SingleInstanceGuard::Result, result);
    QFETCH(QString, lockIn);

    QTemporaryDir base;
    const QString firstFolder = base.filePath(before == "no folder" ? "missing" : "first");
    QVERIFY(QDir(base.path()).mkdir("second"));
    if (before != "no folder")
        QVERIFY(QDir(base.path()).mkdir("first"));
    QByteArrayList folders;
    if (before != "no safe folder")
        folders << QFile::encodeName(firstFolder);
    if (second)
        folders << QFile::encodeName(base.filePath("second"));
    const QString name = QFile::decodeName(lockFileName("lock"));
    const QString firstFile = firstFolder + '/' + name, secondFile = base.filePath("second/" + name);
    SingleInstanceGuard other("lock", {QFile::encodeName(firstFolder)});
    if (before == "released" || before == "held") {
        QCOMPARE(other.acquire(), SingleInstanceGuard::Acquired);
        if (before == "released")
            other.release();
    } else if (before == "link") {
        QFile target(base.filePath("target"));
        QVERIFY(target.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(target.fileName(), firstFile));
    } else if (before == "nobody") {
        QFile lock(firstFile);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        if (!giveToNobody(firstFile))
            QSKIP("giving a file to another user needs root");
    }

    SingleInstanceGuard guard("lock", folders);
    QCOMPARE(guard.acquire(), result);
    QCOMPARE(isHeld(firstFile), lockIn.contains("first"));
    QCOMPARE(isHeld(secondFile), lockIn.contains("second"));
}

void TestStartup::secondInstanceIsRefusedWhateverItsEnvironment_data()
{
    QTest::addColumn<bool>("firstHasRuntimeDir");
    QTest::addColumn<bool>("secondHasRuntimeDir");
    QTest::addColumn<bool>("sameEnvironment");
    QTest::addColumn<QString>("runUserFolder"); // /run/user/UID between the starts
    QTest::addColumn<QByteArray>("secondHostname"); // as the second start finds it; empty: unchanged

    QTest::newRow("same environment") << true << true << true << "as is" << QByteArray();
    // Each other environment has its own HOME, TMPDIR and runtime folder.
    QTest::newRow("other home, runtime and temporary folders") << true << true << false << "as is" << QByteArray();
    QTest::newRow("second without XDG_RUNTIME_DIR") << true << false << false << "as is" << QByteArray();
    QTest::newRow("first without XDG_RUNTIME_DIR") << false << true << false << "as is" << QByteArray();
    // A login makes /run/user/UID; the session's end removes it.
    QTest::newRow("/run/user/UID appears between the starts") << false << true << false << "appears" << QByteArray();
    QTest::newRow("/run/user/UID goes between the starts") << true << false << false << "goes" << QByteArray();
    // The machine is renamed while the first runs.
    QTest::newRow("hostname changed between the starts")
        << true << true << true << "as is" << QByteArray("vantorra-renamed");
}

void TestStartup::secondInstanceIsRefusedWhateverItsEnvironment()
{
    QFETCH(bool, firstHasRuntimeDir);
    QFETCH(bool, secondHasRuntimeDir);
    QFETCH(bool, sameEnvironment);
    QFETCH(QString, runUserFolder);
    QFETCH(QByteArray, secondHostname);
    if (!userLockIsFree())
        QSKIP("a player of this user is running");
    if (!secondHostname.isEmpty() && geteuid() != 0)
        QSKIP("changing the hostname in a private namespace needs root");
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
    QProcessEnvironment secondEnv = sameEnvironment ? e : env(secondHasRuntimeDir);
    if (!secondHostname.isEmpty() && secondEnv.contains("XAUTHORITY")) {
        const QString key = dir_.filePath("xauthority-any-host");
        QVERIFY(copyDisplayKeyForAnyHost(secondEnv.value("XAUTHORITY"), key));
        secondEnv.insert("XAUTHORITY", key);
    }
    QProcess* second = start(secondEnv, [secondHostname] {
        if (!secondHostname.isEmpty()
            && (::unshare(CLONE_NEWUTS) != 0
                || ::sethostname(secondHostname.constData(), size_t(secondHostname.size())) != 0))
            ::_exit(120);
    });
    QVERIFY(waitForWindow(second, "Warning"));
    QCOMPARE(windowsNamed(second, "Quelmoor").size(), 0);
    const QString box = windowsNamed(second, "Warning").constFirst();
    xdotool({"windowfocus", "--sync", box, "key", "Return"});
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(first->state(), QProcess::Running);
}

void TestStartup::warningOnlyWhileThisUsersCopyRuns_data()
{
    QTest::addColumn<QString>("home"); // the user's home, as the password database has it
    QTest::addColumn<bool>("runtimeFolder"); // /run/user/UID is there, the user's own, mode 0700
    QTest::addColumn<QString>("lockIn"); // where the first copy's lock lives: "home" (and the runtime
                                         // folder, when there is one), "runtime" alone, or nowhere

    QTest::newRow("a private home") << "private" << true << "home";
    QTest::newRow("no password entry") << "no entry" << true << "runtime";
    QTest::newRow("no password entry, no runtime folder") << "no entry" << false << "";
    QTest::newRow("a home that does not exist") << "missing" << true << "runtime";
    QTest::newRow("a home that does not exist, no runtime folder") << "missing" << false << "";
    QTest::newRow("0770 home, the user's private group") << "0770 private group" << false << "home";
    QTest::newRow("0775 home, the user's private group") << "0775 private group" << false << "home";
    QTest::newRow("0770 home, a group with a member") << "0770 shared group" << true << "runtime";
    QTest::newRow("read-only home holding the lock file") << "read-only, lock file" << false << "home";
    QTest::newRow("read-only home without the lock file") << "read-only" << true << "runtime";
    QTest::newRow("read-only home without the lock file, no runtime folder") << "read-only" << false << "";
    QTest::newRow("another user may write the home through an ACL") << "acl" << true << "runtime";
    QTest::newRow("root's home that the user writes through an ACL") << "root's, user ACL" << false << "home";
    QTest::newRow("read-only home at the first start, writable at the second")
        << "read-only at the first start" << true << "runtime";
    QTest::newRow("0700 home under a 0775 folder of the user's private group")
        << "under 0775 private group" << false << "home";
}

// Starts the player twice as another user, in mount namespaces where that
// user's databases, runtime folder and read-only home are seen.
void TestStartup::warningOnlyWhileThisUsersCopyRuns()
{
    QFETCH(QString, home);
    QFETCH(bool, runtimeFolder);
    QFETCH(QString, lockIn);
    if (const QString why = cannotActAsOtherUsers(); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (!QFileInfo(QStringLiteral("/run/user")).isDir())
        QSKIP("needs /run/user to mount over");

    QTemporaryDir base;
    QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    // A folder of the user's private group on the way to the home, where asked.
    const bool above = home == "under 0775 private group";
    if (above) {
        QVERIFY(QDir(base.path()).mkdir("above"));
        const QByteArray folder = QFile::encodeName(base.filePath("above"));
        QCOMPARE(::chown(folder.constData(), 0, OtherUid), 0);
        QCOMPARE(::chmod(folder.constData(), 0775), 0);
    }
    const QString homeDir = base.filePath(above ? "above/home" : "home"), runtime = base.filePath("run/4242");
    const QString lockName = QFile::decodeName(lockFileName("Vantorra12Mutex"));
    for (const char* sub : {"run", "etc", "bin", "env/home", "env/config", "env/tmp"})
        QVERIFY(QDir(base.path()).mkpath(sub));
    for (const char* sub : {"env", "env/home", "env/config", "env/tmp"})
        QVERIFY(giveTo(base.filePath(sub), OtherUid));
    if (runtimeFolder) {
        QVERIFY(QDir().mkdir(runtime));
        QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
        QVERIFY(giveTo(runtime, OtherUid));
    }
    if (home != "no entry" && home != "missing") {
        QVERIFY(QDir().mkdir(homeDir));
        const bool roots = home == "root's, user ACL";
        if (!roots)
            QVERIFY(giveTo(homeDir, OtherUid));
        const int mode = home.startsWith("0770") ? 0770 : home.startsWith("0775") ? 0775 : roots ? 0755 : 0700;
        QCOMPARE(::chmod(QFile::encodeName(homeDir).constData(), mode_t(mode)), 0);
        if (roots && !setAcl(homeDir, "u:4242:rwx,m::rwx"))
            QSKIP("this file system keeps no ACLs");
        // Its mode then reads 0770, as for a home of the user's private group.
        if (home == "acl" && !setAcl(homeDir, "u:4343:rwx,m::rwx"))
            QSKIP("this file system keeps no ACLs");
        if (home == "read-only, lock file") {
            QFile lock(homeDir + "/" + lockName);
            QVERIFY(lock.open(QIODevice::WriteOnly));
            QVERIFY(giveTo(lock.fileName(), OtherUid));
        }
    }
    const QByteArray entry = home == "no entry" ? QByteArray()
                                                : "vtest:x:4242:4242::"
            + QFile::encodeName(home == "missing" ? base.filePath("nowhere") : homeDir) + ":/bin/sh\n";
    QVERIFY(writeDatabases(base.filePath("etc"), entry,
                           home == "0770 shared group" ? "vtest:x:4242:vother\n" : "vtest:x:4242:\n"));

    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove("XDG_RUNTIME_DIR");
    e.remove("DBUS_SESSION_BUS_ADDRESS");
    e.insert("HOME", base.filePath("env/home"));
    e.insert("XDG_CONFIG_HOME", base.filePath("env/config"));
    e.insert("TMPDIR", base.filePath("env/tmp"));
    // The display's key, where the user may read it.
    if (e.contains("XAUTHORITY")) {
        const QString key = base.filePath("env/xauthority");
        QVERIFY(QFile::copy(e.value("XAUTHORITY"), key));
        QVERIFY(giveTo(key, OtherUid));
        e.insert("XAUTHORITY", key);
    }
    const QByteArray users = QFile::encodeName(base.filePath("etc/passwd")),
                     groups = QFile::encodeName(base.filePath("etc/group")),
                     runUser = QFile::encodeName(base.filePath("run")),
                     readOnly = home.startsWith("read-only") ? QFile::encodeName(homeDir) : QByteArray();
    const bool writableAtSecond = home == "read-only at the first start";
    const auto asTheUser = [=](bool first) {
        const bool ready = privateMounts() && bindOver(users, "/etc/passwd") && bindOver(groups, "/etc/group")
            && bindOver(runUser, "/run/user")
            && (readOnly.isEmpty() || (writableAtSecond && !first)
                || (bindOver(readOnly, readOnly.constData())
                    && ::mount(nullptr, readOnly.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0))
            && becomeUser(OtherUid);
        if (!ready)
            ::_exit(120);
    };

    const QString player = reachablePlayer(base.filePath("bin"), e);
    QVERIFY(!player.isEmpty());
    QProcess* first = start(
        e, [=] { asTheUser(true); }, player);
    QVERIFY(waitForWindow(first, "Quelmoor"));
    QCOMPARE(isHeld(homeDir + "/" + lockName), lockIn == "home");
    QCOMPARE(isHeld(runtime + "/" + lockName), runtimeFolder && !lockIn.isEmpty());
    QProcess* second = start(
        e, [=] { asTheUser(false); }, player);
    if (lockIn.isEmpty()) {
        // Each start runs, and says why it is unguarded.
        QVERIFY(waitForWindow(second, "Quelmoor"));
        QTest::qWait(300);
        QCOMPARE(windowsNamed(second, "Warning").size(), 0);
        for (QProcess* p : {first, second}) {
            const QByteArray said = p->readAllStandardError();
            QVERIFY2(said.contains("starting without the single-instance lock: ") && said.contains("/run/user/4242"),
                     said.constData());
        }
        return;
    }
    QVERIFY(waitForWindow(second, "Warning"));
    QCOMPARE(windowsNamed(second, "Quelmoor").size(), 0);
    xdotool({"windowfocus", "--sync", windowsNamed(second, "Warning").constFirst(), "key", "Return"});
    QVERIFY(second->waitForFinished(10000));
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
    createWindows();
    const QPoint quit = Form1->btnQuit->geometry().center();
    QProcess* p = start(env(true));
    QTRY_VERIFY_WITH_TIMEOUT(!windowsNamed(p, "Quelmoor", true).isEmpty(), 10000);
    xdotool({"mousemove", "--window", windowsNamed(p, "Quelmoor", true).constFirst(), "--sync",
             QString::number(quit.x()), QString::number(quit.y()), "click", "1"});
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
    for (QWidget* window :
         {static_cast<QWidget*>(Form1), static_cast<QWidget*>(Form2), static_cast<QWidget*>(OptionsForm)})
        QCOMPARE(
            window->windowIcon().pixmap(icon.size()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
            icon);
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
    for (QWidget* control :
         QList<QWidget*>{Form1->btnPlay, Form1->lblAlbum, Form1->trkVolume, Form1->PlayList->viewport()}) {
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
    QCOMPARE(items,
             (QStringList{"Search...", "-", "Load Playlist...", "Save Playlist...", "Clear Playlist", "-",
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
    QCOMPARE(answers.errors.first(),
             QString("Unable to open file \"x\": gone.\n\nPress OK to ignore and risk data "
                     "corruption.\nPress Abort to kill the program."));
}

VANTORRA_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
