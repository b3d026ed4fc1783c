// The playlist operations of the main window: add, delete, clear, save, load.
#include "rules/medianames.h"
#include "app/unit1.h"
#include "app/unit2.h"
#include "platform/listbox.h"
#include "platform/vlcplayer.h"
#include "platform/application.h"
#include "platform/diskname.h"
#include "rules/errors.h"
#include "platform/folderlisting.h"
#include "support/filesizelimit.h"
#include "support/testsupport.h"

#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Registers TextEncoding with Qt's meta-type system so it can be a QTest data column and be read
// back through QFETCH in loadedMarkIsKeptUntilUnmarkedLoad.
Q_DECLARE_METATYPE(TextEncoding)

namespace {

// A file that cannot be opened yields a marker text instead of an empty array, so a comparison
// with expected content fails visibly. Without it, a missing file would match the empty content
// expected for an empty playlist.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Any existing file is truncated first. On failure the QVERIFY/QCOMPARE macros return from this
// helper only: the test is marked failed, but the caller goes on running.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Creates each name in folder by its bytes, a name ending in '/' as a folder,
// a file holding its own name.
void createByBytes(const QByteArray& folder, const QByteArrayList& names)
{
    // POSIX calls take the raw bytes, so names that are not valid UTF-8 are created exactly as
    // given, with no QString conversion. A folder must come before the names inside it, because
    // neither mkdir nor open creates parents.
    for (const QByteArray& name : names) {
        const QByteArray path = folder + '/' + name;
        if (name.endsWith('/')) {
            QCOMPARE(::mkdir(path.constData(), 0700), 0);
            continue;
        }
        // O_EXCL makes a name that is given twice, or is already present, fail here instead of
        // quietly overwriting a file.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        // Each file's content is its own name, so readByBytes can later tell which file received a
        // saved list and which ones were left alone.
        QCOMPARE(::write(fd, name.constData(), size_t(name.size())), ssize_t(name.size()));
        ::close(fd);
    }
}

// The entries of folder and of the folders in it ("a/", "a/b"), without "." and "..".
QByteArrayList entriesByBytes(const QByteArray& folder, const QByteArray& prefix = {})
{
    // A folder is listed as "name/" followed by its contents under that prefix. For example, a
    // folder "d" holding "list.vnl" gives "d/" and then "d/list.vnl". The order is whatever
    // FolderListing yields, so callers sort before they compare.
    QByteArrayList names;
    FolderListing listing(folder);
    for (FolderListing::Entry entry; listing.next(entry);) {
        if (entry.name == "." || entry.name == "..")
            continue;
        if (!entry.isDirectory) {
            names << prefix + entry.name;
            continue;
        }
        names << prefix + entry.name + '/';
        names << entriesByBytes(folder + '/' + entry.name, prefix + entry.name + '/');
    }
    return names;
}

QByteArray readByBytes(const QByteArray& path)
{
    // One read of at most 4096 bytes is taken, which covers the short files these tests write.
    // left(size) then drops the zero padding after the bytes actually read.
    QByteArray bytes(4096, '\0');
    const int fd = ::open(path.constData(), O_RDONLY);
    const ssize_t size = fd < 0 ? -1 : ::read(fd, bytes.data(), size_t(bytes.size()));
    if (fd >= 0)
        ::close(fd);
    return size < 0 ? QByteArray("<unreadable>") : bytes.left(size);
}

// Qt cannot remove names that are not UTF-8.
void removeByBytes(const QByteArray& folder)
{
    // Sorting in descending order puts "d/list" before "d/", so the contents of a folder are
    // removed before the folder itself. ::remove deletes both files and empty folders; its result
    // is not checked.
    QByteArrayList names = entriesByBytes(folder);
    std::sort(names.begin(), names.end(), std::greater<>()); // what is in a folder first
    for (const QByteArray& name : names)
        ::remove((folder + '/' + name).constData());
}

// Answers each file dialog as Qt's own does: with the text it shows, which is
// mapped back to the bytes on disk.
class ShownNamePrompts : public ScriptedPrompts {
public:
    // These are the texts typed into the dialogs, one taken per dialog in order. The list must
    // hold at least as many entries as the handler opens dialogs.
    QStringList shown;
    bool execute(FileDialog& dialog) override
    {
        // Each dialog is recorded so the test can inspect it. dialogAnswerName turns the shown
        // text back into bytes for that dialog kind, and returning true stands for the user
        // accepting the dialog.
        dialogsShown.append(dialog);
        dialog.FileName = dialogAnswerName(dialog.kind, shown.takeFirst());
        return true;
    }
};

// Builds the expected report for shown text that matches more than one name on disk. The argument
// is either the full path or, for an ambiguous folder, only the folder part.
QString ambiguityReport(const QString& shown)
{
    return errorReportText("More than one file is shown as \"" + shown + "\"; rename one of them to use it.");
}

} // namespace

// Form1 and Form2 are created once in initTestCase and shared by every slot. For that reason init
// must reset the playlist state that each test reads, while the folder and prompts are simply
// replaced each time.
class PlaylistTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void addFileAppendsAtEndAndKeepsSelection();
    void addLinkAppliesAmpRuleOrAddsNothing_data();
    void addLinkAppliesAmpRuleOrAddsNothing();
    void deleteSelectsFollowingEntry_data();
    void deleteSelectsFollowingEntry();
    void clearEmptiesBothListsAndKeepsSaveForm();
    void saveWritesPathsAndReportsSuccess_data();
    void saveWritesPathsAndReportsSuccess();
    void onlyLeftButtonSelectsOrPlays_data();
    void onlyLeftButtonSelectsOrPlays();
    void saveAndLoadReachFileByItsBytes_data();
    void saveAndLoadReachFileByItsBytes();
    void dialogTextMapsToTheOneNameShownSo_data();
    void dialogTextMapsToTheOneNameShownSo();
    void dialogAnswerReachesOnlyTheNameMeant_data();
    void dialogAnswerReachesOnlyTheNameMeant();
    void loadReplacesPlaylistAndSelectsNothing();
    void loadStopsAtFirstBadLine_data();
    void loadStopsAtFirstBadLine();
    void loadedMarkIsKeptUntilUnmarkedLoad_data();
    void loadedMarkIsKeptUntilUnmarkedLoad();
    void unmarkedBytesSurviveLoadAndSave();
    void loadFailureChangesNothing_data();
    void loadFailureChangesNothing();
    void saveFailureKeepsOldFileAndShowsNoSuccess_data();
    void saveFailureKeepsOldFileAndShowsNoSuccess();
    void pipeThatStopsTakingEndsSaveWithAnError_data();
    void pipeThatStopsTakingEndsSaveWithAnError();

