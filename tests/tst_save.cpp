// Saving a playlist file behaves like writing it in place, only safer: what it
// refuses, what the path is afterwards, and who can read the data meanwhile.
#include "app/playlistfile.h"
#include "platform/errors.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Users with no entry in the password database: A saves, B owns, both share a group.
constexpr uid_t userA = 4242, userB = 4243;
constexpr gid_t groupA = 4242, groupB = 4243, share = 4250;

enum class Saver { Self, Root, UserA };

// Makes the row's files in the folder; returns why it cannot be done here, or nothing.
using Setup = std::function<QString(const QByteArray& dir)>;

const QByteArray oldBytes = "/m/old.mp3\r\n";
const QByteArray newBytes = "/m/new.mp3\r\n";

bool makeFile(const QByteArray& path, uid_t uid, gid_t gid, mode_t mode)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool made = ::write(fd, oldBytes.constData(), size_t(oldBytes.size())) == oldBytes.size()
                      && ::fchown(fd, uid, gid) == 0 && ::fchmod(fd, mode) == 0;
    return ::close(fd) == 0 && made;
}

QByteArray readFile(const QByteArray& path)
{
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

char kindOf(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return '-';
    return S_ISLNK(st.st_mode) ? 'l' : S_ISREG(st.st_mode) ? 'f' : S_ISFIFO(st.st_mode) ? 'p'
         : S_ISCHR(st.st_mode) ? 'c' : S_ISDIR(st.st_mode) ? 'd' : '?';
}

struct Outcome {
    char status; // 's' saved, 'e' refused, '-' could not be set up here
    QByteArray message;
};

// Saves in a child process: as user A when asked, and with mountOn bind-mounted
// on the target in a mount namespace of the child's own, so no mount outlives it.
Outcome saveInChild(const QByteArray& fileName, Saver saver, const QByteArray& mountOn)
{
    int result[2];
    if (::pipe(result) != 0)
        return {'-', "no pipe"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(result[0]);
        auto report = [&](char status, const QByteArray& text) {
            const QByteArray out = status + text;
            [[maybe_unused]] const ssize_t n = ::write(result[1], out.constData(), size_t(out.size()));
            ::_exit(0);
        };
        if (!mountOn.isEmpty()
            && (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount(mountOn.constData(), fileName.constData(), nullptr, MS_BIND, nullptr) != 0))
            report('-', QByteArray("bind mount not permitted here: ") + std::strerror(errno));
        const gid_t groups[] = {groupA, share};
        if (saver == Saver::UserA
            && (::setgroups(2, groups) != 0 || ::setgid(groupA) != 0 || ::setuid(userA) != 0))
            report('-', QByteArray("cannot become a second user: ") + std::strerror(errno));
        StringList list;
        list.lines = {"/m/new.mp3"};
        try {
            SavePlaylistFile(list, fileName);
            report('s', {});
        } catch (const SystemError& error) {
            report('e', error.message());
        }
    }
    ::close(result[1]);
    QByteArray out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            out.append(buffer, n);
        else if (errno != EINTR)
            break;
    ::close(result[0]);
    ::waitpid(pid, nullptr, 0);
    if (out.isEmpty())
        return {'-', "the saving process ended without a word"};
    return {out[0], out.mid(1)};
}

} // namespace

Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Saver)

class SaveTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void saveActsAsAnInPlaceWriteOnly_data();
    void saveActsAsAnInPlaceWriteOnly();
    void privateListIsNeverReadableByAnotherUserWhileSaved();
    void systemReasonIsDecodedFromTheLocaleCharset();
};

void SaveTest::initTestCase()
{
    // Files made new get 0666 less this.
    ::umask(022);
}

