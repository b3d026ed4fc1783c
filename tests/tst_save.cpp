// Saving a playlist file behaves like writing it in place, only safer: what it
// refuses, what the path is afterwards, and who can read the data meanwhile.
#include "platform/playlistdisk.h"
#include "rules/errors.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// Users with no entry in the password database: A saves, B owns, both share a
// group with C.
constexpr uid_t userA = 4242, userB = 4243, userC = 4244;
// Each user's own group takes the user's number. `share` is the extra group that saveInChild gives
// A and that readableBy gives B and C.
constexpr gid_t groupA = 4242, groupB = 4243, groupC = 4244, share = 4250;

// Self and Root both save as the test process's own user, and only UserA changes identity. Rows
// with any saver other than Self are skipped whenever cannotActAsOtherUsers gives a reason.
enum class Saver { Self, Root, UserA };

// Makes the row's files in the folder; returns why it cannot be done here, or nothing.
using Setup = std::function<QString(const QByteArray& dir)>;

// Both are one CRLF-ended line of 12 bytes. saveInChild cuts saved bytes at each LF and drops the
// CR, so text of this form is written back unchanged. The equal length is what the FAT row relies
// on.
const QByteArray oldBytes = "/m/old.mp3\r\n";
const QByteArray newBytes = "/m/new.mp3\r\n";

// What rows mounted or marked, undone after each row.
std::vector<QByteArray> mounted, flagged;
// Mounts made here live in a mount namespace of this test's own.
bool privateMounts = false;

// A list file of about the given size.
QByteArray listOfSize(int bytes, const QByteArray& album = "Some Album")
{
    // Appends numbered lines until the size is reached, so the result is at least `bytes` long and
    // overshoots by less than one line. The same size and album always give the same bytes, which
    // lets rows build the expected content again; another album gives different lines of about the
    // same size.
    QByteArray list;
    for (int i = 0; list.size() < bytes; ++i)
        list += "/home/user/Music/Some Artist/" + album + "/" + QByteArray::number(i) + " - A Track.flac\r\n";
    return list;
}

// Creates or empties the file at 0600, writes it, then sets owner and group and finally the mode,
// all through the descriptor. Returns false if any step fails, the close included.
bool makeFile(const QByteArray& path, uid_t uid, gid_t gid, mode_t mode, const QByteArray& bytes = oldBytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool made = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size()
        && ::fchown(fd, uid, gid) == 0 && ::fchmod(fd, mode) == 0;
    return ::close(fd) == 0 && made;
}