private:
    // Appends each path in order through AppendEntry, giving a known playlist without going
    // through a dialog.
    void fill(const QByteArrayList& paths);
    // Both lists hold the same entries, each name made from its path.
    bool parallel() const;
    // The stored path lines, which are what a save writes.
    QByteArrayList paths() const { return Form1->OriginalPaths.lines; }
    // The shown entry names, as bytes.
    QByteArrayList names() const { return Form1->PlayList->Items().all().toList(); }
    // Only valid between init and cleanup, since dir_ is replaced for each test.
    QString path(const QString& name) const { return dir_->filePath(name); }

    // Recreated by init, so files made by one test never reach the next.
    std::unique_ptr<QTemporaryDir> dir_;
    // The scripted answers and the recorded dialogs, errors and messages for the current test.
    std::unique_ptr<ScriptedPrompts> prompts_;
};

void PlaylistTest::initTestCase() { createWindows(); }

void PlaylistTest::cleanupTestCase() { destroyWindows(); }

void PlaylistTest::init()
{
    // A new empty temporary folder for every test.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Fresh prompts, so queued answers and recorded errors start empty.
    prompts_ = std::make_unique<ScriptedPrompts>();
    // The shared window keeps its playlist between tests, so both lists and the selection are
    // reset here.
    Form1->PlayList->Items().clear();
    // Resetting OriginalPaths also resets its encoding and byte-order-mark form, which survive a
    // clear and would otherwise leak into the next save.
    Form1->OriginalPaths = StringList();
    // -1 means no entry is selected.
    Form1->SelectedIndex = -1;
}

void PlaylistTest::cleanup()
{
    // The prompts are dropped before the folder. Destroying the QTemporaryDir removes the folder
    // and everything in it.
    prompts_.reset();
    dir_.reset();
}

void PlaylistTest::fill(const QByteArrayList& paths)
{
    for (const QByteArray& p : paths)
        Form1->AppendEntry(p);
}

// The sizes must match first; then each name must equal its path with folder and extension
// removed. For example, "/m/a.mp3" must show as "a".
bool PlaylistTest::parallel() const
{
    const QByteArrayList p = paths(), n = names();
    if (p.size() != n.size())
        return false;
    for (int i = 0; i < p.size(); ++i)
        if (n[i] != ExtractFileNameWithoutExtension(p[i]))
            return false;
    return true;
}

void PlaylistTest::addFileAppendsAtEndAndKeepsSelection()
{
    fill({"/m/a.mp3", "/m/b.ogg"});
    Form1->PlayList->setItemIndex(0);
    // The three answers are used one per dialog: a file, an empty answer that stands for cancel,
    // and the same file again.
    prompts_->files = {"/m/x y.mp4", "", "/m/x y.mp4"};

    runHandler([] { Form1->btnOpenClick(); });
    runHandler([] { Form1->btnOpenClick(); }); // cancelled
    runHandler([] { Form1->btnOpenClick(); }); // the same file again

    // The duplicate is kept and both copies go at the end. The name keeps its inner blank, so "x
    // y.mp4" shows as "x y".
    QCOMPARE(paths(), (QByteArrayList{"/m/a.mp3", "/m/b.ogg", "/m/x y.mp4", "/m/x y.mp4"}));
    QCOMPARE(names(), (QByteArrayList{"a", "b", "x y", "x y"}));
    // Adding files leaves the selection where it was.
    QCOMPARE(Form1->PlayList->ItemIndex(), 0);
    // The cancelled dialog still counts as shown, which makes three.
    QCOMPARE(prompts_->dialogsShown.size(), 3);
    QCOMPARE(prompts_->dialogsShown[0].Title, QStringLiteral("Open existing file"));
    // The add dialog uses the media filter from CreateFileFilter, not the playlist filter.
    QCOMPARE(prompts_->dialogsShown[0].Filter, CreateFileFilter());
    QVERIFY(prompts_->errors.isEmpty());
}

void PlaylistTest::addLinkAppliesAmpRuleOrAddsNothing_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArrayList>("added"); // path, name; empty when nothing is added
    QTest::addColumn<QString>("error");

    // "&amp;" becomes "&". The name is taken from the stored path after that replacement, so here
    // it is "a".
    QTest::newRow("amp rule") << QByteArray("http://host/a.mp3?x=1&amp;y=2")
                              << QByteArrayList{"http://host/a.mp3?x=1&y=2", "a"} << QString();
    // The replacement runs in a single pass: "&amp;amp;" becomes "&amp;", not "&".
    QTest::newRow("amp rule runs once") << QByteArray("http://host/x&amp;amp;.mp3")
                                        << QByteArrayList{"http://host/x&amp;.mp3", "x&amp;"} << QString();
    // The match is case-sensitive, so "&AMP;" is stored unchanged.
    QTest::newRow("upper-case AMP stays")
        << QByteArray("http://host/x&AMP;.mp3") << QByteArrayList{"http://host/x&AMP;.mp3", "x&AMP;"} << QString();
    // Input made only of blanks is neither trimmed nor refused; it is stored, and shown, as typed.
    QTest::newRow("blanks are an entry") << QByteArray("   ") << QByteArrayList{"   ", "   "} << QString();
    // Both an empty answer and a cancel add nothing and report nothing.
    QTest::newRow("cancel or nothing typed") << QByteArray() << QByteArrayList{} << QString();
    // A bad percent escape reports an error and adds nothing. The expected text is the decoder's
    // message exactly as the handler passes it on.
    QTest::newRow("bad percent escape") << QByteArray("http://host/50%zz.mp3") << QByteArrayList{}
                                        << errorReportText("\"$zz\" is an invalid integer");
}

