// Play requests while the engine cannot be created, and entries that fail.
#include "support/testsupport.h"

#include "app/unit1.h"
#include "app/unit2.h"
#include "platform/application.h"
#include "platform/vlcplayer.h"
#include "playbackmedia.h"
#include "settings/options_unit.h"

#include <QtTest>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <vlc/vlc.h>

namespace {
// The engine prints its refusal of the unknown option at every attempt.
class SilencedStderr {
public:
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
    int saved_;
};
} // namespace

class PlaybackErrorsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    ScriptedPrompts answers;
    // Keeps the engine's plugins loaded, so that each failing attempt is cheap.
    libvlc_instance_t* warm = nullptr;

private slots:
    void initTestCase()
    {
        const char* quiet[] = {"--quiet"};
        warm = libvlc_new(1, quiet);
        QVERIFY(warm);
        createWindows();
        QList<QByteArray> arguments = testEngineArguments();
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
        answers.messageCaptions.clear();
        answers.messages.clear();
        answers.messageIcons.clear();
        answers.errors.clear();
    }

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
        QTRY_COMPARE(answers.messages.size(), 1);
        // Nothing follows: no further attempt, no second message.
        QTest::qWait(300);
        QCOMPARE(tried, QList<QByteArray>{paths.at(selected)});
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(answers.messageCaptions, QStringList{"Vantorra 12"});
        QCOMPARE(answers.messageIcons, QList<MessageIcon>{MessageIcon::Warning});
        const QStringList lines = answers.messages.first().split('\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QString("The playback engine could not be loaded."));
        // What failed: the engine's library as loaded, and where its plugins are.
        Dl_info engine;
        QVERIFY(dladdr(reinterpret_cast<void*>(&libvlc_new), &engine));
        const QString library = QFile::decodeName(engine.dli_fname);
        QCOMPARE(lines[1], "The engine " + library + " did not start with the plugins in " +
                               library.left(library.lastIndexOf('/') + 1) + "vlc/plugins.");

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
        const QString path = dir.filePath("ok.wav");
        QVERIFY(writeWav(path, 3000));
        Form2->vlcPlayer->setEngineArguments(testEngineArguments());
        setPlaylist({path.toUtf8()}, 0);
        Form1->btnPlayClick();
        QTRY_VERIFY_WITH_TIMEOUT(Form2->vlcPlayer->IsPlaying(), 5000);
        QCOMPARE(Form1->PlayList->count(), 1);
        QVERIFY(answers.messages.isEmpty());
    }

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
};

VANTORRA_TEST_MAIN(PlaybackErrorsTest)
#include "tst_playback_errors.moc"