// A file that cannot be opened reads as "(unreadable)". That text matches no row's content and
// shows up in a failed QCOMPARE.
QByteArray readFile(const QByteArray& path)
{
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Uses lstat, so a link is reported as 'l' and never followed. The letters are the ones Row::kind
// uses.
char kindOf(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return '-';
    return S_ISLNK(st.st_mode) ? 'l'
        : S_ISREG(st.st_mode)  ? 'f'
        : S_ISFIFO(st.st_mode) ? 'p'
        : S_ISCHR(st.st_mode)  ? 'c'
        : S_ISDIR(st.st_mode)  ? 'd'
                               : '?';
}

// A POSIX ACL as the kernel stores it: version 2, then {tag, permissions, id}.
struct AclEntry {
    quint16 tag; // 1 owner, 2 user, 4 owning group, 8 group, 0x10 mask, 0x20 other
    quint16 perm;
    // Owner, owning group, mask and other entries carry no id and keep this default.
    quint32 id = 0xFFFFFFFF;
};

// The layout is little-endian: a four-byte version, then eight bytes per entry. Five entries give
// 4 + 5 × 8 = 44 bytes.
QByteArray aclBytes(std::initializer_list<AclEntry> entries)
{
    QByteArray bytes;
    // Appends the low `size` bytes of value, least significant first.
    auto put = [&](quint32 value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += char((value >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    for (const AclEntry& entry : entries) {
        put(entry.tag, 2);
        put(entry.perm, 2);
        put(entry.id, 4);
    }
    return bytes;
}

// Returns empty on success and a reason otherwise. A Setup returns that reason to skip the row on
// file systems without the attribute.
QString setAttribute(const QByteArray& path, const char* name, const QByteArray& value)
{
    if (::setxattr(path.constData(), name, value.constData(), size_t(value.size()), 0) == 0)
        return {};
    return QString("no %1 here: %2").arg(name, std::strerror(errno));
}

// Reads the current flags and adds the new ones, so flags already set stay set. The path is
// recorded so cleanup can clear it. errno is saved before close, which may change it.
QString setFlags(const QByteArray& path, int flags)
{
    // Opening read-only works for folders too; a row passes the empty name to flag its own folder.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int now = 0;
    const bool set =
        fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &now) == 0 && (now |= flags, ::ioctl(fd, FS_IOC_SETFLAGS, &now) == 0);
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (!set)
        return QString("file attributes cannot be set here: ") + std::strerror(error);
    flagged.push_back(path);
    return {};
}

// Declared ahead because smallDisk ends by filling the disk it mounts.
QString fill(const QByteArray& at, qint64 free);

// A small file system of its own at dir/small, with about `free` bytes left.
QString smallDisk(const QByteArray& dir, uid_t uid, gid_t gid, qint64 free, const Setup& then)
{
    // Mounts a 96 KiB tmpfs at dir/small and gives it to uid:gid. It then runs the row's setup so
    // the row's files land on the new disk, and only after that fills it, so those files get room
    // first.
    if (!privateMounts)
        return QStringLiteral("needs a mount namespace of its own (root)");
    const QByteArray at = dir + "small";
    if (::mkdir(at.constData(), 0755) != 0 || ::mount("none", at.constData(), "tmpfs", 0, "size=96k,mode=0755") != 0)
        return QString("no tmpfs here: ") + std::strerror(errno);
    // Recorded right after mounting, so cleanup unmounts it even when a later step skips the row.
    mounted.push_back(at);
    if (::chown(at.constData(), uid, gid) != 0)
        return QStringLiteral("no folder");
    const QString problem = then(dir);
    if (!problem.isEmpty())
        return problem;
    return fill(at, free);
}

// Leaves about `free` bytes available on the file system at `at`, in pieces set aside, or of zeros where room cannot be
// set aside, each smaller as the disk fills.
QString fill(const QByteArray& at, qint64 free)
{
    // The filler file lives on the file system being filled and goes away with it.
    const int fd = ::open((at + "/.filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return QStringLiteral("cannot fill the disk");
    const QByteArray zeros(1 << 20, '\0');
    off_t end = 0;
    // Pieces start at 64 MiB. Each piece that cannot be added cuts the next one to a quarter, and
    // filling stops once a piece would be under 4 KiB.
    qint64 step = 64 << 20, left = 0;
    for (;;) {
        ::syncfs(fd);
        struct statvfs disk {};
        if (::fstatvfs(fd, &disk) != 0)
            break;
        // Example: with 200 KiB available and 16 KiB wanted free, left is 184 KiB, so one piece of
        // min(64 MiB, 184 KiB) is set aside. Filling stops once left is 64 KiB or less.
        left = qint64(disk.f_bavail) * qint64(disk.f_frsize) - free;
        if (left <= 64 * 1024)
            break;
        const qint64 piece = std::min(step, left);
        bool grown = ::fallocate(fd, 0, end, piece) == 0;
        // Where fallocate is not supported, zeros are written instead, at most 1 MiB per pass.
        if (!grown && errno == EOPNOTSUPP)
            grown = ::pwrite(fd, zeros.constData(), size_t(std::min<qint64>(piece, zeros.size())), end) > 0;
        // The next piece starts where the file now ends.
        if (grown)
            end = off_t(::lseek(fd, 0, SEEK_END));
        else if ((step /= 4) < 4096)
            break;
    }
    ::fsync(fd);
    ::close(fd);
    ::sync();
    // Ending within 64 KiB of the target counts as success. With free 0 the result is success even
    // when more space stayed free.
    return left <= 64 * 1024 || free == 0 ? QString() : QStringLiteral("cannot fill the disk");
}

// Runs one of the system's tools; its complaint when it cannot.
QString run(const QString& program, const QStringList& arguments)
{
    // Output and errors are merged so the complaint carries the tool's own words. A crash, a
    // nonzero exit or a minute without finishing counts as failure.
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return program + " cannot be run here: " + QString::fromLocal8Bit(tool.readAll()).trimmed()
            + tool.errorString();
    return {};
}

// A file system of the given kind on a loop image of its own, mounted at
// dir/disk and given to uid:gid; then the row's files, then about `free`
// bytes are left free (none are filled when free is negative).
QString loopDisk(const QByteArray& dir, const QString& kind, int megabytes, const QStringList& options, uid_t uid,
                 gid_t gid, qint64 free, const Setup& then)
{
    // Needs a private mount namespace and loop devices. Makes a sparse image of the given size,
    // formats it quietly, mounts it at dir/disk, then runs the row's setup there before any
    // filling.
    if (!privateMounts)
        return QStringLiteral("needs a mount namespace of its own (root)");
    if (::access("/dev/loop-control", F_OK) != 0)
        return QStringLiteral("no loop devices here");
    const QByteArray image = dir + "disk.img", at = dir + "disk";
    QFile file(QFile::decodeName(image));
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(megabytes) << 20) || ::mkdir(at.constData(), 0755) != 0)
        return QStringLiteral("no room for a disk image");
    file.close();
    QString problem = run("mkfs." + kind, options + QStringList{"-q", QFile::decodeName(image)});
    if (!problem.isEmpty())
        return problem;
    // With "-o loop", mount sets up the loop device itself.
    problem = run("mount", {"-o", "loop", QFile::decodeName(image), QFile::decodeName(at)});
    if (!problem.isEmpty())
        return "no " + kind + " on a loop device here: " + problem;
    mounted.push_back(at);
    if (::chown(at.constData(), uid, gid) != 0)
        return QStringLiteral("no folder");
    problem = then(dir);
    if (!problem.isEmpty())
        return problem;
    // A negative free leaves the disk unfilled, for callers that fill it themselves.
    return free < 0 ? QString() : fill(at, free);
}

// A FUSE file system over dir/below (bindfs with these options) or over an
// image of its own (fusefat), mounted at dir/above.
QString fuseMount(const QByteArray& dir, const QString& program, const QStringList& options)
{
    if (!privateMounts)
        return QStringLiteral("needs a mount namespace of its own (root)");
    if (::access("/dev/fuse", F_OK) != 0)
        return QStringLiteral("no FUSE here");
    const QByteArray at = dir + "above";
    if (::mkdir(at.constData(), 0755) != 0)
        return QStringLiteral("no folder");
    // The first argument is dir/below: the folder that bindfs shows, or the image that fusefat
    // mounts.
    const QString problem =
        run(program, options + QStringList{QFile::decodeName(dir + "below"), QFile::decodeName(at)});
    if (!problem.isEmpty())
        return "no FUSE mount here: " + problem;
    mounted.push_back(at);
    return {};
}

// A disk that fails: an ext4 image on a loop device cut short, with every
// block the file system has free lying past the cut, so that writing any new
// block fails with an I/O error while the blocks in use stay writable.
QString failingDisk(const QByteArray& dir, uid_t uid, gid_t gid, const Setup& then)
{
    // Formats with no blocks reserved for root and initialises the inode tables and journal at
    // format time, so no background work writes to the disk later. free is -1 because this
    // function fills the disk itself.
    const QString problem =
        loopDisk(dir, "ext4", 16, {"-m", "0", "-E", "lazy_itable_init=0,lazy_journal_init=0"}, uid, gid, -1, then);
    if (!problem.isEmpty())
        return problem;
    const QByteArray at = dir + "disk";
    struct stat mount {};
    // The device must be a loop device, so that the sysfs file and the capacity change below can
    // name it.
    if (::stat(at.constData(), &mount) != 0 || major(mount.st_dev) != 7)
        return QStringLiteral("the disk is not on a loop device");
    // Without the blocks ext4 keeps back, every free block is the filler's.
    QFile reserve("/sys/fs/ext4/loop" + QString::number(minor(mount.st_dev)) + "/reserved_clusters");
    if (reserve.open(QIODevice::WriteOnly))
        reserve.write("0");
    reserve.close();
    // Fills the disk until no block is free.
    if (const QString full = fill(at, 0); !full.isEmpty())
        return full;
    const int filler = ::open((at + "/.filler").constData(), O_RDWR | O_CLOEXEC);
    // The filler's extent that reaches furthest is given back, at its end.
    alignas(fiemap) char buffer[sizeof(fiemap) + 64 * sizeof(fiemap_extent)] = {};
    auto* layout = reinterpret_cast<fiemap*>(buffer);
    layout->fm_length = FIEMAP_MAX_OFFSET;
    // The sync flag writes the filler out first, so the extents it reports are final.
    layout->fm_flags = FIEMAP_FLAG_SYNC;
    // Leaves room for up to 64 extents in the buffer.
    layout->fm_extent_count = 64;
    const bool mapped = filler >= 0 && ::ioctl(filler, FS_IOC_FIEMAP, layout) == 0 && layout->fm_mapped_extents > 0;
    // Picks the extent that starts furthest into the device.
    const fiemap_extent* last = layout->fm_extents;
    for (unsigned i = 0; mapped && i < layout->fm_mapped_extents; ++i)
        if (layout->fm_extents[i].fe_physical > last->fe_physical)
            last = &layout->fm_extents[i];
    // At most 512 KiB of that extent's tail is freed.
    const qint64 cut = std::min<qint64>(qint64(last->fe_length), 512 * 1024);
    // Punching a hole keeps the filler's size but gives back its last `cut` bytes. Those blocks
    // are then the only free ones on the disk.
    const bool freed = mapped
        && ::fallocate(filler, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                       off_t(last->fe_logical + last->fe_length - cut), cut)
            == 0;
    if (filler >= 0)
        ::close(filler);
    ::sync();
    // The image is cut where the freed blocks begin. Example: an extent at 15 MiB that is 1 MiB
    // long gives a cut of 512 KiB, so the image ends at 15.5 MiB and every free block lies past
    // its end.
    if (!freed || ::truncate((dir + "disk.img").constData(), off_t(last->fe_physical + last->fe_length - cut)) != 0)
        return QStringLiteral("the disk's free blocks cannot be put past its end");
    const QByteArray device = "/dev/loop" + QByteArray::number(minor(mount.st_dev));
    const int loop = ::open(device.constData(), O_RDONLY | O_CLOEXEC);
    // Makes the loop device take the image's new size, so writes to the cut-off blocks fail.
    const bool shortened = loop >= 0 && ::ioctl(loop, LOOP_SET_CAPACITY, 0) == 0;
    if (loop >= 0)
        ::close(loop);
    return shortened ? QString() : QStringLiteral("the loop device cannot be cut short here");
}

// The extended attributes (ACLs among them) and file attributes of what path
// leads to, and which other users may read it: all a save must keep.
struct Look {
    bool exists = false;
    QMap<QByteArray, QByteArray> attributes;
    // Stays -1 where the file system keeps no file attributes or the file cannot be opened.
    int flags = -1;
    unsigned extendedFlags = 0, project = 0;
    // Whether B and then C can open the file; empty when other users cannot be acted as.
    QList<bool> readable;

    // Comparing every field lets one QCOMPARE check all that a save must keep.
    bool operator==(const Look&) const = default;
};

// Forks a child that takes uid with the given groups, the first also as its main group, and tries
// to open the file read-only. Exit 0 means it opened, 1 that it was refused, and 2 that the
// identity could not be taken; only 0 counts as readable. O_NONBLOCK keeps a fifo from hanging the
// child.
bool readableBy(const QByteArray& path, uid_t uid, std::initializer_list<gid_t> groups)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::vector<gid_t> list(groups);
        if (::setgroups(list.size(), list.data()) != 0 || ::setgid(list.front()) != 0 || ::setuid(uid) != 0)
            ::_exit(2);
        ::_exit(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) >= 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// stat follows links, so a Look describes the file a link leads to.
Look lookAt(const QByteArray& path)
{
    Look look;
    struct stat st {};
    look.exists = ::stat(path.constData(), &st) == 0;
    if (!look.exists)
        return look;
    // Names come back NUL-separated in one 64 KiB buffer, and a failed call gives no names. Each
    // value is read into a 64 KiB buffer of its own and is empty if reading fails.
    QByteArray names(65536, '\0');
    const ssize_t size = ::listxattr(path.constData(), names.data(), size_t(names.size()));
    for (const QByteArray& name : names.left(std::max<ssize_t>(size, 0)).split('\0')) {
        if (name.isEmpty())
            continue;
        QByteArray value(65536, '\0');
        const ssize_t n = ::getxattr(path.constData(), name.constData(), value.data(), size_t(value.size()));
        look.attributes[name] = value.left(std::max<ssize_t>(n, 0));
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        if (::ioctl(fd, FS_IOC_GETFLAGS, &look.flags) != 0)
            look.flags = -1;
        fsxattr extended{};
        if (::ioctl(fd, FS_IOC_FSGETXATTR, &extended) == 0) {
            // Whether room lies set aside beyond the end, or attributes are there, the file system tells itself.
            look.extendedFlags = extended.fsx_xflags & ~unsigned(FS_XFLAG_PREALLOC | FS_XFLAG_HASATTR);
            look.project = extended.fsx_projid;
        }
        ::close(fd);
    }
    // Readers are checked only where other users can be acted as, so elsewhere `readable` stays
    // empty on both sides of a comparison.
    if (cannotActAsOtherUsers().isEmpty())
        look.readable = {readableBy(path, userB, {groupB, share}), readableBy(path, userC, {groupC, share})};
    return look;
}

// QtTest calls this to print a Look when QCOMPARE fails and then frees the string, which is why
// qstrdup makes a copy.
char* toString(const Look& look)
{
    QByteArray text = look.exists ? "attributes:" : "nothing";
    for (auto it = look.attributes.cbegin(); it != look.attributes.cend(); ++it)
        text += ' ' + it.key() + '=' + it.value().toHex();
    text += " flags: " + QByteArray::number(look.flags, 16) + " extended: " + QByteArray::number(look.extendedFlags, 16)
        + " project: " + QByteArray::number(look.project) + " read by B, C:";
    for (bool readable : look.readable)
        text += readable ? " yes" : " no";
    return qstrdup(text.constData());
}

struct Outcome {
    char status; // 's' saved, 'e' refused, '-' could not be set up here
    QByteArray message;
};

// Saves in a child process, as user A when asked.
// A pipe a row sets up: the save's end goes to a descriptor of the saving process.
int pipeEnds[2] = {-1, -1};
// A descriptor a row keeps open for the saving process to inherit.
int keptOpen = -1;

// Forks a child that takes A's identity when asked, turns the bytes back into lines, calls
// SavePlaylistFile, then reports one status letter and the message through a pipe and ends. The
// parent reads to end of file. A setup problem in the child comes back as '-' and skips the row.
Outcome saveInChild(const QByteArray& fileName, Saver saver, const QByteArray& bytes, int pipeAt)
{
    int result[2];
    if (::pipe(result) != 0)
        return {'-', "no pipe"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(result[0]);
        // Puts the row's pipe on the wanted descriptor, for instance 1, so that /dev/stdout leads
        // to it.
        if (pipeAt >= 0 && ::dup2(pipeEnds[1], pipeAt) != pipeAt)
            ::_exit(1);
        // Ends the child right after reporting, so it never runs on into the test code it was
        // forked from.
        auto report = [&](char status, const QByteArray& text) {
            const QByteArray out = status + text;
            [[maybe_unused]] const ssize_t n = ::write(result[1], out.constData(), size_t(out.size()));
            ::_exit(0);
        };
        const gid_t groups[] = {groupA, share};
        // Sets groups, then the group, then the user, because once the user is changed the groups
        // can no longer be set.
        if (saver == Saver::UserA && (::setgroups(2, groups) != 0 || ::setgid(groupA) != 0 || ::setuid(userA) != 0))
            report('-', QByteArray("cannot become a second user: ") + std::strerror(errno));
        StringList list;
        // "/m/new.mp3\r\n" splits into "/m/new.mp3\r" and an empty piece after the last LF. The
        // empty piece is removed and the CR chopped, leaving one line.
        list.lines = bytes.split('\n');
        list.lines.removeLast();
        for (QByteArray& line : list.lines)
            line.chop(1);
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
    // Reads until the child's end closes, retrying when interrupted and stopping on any other
    // error.
    for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            out.append(buffer, n);
        else if (errno != EINTR)
            break;
    ::close(result[0]);
    ::waitpid(pid, nullptr, 0);
    // An empty report means the child ended before reporting, so the row is skipped.
    if (out.isEmpty())
        return {'-', "the saving process ended without a word"};
    return {out[0], out.mid(1)};
}

// Rows name only what differs from these defaults; this compiler warns of the
// fields a designated initializer leaves to their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// One save: how the folder is made, who saves what where, and what must be found then.
struct Row {
    Setup setup;
    Saver saver = Saver::Self;
    QByteArray chosen = "list.vnl"; // relative to the row's folder, or absolute
    QByteArray saved = newBytes;
    QByteArray error; // empty when saved; %1 is the chosen name
    QByteArray checked = "list.vnl"; // the path looked at afterwards
    char kind = 'f'; // f regular, l link, p fifo, c device, d folder, - nothing
    QByteArray content; // of the file it leads to; null: not read
    int owner = -1; // -1: not checked
    int group = -1;
    int mode = -1;
    int pipeAt = -1; // the saving process's descriptor given the row's pipe, whose
                     // reader must then find `content`
    QByteArray absent; // a name that must not be there afterwards
};

} // namespace

// Lets a whole Row be one column of the data table.
Q_DECLARE_METATYPE(Row)

class SaveTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void saveActsAsAnInPlaceWriteOnly_data();
    void saveActsAsAnInPlaceWriteOnly();
    void savedListAppearsOnlyWholeAndToNoOtherUser();
    void systemReasonIsDecodedFromTheLocaleCharset();

private:
    // A new folder for each row, made in init and removed last in cleanup.
    std::unique_ptr<QTemporaryDir> temporary_;
};

void SaveTest::initTestCase()
{
    // Files made new get 0666 less this.
    ::umask(022);
    // Mounts are made only when root can leave the shared mount namespace and mark every mount
    // private, so no mount made here reaches the rest of the system.
    privateMounts = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Each row starts in a folder of its own.
void SaveTest::init() { temporary_ = std::make_unique<QTemporaryDir>(); }

// Mounts and attributes go before the folder does.
void SaveTest::cleanup()
{
    // Clears every flag a row set, so that an append-only folder can be emptied and deleted.
    for (const QByteArray& path : flagged) {
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int none = 0;
        if (fd >= 0) {
            ::ioctl(fd, FS_IOC_SETFLAGS, &none);
            ::close(fd);
        }
    }
    flagged.clear();
    // Closes the descriptors rows kept and marks them unused for the next row.
    for (int* fd : {&pipeEnds[0], &pipeEnds[1], &keptOpen})
        if (*fd >= 0)
            ::close(std::exchange(*fd, -1));
    // Unmounts newest first and detaches lazily, so a mount that is still busy, or one that sits
    // on an earlier mount, comes off too.
    for (auto it = mounted.rbegin(); it != mounted.rend(); ++it)
        ::umount2(it->constData(), MNT_DETACH);
    mounted.clear();
    // The folder is deleted last, once nothing is mounted in it.
    temporary_.reset();
}

void SaveTest::saveActsAsAnInPlaceWriteOnly_data()
{
    // Each row is a single Row that sets only the fields differing from the defaults.
    QTest::addColumn<Row>("row");

    // %1 is replaced with the chosen path when the messages are compared.
    const QByteArray refused = "Unable to create file \"%1\": ";
    // Makes a file in the row's folder; if that fails, the row is skipped.
    auto file = [](QByteArray name, uid_t uid, gid_t gid, mode_t mode, QByteArray bytes = oldBytes) {
        return Setup([=](const QByteArray& dir) {
            return makeFile(dir + name, uid, gid, mode, bytes) ? QString() : QStringLiteral("no file");
        });
    };
    // Runs `first`, then runs `then` only if `first` reported nothing. The first problem found is
    // returned.
    auto chain = [](Setup first, Setup then) {
        return Setup([=](const QByteArray& dir) {
            const QString problem = first(dir);
            return problem.isEmpty() ? then(dir) : problem;
        });
    };
    // Sets the owner, group and mode of the row's folder itself before the rest of the setup, for
    // example 01777 for a shared sticky folder.
    auto folder = [=](uid_t uid, gid_t gid, mode_t mode, Setup then) {
        return chain(Setup([=](const QByteArray& dir) {
                         const bool made =
                             ::chown(dir.constData(), uid, gid) == 0 && ::chmod(dir.constData(), mode) == 0;
                         return made ? QString() : QStringLiteral("no folder");
                     }),
                     then);
    };
    // name -> where it leads ("%d" the row's folder), owned by uid
    auto links = [](QList<QPair<QByteArray, QByteArray>> pairs, uid_t uid = ::geteuid()) {
        // Always makes "sub" first and ignores the failure if it already exists. "%d" becomes the
        // row's folder, which ends in '/', so "%dnotes.vnl" is an absolute path. Each link gets
        // uid as both its owner and its group.
        return Setup([=](const QByteArray& dir) {
            ::mkdir((dir + "sub").constData(), 0755);
            for (const auto& [name, to] : pairs)
                if (::symlink(QByteArray(to).replace("%d", dir).constData(), (dir + name).constData()) != 0
                    || ::lchown((dir + name).constData(), uid, uid) != 0)
                    return QStringLiteral("no link");
            return QString();
        });
    };
    // Builds the attribute bytes once. The setup writes them to the named file, or to the folder
    // itself when the name is empty.
    auto acl = [](QByteArray name, const char* kind, std::initializer_list<AclEntry> entries) {
        const QByteArray bytes = aclBytes(entries);
        return Setup([=](const QByteArray& dir) { return setAttribute(dir + name, kind, bytes); });
    };
    auto flags = [](QByteArray name, int set) {
        return Setup([=](const QByteArray& dir) { return setFlags(dir + name, set); });
    };
    // Puts the row's files on a small disk and leaves `free` bytes.
    auto small = [](uid_t uid, gid_t gid, qint64 free, Setup then) {
        return Setup([=](const QByteArray& dir) { return smallDisk(dir, uid, gid, free, then); });
    };
    auto row = [](const char* name, const Row& row) { QTest::newRow(name) << row; };
    // Ints, to compare with Row's int fields.
    constexpr int A = int(userA), B = int(userB);

    // A owns both the folder and the file, yet the read-only list must stay exactly as it was: its
    // content, its owner and its 0444 mode.
    row("read-only list of one's own is refused and kept",
        {.setup = folder(userA, groupA, 0755, file("list.vnl", userA, groupA, 0444)),
         .saver = Saver::UserA,
         .error = refused + "Permission denied",
         .content = oldBytes,
         .owner = A,
         .group = A,
         .mode = 0444});
    // The link stays a link. The file it names appears at sub/real.vnl with mode 0644, which is
    // 0666 less the umask of 022.
    row("link to a file not there yet creates it and stays a link",
        {.setup = links({{"link.vnl", "sub/real.vnl"}}),
         .chosen = "link.vnl",
         .checked = "link.vnl",
         .kind = 'l',
         .content = newBytes,
         .mode = 0644});
    row("link into a missing folder is refused and stays a link",
        {.setup = links({{"link.vnl", "gone/real.vnl"}}),
         .chosen = "link.vnl",
         .error = refused + "No such file or directory",
         .checked = "link.vnl",
         .kind = 'l'});
    row("loop of links is refused and stays a link",
        {.setup = links({{"a.vnl", "b.vnl"}, {"b.vnl", "a.vnl"}}),
         .chosen = "a.vnl",
         .error = refused + "Too many levels of symbolic links",
         .checked = "a.vnl",
         .kind = 'l'});
    // The row expects the save to fail at once with this reason rather than wait for a reader.
    row("fifo without a reader is refused at once and stays a fifo",
        {.setup =
             [](const QByteArray& dir) {
                 // mkfifo returns 0 on success, so any other result skips the row.
                 return ::mkfifo((dir + "list.vnl").constData(), 0644) ? QStringLiteral("no fifo") : QString();
             },
         .error = refused + "No such device or address",
         .kind = 'p'});
    row("device node is written into and stays a device",
        {.setup =
             [](const QByteArray& dir) {
                 const QByteArray node = dir + "list.vnl";
                 if (::mknod(node.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                     return QString("device nodes cannot be made here: ") + std::strerror(errno);
                 // The node is opened for writing first, so where devices cannot be opened the row
                 // is skipped rather than failed. The content is not checked.
                 const int fd = ::open(node.constData(), O_WRONLY | O_CLOEXEC);
                 if (fd < 0)
                     return QString("device nodes cannot be opened here: ") + std::strerror(errno);
                 ::close(fd);
                 return QString();
             },
         .saver = Saver::Root,
         .kind = 'c'});
    // Root owns the folder, but group share may write to it, and the file is B's in group share.
    // Afterwards the file must still be B's, which no file that A creates would be.
    row("shared list of another user saved by a group member keeps owner and group",
        {.setup = folder(0, share, 0775, file("list.vnl", userB, share, 0660)),
         .saver = Saver::UserA,
         .content = newBytes,
         .owner = B,
         .group = int(share),
         .mode = 0660});
    // Root saves a file of B's, and owner B, group share and mode 0640 must stay.
    row("list of another user saved by root keeps owner and group",
        {.setup = file("list.vnl", userB, share, 0640),
         .saver = Saver::Root,
         .content = newBytes,
         .owner = B,
         .group = int(share),
         .mode = 0640});
    // 82 three-byte characters and ".vnl" leave no room for a longer temporary name.
    const QByteArray longName = QString(82, QChar(0x66F2)).toUtf8() + "abcde.vnl";
    // 82 × 3 bytes plus the 9 of "abcde.vnl" make 255.
    row("list with a 255-byte name is saved",
        {.setup = file(longName, getuid(), getgid(), 0640),
         .chosen = longName,
         .checked = longName,
         .content = newBytes,
         .owner = int(getuid()),
         .group = int(getgid()),
         .mode = 0640});
    // Root owns the folder at 0755, so A can create nothing there and can only write the file it
    // owns.
    row("writable list in a folder the user may not write is written in place",
        {.setup = folder(0, 0, 0755, file("list.vnl", userA, groupA, 0644)),
         .saver = Saver::UserA,
         .content = newBytes,
         .owner = A,
         .group = A,
         .mode = 0644});
    // list.vnl is a bind mount of mounted.vnl. The new bytes must appear in mounted.vnl, which
    // keeps its 0640 mode.
    row("list that is a mount point is written in place",
        {.setup = chain(chain(file("list.vnl", 0, 0, 0644), file("mounted.vnl", 0, 0, 0640)),
                        [](const QByteArray& dir) {
                            if (!privateMounts)
                                return QStringLiteral("needs a mount namespace of its own (root)");
                            if (::mount((dir + "mounted.vnl").constData(), (dir + "list.vnl").constData(), nullptr,
                                        MS_BIND, nullptr)
                                != 0)
                                return QString("bind mount not permitted here: ") + std::strerror(errno);
                            mounted.push_back(dir + "list.vnl");
                            return QString();
                        }),
         .saver = Saver::Root,
         .checked = "mounted.vnl",
         .content = newBytes,
         .owner = 0,
         .group = 0,
         .mode = 0640});
    // The ACL gives the owner read and write, user C read, the owning group nothing, the mask read
    // and others nothing. Traced through: B is in group share, which gets nothing, so B cannot
    // read, while C can. The final Look comparison requires both to stay that way.
    row("list with an ACL keeps exactly its ACL",
        {.setup = folder(
             userA, groupA, 0755,
             chain(file("list.vnl", userA, share, 0640),
                   acl("list.vnl", "system.posix_acl_access", {{1, 6}, {2, 4, userC}, {4, 0}, {0x10, 4}, {0x20, 0}}))),
         .saver = Saver::UserA,
         .content = newBytes,
         .owner = A,
         .group = int(share),
         .mode = 0640});
    // The empty name puts a default ACL on the folder itself, and files made there later inherit
    // it. The list existed before the ACL, and the Look comparison requires it still to carry no
    // ACL.
    row("folder's default ACL does not reach a replaced list",
        {.setup =
             folder(userA, groupA, 0755,
                    chain(file("list.vnl", userA, groupA, 0644),
                          acl("", "system.posix_acl_default", {{1, 7}, {2, 0, userB}, {4, 5}, {0x10, 5}, {0x20, 5}}))),
         .saver = Saver::UserA,
         .content = newBytes,
         .owner = A,
         .group = A,
         .mode = 0644});
    // trusted.* attributes need administrator rights, so root saves this row.
    row("list with extended attributes keeps them",
        {.setup = chain(file("list.vnl", 0, 0, 0644),
                        [](const QByteArray& dir) {
                            const QString user = setAttribute(dir + "list.vnl", "user.origin", "kept");
                            return user.isEmpty() ? setAttribute(dir + "list.vnl", "trusted.note", "kept") : user;
                        }),
         .saver = Saver::Root,
         .content = newBytes,
         .mode = 0644});
    // backup.vnl is a second name for the same file, so it shows the new bytes only if that file
    // itself was written.
    row("list with a second name is written in place and both names show it",
        {.setup = chain(file("list.vnl", getuid(), getgid(), 0644),
                        [](const QByteArray& dir) {
                            return ::link((dir + "list.vnl").constData(), (dir + "backup.vnl").constData())
                                ? QStringLiteral("no hard link")
                                : QString();
                        }),
         .checked = "backup.vnl",
         .content = newBytes,
         .mode = 0644});
    // The Look comparison checks that the no-dump flag is still set afterwards.
    row("list marked no-dump keeps the mark",
        {.setup = chain(file("list.vnl", getuid(), getgid(), 0644), flags("list.vnl", FS_NODUMP_FL)),
         .content = newBytes,
         .mode = 0644});
    // The folder is root's, so A can only write in place, and a list of about 40 KiB does not fit
    // in 16 KiB of free space. This message has no %1, so it is compared as it stands.
    row("full disk before an in-place write keeps the old list whole",
        {.setup = small(0, 0, 16 * 1024, file("small/list.vnl", userA, groupA, 0644)),
         .saver = Saver::UserA,
         .chosen = "small/list.vnl",
         .saved = listOfSize(40 * 1024),
         .error = "Stream write error",
         .checked = "small/list.vnl",
         .content = oldBytes,
         .owner = A,
         .group = A,
         .mode = 0644});
    // A owns the folder, and 16 KiB are free beside the 24 KiB list. The new 32 KiB list fits into
    // the old list's 24 KiB plus the 16 KiB free, but a separate 32 KiB copy would not.
    row("disk with room for the new list but not for a copy writes it in place",
        {.setup = small(userA, groupA, 16 * 1024, file("small/list.vnl", userA, groupA, 0640, listOfSize(24 * 1024))),
         .saver = Saver::UserA,
         .chosen = "small/list.vnl",
         .saved = listOfSize(32 * 1024),
         .checked = "small/list.vnl",
         .content = listOfSize(32 * 1024),
         .owner = A,
         .group = A,
         .mode = 0640});
    // An append-only folder lets nothing in it be renamed or removed. Setting that flag needs
    // administrator rights, so root saves.
    row("folder that allows no rename is written in place and keeps no temporary",
        {.setup = chain(file("list.vnl", 0, 0, 0644), flags("", FS_APPEND_FL)),
         .saver = Saver::Root,
         .content = newBytes,
         .mode = 0644});
    // /proc/self/comm is the saving child's own name, and its content is not checked.
    row("file that cannot be synced is saved",
        {.setup = Setup([](const QByteArray&) { return QString(); }),
         .chosen = "/proc/self/comm",
         .checked = "/proc/self/comm"});
    // The link is B's, and B owns neither the folder nor the file. The row expects following it to
    // be refused, as Linux does for such links in sticky world-writable folders, and notes.vnl to
    // stay as it was.
    row("another user's link in a shared sticky folder is not followed",
        {.setup = folder(0, 0, 01777,
                         chain(file("notes.vnl", userA, groupA, 0644), links({{"list.vnl", "%dnotes.vnl"}}, userB))),
         .saver = Saver::UserA,
         .error = refused + "Permission denied",
         .checked = "notes.vnl",
         .content = oldBytes,
         .owner = A,
         .group = A,
         .mode = 0644});
    // sub belongs to A, who could create new.vnl there, yet following B's link must still create
    // nothing.
    row("another user's link in a shared sticky folder creates nothing where it leads",
        {.setup = folder(0, 0, 01777,
                         chain(links({{"list.vnl", "%dsub/new.vnl"}}, userB),
                               [](const QByteArray& dir) {
                                   return ::chown((dir + "sub").constData(), userA, groupA)
                                       ? QStringLiteral("no folder")
                                       : QString();
                               })),
         .saver = Saver::UserA,
         .error = refused + "Permission denied",
         .checked = "sub/new.vnl",
         .kind = '-'});
    // A follows a link of its own, so the save writes notes.vnl.
    row("own link in a shared sticky folder is followed",
        {.setup = folder(0, 0, 01777,
                         chain(file("notes.vnl", userA, groupA, 0644), links({{"list.vnl", "%dnotes.vnl"}}, userA))),
         .saver = Saver::UserA,
         .checked = "notes.vnl",
         .content = newBytes,
         .owner = A,
         .group = A,
         .mode = 0644});
    // B also owns the folder, so A may follow B's link.
    row("folder owner's link in a shared sticky folder is followed",
        {.setup = folder(userB, groupB, 01777,
                         chain(file("notes.vnl", userA, groupA, 0666), links({{"list.vnl", "%dnotes.vnl"}}, userB))),
         .saver = Saver::UserA,
         .checked = "notes.vnl",
         .content = newBytes,
         .owner = A,
         .group = A,
         .mode = 0666});
    // Where room cannot be set aside, an in-place write starts only when the
    // file system reports room for it; no failure mixes new lines with old.
    const QByteArray big = listOfSize(2 << 20), bigNew = listOfSize(2 << 20, "Next Album");
    // Gives an existing file a second name.
    auto second = [](QByteArray name, QByteArray other) {
        return Setup([=](const QByteArray& dir) {
            return ::link((dir + name).constData(), (dir + other).constData()) ? QStringLiteral("no hard link")
                                                                               : QString();
        });
    };
    // A loop disk given to A, with `free` bytes left after the row's files are made.
    auto disk = [](QString kind, int megabytes, QStringList options, qint64 free, Setup then) {
        return Setup(
            [=](const QByteArray& dir) { return loopDisk(dir, kind, megabytes, options, userA, groupA, free, then); });
    };
    // About 2 MiB of new lines against 512 KiB free: the save fails, and both names still show the
    // old list.
    row("btrfs: a list with a second name that does not fit is kept whole under both names",
        {.setup =
             disk("btrfs", 256, {}, 512 * 1024,
                  chain(file("disk/list.vnl", userA, groupA, 0644, big), second("disk/list.vnl", "disk/backup.vnl"))),
         .saver = Saver::UserA,
         .chosen = "disk/list.vnl",
         .saved = bigNew,
         .error = "Stream write error",
         .checked = "disk/backup.vnl",
         .content = big,
         .owner = A,
         .group = A,
         .mode = 0644});
    // The same without a second name: the old list stays whole.
    row("btrfs: a list with no room for a copy is kept whole",
        {.setup = disk("btrfs", 256, {}, 512 * 1024, file("disk/list.vnl", userA, groupA, 0644, big)),
         .saver = Saver::UserA,
         .chosen = "disk/list.vnl",
         .saved = bigNew,
         .error = "Stream write error",
         .checked = "disk/list.vnl",
         .content = big,
         .owner = A,
         .group = A,
         .mode = 0644});
    // With 16 MiB free the same save succeeds, and the second name shows the new list.
    row("btrfs: a list with a second name and room for it is written in place",
        {.setup =
             disk("btrfs", 256, {}, 16 << 20,
                  chain(file("disk/list.vnl", userA, groupA, 0644, big), second("disk/list.vnl", "disk/backup.vnl"))),
         .saver = Saver::UserA,
         .chosen = "disk/list.vnl",
         .saved = bigNew,
         .checked = "disk/backup.vnl",
         .content = bigNew,
         .owner = A,
         .group = A,
         .mode = 0644});
    // The new list needs about 200 KiB more, but only 64 KiB are free, so the save fails and the
    // old 200 KiB list stays.
    row("ext3: a longer list on a full disk keeps the old list whole",
        {.setup = disk("ext3", 16, {"-m", "0"}, 64 * 1024,
                       file("disk/list.vnl", userA, groupA, 0644, listOfSize(200 * 1024))),
         .saver = Saver::UserA,
         .chosen = "disk/list.vnl",
         .saved = listOfSize(400 * 1024, "Next Album"),
         .error = "Stream write error",
         .checked = "disk/list.vnl",
         .content = listOfSize(200 * 1024),
         .owner = A,
         .group = A,
         .mode = 0644});
    // Nothing is free, yet a new list of the same size fits into the blocks the old one holds.
    row("ext3: a list with a second name saved at its own size on a full disk is written in place",
        {.setup = disk("ext3", 16, {"-m", "0"}, 0,
                       chain(file("disk/list.vnl", userA, groupA, 0644, listOfSize(200 * 1024)),
                             second("disk/list.vnl", "disk/backup.vnl"))),
         .saver = Saver::UserA,
         .chosen = "disk/list.vnl",
         .saved = listOfSize(200 * 1024, "Next Album"),
         .checked = "disk/backup.vnl",
         .content = listOfSize(200 * 1024, "Next Album"),
         .owner = A,
         .group = A,
         .mode = 0644});
    // The same on xfs, with 64 KiB lists.
    row("xfs: a list with a second name saved at its own size on a full disk is written in place",
        {.setup = disk("xfs", 320, {}, 0,
                       chain(file("disk/list.vnl", userA, groupA, 0644, listOfSize(64 * 1024)),
                             second("disk/list.vnl", "disk/backup.vnl"))),
         .saver = Saver::UserA,
         .chosen = "disk/list.vnl",
         .saved = listOfSize(64 * 1024, "Next Album"),
         .checked = "disk/backup.vnl",
         .content = listOfSize(64 * 1024, "Next Album"),
         .owner = A,
         .group = A,
         .mode = 0644});
    // Writes to blocks already in use succeed while writes to new blocks fail, and the old list
    // must come through the failure whole.
    row("disk that fails while the copy is written keeps the old list and writes nothing more",
        {.setup = Setup([=](const QByteArray& dir) {
             return failingDisk(dir, userA, groupA, file("disk/list.vnl", userA, groupA, 0644, listOfSize(64 * 1024)));
         }),
         .saver = Saver::UserA,
         .chosen = "disk/list.vnl",
         .saved = listOfSize(64 * 1024, "Next Album"),
         .error = "Stream write error",
         .checked = "disk/list.vnl",
         .content = listOfSize(64 * 1024),
         .owner = A,
         .group = A,
         .mode = 0644});
    row("FAT over FUSE: a list of the same length is saved where a cut to that length is refused",
        {.setup = Setup([](const QByteArray& dir) {
             // An 8 MiB image is formatted as FAT and mounted through fusefat at dir/above, and
             // the list is made through that mount. The old and new lists are both 12 bytes long.
             QFile image(QFile::decodeName(dir + "below"));
             if (!image.open(QIODevice::WriteOnly) || !image.resize(8 << 20))
                 return QStringLiteral("no room for a disk image");
             image.close();
             QString problem = run("mkfs.vfat", {QFile::decodeName(dir + "below")});
             if (problem.isEmpty())
                 problem = fuseMount(dir, "fusefat", {"-o", "rw+"});
             QFile list(QFile::decodeName(dir + "above/list.vnl"));
             if (problem.isEmpty() && (!list.open(QIODevice::WriteOnly) || list.write(oldBytes) != oldBytes.size()))
                 problem = QStringLiteral("no file");
             return problem;
         }),
         .chosen = "above/list.vnl",
         .checked = "above/list.vnl",
         .content = newBytes});
    // A save never gives anyone more than the old file gave, nor drops what
    // the file system keeps of it, also where a FUSE mount hides it.
    auto bindfs = [](QStringList options, Setup then) {
        // Makes dir/below, lets `then` put files there, then shows the folder through bindfs at
        // dir/above. Saves go through above, and the checks look below.
        return Setup([=](const QByteArray& dir) {
            if (::mkdir((dir + "below").constData(), 0755) != 0)
                return QStringLiteral("no folder");
            const QString problem = then(dir);
            return problem.isEmpty() ? fuseMount(dir, "bindfs", options) : problem;
        });
    };
    // With attributes hidden above, the save cannot see the ACL. The ACL gives the owner read and
    // write, B read and write, the owning group read, the mask read and write and others nothing,
    // so the mode's group bits show the mask as 0660. B reads through its own entry and C through
    // group share, and the Look comparison keeps both, with the owning group still read only.
    row("ACL a FUSE mount hides is kept, and grants the group no more",
        {.setup = bindfs({"-o", "xattr-none"},
                         chain(file("below/list.vnl", userA, share, 0660),
                               acl("below/list.vnl", "system.posix_acl_access",
                                   {{1, 6}, {2, 6, userB}, {4, 4}, {0x10, 6}, {0x20, 0}}))),
         .saver = Saver::Root,
         .chosen = "above/list.vnl",
         .checked = "below/list.vnl",
         .content = newBytes,
         .owner = A,
         .group = int(share),
         .mode = 0660});
    // bindfs runs with its default options here, and the no-dump flag set below must still be
    // there after a save made through above.
    row("file attributes a FUSE mount hides are kept",
        {.setup = bindfs({}, chain(file("below/list.vnl", 0, 0, 0644), flags("below/list.vnl", FS_NODUMP_FL))),
         .saver = Saver::Root,
         .chosen = "above/list.vnl",
         .checked = "below/list.vnl",
         .content = newBytes,
         .mode = 0644});
    // Sets project id 42 on the list, and the Look comparison requires it afterwards.
    row("xfs: a list's project id is kept",
        {.setup = disk("xfs", 320, {}, -1,
                       chain(file("disk/list.vnl", userA, groupA, 0644),
                             [](const QByteArray& dir) {
                                 const int fd = ::open((dir + "disk/list.vnl").constData(), O_RDONLY | O_CLOEXEC);
                                 fsxattr extended{};
                                 const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_FSGETXATTR, &extended) == 0
                                     && (extended.fsx_projid = 42, ::ioctl(fd, FS_IOC_FSSETXATTR, &extended) == 0);
                                 if (fd >= 0)
                                     ::close(fd);
                                 return set ? QString() : QStringLiteral("no project ids here");
                             })),
         .saver = Saver::UserA,
         .chosen = "disk/list.vnl",
         .checked = "disk/list.vnl",
         .content = newBytes,
         .owner = A,
         .group = A,
         .mode = 0644});
    // As the kernel guards shared folders: a third user's file is not written.
    auto fifo = [](QByteArray name, uid_t uid) {
        // The fifo is chmod-ed to 0666 after it is made, because the umask takes bits off at
        // creation.
        return Setup([=](const QByteArray& dir) {
            const QByteArray path = dir + name;
            return ::mkfifo(path.constData(), 0666) || ::chown(path.constData(), uid, uid)
                    || ::chmod(path.constData(), 0666)
                ? QStringLiteral("no fifo")
                : QString();
        });
    };
    // The file's mode lets A write it, but it is B's and sits in a sticky world-writable folder,
    // so the row expects a refusal.
    row("another user's file open to all in a shared sticky folder is refused and kept",
        {.setup = folder(0, 0, 01777, file("list.vnl", userB, groupB, 0666)),
         .saver = Saver::UserA,
         .error = refused + "Permission denied",
         .content = oldBytes,
         .owner = B,
         .group = int(groupB),
         .mode = 0666});
    // The same refusal where the folder is sticky and writable only by its group.
    row("another user's file in a sticky folder its group may write is refused and kept",
        {.setup = folder(0, share, 01775, file("list.vnl", userB, share, 0666)),
         .saver = Saver::UserA,
         .error = refused + "Permission denied",
         .content = oldBytes,
         .owner = B,
         .group = int(share),
         .mode = 0666});
    // A fifo of B's in the same kind of folder is refused too and stays a fifo.
    row("another user's FIFO in a shared sticky folder is refused",
        {.setup = folder(0, 0, 01777, fifo("list.vnl", userB)),
         .saver = Saver::UserA,
         .error = refused + "Permission denied",
         .kind = 'p'});
    // B owns the folder, so A may write B's file there.
    row("the folder owner's file in a shared sticky folder is written",
        {.setup = folder(userB, groupB, 01777, file("list.vnl", userB, groupB, 0666)),
         .saver = Saver::UserA,
         .content = newBytes,
         .owner = B,
         .group = int(groupB),
         .mode = 0666});
    // Links the kernel resolves by the open file they stand for, not by their text.
    row("/dev/stdout that is a pipe takes the list",
        {.setup = Setup([](const QByteArray&) {
             // Skipped unless /dev/stdout is a link. The pipe is made here, and saveInChild puts
             // its write end on the child's descriptor 1.
             if (kindOf("/dev/stdout") != 'l')
                 return QStringLiteral("no /dev/stdout link here");
             return ::pipe2(pipeEnds, O_CLOEXEC) == 0 ? QString() : QStringLiteral("no pipe");
         }),
         .chosen = "/dev/stdout",
         .checked = "/dev/stdout",
         .kind = 'l',
         .content = newBytes,
         .pipeAt = 1});
    row("/proc/self/fd of a deleted file takes the list and names nothing",
        {.setup = Setup([](const QByteArray& dir) {
             const QByteArray path = dir + "gone.vnl";
             // Keeps the file open as descriptor 50, which the forked child inherits, then deletes
             // its name. A save that created a file named after the link's text would leave
             // "gone.vnl (deleted)" in the folder, and that file must not exist.
             const int fd = makeFile(path, 0, 0, 0644) ? ::open(path.constData(), O_RDWR | O_CLOEXEC) : -1;
             keptOpen = fd >= 0 ? ::dup2(fd, 50) : -1;
             if (fd >= 0)
                 ::close(fd);
             return keptOpen == 50 && ::unlink(path.constData()) == 0 ? QString() : QStringLiteral("no file");
         }),
         .chosen = "/proc/self/fd/50",
         .checked = "/proc/self/fd/50",
         .kind = 'l',
         .content = newBytes,
         .absent = "gone.vnl (deleted)"});
    // What already held before.
    row("another user's list in a sticky folder is refused and kept",
        {.setup = folder(0, 0, 01777, file("list.vnl", userB, groupB, 0644)),
         .saver = Saver::UserA,
         .error = refused + "Permission denied",
         .content = oldBytes,
         .owner = B,
         .group = int(groupB),
         .mode = 0644});
    // l2 leads by an absolute path to l1, which leads relatively to sub/real.vnl. The file there
    // gets the new bytes, and both links stay links.
    row("chained relative and absolute links are written where they lead and stay links",
        {.setup = chain(links({{"l1.vnl", "sub/real.vnl"}, {"l2.vnl", "%dl1.vnl"}}),
                        file("sub/real.vnl", getuid(), getgid(), 0640)),
         .chosen = "l2.vnl",
         .checked = "l2.vnl",
         .kind = 'l',
         .content = newBytes,
         .mode = 0640});
    row("folder is refused",
        {.setup =
             [](const QByteArray& dir) {
                 // mkdir returns 0 on success, so any other result skips the row.
                 return ::mkdir((dir + "list.vnl").constData(), 0755) ? QStringLiteral("no folder") : QString();
             },
         .error = refused + "Is a directory",
         .kind = 'd'});
}

void SaveTest::saveActsAsAnInPlaceWriteOnly()
{
    QFETCH(Row, row);

    // Files of other users, device nodes and mounts, or a save as a second user.
    if (const QString why = cannotActAsOtherUsers(); row.saver != Saver::Self && !why.isEmpty())
        QSKIP(qPrintable(why));
    const QByteArray dir = QFile::encodeName(temporary_->path()) + '/';
    // QTemporaryDir makes its folder 0700, and 0755 lets other users reach it.
    QCOMPARE(::chmod(dir.constData(), 0755), 0);
    const QString problem = row.setup(dir);
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));
    // Absolute names stay as they are, and other names are taken inside the row's folder.
    auto within = [&](const QByteArray& name) { return name.startsWith('/') ? name : dir + name; };
    const QByteArray chosen = within(row.chosen), path = within(row.checked);
    // Taken before saving, for the comparison afterwards.
    const Look before = lookAt(path);

    const Outcome outcome = saveInChild(chosen, row.saver, row.saved, row.pipeAt);
    if (outcome.status == '-')
        QSKIP(outcome.message.constData());
    // The message is compared before the status, so a mismatch prints the saver's own words.
    QCOMPARE(outcome.message, QByteArray(row.error).replace("%1", chosen));
    QCOMPARE(outcome.status, row.error.isEmpty() ? 's' : 'e');

    QCOMPARE(kindOf(path), row.kind);
    // Closing the parent's write end lets the read reach end of file, since the child that also
    // held it has exited.
    if (row.pipeAt >= 0) {
        ::close(std::exchange(pipeEnds[1], -1));
        QByteArray arrived;
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            arrived.append(buffer, n);
        QCOMPARE(arrived, row.content);
    } else if (!row.content.isNull()) {
        QCOMPARE(readFile(path), row.content);
    }
    if (!row.absent.isEmpty())
        QCOMPARE(kindOf(dir + row.absent), '-');
    // stat follows links, so the owner and mode are those of the file reached.
    struct stat st {};
    if (row.owner >= 0 || row.mode >= 0)
        QCOMPARE(::stat(path.constData(), &st), 0);
    if (row.owner >= 0) {
        QCOMPARE(int(st.st_uid), row.owner);
        QCOMPARE(int(st.st_gid), row.group);
    }
    if (row.mode >= 0)
        QCOMPARE(int(st.st_mode & 07777), row.mode);
    // A list that was there keeps its ACL, extended and file attributes and readers.
    if (before.exists && row.kind == 'f')
        QCOMPARE(lookAt(path), before);
    // No temporary is left behind.
    for (const QByteArray& folder : {dir, path.left(path.lastIndexOf('/') + 1)}) {
        // Looks in the checked path's folder too, because links lead into sub.
        const QStringList left = QDir(QFile::decodeName(folder))
                                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : left)
            QVERIFY2(!name.startsWith(".vnl-"), qPrintable(name));
    }
}

// Another user watches the folder while a private list is saved over and over:
// every name that appears must already hold the whole list (so a kill at any
// step before leaves nothing behind), and must give that user nothing to read.
// The watcher runs first-in-first-out on the saver's processor, so it looks the
// moment a name appears.
void SaveTest::savedListAppearsOnlyWholeAndToNoOtherUser()
{
    if (const QString why = cannotActAsOtherUsers(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QTemporaryDir temporary;
    const QByteArray dir = QFile::encodeName(temporary.path());
    QCOMPARE(::chmod(dir.constData(), 0755), 0);
    const QByteArray file = dir + "/list.vnl";
    // A root-owned file at 0600, so A can read none of it.
    QVERIFY(makeFile(file, 0, 0, 0600));
    // Every list saved has this size: the number is padded to two digits, so each list is 17
    // bytes.
    const off_t wholeSize = off_t(QByteArray("/m/secret00.mp3\r\n").size());

    // CPU 0, shared by the watcher and the saver.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    int ready[2], stop[2], result[2];
    // ready tells the parent the child is watching, stop is closed by the parent when it is done,
    // and result carries the child's two counts.
    QVERIFY(::pipe(ready) == 0 && ::pipe(stop) == 0 && ::pipe(result) == 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (int fd : {ready[0], stop[1], result[0]})
            ::close(fd);
        ::sched_setaffinity(0, sizeof one, &one);
        // Real-time priority on the saver's processor lets the watcher run as soon as an event
        // wakes it. It is set while the child is still root.
        const sched_param first{1};
        ::sched_setscheduler(0, SCHED_FIFO, &first);
        const int watch = ::inotify_init1(IN_CLOEXEC);
        const int folder = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const gid_t groups[] = {groupA};
        // The watch and the folder descriptor are made before the child becomes A, and both are
        // kept afterwards.
        if (watch < 0 || folder < 0 || ::inotify_add_watch(watch, dir.constData(), IN_CREATE) < 0
            || ::setgroups(1, groups) != 0 || ::setgid(groupA) != 0 || ::setuid(userA) != 0)
            ::_exit(1);
        // Signals readiness. The parent waits for this, so no save runs before the watch is in
        // place.
        [[maybe_unused]] ssize_t n = ::write(ready[1], "r", 1);
        std::vector<int> opened;
        long long partial = 0;
        alignas(inotify_event) char events[4096];
        for (;;) {
            pollfd fds[] = {{watch, POLLIN, 0}, {stop[0], POLLIN, 0}};
            // When the parent closes stop, poll reports POLLHUP, which ends the watching.
            if (::poll(fds, 2, -1) < 0 || (fds[1].revents & (POLLIN | POLLHUP)))
                break;
            const ssize_t got = ::read(watch, events, sizeof events);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                struct stat st {};
                // Each new name is looked at without following links. A name already gone is not
                // counted; one of any other size is.
                if (event->len > 0 && ::fstatat(folder, event->name, &st, AT_SYMLINK_NOFOLLOW) == 0
                    && st.st_size != wholeSize)
                    ++partial;
                if (event->len > 0) {
                    // Whatever A can open is kept open and read at the end, so that reading does
                    // not slow the watcher.
                    const int fd = ::openat(folder, event->name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0)
                        opened.push_back(fd);
                }
                // Events differ in length: a header followed by len bytes of name.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        long long bytesRead = 0;
        char buffer[4096];
        for (int fd : opened)
            for (ssize_t r; (r = ::read(fd, buffer, sizeof buffer)) > 0;)
                bytesRead += r;
        const long long seen[] = {bytesRead, partial};
        n = ::write(result[1], seen, sizeof seen);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(result[1]);
    char byte = 0;
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));

    // The saver joins CPU 0 for the saves and gets its former processors back afterwards.
    cpu_set_t before;
    ::sched_getaffinity(0, sizeof before, &before);
    ::sched_setaffinity(0, sizeof one, &one);
    StringList list;
    // Twenty saves of a one-line list, from "secret00" up to "secret19".
    for (int i = 0; i < 20; ++i) {
        list.lines = {"/m/secret" + QByteArray::number(i).rightJustified(2, '0') + ".mp3"};
        SavePlaylistFile(list, file);
    }
    ::sched_setaffinity(0, sizeof before, &before);

    ::close(stop[1]);
    long long seen[] = {-1, -1}; // bytes read, names seen before they held the whole list
    QCOMPARE(::read(result[0], seen, sizeof seen), ssize_t(sizeof seen));
    ::waitpid(pid, nullptr, 0);
    for (int fd : {ready[0], stop[0], result[0]})
        ::close(fd);
    // A read nothing, no name appeared before it held the whole list, and the last list saved is
    // the file's content.
    QCOMPARE(seen[0], 0LL);
    QCOMPARE(seen[1], 0LL);
    QCOMPARE(readFile(file), QByteArray("/m/secret19.mp3\r\n"));
}

// Under a Latin-1 locale the system's reasons come in Latin-1; the error texts are UTF-8.
void SaveTest::systemReasonIsDecodedFromTheLocaleCharset()
{
    QTemporaryDir temporary;
    const QByteArray dir = QFile::encodeName(temporary.path());
    QProcess localedef;
    // Compiles a French locale in Latin-1 into the temporary folder. An exit code of 1 is accepted
    // as well as 0.
    localedef.start("localedef", {"-i", "fr_FR", "-f", "ISO-8859-1", temporary.path() + "/fr_FR.ISO-8859-1"});
    if (!localedef.waitForFinished(60000) || localedef.exitStatus() != QProcess::NormalExit || localedef.exitCode() > 1)
        QSKIP("no Latin-1 locale can be made here (localedef and the locales package are needed)");
    // Kept so they can be restored. LOCPATH points glibc at the locale made here, and LANGUAGE is
    // unset so that it cannot pick the message language instead.
    const QByteArray oldPath = qgetenv("LOCPATH"), oldLanguage = qgetenv("LANGUAGE");
    const QByteArray oldLocale = std::setlocale(LC_ALL, nullptr);
    qputenv("LOCPATH", dir);
    qunsetenv("LANGUAGE");
    const bool set = std::setlocale(LC_ALL, "fr_FR.ISO-8859-1") != nullptr;
    // The reason in the locale's Latin-1, taken while that locale is set.
    const QByteArray latin1Reason = std::strerror(ENXIO);

    // A fifo without a reader to save to, a socket to load from: both are "no such device".
    QVERIFY(::mkfifo((dir + "/fifo.vnl").constData(), 0644) == 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketName = dir + "/socket.vnl";
    // Copies at most one byte less than sun_path holds, leaving the zeroed last byte to end the
    // name.
    std::memcpy(address.sun_path, socketName.constData(),
                size_t(std::min<qsizetype>(socketName.size(), sizeof address.sun_path - 1)));
    const bool bound = ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    QByteArray saveMessage, loadMessage;
    try {
        // Saves an empty list to a fifo that has no reader.
        SavePlaylistFile(StringList{}, dir + "/fifo.vnl");
    } catch (const SystemError& error) {
        saveMessage = error.message();
    }
    try {
        // Loads from the bound socket, which the row expects to fail with the same "no such
        // device" reason.
        LoadPlaylistFile(socketName);
    } catch (const SystemError& error) {
        loadMessage = error.message();
    }
    ::close(sock);
    // Restored before any skip or check, so an early return never leaves the process in the
    // Latin-1 locale.
    std::setlocale(LC_ALL, oldLocale.constData());
    oldPath.isNull() ? qunsetenv("LOCPATH") : qputenv("LOCPATH", oldPath);
    if (!oldLanguage.isNull())
        qputenv("LANGUAGE", oldLanguage);

    if (!set)
        QSKIP("the Latin-1 locale made here cannot be set");
    QVERIFY(bound);
    // Decodes the Latin-1 text and re-encodes it as UTF-8. If nothing changes, the text was plain
    // ASCII, which is taken to mean the reasons are untranslated here.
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
    // Lets QFINDTESTDATA find files relative to this source file.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_save.moc"