void SaveTest::saveActsAsAnInPlaceWriteOnly_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<Saver>("saver");
    QTest::addColumn<QByteArray>("chosen");  // the name saved to
    QTest::addColumn<QByteArray>("mountOn"); // a file bind-mounted on the chosen one
    QTest::addColumn<QByteArray>("error");   // empty when saved; %1 is the chosen name
    QTest::addColumn<QByteArray>("checked"); // the path looked at afterwards
    QTest::addColumn<char>("kind");          // f regular, l link, p fifo, c device, d folder
    QTest::addColumn<QByteArray>("content"); // of the file it leads to; null: not read
    QTest::addColumn<int>("owner");          // -1: not checked
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("mode");

    const QByteArray refused = "Unable to create file \"%1\": ";
    const QByteArray none;
    auto file = [](QByteArray name, uid_t uid, gid_t gid, mode_t mode) {
        return Setup([=](const QByteArray& dir) {
            return makeFile(dir + name, uid, gid, mode) ? QString() : QStringLiteral("no file");
        });
    };
    auto chain = [](Setup first, Setup then) {
        return Setup([=](const QByteArray& dir) {
            const QString problem = first(dir);
            return problem.isEmpty() ? then(dir) : problem;
        });
    };
    auto folder = [=](uid_t uid, gid_t gid, mode_t mode, Setup then) {
        return chain(Setup([=](const QByteArray& dir) {
                         const bool made = ::chown(dir.constData(), uid, gid) == 0
                                           && ::chmod(dir.constData(), mode) == 0;
                         return made ? QString() : QStringLiteral("no folder");
                     }),
                     then);
    };
    auto links = [](QList<QPair<QByteArray, QByteArray>> pairs) { // name -> where it leads
        return Setup([=](const QByteArray& dir) {
            ::mkdir((dir + "sub").constData(), 0755);
            for (const auto& [name, to] : pairs)
                if (::symlink(QByteArray(to).replace("%d", dir).constData(), (dir + name).constData()) != 0)
                    return QStringLiteral("no link");
            return QString();
        });
    };

    QTest::newRow("read-only list of one's own is refused and kept")
        << folder(userA, groupA, 0755, file("list.vnl", userA, groupA, 0444)) << Saver::UserA << QByteArray("list.vnl")
        << none << refused + "Permission denied" << QByteArray("list.vnl") << 'f' << oldBytes << int(userA)
        << int(groupA) << 0444;
    QTest::newRow("link to a file not there yet creates it and stays a link")
        << links({{"link.vnl", "sub/real.vnl"}}) << Saver::Self << QByteArray("link.vnl") << none << none
        << QByteArray("link.vnl") << 'l' << newBytes << -1 << -1 << 0644;
    QTest::newRow("link into a missing folder is refused and stays a link")
        << links({{"link.vnl", "gone/real.vnl"}}) << Saver::Self << QByteArray("link.vnl") << none
        << refused + "No such file or directory" << QByteArray("link.vnl") << 'l' << none << -1 << -1 << -1;
    QTest::newRow("loop of links is refused and stays a link")
        << links({{"a.vnl", "b.vnl"}, {"b.vnl", "a.vnl"}}) << Saver::Self << QByteArray("a.vnl") << none
        << refused + "Too many levels of symbolic links" << QByteArray("a.vnl") << 'l' << none << -1 << -1 << -1;
    QTest::newRow("fifo without a reader is refused at once and stays a fifo")
        << Setup([](const QByteArray& dir) {
               return ::mkfifo((dir + "list.vnl").constData(), 0644) ? QStringLiteral("no fifo") : QString();
           })
        << Saver::Self << QByteArray("list.vnl") << none << refused + "No such device or address"
        << QByteArray("list.vnl") << 'p' << none << -1 << -1 << -1;
    QTest::newRow("device node is written into and stays a device")
        << Setup([](const QByteArray& dir) {
               const QByteArray node = dir + "list.vnl";
               if (::mknod(node.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                   return QString("device nodes cannot be made here: ") + std::strerror(errno);
               const int fd = ::open(node.constData(), O_WRONLY | O_CLOEXEC);
               if (fd < 0)
                   return QString("device nodes cannot be opened here: ") + std::strerror(errno);
               ::close(fd);
               return QString();
           })
        << Saver::Root << QByteArray("list.vnl") << none << none << QByteArray("list.vnl") << 'c' << none << -1 << -1
        << -1;
    QTest::newRow("shared list of another user saved by a group member keeps owner and group")
        << folder(0, share, 0775, file("list.vnl", userB, share, 0660)) << Saver::UserA << QByteArray("list.vnl")
        << none << none << QByteArray("list.vnl") << 'f' << newBytes << int(userB) << int(share) << 0660;
    QTest::newRow("list of another user saved by root keeps owner and group")
        << file("list.vnl", userB, share, 0640) << Saver::Root << QByteArray("list.vnl") << none << none
        << QByteArray("list.vnl") << 'f' << newBytes << int(userB) << int(share) << 0640;
    // 82 three-byte characters and ".vnl" leave no room for a longer temporary name.
    const QByteArray longName = QString(82, QChar(0x66F2)).toUtf8() + "abcde.vnl";
    QTest::newRow("list with a 255-byte name is saved")
        << file(longName, getuid(), getgid(), 0640) << Saver::Self << longName << none << none << longName << 'f'
        << newBytes << int(getuid()) << int(getgid()) << 0640;
    QTest::newRow("writable list in a folder the user may not write is written in place")
        << folder(0, 0, 0755, file("list.vnl", userA, groupA, 0644)) << Saver::UserA << QByteArray("list.vnl")
        << none << none << QByteArray("list.vnl") << 'f' << newBytes << int(userA) << int(groupA) << 0644;
    QTest::newRow("list that is a mount point is written in place")
        << Setup([=](const QByteArray& dir) {
               return makeFile(dir + "list.vnl", 0, 0, 0644) && makeFile(dir + "mounted.vnl", 0, 0, 0640) ? QString()
                                                                                                         : "no file";
           })
        << Saver::Root << QByteArray("list.vnl") << QByteArray("mounted.vnl") << none << QByteArray("mounted.vnl")
        << 'f' << newBytes << 0 << 0 << 0640;
    // What already held before.
    QTest::newRow("another user's list in a sticky folder is refused and kept")
        << folder(0, 0, 01777, file("list.vnl", userB, groupB, 0644)) << Saver::UserA << QByteArray("list.vnl")
        << none << refused + "Permission denied" << QByteArray("list.vnl") << 'f' << oldBytes << int(userB)
        << int(groupB) << 0644;
    QTest::newRow("chained relative and absolute links are written where they lead and stay links")
        << chain(links({{"l1.vnl", "sub/real.vnl"}, {"l2.vnl", "%dl1.vnl"}}),
                 file("sub/real.vnl", getuid(), getgid(), 0640))
        << Saver::Self << QByteArray("l2.vnl") << none << none << QByteArray("l2.vnl") << 'l' << newBytes << -1 << -1
        << 0640;
    QTest::newRow("folder is refused")
        << Setup([](const QByteArray& dir) {
               return ::mkdir((dir + "list.vnl").constData(), 0755) ? QStringLiteral("no folder") : QString();
           })
        << Saver::Self << QByteArray("list.vnl") << none << refused + "Is a directory" << QByteArray("list.vnl")
        << 'd' << none << -1 << -1 << -1;
}

void SaveTest::saveActsAsAnInPlaceWriteOnly()
{
    QFETCH(Setup, setup);
    QFETCH(Saver, saver);
    QFETCH(QByteArray, chosen);
    QFETCH(QByteArray, mountOn);
    QFETCH(QByteArray, error);
    QFETCH(QByteArray, checked);
    QFETCH(char, kind);
    QFETCH(QByteArray, content);
    QFETCH(int, owner);
    QFETCH(int, group);
    QFETCH(int, mode);

    if (saver != Saver::Self && ::geteuid() != 0)
        QSKIP("needs root: files of other users, device nodes and mounts, or a save as a second user");
    QTemporaryDir temporary;
    const QByteArray dir = QFile::encodeName(temporary.path()) + '/';
    QCOMPARE(::chmod(dir.constData(), 0755), 0);
    const QString problem = setup(dir);
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));

    const Outcome outcome = saveInChild(dir + chosen, saver, mountOn.isEmpty() ? QByteArray() : dir + mountOn);
    if (outcome.status == '-')
        QSKIP(outcome.message.constData());
    QCOMPARE(outcome.message, QByteArray(error).replace("%1", dir + chosen));
    QCOMPARE(outcome.status, error.isEmpty() ? 's' : 'e');

    const QByteArray path = dir + checked;
    QCOMPARE(kindOf(path), kind);
    if (!content.isNull())
        QCOMPARE(readFile(path), content);
    struct stat st {};
    if (owner >= 0 || mode >= 0)
        QCOMPARE(::stat(path.constData(), &st), 0);
    if (owner >= 0) {
        QCOMPARE(int(st.st_uid), owner);
        QCOMPARE(int(st.st_gid), group);
    }
    if (mode >= 0)
        QCOMPARE(int(st.st_mode & 07777), mode);
    // No temporary is left behind.
    const QStringList left =
        QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : left)
        QVERIFY2(!name.startsWith(".vnl-"), qPrintable(name));
}

