// Play requests while the engine cannot be created, and entries that fail.
#include "support/testsupport.h"

#include "app/unit1.h"
#include "app/unit2.h"
#include "platform/application.h"
#include "platform/vlcplayer.h"
#include "playbackmedia.h"
#include "settings/options_unit.h"
#include "tst_weblinks_server.h"

#include <QtTest>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <vlc/vlc.h>

#include <functional>

namespace {
// The engine prints its refusal of the unknown option at every attempt.
class SilencedStderr {
public:
    // Keeps a duplicate of descriptor 2, points descriptor 2 at /dev/null, and restores the
    // duplicate in the destructor. The silence lasts exactly as long as the object's scope.
    SilencedStderr() : saved_(::dup(2))
    {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::close(null);
    }
    ~SilencedStderr()
    {
        ::dup2(saved_, 2);
        ::close(saved_);
    }

private:
    // The duplicate of the original stderr, closed once it has been restored.
    int saved_;
};
} // namespace

// initTestCase adds an unknown option, so every play fails to create the engine until
// engineIsTriedAgainAtTheNextPlay restores the arguments. The tests after it run with a working
// engine, so the order of declaration matters.
class PlaybackErrorsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Cleared before each test, because the engine test expects exactly one message.
    ScriptedPrompts answers;
    // Serves the delayed 404 for the "slow" entries.
    PageServer server;
    // Keeps the engine's plugins loaded, so that each failing attempt is cheap.
    libvlc_instance_t* warm = nullptr;