void PlaylistTest::addLinkAppliesAmpRuleOrAddsNothing()
{
    QFETCH(QByteArray, typed);
    QFETCH(QByteArrayList, added);
    QFETCH(QString, error);

    fill({"/m/a.mp3"});
    Form1->PlayList->setItemIndex(0);
    prompts_->inputs = {typed};
    runHandler([] { Form1->btnOpenURLClick(); });

    // The input box uses the program's version text as its caption, and exactly one prompt is
    // shown.
    QCOMPARE(prompts_->inputCaptions, QStringList{QString::fromUtf8(version)});
    QCOMPARE(prompts_->inputPrompts, QStringList{"Please enter media URL"});
    // The expected lists start from the one existing entry and gain the row's path and name only
    // when the row adds something.
    QByteArrayList expectedPaths{"/m/a.mp3"}, expectedNames{"a"};
    if (!added.isEmpty()) {
        expectedPaths << added[0];
        expectedNames << added[1];
    }
    QCOMPARE(paths(), expectedPaths);
    QCOMPARE(names(), expectedNames);
    // Adding a link does not move the selection either.
    QCOMPARE(Form1->PlayList->ItemIndex(), 0);
    QCOMPARE(prompts_->errors, error.isEmpty() ? QStringList() : QStringList{error});
    QVERIFY(prompts_->messages.isEmpty());
}

void PlaylistTest::deleteSelectsFollowingEntry_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QByteArrayList>("left");
    QTest::addColumn<int>("itemIndex");
    QTest::addColumn<int>("selectedIndex");

    // When nothing is selected, nothing is deleted and both indexes end at -1.
    QTest::newRow("nothing selected") << 3 << -1 << QByteArrayList{"/m/0.mp3", "/m/1.mp3", "/m/2.mp3"} << -1 << -1;
    // Deleting index 2 of five leaves the following entry at index 2, so both indexes stay 2.
    QTest::newRow("middle of five") << 5 << 2 << QByteArrayList{"/m/0.mp3", "/m/1.mp3", "/m/3.mp3", "/m/4.mp3"} << 2
                                    << 2;
    QTest::newRow("first of five") << 5 << 0 << QByteArrayList{"/m/1.mp3", "/m/2.mp3", "/m/3.mp3", "/m/4.mp3"} << 0
                                   << 0;
    // Deleting the last of five moves the selection back to the new last entry: both indexes
    // become 3.
    QTest::newRow("last of five") << 5 << 4 << QByteArrayList{"/m/0.mp3", "/m/1.mp3", "/m/2.mp3", "/m/3.mp3"} << 3 << 3;
    // Deleting the only entry leaves ItemIndex at -1, while SelectedIndex becomes 0.
    QTest::newRow("the only entry") << 1 << 0 << QByteArrayList{} << -1 << 0;
}

void PlaylistTest::deleteSelectsFollowingEntry()
{
    QFETCH(int, count);
    QFETCH(int, selected);
    QFETCH(QByteArrayList, left);
    QFETCH(int, itemIndex);
    QFETCH(int, selectedIndex);

    for (int i = 0; i < count; ++i)
        Form1->AppendEntry("/m/" + QByteArray::number(i) + ".mp3");
    Form1->PlayList->setItemIndex(selected);
    // 7 is a value that no row expects, so each row shows that the delete rewrote SelectedIndex.
    Form1->SelectedIndex = 7;

    runHandler([] { Form1->btnDeleteClick(); });

    QCOMPARE(paths(), left);
    // The path list and the shown list must stay in step after an entry is removed from the
    // middle.
    QVERIFY(parallel());
    QCOMPARE(Form1->PlayList->ItemIndex(), itemIndex);
    QCOMPARE(Form1->SelectedIndex, selectedIndex);
    QVERIFY(prompts_->messages.isEmpty());
}

void PlaylistTest::clearEmptiesBothListsAndKeepsSaveForm()
{
    fill({"/m/a.mp3", "/m/b.mp3"});
    Form1->PlayList->setItemIndex(1);
    Form1->SelectedIndex = 1;
    // A non-default encoding and byte-order mark are set to show that a clear keeps them.
    Form1->OriginalPaths.Encoding = TextEncoding::UTF16BE;
    Form1->OriginalPaths.WriteBOM = true;

    // MenuItem1Click is the handler that clears the playlist.
    runHandler([] { Form1->MenuItem1Click(); });

    QVERIFY(paths().isEmpty());
    QVERIFY(names().isEmpty());
    QCOMPARE(Form1->PlayList->ItemIndex(), -1);
    // The clear does not touch SelectedIndex, only the list's own ItemIndex.
    QCOMPARE(Form1->SelectedIndex, 1);
    // Keeping the form means the next save writes the same encoding and mark as the list that was
    // loaded.
    QCOMPARE(Form1->OriginalPaths.Encoding, TextEncoding::UTF16BE);
    QVERIFY(Form1->OriginalPaths.WriteBOM);
}

void PlaylistTest::saveWritesPathsAndReportsSuccess_data()
{
    QTest::addColumn<QByteArrayList>("entries");
    QTest::addColumn<QByteArray>("bytes");

    // Every line, including the last, ends in CR LF, and the paths are written byte for byte.
    QTest::newRow("two entries") << QByteArrayList{"C:\\a.mp3", "http://host/b.mp3"}
                                 << QByteArray("C:\\a.mp3\r\nhttp://host/b.mp3\r\n");
    // An empty playlist saves as an empty file, not as a lone line end.
    QTest::newRow("empty playlist") << QByteArrayList{} << QByteArray();
}

