/*
 * Runs the main form's jukebox button handler against real folders built in a temporary directory,
 * and checks which files a folder scan adds to the stored paths and the play list, in what order,
 * and what message it shows when nothing matches. Each test sets a media kind in the options combo
 * box, sets the global subfolder flag and scripts the folder dialog's answer, then runs the
 * handler. Expected lists come from readdir order, because the file system decides that order, not
 * the names. init empties the play list and paths before each test, while the windows stay open
 * for the whole run.
 */
#include "app/unit1.h"
#include "platform/application.h"
#include "settings/options_unit.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void makeDir(const QByteArray& path) { QVERIFY2(::mkdir(path.constData(), 0755) == 0, path.constData()); }

void makeFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    ::close(fd);
}

// The names of a folder in the order the file system lists them.
QList<QByteArray> listingOrder(const QByteArray& dir)
{
    QList<QByteArray> names;
    // If the folder cannot be opened, the list is empty. A readable folder also yields "." and
    // "..", which no expected name matches, so callers can ignore them.
    if (DIR* d = ::opendir(dir.constData())) {
        while (const dirent* e = ::readdir(d))
            names.append(e->d_name);
        ::closedir(d);
    }
    return names;
}

// Full paths of the expected entries (relative to root, at most one folder
// deep) in scan order: the root's own files in listing order, then each
// subfolder's in the root's listing order.
QList<QByteArray> inScanOrder(const QByteArray& root, const QList<QByteArray>& relative)
{
    QList<QByteArray> result;
    const QList<QByteArray> order = listingOrder(root);
    // Root files come first in the expected list. Later, subfolder entries and unreadable paths
    // add nothing, because listingOrder returns an empty list for them.
    for (const QByteArray& name : order)
        if (relative.contains(name))
            result.append(root + "/" + name);
    // Every root entry is tried as a folder, files included. Opening a file as a folder fails, so
    // it adds nothing.
    for (const QByteArray& folder : order)
        for (const QByteArray& inner : listingOrder(root + "/" + folder))
            if (relative.contains(folder + "/" + inner))
                result.append(root + "/" + folder + "/" + inner);
    return result;
}

// Root reads every folder whatever its mode; this thread gives up that right
// for a while so that a folder of mode 000 cannot be listed, as for a user.
class WithoutDacOverride {
public:
    WithoutDacOverride()
    {
        // With header version 3, capget fills both data words. Pid 0 in the header means the
        // calling thread, so the capabilities are changed only for that thread.
        syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        // Both capabilities are numbered below 32, so their bits are in the first word. Only the
        // effective set is cleared, and the permitted set lets the destructor put them back.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        syscall(SYS_capset, &header_, reduced);
    }
    // Restores the saved sets, so the process can list every folder again once the scope ends.
    ~WithoutDacOverride() { syscall(SYS_capset, &header_, saved_); }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
};

class ChangingPrompts : public ScriptedPrompts {
public:
    // Called every time the dialog is asked for, so it must be set before the handler runs. It
    // lets a test change settings while the dialog is "open".
    std::function<void()> whileOpen;
    bool selectDirectory(const QString& title, QByteArray& folder) override
    {
        whileOpen();
        return ScriptedPrompts::selectDirectory(title, folder);
    }
};

} // namespace

class TestFolderScan : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    QByteArray root_;
    QByteArray example_;

    // The kind is typed into the combo box's edit text exactly as given, so case and trailing
    // blanks reach the handler unchanged. The folder list holds the one answer that the scripted
    // dialog will return.
    void scan(ScriptedPrompts& prompts, const QByteArray& folder, const QString& kind, bool recursive)
    {
        OptionsForm->cmbMediaType->setEditText(kind);
        juke_search = recursive;
        prompts.folders = {folder};
        runHandler([] { Form1->btnJukeClick(); });
    }

    QList<QByteArray> paths() const { return Form1->OriginalPaths.lines; }