private slots:
    void initTestCase()
    {
        const char* quiet[] = {"--quiet"};
        // A separate libvlc instance created with "--quiet" before the windows; it is released
        // only after they are destroyed.
        warm = libvlc_new(1, quiet);
        QVERIFY(warm);
        createWindows();
        QList<QByteArray> arguments = testEngineArguments();
        // The unknown option makes engine creation fail at every play request.
        arguments.append("--no-such-option");
        Form2->vlcPlayer->setEngineArguments(arguments);
    }

    void cleanupTestCase()
    {
        destroyWindows();
        libvlc_release(warm);
    }

    void init()
    {
        // All four answer lists are emptied, so counts and contents refer to the current test
        // only.
        answers.messageCaptions.clear();
        answers.messages.clear();
        answers.messageIcons.clear();
        answers.errors.clear();
    }

    void cleanup()
    {
        setPlaylist({}, -1);
        Form2->vlcPlayer->Stop(1000);
        // Leftover notifications of the last medium are delivered here.
        QTest::qWait(50);
    }

    // The ten-thousand-entry row shows that a failing engine causes one attempt, not one per
    // entry.
    void engineMissingKeepsEntriesAndTellsOnce_data()
    {
        QTest::addColumn<QList<QByteArray>>("paths");
        QTest::addColumn<int>("selected");
        QTest::newRow("three entries, a video selected")
            << QList<QByteArray>{"/music/One/a.mp3", "/music/Two/b.mp4", "/music/Three/c.wav"} << 1;
        QList<QByteArray> many;
        for (int i = 0; i < 10000; ++i)
            many.append("/nowhere/track" + QByteArray::number(i) + ".mp3");
        QTest::newRow("ten thousand entries") << many << 0;
    }
    // The recorder logs the path at each error notification. Exactly one, the selected entry, may
    // be tried.
    void engineMissingKeepsEntriesAndTellsOnce()
    {
        QFETCH(QList<QByteArray>, paths);
        QFETCH(int, selected);
        setPlaylist(paths, selected);
        QList<QByteArray> tried;
        QObject recording; // ends the recording also when a check fails
        connect(Form2->vlcPlayer, &VlcPlayer::mediaPlayerEncounteredError, &recording,
                [&] { tried.append(Form1->OriginalFilePath); });
        SilencedStderr silence;
        Form1->btnPlayClick();
        // The user is told only after the play action has returned.
        QVERIFY(answers.messages.isEmpty());
        // The message arrives later through the event loop, so it is polled for with
        // QTRY_COMPARE's default timeout.
        QTRY_COMPARE(answers.messages.size(), 1);
        // Nothing follows: no further attempt, no second message.
        QTest::qWait(300);
        QCOMPARE(tried, QList<QByteArray>{paths.at(selected)});
        QCOMPARE(answers.messages.size(), 1);
        // The caption and the Warning icon are compared exactly as given.
        QCOMPARE(answers.messageCaptions, QStringList{"Vantorra 12"});
        QCOMPARE(answers.messageIcons, QList<MessageIcon>{MessageIcon::Warning});
        const QStringList lines = answers.messages.first().split('\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QString("The playback engine could not be loaded."));
        // What failed: the engine's library as loaded, and where its plugins are.
        Dl_info engine;
        // dladdr on libvlc_new yields the file name of the library actually loaded. The plugin
        // folder expected in the message is that file's folder plus "vlc/plugins"; for example
        // "/opt/lib/libvlc.so" gives "/opt/lib/vlc/plugins".
        QVERIFY(dladdr(reinterpret_cast<void*>(&libvlc_new), &engine));
        const QString library = QFile::decodeName(engine.dli_fname);
        QCOMPARE(lines[1],
                 "The engine " + library + " did not start with the plugins in "
                     + library.left(library.lastIndexOf('/') + 1) + "vlc/plugins.");

        // Unlike a medium that fails, a missing engine removes no entry and keeps the selection.
        QCOMPARE(Form1->OriginalPaths.lines, paths);
        QCOMPARE(Form1->PlayList->count(), paths.size());
        QCOMPARE(Form1->PlayList->ItemIndex(), selected);
        QVERIFY(!Form2->vlcPlayer->IsPlaying());
        QVERIFY(answers.errors.isEmpty());
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // The engine can be created once its arguments are right again; from here on it exists.
    void engineIsTriedAgainAtTheNextPlay()
    {
        // With the arguments restored, the engine is built at this play and exists for every later
        // test.
        const QString path = dir.filePath("ok.wav");
        QVERIFY(writeWav(path, 3000));
        Form2->vlcPlayer->setEngineArguments(testEngineArguments());
        setPlaylist({path.toUtf8()}, 0);
        Form1->btnPlayClick();
        QTRY_VERIFY_WITH_TIMEOUT(Form2->vlcPlayer->IsPlaying(), 5000);
        QCOMPARE(Form1->PlayList->count(), 1);
        QVERIFY(answers.messages.isEmpty());
    }

    // A file that does not exist is dropped from the playlist, and the entry after it plays
    // without any prompt.
    void missingFileIsRemovedAndNextPlayed()
    {
        const QByteArray missing = QFile::encodeName(dir.filePath("gone.wav"));
        const QByteArray present = QFile::encodeName(dir.filePath("here.wav"));
        QVERIFY(writeWav(QFile::decodeName(present), 3000));
        setPlaylist({missing, present}, 0);
        Form1->btnPlayClick();
        QTRY_COMPARE_WITH_TIMEOUT(Form1->OriginalPaths.lines, QList<QByteArray>{present}, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(Form2->vlcPlayer->IsPlaying(), 5000);
        QCOMPARE(Form1->OriginalFilePath, present);
        QVERIFY(answers.messages.isEmpty());
        QVERIFY(answers.errors.isEmpty());
    }

    // "slow" is a link whose server answers 404 only after a while; the
    // other names are tracks that play.
    QList<QByteArray> entries(const QList<QByteArray>& names)
    {
        QList<QByteArray> paths;
        for (const QByteArray& name : names) {
            if (name == "slow") {
                paths.append("http://" + server.host() + "/slow.mp3");
                continue;
            }
            const QString path = dir.filePath(QString::fromUtf8(name) + ".wav");
            if (!QFileInfo::exists(path))
                writeWav(path, 5000);
            paths.append(QFile::encodeName(path));
        }
        return paths;
    }

    // While the link's failure is on its way the user works on the playlist:
    // the entry that failed is the one removed, wherever it stands by then,
    // and the selection plays.
    void lateFailureRemovesTheEntryThatFailed_data()
    {
        using Names = QList<QByteArray>;
        using Action = std::function<void()>;
        // meanwhile runs right after play returns, before the delayed failure arrives. An empty
        // "playing" means nothing may start after the failure.
        QTest::addColumn<Names>("playlist");
        QTest::addColumn<int>("played");
        QTest::addColumn<Action>("meanwhile");
        QTest::addColumn<Names>("remaining");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QByteArray>("playing");
        const Names five = {"slow", "k1", "k2", "k3", "k4"};
        const Names keeps = {"k1", "k2", "k3", "k4"};
        QTest::newRow("selection unchanged") << five << 0 << Action([] {}) << keeps << 0 << QByteArray("k1");
        QTest::newRow("another entry selected")
            << five << 0 << Action([] { Form1->PlayList->setItemIndex(2); }) << keeps << 1 << QByteArray("k2");
        // Deleting k1 moves slow to index 0, and index 2 then selects k3. When slow is removed,
        // the list is {k2, k3, k4} and k3 plays at index 1.
        QTest::newRow("moved by a delete before it, another entry selected")
            << Names{"k1", "slow", "k2", "k3", "k4"} << 1 << Action([] {
                   Form1->PlayList->setItemIndex(0);
                   Form1->btnDeleteClick();
                   Form1->PlayList->setItemIndex(2);
               })
            << Names{"k2", "k3", "k4"} << 1 << QByteArray("k3");
        // The failing entry is deleted before its failure arrives, so nothing more is removed and
        // nothing starts.
        QTest::newRow("deleted") << five << 0 << Action([] { Form1->btnDeleteClick(); }) << keeps << 0 << QByteArray();
        // The current paths are written to a file, one per CRLF-ended line; the scripted file
        // answer picks that file and LoadClick loads it. After the reload the failure removes
        // nothing, so all five entries stay even though the paths are the same.
        QTest::newRow("playlist loaded again, same paths") << five << 0 << Action([this] {
            QFile file(dir.filePath("again.vnl"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(Form1->OriginalPaths.lines.join("\r\n") + "\r\n");
            file.close();
            answers.files = {QFile::encodeName(file.fileName())};
            Form1->LoadClick();
            Form1->PlayList->setItemIndex(2);
        }) << five << 2 << QByteArray();
        // The failed entry is still removed, but with no selection nothing plays.
        QTest::newRow("deselected") << five << 0 << Action([] {
            QItemSelectionModel* selection = Form1->PlayList->selectionModel();
            selection->select(selection->currentIndex(), QItemSelectionModel::Deselect);
        }) << keeps << -1 << QByteArray();
    }

    void lateFailureRemovesTheEntryThatFailed()
    {
        QFETCH(QList<QByteArray>, playlist);
        QFETCH(int, played);
        QFETCH(std::function<void()>, meanwhile);
        QFETCH(QList<QByteArray>, remaining);
        QFETCH(int, selected);
        QFETCH(QByteArray, playing);
        Form2->vlcPlayer->setEngineArguments(testEngineArguments());
        // The 404 is held back by 1500, leaving meanwhile time to change the playlist first.
        server.setReply("/slow.mp3", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 1500);
        setPlaylist(entries(playlist), played);
        QSignalSpy failures(Form2->vlcPlayer, &VlcPlayer::mediaPlayerEncounteredError);

        Form1->btnPlayClick();
        meanwhile();
        // The failure is awaited for up to 20000 ms.
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 20000);

        QCOMPARE(Form1->OriginalPaths.lines, entries(remaining));
        QCOMPARE(Form1->PlayList->count(), remaining.size());
        QCOMPARE(Form1->PlayList->ItemIndex(), selected);
        // When nothing should play, the path stays the slow link, and a 300 ms wait confirms that
        // nothing starts.
        if (playing.isEmpty()) {
            QCOMPARE(Form1->OriginalFilePath, entries({"slow"}).first());
            QTest::qWait(300);
            QVERIFY(!Form2->vlcPlayer->IsPlaying());
        } else {
            QCOMPARE(Form1->OriginalFilePath, entries({playing}).first());
            QTRY_VERIFY_WITH_TIMEOUT(Form2->vlcPlayer->IsPlaying(), 5000);
        }
        // Still exactly one failure, and the list is unchanged after the follow-up play.
        QCOMPARE(failures.size(), 1);
        QCOMPARE(Form1->OriginalPaths.lines, entries(remaining));
        QVERIFY(answers.messages.isEmpty());
        QVERIFY(answers.errors.isEmpty());
    }
};

VANTORRA_TEST_MAIN(PlaybackErrorsTest)
#include "tst_playback_errors.moc"