void PlaylistTest::saveWritesPathsAndReportsSuccess()
{
    QFETCH(QByteArrayList, entries);
    QFETCH(QByteArray, bytes);

    fill(entries);
    // Entry 1 is selected when there is one, so the test can check that saving leaves the
    // selection alone.
    const int selection = entries.isEmpty() ? -1 : 1;
    Form1->PlayList->setItemIndex(selection);
    // An existing, longer file is replaced without a question.
    const QString target = path("list.vnl");
    // The old file is 500 bytes, longer than any expected content. If the file were overwritten in
    // place, its leftover tail would show in the comparison below.
    writeFile(target, QByteArray(500, 'x'));
    prompts_->files = {target.toUtf8()};

    runHandler([] { Form1->SaveClick(); });

    QVERIFY(prompts_->errors.isEmpty());
    QCOMPARE(readAll(target), bytes);
    // Only the list remains in the folder, so no temporary or backup file is left behind.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{"list.vnl"});
    QCOMPARE(prompts_->dialogsShown[0].Title, QStringLiteral("Save file as"));
    // The save dialog offers only the playlist extension, in the "description|pattern" form.
    QCOMPARE(prompts_->dialogsShown[0].Filter, QByteArray("Vantorra Playlist|*.vnl"));
    QCOMPARE(prompts_->messageCaptions, QStringList{QString::fromUtf8(version)});
    QCOMPARE(prompts_->messages, QStringList{"Playlist saved successfully!"});
    QCOMPARE(prompts_->messageIcons, QList<MessageIcon>{MessageIcon::Information});
    QCOMPARE(paths(), entries);
    QCOMPARE(Form1->PlayList->ItemIndex(), selection);
}

void PlaylistTest::onlyLeftButtonSelectsOrPlays_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("played");
    // Only the left button changes the selection to the entry under the pointer, entry 8.
    QTest::newRow("left click") << "left" << 8 << false;
    QTest::newRow("right click") << "right" << 1 << false;
    QTest::newRow("middle click") << "middle" << 1 << false;
    // A drag with the right button from entry 8 to entry 4 must not select either of them.
    QTest::newRow("right drag") << "right drag" << 1 << false;
    QTest::newRow("right double click") << "right double" << 1 << false;
    QTest::newRow("middle double click") << "middle double" << 1 << false;
    // Only a left double click both selects the entry and starts playing it.
    QTest::newRow("left double click") << "left double" << 8 << true;
}

// Entry 1 is selected; the action happens over entry 8.
void PlaylistTest::onlyLeftButtonSelectsOrPlays()
{
    QFETCH(QString, action);
    QFETCH(int, selected);
    QFETCH(bool, played);
    // Ten entries make rows 4 and 8 distinct rows on screen, each with its own rectangle.
    for (int i = 0; i < 10; ++i)
        Form1->AppendEntry(path(QString::number(i) + ".mp3").toUtf8());
    ListBox* list = Form1->PlayList;
    list->setItemIndex(1);
    // OriginalFilePath is emptied first, so a non-empty value afterwards shows that playback
    // started.
    Form1->OriginalFilePath.clear();
    // The row centres are in viewport coordinates, which is the widget that receives the events.
    const QPoint from = list->visualRect(list->model()->index(8, 0)).center();
    const QPoint to = list->visualRect(list->model()->index(4, 0)).center();
    const Qt::MouseButton button = action.startsWith("left") ? Qt::LeftButton
        : action.startsWith("right")                         ? Qt::RightButton
                                                             : Qt::MiddleButton;
    QWidget* surface = list->viewport();
    // Only the double click goes through runHandler.
    if (action.endsWith("double")) {
        runHandler([&] { QTest::mouseDClick(surface, button, {}, from); });
    } else if (action.endsWith("drag")) {
        QTest::mousePress(surface, button, {}, from);
        // QTest's move helper carries no held button, so the move event is built by hand with the
        // button in its buttons state.
        QMouseEvent move(QEvent::MouseMove, to, surface->mapToGlobal(to), Qt::NoButton, button, {});
        QApplication::sendEvent(surface, &move);
        QTest::mouseRelease(surface, button, {}, to);
    } else {
        QTest::mouseClick(surface, button, {}, from);
    }

    QCOMPARE(list->ItemIndex(), selected);
    // A non-empty path is expected exactly when the row expects playback.
    QCOMPARE(Form1->OriginalFilePath.isEmpty(), !played);
    // Stops the playback the double click started, so it does not run on into the next test.
    if (played)
        Form2->vlcPlayer->Stop(1000);
}

void PlaylistTest::saveAndLoadReachFileByItsBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("throughLink");
    // The row names say which encoding each name's bytes are in. Neither Latin-1 name nor UTF-8
    // name may be changed on its way to the file system.
    QTest::newRow("Latin-1 name") << QByteArray("Liste\xe9.vnl") << false;
    QTest::newRow("UTF-8 name") << QByteArray("Liste\xc3\xa9.vnl") << false;
    // In this row the chosen name is a link, and the list itself lives under another name.
    QTest::newRow("link to the list") << QByteArray("link.vnl") << true;
}

