// Play requests while the engine cannot be created.
// ctest: run serial (the video window takes the keyboard focus on the shared display)
#include "support/testsupport.h"

#include "app/unit1.h"
#include "app/unit2.h"
#include "platform/application.h"
#include "platform/vlcplayer.h"
#include "playbackmedia.h"
#include "settings/options_unit.h"

#include <QtTest>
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

    void entriesAreRemovedOneAttemptAfterAnother()
    {
        const QByteArray first = "/music/One/a.mp3", second = "/music/Two/b.mp4", third = "/music/Three/c.wav";
        setPlaylist({first, second, third}, 1);
        QList<QByteArray> tried;
        auto recorder = connect(Form2->vlcPlayer, &VlcPlayer::mediaPlayerEncounteredError, this,
                                [&] { tried.append(Form1->OriginalFilePath); });
        SilencedStderr silence;
        Form1->btnPlayClick();
        // The error is handled only after the play action has returned.
        QCOMPARE(tried, QList<QByteArray>{second});
        QCOMPARE(Form1->PlayList->count(), 3);
        QVERIFY(Form2->isVisible());

        QTRY_COMPARE(Form1->PlayList->count(), 0);
        disconnect(recorder);
        QCOMPARE(tried, (QList<QByteArray>{second, third, first}));
        QCOMPARE(Form1->OriginalPaths.count(), 0);
        QCOMPARE(Form1->lblAlbum->text(), QString("One"));
        QVERIFY(!Form2->isVisible());
        QVERIFY(answers.messages.isEmpty());
        QVERIFY(answers.errors.isEmpty());
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void tenThousandFailingEntriesDoNotGrowTheStack()
    {
        const int entries = 10000;
        QList<QByteArray> paths;
        for (int i = 0; i < entries; ++i)
            paths.append("/nowhere/track" + QByteArray::number(i) + ".mp3");
        setPlaylist(paths, 0);
        int attempts = 0;
        quintptr lowest = ~quintptr(0), highest = 0;
        auto recorder = connect(Form2->vlcPlayer, &VlcPlayer::mediaPlayerEncounteredError, this, [&] {
            const quintptr depth = quintptr(__builtin_frame_address(0));
            lowest = qMin(lowest, depth);
            highest = qMax(highest, depth);
            ++attempts;
        });
        SilencedStderr silence;
        Form1->btnPlayClick();
        QTRY_COMPARE_WITH_TIMEOUT(Form1->PlayList->count(), 0, 50000);
        disconnect(recorder);
        QCOMPARE(attempts, entries);
        QVERIFY2(highest - lowest < 4096, qPrintable(QString("stack spread %1 bytes").arg(highest - lowest)));
        QVERIFY(answers.errors.isEmpty());
    }

    // Runs last: the engine can be created once its arguments are right again.
    void engineIsTriedAgainAtTheNextPlay()
    {
        const QString path = dir.filePath("ok.wav");
        QVERIFY(writeWav(path, 3000));
        Form2->vlcPlayer->setEngineArguments(testEngineArguments());
        setPlaylist({path.toUtf8()}, 0);
        Form1->btnPlayClick();
        QTRY_VERIFY_WITH_TIMEOUT(Form2->vlcPlayer->IsPlaying(), 5000);
        QCOMPARE(Form1->PlayList->count(), 1);
    }
};

VANTORRA_TEST_MAIN(PlaybackErrorsTest)
#include "tst_playback_errors.moc"