// Another user opens every name that appears in the folder while a private list
// is saved over and over, and must read nothing. The watcher runs first-in-first-out
// on the saver's processor, so it looks the moment a name appears.
void SaveTest::privateListIsNeverReadableByAnotherUserWhileSaved()
{
    if (::geteuid() != 0)
        QSKIP("needs root to watch as a second user");
    QTemporaryDir temporary;
    const QByteArray dir = QFile::encodeName(temporary.path());
    QCOMPARE(::chmod(dir.constData(), 0755), 0);
    const QByteArray file = dir + "/list.vnl";
    QVERIFY(makeFile(file, 0, 0, 0600));

    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    int ready[2], stop[2], result[2];
    QVERIFY(::pipe(ready) == 0 && ::pipe(stop) == 0 && ::pipe(result) == 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (int fd : {ready[0], stop[1], result[0]})
            ::close(fd);
        ::sched_setaffinity(0, sizeof one, &one);
        const sched_param first{1};
        ::sched_setscheduler(0, SCHED_FIFO, &first);
        const int watch = ::inotify_init1(IN_CLOEXEC);
        const int folder = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const gid_t groups[] = {groupA};
        if (watch < 0 || folder < 0 || ::inotify_add_watch(watch, dir.constData(), IN_CREATE) < 0
            || ::setgroups(1, groups) != 0 || ::setgid(groupA) != 0 || ::setuid(userA) != 0)
            ::_exit(1);
        [[maybe_unused]] ssize_t n = ::write(ready[1], "r", 1);
        std::vector<int> opened;
        alignas(inotify_event) char events[4096];
        for (;;) {
            pollfd fds[] = {{watch, POLLIN, 0}, {stop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || (fds[1].revents & (POLLIN | POLLHUP)))
                break;
            const ssize_t got = ::read(watch, events, sizeof events);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->len > 0) {
                    const int fd = ::openat(folder, event->name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0)
                        opened.push_back(fd);
                }
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        long long bytesRead = 0;
        char buffer[4096];
        for (int fd : opened)
            for (ssize_t r; (r = ::read(fd, buffer, sizeof buffer)) > 0;)
                bytesRead += r;
        n = ::write(result[1], &bytesRead, sizeof bytesRead);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(result[1]);
    char byte = 0;
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));

    cpu_set_t before;
    ::sched_getaffinity(0, sizeof before, &before);
    ::sched_setaffinity(0, sizeof one, &one);
    StringList list;
    for (int i = 0; i < 20; ++i) {
        list.lines = {"/m/secret" + QByteArray::number(i) + ".mp3"};
        SavePlaylistFile(list, file);
    }
    ::sched_setaffinity(0, sizeof before, &before);

    ::close(stop[1]);
    long long bytesRead = -1;
    QCOMPARE(::read(result[0], &bytesRead, sizeof bytesRead), ssize_t(sizeof bytesRead));
    ::waitpid(pid, nullptr, 0);
    for (int fd : {ready[0], stop[0], result[0]})
        ::close(fd);
    QCOMPARE(bytesRead, 0LL);
    QCOMPARE(readFile(file), QByteArray("/m/secret19.mp3\r\n"));
}