// The chosen name reaches the file system byte for byte; a replaced list
// keeps its access mode, and a link keeps leading to it.
void PlaylistTest::saveAndLoadReachFileByItsBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, throughLink);
    // encodeName gives the folder in the local 8-bit form that the POSIX calls take.
    const QByteArray folder = QFile::encodeName(dir_->path());
    // In the link row the real file gets its own non-ASCII name, so following the link also has to
    // carry raw bytes.
    const QByteArray file = folder + '/' + (throughLink ? QByteArray("real\xfc.vnl") : name);
    const QByteArray chosen = throughLink ? folder + '/' + name : file;
    if (throughLink)
        QCOMPARE(::symlink(file.constData(), chosen.constData()), 0);
    // The list file exists before the save with mode 0640.
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0640);
    QVERIFY(fd >= 0);
    ::fchmod(fd, 0640);
    ::close(fd);
    fill({"/m/a.mp3", "/m/b.mp3"});
    // Two answers: the first for the save dialog, the second for the load dialog.
    prompts_->files = {chosen, chosen};

    // Save, clear, then load: the round trip only restores both entries if both dialogs reached
    // the same bytes.
    runHandler([] { Form1->SaveClick(); });
    runHandler([] { Form1->MenuItem1Click(); });
    runHandler([] { Form1->LoadClick(); });

    QCOMPARE(prompts_->errors, QStringList{});
    QCOMPARE(paths(), (QByteArrayList{"/m/a.mp3", "/m/b.mp3"}));
    struct stat st {};
    QCOMPARE(::stat(file.constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0640);
    // Each "/m/a.mp3\r\n"-style line is 10 bytes, so two entries give 20 bytes.
    QCOMPARE(int(st.st_size), 20);
    QCOMPARE(::lstat(chosen.constData(), &st), 0);
    // In the link row the chosen name must still be a link, so the save wrote through it rather
    // than replacing it with a regular file.
    QCOMPARE(S_ISLNK(st.st_mode), throughLink);
    // Nothing but the list (and the link) is left in the folder.
    QByteArrayList left;
    FolderListing listing(folder);
    for (FolderListing::Entry entry; listing.next(entry);)
        if (entry.name != "." && entry.name != "..")
            left.append(entry.name);
    // Only the list, plus the link in the link row, may be left in the folder.
    QCOMPARE(left.size(), throughLink ? 2 : 1);
    // Qt cannot remove names that are not UTF-8.
    for (const QByteArray& entry : left)
        ::unlink((folder + '/' + entry).constData());
}

void PlaylistTest::dialogTextMapsToTheOneNameShownSo_data()
{
    QTest::addColumn<QByteArrayList>("onDisk");
    QTest::addColumn<QString>("shown");
    // An empty value means the lookup must refuse the name rather than pick one.
    QTest::addColumn<QByteArray>("mapped"); // empty when ambiguous
    // ambiguousPart is what the report names: either the whole name or just the ambiguous folder.
    QTest::addColumn<QString>("ambiguousPart"); // what the report names

    // This is the character the dialog shows for bytes it cannot decode.
    const QString fffd(QChar::ReplacementCharacter);
    QTest::newRow("Latin-1 name") << QByteArrayList{"caf\xe9.vnl"} << "caf" + fffd + ".vnl" << QByteArray("caf\xe9.vnl")
                                  << QString();
    // When no name on disk matches, the shown text is used converted to UTF-8, replacement
    // character included.
    QTest::newRow("new name, taken as UTF-8")
        << QByteArrayList{} << "caf" + fffd + ".vnl" << QByteArray("caf\xef\xbf\xbd.vnl") << QString();
    // The valid UTF-8 name is the only one shown exactly like this text, so it is chosen even
    // though the other name sits beside it.
    QTest::newRow("UTF-8 name beside a Latin-1 one")
        << QByteArrayList{"caf\xc3\xa9.vnl", "caf\xe9.vnl"} << QString::fromUtf8("caf\xc3\xa9.vnl")
        << QByteArray("caf\xc3\xa9.vnl") << QString();
    // Each path component is mapped separately: first the folder, then the name inside it.
    QTest::newRow("Latin-1 folder and name")
        << QByteArrayList{"d\xe9/", "d\xe9/list\xe9.vnl"} << "d" + fffd + "/list" + fffd + ".vnl"
        << QByteArray("d\xe9/list\xe9.vnl") << QString();
    // Two different names shown alike are refused, whatever order the listing returns them in.
    QTest::newRow("two Latin-1 names") << QByteArrayList{"caf\xe9.vnl", "caf\xe8.vnl"} << "caf" + fffd + ".vnl"
                                       << QByteArray() << "caf" + fffd + ".vnl";
    QTest::newRow("Latin-1 name and one holding U+FFFD")
        << QByteArrayList{"caf\xe9.vnl", "caf\xef\xbf\xbd.vnl"} << "caf" + fffd + ".vnl" << QByteArray()
        << "caf" + fffd + ".vnl";
    // Qt drops a leading byte-order mark from a name it shows.
    QTest::newRow("name with and without a byte-order mark")
        << QByteArrayList{"list.vnl", "\xef\xbb\xbflist.vnl"} << "list.vnl" << QByteArray() << "list.vnl";
    // The ambiguity is found at the folder, so the report names only the folder part.
    QTest::newRow("two folders") << QByteArrayList{"d\xe9/", "d\xe8/", "d\xe9/list.vnl"} << "d" + fffd + "/list.vnl"
                                 << QByteArray() << "d" + fffd;
}

// A dialog's answer reaches the one name on disk it shows; one that shows
// more than one name is refused, not resolved by the order of the listing.
void PlaylistTest::dialogTextMapsToTheOneNameShownSo()
{
    QFETCH(QByteArrayList, onDisk);
    QFETCH(QString, shown);
    QFETCH(QByteArray, mapped);
    QFETCH(QString, ambiguousPart);
    const QByteArray folder = QFile::encodeName(dir_->path());
    // The guard removes the files by their bytes even when a QCOMPARE returns early.
    auto cleanUp = qScopeGuard([&] { removeByBytes(folder); });
    createByBytes(folder, onDisk);

    QString failure;
    QByteArray result;
    try {
        // A SystemError means a refusal; result then stays empty, and the report text is built the
        // same way the program builds it.
        result = diskName(dir_->path() + '/' + shown);
    } catch (const SystemError& error) {
        failure = errorReportText(QString::fromUtf8(error.message()));
    }
    // Expected results are relative to the folder, so the folder is prefixed before comparing.
    QCOMPARE(result, mapped.isEmpty() ? QByteArray() : folder + '/' + mapped);
    QCOMPARE(failure, ambiguousPart.isEmpty() ? QString() : ambiguityReport(dir_->path() + '/' + ambiguousPart));
}