private slots:
    void initTestCase()
    {
        createWindows();
        root_ = QFile::encodeName(tmp_.path());
        example_ = root_ + "/example";
        makeDir(example_);
        // The fixture mixes files that should match with near misses. "A.MP3" has an upper-case
        // extension, "._c.mp3" has the "._" prefix and "d.txt" is not media. The hidden ".h.ogg"
        // is still expected to be found.
        for (const char* name : {"b.mp3", "A.MP3", "._c.mp3", "d.txt", "e.mkv", ".h.ogg"})
            makeFile(example_ + "/" + name);
        // Folders test the naming rules too. "._x" is still searched, even though a file with that
        // prefix is skipped, and "Live.mp3" is searched as a folder and never listed as a file.
        for (const char* name : {"sub", "._x", "Live.mp3"})
            makeDir(example_ + "/" + name);
        makeFile(example_ + "/sub/f.wav");
        makeFile(example_ + "/._x/g.mp4");
        makeFile(example_ + "/Live.mp3/i.flac");
    }

    void cleanupTestCase() { destroyWindows(); }

    void init()
    {
        Form1->PlayList->Items().clear();
        Form1->OriginalPaths = StringList();
    }

    void scanCollectsKindsInListingOrder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QList<QByteArray>>("expected");
        // With subfolders searched, each subfolder's files follow all of the root's files. The
        // rows below show audio as mp3, ogg, wav and flac, and video as mkv and mp4.
        QTest::newRow("all, subfolders") << "All Media" << true
                                         << QList<QByteArray>{"b.mp3",     "e.mkv",     ".h.ogg",
                                                              "sub/f.wav", "._x/g.mp4", "Live.mp3/i.flac"};
        QTest::newRow("all, folder only") << "All Media" << false << QList<QByteArray>{"b.mp3", "e.mkv", ".h.ogg"};
        QTest::newRow("audio, subfolders")
            << "Audio Only" << true << QList<QByteArray>{"b.mp3", ".h.ogg", "sub/f.wav", "Live.mp3/i.flac"};
        QTest::newRow("audio, folder only") << "Audio Only" << false << QList<QByteArray>{"b.mp3", ".h.ogg"};
        QTest::newRow("video, subfolders") << "Video Only" << true << QList<QByteArray>{"e.mkv", "._x/g.mp4"};
        QTest::newRow("video, folder only") << "Video Only" << false << QList<QByteArray>{"e.mkv"};
    }

    void scanCollectsKindsInListingOrder()
    {
        QFETCH(QString, kind);
        QFETCH(bool, recursive);
        QFETCH(QList<QByteArray>, expected);
        // An entry that is already selected must stay first and stay selected. The scan appends
        // after it and does not replace the list.
        Form1->AppendEntry("/music/old.ogg");
        Form1->PlayList->setItemIndex(0);
        ScriptedPrompts prompts;

        scan(prompts, example_, kind, recursive);

        QCOMPARE(prompts.foldersAsked, QStringList{"Select a Folder"});
        QCOMPARE(paths(), QList<QByteArray>{"/music/old.ogg"} + inScanOrder(example_, expected));
        // Every stored path has a matching play list item.
        QCOMPARE(Form1->PlayList->count(), Form1->OriginalPaths.count());
        if (const qsizetype b = paths().indexOf(example_ + "/b.mp3"); b >= 0)
            QCOMPARE(Form1->PlayList->Items().at(int(b)), QByteArray("b"));
        QCOMPARE(Form1->PlayList->ItemIndex(), 0);
        QVERIFY(Form1->MediaFound);
        QVERIFY(prompts.messages.isEmpty());
        // The handler must restore any busy cursor it sets, including on the paths that find
        // nothing.
        QVERIFY(!QApplication::overrideCursor());
    }

    void reportsWhenNothingFound_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QString>("message");
        const QString here = "No media found in the selected folder.";
        const QString below = "No media found in the selected folder or subfolders.";
        // "sub-none" has only a text file, an upper-case "Song.MP3" and, one level down, an m4v
        // file. None of these match, so the message depends only on whether subfolders were
        // searched.
        QTest::newRow("no media, folder only") << "All Media" << false << QByteArray("sub-none") << here;
        QTest::newRow("no media, subfolders") << "All Media" << true << QByteArray("sub-none") << below;
        // The kind must match exactly. Lower case, a trailing blank or an empty text finds
        // nothing, even in the example folder, and only the message wording follows the subfolder
        // flag.
        QTest::newRow("kind in lower case") << "all media" << true << QByteArray("example") << below;
        QTest::newRow("kind with a blank") << "All Media " << false << QByteArray("example") << here;
        QTest::newRow("empty kind") << "" << false << QByteArray("example") << here;
    }

    void reportsWhenNothingFound()
    {
        QFETCH(QString, kind);
        QFETCH(bool, recursive);
        QFETCH(QByteArray, folder);
        QFETCH(QString, message);
        const QByteArray none = root_ + "/sub-none";
        // The folder is made once and reused by the later data rows, because this function runs
        // once per row.
        if (!QFile::exists(QFile::decodeName(none))) {
            makeDir(none);
            makeFile(none + "/d.txt");
            makeFile(none + "/Song.MP3");
            makeDir(none + "/inner");
            makeFile(none + "/inner/x.m4v");
        }
        ScriptedPrompts prompts;

        scan(prompts, root_ + "/" + folder, kind, recursive);

        QCOMPARE(paths(), QList<QByteArray>{});
        QCOMPARE(Form1->PlayList->count(), 0);
        QCOMPARE(prompts.messages, QStringList{message});
        // The box's caption is the global version string and its icon is Information.
        QCOMPARE(prompts.messageCaptions, QStringList{QString::fromUtf8(version)});
        QCOMPARE(prompts.messageIcons, QList<MessageIcon>{MessageIcon::Information});
        QVERIFY(!QApplication::overrideCursor());
    }

    void cancelledDialogDoesNothing()
    {
        ScriptedPrompts prompts;
        // The empty folder is the answer this test treats as a cancelled dialog. The dialog must
        // have been asked once, with no message shown and nothing added.
        scan(prompts, {}, "All Media", true);
        QCOMPARE(prompts.foldersAsked.size(), 1);
        QVERIFY(prompts.messages.isEmpty());
        QCOMPARE(Form1->PlayList->count(), 0);
    }

    void kindIsReadBeforeDialogAndSubfolderOptionAfter()
    {
        ChangingPrompts prompts;
        // While the dialog is open, this switches both settings. The result shows which setting
        // was read before the dialog and which after it.
        prompts.whileOpen = [] {
            OptionsForm->cmbMediaType->setEditText("Video Only");
            juke_search = false;
        };
        prompts.folders = {example_};
        OptionsForm->cmbMediaType->setEditText("Audio Only");
        juke_search = true;
        runHandler([] { Form1->btnJukeClick(); });
        // Audio-only files mean the kind was read before the dialog. No "sub/f.wav" means the
        // subfolder flag was read after it.
        QCOMPARE(paths(), inScanOrder(example_, {"b.mp3", ".h.ogg"}));
    }

    void chosenFolderAlwaysGetsOneSlash()
    {
        ScriptedPrompts prompts;
        scan(prompts, example_ + "/sub/", "All Media", false);
        // A slash is added after the chosen folder even when it already ends in one. That gives
        // "sub//f.wav", which still opens.
        QCOMPARE(paths(), QList<QByteArray>{example_ + "/sub//f.wav"});
        QCOMPARE(Form1->PlayList->Items().at(0), QByteArray("f"));
    }

    void unreadableSubfolderIsPassedOver()
    {
        const QByteArray top = root_ + "/locked-top";
        makeDir(top);
        makeFile(top + "/a.mp3");
        makeDir(top + "/locked");
        makeFile(top + "/locked/hidden.mp3");
        makeDir(top + "/open");
        makeFile(top + "/open/b.mp3");
        QVERIFY(::chmod((top + "/locked").constData(), 0) == 0);
        // Mode 0755 is restored on every exit path, so the temporary directory can be removed
        // afterwards.
        const auto unlock = qScopeGuard([&] { ::chmod((top + "/locked").constData(), 0755); });
        ScriptedPrompts prompts;
        {
            WithoutDacOverride asUser;
            // This check shows the dropped capabilities took effect. Without it, the test could
            // pass with the locked folder readable.
            QVERIFY2(!::opendir((top + "/locked").constData()), "the locked folder can still be listed");
            // Capabilities are restored when this block ends, which is before the results are
            // checked.
            scan(prompts, top, "All Media", true);
        }
        // The locked folder is skipped silently. Its file is missing, and neither a message nor an
        // error is shown.
        QCOMPARE(paths(), inScanOrder(top, {"a.mp3", "open/b.mp3"}));
        QVERIFY(prompts.messages.isEmpty());
        QVERIFY(prompts.errors.isEmpty());
    }

    void linkBackToAncestorEndsLoopOtherLinksFollowed()
    {
        const QByteArray top = root_ + "/loop";
        makeDir(top);
        makeFile(top + "/a.mp3");
        makeDir(top + "/sub");
        makeFile(top + "/sub/b.mp3");
        // "up" leads back to the root and "self" to "sub" itself. Following either would loop, so
        // both must stop. "side" leads to a folder that is not an ancestor, so it is followed.
        QVERIFY(::symlink("..", (top + "/sub/up").constData()) == 0);
        QVERIFY(::symlink(".", (top + "/sub/self").constData()) == 0);
        makeDir(top + "/other");
        makeFile(top + "/other/c.mp3");
        QVERIFY(::symlink("../other", (top + "/sub/side").constData()) == 0);
        QVERIFY(::symlink("a.mp3", (top + "/linked.mp3").constData()) == 0);
        ScriptedPrompts prompts;

        scan(prompts, top, "All Media", true);

        // The file link "linked.mp3" is listed like a plain file, under its own name.
        QList<QByteArray> expected = inScanOrder(top, {"a.mp3", "linked.mp3"});
        // Root subfolders are visited in listing order. Through "sub", "other/c.mp3" also appears
        // as "sub/side/c.mp3", and it is listed again under its real path.
        for (const QByteArray& folder : listingOrder(top)) {
            if (folder == "sub")
                expected += inScanOrder(top + "/sub", {"b.mp3", "side/c.mp3"});
            else if (folder == "other")
                expected += top + "/other/c.mp3";
        }
        QCOMPARE(paths(), expected);
    }

    void invalidUtf8NameKeptByteForByte()
    {
        const QByteArray top = root_ + "/bytes";
        makeDir(top);
        // This name is not valid UTF-8, so any text conversion along the way would change its
        // bytes.
        const QByteArray name = "caf\xe9 \xff.ogg";
        makeFile(top + "/" + name);
        // Qt's own clean-up cannot name such a file.
        const auto remove = qScopeGuard([&] { ::unlink((top + "/" + name).constData()); });
        ScriptedPrompts prompts;

        scan(prompts, top, "Audio Only", false);

        QCOMPARE(paths(), QList<QByteArray>{top + "/" + name});
        // The display name keeps the raw bytes and drops only ".ogg".
        QCOMPARE(Form1->PlayList->Items().at(0), QByteArray("caf\xe9 \xff"));
        // Opening the stored path proves it still names the real file byte for byte.
        const int fd = ::open(paths().at(0).constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        ::close(fd);
    }

    void deepTreeIsScannedToTheBottom()
    {
        QByteArray folder = root_ + "/deep";
        makeDir(folder);
        // A chain of 200 nested "d" folders with one file at the bottom. The scan must reach it
        // without reporting an error.
        for (int level = 1; level <= 200; ++level) {
            folder += "/d";
            makeDir(folder);
        }
        makeFile(folder + "/bottom.flac");
        ScriptedPrompts prompts;

        scan(prompts, root_ + "/deep", "Audio Only", true);

        QCOMPARE(paths(), QList<QByteArray>{folder + "/bottom.flac"});
        QVERIFY(prompts.errors.isEmpty());
    }
};

VANTORRA_TEST_MAIN(TestFolderScan)
#include "tst_folderscan.moc"