// Under a Latin-1 locale the system's reasons come in Latin-1; the error texts are UTF-8.
void SaveTest::systemReasonIsDecodedFromTheLocaleCharset()
{
    QTemporaryDir temporary;
    const QByteArray dir = QFile::encodeName(temporary.path());
    QProcess localedef;
    localedef.start("localedef", {"-i", "fr_FR", "-f", "ISO-8859-1", temporary.path() + "/fr_FR.ISO-8859-1"});
    if (!localedef.waitForFinished(60000) || localedef.exitStatus() != QProcess::NormalExit || localedef.exitCode() > 1)
        QSKIP("no Latin-1 locale can be made here (localedef and the locales package are needed)");
    const QByteArray oldPath = qgetenv("LOCPATH"), oldLanguage = qgetenv("LANGUAGE");
    const QByteArray oldLocale = std::setlocale(LC_ALL, nullptr);
    qputenv("LOCPATH", dir);
    qunsetenv("LANGUAGE");
    const bool set = std::setlocale(LC_ALL, "fr_FR.ISO-8859-1") != nullptr;
    const QByteArray latin1Reason = std::strerror(ENXIO);

    // A fifo without a reader to save to, a socket to load from: both are "no such device".
    QVERIFY(::mkfifo((dir + "/fifo.vnl").constData(), 0644) == 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketName = dir + "/socket.vnl";
    std::memcpy(address.sun_path, socketName.constData(),
                size_t(std::min<qsizetype>(socketName.size(), sizeof address.sun_path - 1)));
    const bool bound = ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    QByteArray saveMessage, loadMessage;
    try {
        SavePlaylistFile(StringList{}, dir + "/fifo.vnl");
    } catch (const SystemError& error) {
        saveMessage = error.message();
    }
    try {
        LoadPlaylistFile(socketName);
    } catch (const SystemError& error) {
        loadMessage = error.message();
    }
    ::close(sock);
    std::setlocale(LC_ALL, oldLocale.constData());
    oldPath.isNull() ? qunsetenv("LOCPATH") : qputenv("LOCPATH", oldPath);
    if (!oldLanguage.isNull())
        qputenv("LANGUAGE", oldLanguage);

    if (!set)
        QSKIP("the Latin-1 locale made here cannot be set");
    QVERIFY(bound);
    const QByteArray reason = QString::fromLatin1(latin1Reason).toUtf8();
    if (reason == latin1Reason)
        QSKIP("the system's reasons are not translated here (the libc-l10n package is needed)");
    QCOMPARE(loadMessage, "Unable to open file \"" + socketName + "\": " + reason);
    QCOMPARE(saveMessage, "Unable to create file \"" + dir + "/fifo.vnl\": " + reason);
}

int main(int argc, char** argv)
{
    isolateEnvironment();
    // No window here: the saves run in child processes of a process without threads.
    QCoreApplication app(argc, argv);
    SaveTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_save.moc"