void PlaylistTest::dialogAnswerReachesOnlyTheNameMeant_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QByteArrayList>("onDisk");
    QTest::addColumn<QString>("shown"); // the dialog's answer in the folder
    // An empty value means the answer must be refused and no file written.
    QTest::addColumn<QByteArray>("written"); // the name that then holds the list; empty: refused

    const QString cafe = "caf" + QString(QChar::ReplacementCharacter) + ".vnl";
    const QByteArray typed = "caf\xef\xbf\xbd.vnl";
    // The old file is not listed under the typed text, so the list goes to a new file named by the
    // typed bytes, and the old file stays untouched.
    QTest::newRow("save over a name the dialog did not list goes to the typed name")
        << true << QByteArrayList{"caf\xe9.vnl"} << cafe << typed;
    QTest::newRow("save beside two names not listed goes to the typed name")
        << true << QByteArrayList{"caf\xe9.vnl", "caf\xe8.vnl"} << cafe << typed;
    // When one of two similar names matches the typed bytes exactly, that file is the one
    // replaced.
    QTest::newRow("save replaces the listed one of two names shown alike")
        << true << QByteArrayList{"caf\xe9.vnl", typed} << cafe << typed;
    // Both names show as the same text, so a save is refused rather than replacing either of them.
    QTest::newRow("save to two listed names shown alike is refused")
        << true << QByteArrayList{"list.vnl", "\xef\xbb\xbflist.vnl"} << "list.vnl" << QByteArray();
    // A load is refused in the same ambiguous cases.
    QTest::newRow("load of two names shown alike is refused")
        << false << QByteArrayList{"caf\xe9.vnl", "caf\xe8.vnl"} << cafe << QByteArray();
    QTest::newRow("load of a name shown alike with a listed one is refused")
        << false << QByteArrayList{"caf\xe9.vnl", typed} << cafe << QByteArray();
}

// The save dialog asks nothing before replacing a file, so a file the user
// could not see, or the wrong one of two, would be lost without a word.
void PlaylistTest::dialogAnswerReachesOnlyTheNameMeant()
{
    QFETCH(bool, save);
    QFETCH(QByteArrayList, onDisk);
    QFETCH(QString, shown);
    QFETCH(QByteArray, written);
    const QByteArray folder = QFile::encodeName(dir_->path());
    auto cleanUp = qScopeGuard([&] { removeByBytes(folder); });
    createByBytes(folder, onDisk);
    fill({"/m/a.mp3"});
    // prompts_ is destroyed before answers is created, leaving answers as the one set of prompts
    // alive while the handler runs.
    prompts_.reset();
    ShownNamePrompts answers;
    const QString answer = dir_->path() + '/' + shown;
    // One text is given, for the single dialog the handler opens.
    answers.shown = {answer};

    runHandler([save] { save ? Form1->SaveClick() : Form1->LoadClick(); });

    // A refusal gives exactly one ambiguity report. A write gives no error and one message, the
    // success notice.
    QCOMPARE(answers.errors, written.isEmpty() ? QStringList{ambiguityReport(answer)} : QStringList());
    QCOMPARE(answers.messages.size(), written.isEmpty() ? 0 : 1);
    // The playlist is unchanged, even by a refused load.
    QCOMPARE(paths(), QByteArrayList{"/m/a.mp3"});
    // The files the answer did not stand for as they were, and nothing else beside them.
    QByteArrayList left = entriesByBytes(folder);
    QByteArrayList expected = onDisk;
    // A newly written name is added to what was on disk; replacing an existing name adds nothing.
    if (!written.isEmpty() && !expected.contains(written))
        expected.append(written);
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(left, expected);
    // Each untouched file still holds its own name. The written one holds the single saved line.
    for (const QByteArray& name : expected)
        QCOMPARE(readByBytes(folder + '/' + name), name == written ? QByteArray("/m/a.mp3\r\n") : name);
}

void PlaylistTest::loadReplacesPlaylistAndSelectsNothing()
{
    fill({"/old/x.mp3", "/old/y.mp3"});
    Form1->PlayList->setItemIndex(1);
    const QString file = path("in.txt");
    // The text mixes CR LF and lone LF line ends, has an empty line, and ends its last line
    // without a line end.
    writeFile(file, "/m/a.mp3\r\n\r\nhttp://host/q&amp;r.mp3\n C:\\v\\clip.avi ");
    prompts_->files = {file.toUtf8()};

    runHandler([] { Form1->LoadClick(); });

    QVERIFY(prompts_->errors.isEmpty());
    QVERIFY(prompts_->messages.isEmpty());
    QCOMPARE(prompts_->dialogsShown[0].Title, QStringLiteral("Open existing file"));
    QCOMPARE(prompts_->dialogsShown[0].Filter, QByteArray("Vantorra Playlist|*.vnl"));
    // The empty line becomes an empty entry. "&amp;" becomes "&" on load as well. Leading and
    // trailing blanks stay in the path.
    QCOMPARE(paths(), (QByteArrayList{"/m/a.mp3", "", "http://host/q&r.mp3", " C:\\v\\clip.avi "}));
    // The name is taken after the last backslash as well as after the last slash, and the
    // extension is dropped: " C:\v\clip.avi " shows as "clip".
    QCOMPARE(names(), (QByteArrayList{"a", "", "q&r", "clip"}));
    // Loading replaces the old entries and selects nothing.
    QCOMPARE(Form1->PlayList->ItemIndex(), -1);
    // A file without a mark loads as UTF-8, and its form is recorded with no byte-order mark.
    QCOMPARE(Form1->OriginalPaths.Encoding, TextEncoding::UTF8);
    QVERIFY(!Form1->OriginalPaths.WriteBOM);
}

void PlaylistTest::loadStopsAtFirstBadLine_data()
{
    QTest::addColumn<QByteArray>("badLine");
    QTest::addColumn<QString>("message");
    // The loader reports a bad percent escape with the decoder's text.
    QTest::newRow("non-hex escape") << QByteArray("http://host/50%zz.mp3") << QString("\"$zz\" is an invalid integer");
    // The whole text reaches the report; the zero byte shows as U+FFFD.
    QTest::newRow("zero byte in escape") << QByteArray("http://host/a%\0z.mp3", 21)
                                         << QStringLiteral("\"$\uFFFDz\" is an invalid integer");
}

void PlaylistTest::loadStopsAtFirstBadLine()
{
    QFETCH(QByteArray, badLine);
    QFETCH(QString, message);
    fill({"/old/x.mp3"});
    const QString file = path("bad.vnl");
    // The bad line is third. The line after it must not be loaded.
    writeFile(file, "/m/a.mp3\r\nhttp://host/b%20c.mp3\r\n" + badLine + "\r\n/m/d.mp3\r\n");
    prompts_->files = {file.toUtf8()};

    runHandler([] { Form1->LoadClick(); });

    // Loading keeps the lines before the bad one and drops the old entry. The stored path keeps
    // "%20", while the name shows it decoded as "b c".
    QCOMPARE(paths(), (QByteArrayList{"/m/a.mp3", "http://host/b%20c.mp3"}));
    QCOMPARE(names(), (QByteArrayList{"a", "b c"}));
    QCOMPARE(prompts_->errors, QStringList{errorReportText(message)});
}

void PlaylistTest::loadedMarkIsKeptUntilUnmarkedLoad_data()
{
    QTest::addColumn<QByteArray>("mark");
    QTest::addColumn<TextEncoding>("encoding");

    // Each row pairs a byte-order mark with the encoding its text is written in.
    QTest::newRow("utf-8") << QByteArray("\xEF\xBB\xBF") << TextEncoding::UTF8;
    QTest::newRow("utf-16le") << QByteArray("\xFF\xFE") << TextEncoding::UTF16LE;
    QTest::newRow("utf-16be") << QByteArray("\xFE\xFF") << TextEncoding::UTF16BE;
}

void PlaylistTest::loadedMarkIsKeptUntilUnmarkedLoad()
{
    QFETCH(QByteArray, mark);
    QFETCH(TextEncoding, encoding);

    // Builds the row's file content: its mark followed by the text in its encoding.
    auto encoded = [&](const QString& text) {
        return mark + (encoding == TextEncoding::UTF8 ? text.toUtf8() : utf16(text, encoding));
    };
    const QString accented = QString::fromUtf8("/m/\xC3\xA9t\xC3\xA9.mp3");
    const QString marked = path("marked.vnl"), plain = path("plain.vnl"), out = path("out.vnl");
    writeFile(marked, encoded("/m/a.mp3\r\n" + accented + "\r\n"));
    writeFile(plain, "/m/p.mp3\r\n");

    // The first answer is for the load, the second for the save.
    prompts_->files = {marked.toUtf8(), out.toUtf8()};
    runHandler([] { Form1->LoadClick(); });
    QCOMPARE(paths(), (QByteArrayList{"/m/a.mp3", accented.toUtf8()}));
    QCOMPARE(names(), (QByteArrayList{"a", QByteArray("\xC3\xA9t\xC3\xA9")}));
    runHandler([] { Form1->SaveClick(); });
    // Saving reproduces the loaded file byte for byte, with the same mark and encoding.
    QCOMPARE(readAll(out), readAll(marked));

    // Clearing and refilling keeps the loaded form.
    prompts_->files = {"/m/z.mp3", out.toUtf8()};
    runHandler([] { Form1->MenuItem1Click(); });
    runHandler([] { Form1->btnOpenClick(); });
    runHandler([] { Form1->SaveClick(); });
    QCOMPARE(readAll(out), encoded("/m/z.mp3\r\n"));

    // Loading an unmarked file resets the form, so the next save writes plain bytes with no mark.
    prompts_->files = {plain.toUtf8(), out.toUtf8()};
    runHandler([] { Form1->LoadClick(); });
    runHandler([] { Form1->SaveClick(); });
    QCOMPARE(readAll(out), QByteArray("/m/p.mp3\r\n"));
    QVERIFY(prompts_->errors.isEmpty());
}

void PlaylistTest::unmarkedBytesSurviveLoadAndSave()
{
    // Invalid UTF-8, control bytes and mixed line ends.
    const QByteArray junk("/m/\xFF\xFEx.mp3\n\x01\x7F\x80\xC3(.ogg\r/m/\xE2\x82.wav\r\nlast\xC0");
    // LF, CR and CR LF each end a line, and a last line without a line end is still kept. Bytes
    // that are not valid UTF-8 are kept as they are.
    const QByteArrayList lines{"/m/\xFF\xFEx.mp3", "\x01\x7F\x80\xC3(.ogg", "/m/\xE2\x82.wav", "last\xC0"};
    const QString in = path("junk.vnl"), out = path("out.vnl");
    writeFile(in, junk);
    prompts_->files = {in.toUtf8(), out.toUtf8()};

    runHandler([] { Form1->LoadClick(); });
    runHandler([] { Form1->SaveClick(); });

    QVERIFY(prompts_->errors.isEmpty());
    QCOMPARE(paths(), lines);
    // The save writes each stored line unchanged, followed by CR LF.
    QCOMPARE(readAll(out), lines.join("\r\n") + "\r\n");
    // Shown with replacement characters, stored unchanged.
    QCOMPARE(names()[0], QByteArray("\xFF\xFEx"));
    const QString shownName = Form1->PlayList->model()->data(Form1->PlayList->model()->index(0, 0)).toString();
    QCOMPARE(shownName, QString(QChar::ReplacementCharacter) + QChar::ReplacementCharacter + u'x');
}

void PlaylistTest::loadFailureChangesNothing_data()
{
    QTest::addColumn<QString>("file"); // relative names live in the temporary folder
    QTest::addColumn<QString>("error");

    // Each row's text is the system error expected after the file's name in the report.
    QTest::newRow("missing file") << "missing.vnl"
                                  << "No such file or directory";
    QTest::newRow("folder") << "folder"
                            << "Is a directory";
    // A device opens but is refused because it is not a regular file.
    QTest::newRow("device") << "/dev/zero"
                            << "Not a regular file";
    QTest::newRow("named pipe") << "pipe"
                                << "Not a regular file";
    // This file opens, but a read from its start fails; the empty text selects the generic
    // read-error report.
    QTest::newRow("read fails after open") << "/proc/self/mem" << QString();
}

void PlaylistTest::loadFailureChangesNothing()
{
    QFETCH(QString, file);
    QFETCH(QString, error);

    // The folder and the named pipe are made in every row, so each row can name the one it needs.
    QVERIFY(QDir(dir_->path()).mkdir("folder"));
    QCOMPARE(mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    const QString marked = path("marked.vnl");
    // The first load sets up a known state: two entries, UTF-16LE, with a byte-order mark.
    writeFile(marked, QByteArray("\xFF\xFE") + utf16("/m/a.mp3\r\n/m/b.mp3\r\n", TextEncoding::UTF16LE));
    // Relative names live in the temporary folder; absolute ones are used as given.
    const QString target = file.startsWith('/') ? file : path(file);
    prompts_->files = {marked.toUtf8(), target.toUtf8()};
    runHandler([] { Form1->LoadClick(); });
    // A selection is made, so the test can check that a failed load does not clear it.
    Form1->PlayList->setItemIndex(1);

    runHandler([] { Form1->LoadClick(); });

    // An open failure names the file and the system error; a read failure uses the generic text
    // only.
    const QString message =
        error.isEmpty() ? QStringLiteral("Stream read error") : "Unable to open file \"" + target + "\": " + error;
    QCOMPARE(prompts_->errors, QStringList{errorReportText(message)});
    // After the failed load, the entries, the selection and the loaded form all stay as they were.
    QCOMPARE(paths(), (QByteArrayList{"/m/a.mp3", "/m/b.mp3"}));
    QVERIFY(parallel());
    QCOMPARE(Form1->PlayList->ItemIndex(), 1);
    QCOMPARE(Form1->OriginalPaths.Encoding, TextEncoding::UTF16LE);
    QVERIFY(Form1->OriginalPaths.WriteBOM);
}

void PlaylistTest::saveFailureKeepsOldFileAndShowsNoSuccess_data()
{
    QTest::addColumn<QString>("file");
    // When diskFull is set, a file size limit is in place during the save only.
    QTest::addColumn<bool>("diskFull");
    QTest::addColumn<QString>("error");

    QTest::newRow("write fails part way") << "list.vnl" << true << "Stream write error";
    // The target's path is filled in for "%1" below.
    QTest::newRow("folder missing") << "no/such/list.vnl" << false
                                    << "Unable to create file \"%1\": No such file or directory";
}

void PlaylistTest::saveFailureKeepsOldFileAndShowsNoSuccess()
{
    QFETCH(QString, file);
    QFETCH(bool, diskFull);
    QFETCH(QString, error);

    // The old content shows that a failed save leaves the existing list whole.
    const QByteArray old = "/m/old.mp3\r\n";
    writeFile(path("list.vnl"), old);
    // About 80 KiB, well past the lowered limit.
    for (int i = 0; i < 1000; ++i)
        Form1->AppendEntry("/home/user/Music/Some Artist/Some Album/" + QByteArray::number(i) + " - A Track.flac");
    const QString target = path(file);
    prompts_->files = {target.toUtf8()};

    {
        std::unique_ptr<FileSizeLimit> limit;
        // The limit is released when the block ends, so the checks below run without it.
        if (diskFull)
            limit = std::make_unique<FileSizeLimit>(4096);
        runHandler([] { Form1->SaveClick(); });
    }

    // Only the folder-missing row has a "%1" to replace with the target path.
    QCOMPARE(prompts_->errors, QStringList{errorReportText(error.contains("%1") ? error.arg(target) : error)});
    QVERIFY(prompts_->messages.isEmpty());
    QCOMPARE(readAll(path("list.vnl")), old);
    // No half-written file is left beside it.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"list.vnl"});
    // A failed save leaves all entries in memory.
    QCOMPARE(Form1->OriginalPaths.count(), 1000);
}

void PlaylistTest::pipeThatStopsTakingEndsSaveWithAnError_data()
{
    QTest::addColumn<int>("taken"); // bytes the reader takes; -1: it never reads and stays

    QTest::newRow("reader goes away after 10 bytes") << 10;
    QTest::newRow("reader that never reads") << -1;
}

// A list larger than a pipe holds, saved into a pipe whose reader stops taking:
// the program runs on and says the write failed.
void PlaylistTest::pipeThatStopsTakingEndsSaveWithAnError()
{
    QFETCH(int, taken);
    // The named pipe takes the list's name, so the save writes into it.
    const QByteArray fifo = QFile::encodeName(path("list.vnl"));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    // The ready pipe lets the child signal that it has opened the named pipe for reading, before
    // the save starts.
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t reader = ::fork();
    if (reader == 0) {
        // O_NONBLOCK lets the open return without waiting for a writer. Once a reader exists, the
        // program's open for writing does not wait either.
        const int fd = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
        [[maybe_unused]] ssize_t n = ::write(ready[1], "r", 1);
        // A reader that never reads keeps the named pipe open but takes nothing, until it is
        // killed.
        if (taken < 0)
            ::pause();
        char buffer[16];
        // The reader takes exactly taken bytes, retrying every millisecond while none are there,
        // then exits. That closes its end, and later writes find no reader.
        for (int got = 0; fd >= 0 && got < taken;) {
            n = ::read(fd, buffer, size_t(taken - got));
            if (n > 0)
                got += int(n);
            else
                ::usleep(1000);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte;
    // The save waits until the child has the named pipe open.
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
    ::close(ready[0]);
    // 3000 entries make the list far larger than the pipe can hold, so the write cannot finish.
    for (int i = 0; i < 3000; ++i)
        Form1->AppendEntry("/home/user/Music/Some Artist/Some Album/" + QByteArray::number(i) + " - A Track.flac");
    prompts_->files = {fifo};

    // The save must return with an error instead of hanging or ending the program.
    runHandler([] { Form1->SaveClick(); });

    ::kill(reader, SIGKILL);
    ::waitpid(reader, nullptr, 0);
    QCOMPARE(prompts_->errors, QStringList{errorReportText("Stream write error")});
    QVERIFY(prompts_->messages.isEmpty());
    // The playlist in memory keeps all 3000 entries after the failed save.
    QCOMPARE(Form1->OriginalPaths.count(), 3000);
}

VANTORRA_TEST_MAIN(PlaylistTest)
#include "tst_playlist.moc"
