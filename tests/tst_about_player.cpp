// The about box over the real player: it pauses playback while shown, and
// closing it runs the main window's pause toggle once.
#include "about/about_unit.h"
#include "app/unit1.h"
#include "app/unit2.h"
#include "platform/application.h"
#include "platform/vlcplayer.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <QtTest>
#include <cmath>

namespace {
// Opening fails, so the box's tune never plays and only the player's sound is heard.
struct SilentSequencer : Sequencer {
    bool open(const QByteArray&) override { return false; }
    void play() override {}
    void playFromStart() override {}
    bool mode(QByteArray&) override { return false; }
    void stop() override {}
    void close() override {}
};

// Ten seconds of a quiet tone as 8 kHz 16-bit mono PCM.
void writeWav(const QString& path)
{
    // 8000 samples a second for 10 seconds: 80000 samples, 160000 bytes.
    const int rate = 8000, samples = rate * 10;
    QByteArray data;
    data.reserve(samples * 2);
    for (int i = 0; i < samples; ++i) {
        // A 440 Hz sine at amplitude 2000.
        const qint16 v = qint16(2000 * std::sin(2 * 3.141592653589793 * 440 * i / rate));
        // Low byte first, as the format's samples are little-endian.
        data.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    }
    auto le32 = [](quint32 v) {
        QByteArray b(4, 0);
        qToLittleEndian(v, b.data());
        return b;
    };
    auto le16 = [](quint16 v) {
        QByteArray b(2, 0);
        qToLittleEndian(v, b.data());
        return b;
    };
    // RIFF size is 36 plus the data, the 44-byte header less its first 8; the format chunk is 16
    // bytes, PCM (1), one channel, byte rate 16000 and block align 2 for 16-bit mono.
    QByteArray wav = "RIFF" + le32(36 + data.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate)
        + le32(rate * 2) + le16(2) + le16(16) + "data" + le32(data.size()) + data;
    QFile file(path);
    // On failure QVERIFY returns from this function and the file stays unwritten.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(wav);
}
} // namespace

class TestAboutPlayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void idlePlayerIsLeftAsItWas_data();
    void idlePlayerIsLeftAsItWas();
    void playingPlayerPausesWhileShownAndResumesOnClose_data();
    void playingPlayerPausesWhileShownAndResumesOnClose();
    void userPausedPlayerStaysPausedAndResumesOnClose();

private:
    void showBox();
    QTemporaryDir folder_;
    QByteArray wav_;
    ScriptedPrompts prompts_;
};

void TestAboutPlayer::initTestCase()
{
    QVERIFY(folder_.isValid());
    QDir::setCurrent(folder_.path());
    // The name as bytes, the form Play takes.
    wav_ = QFile::encodeName(folder_.filePath("tone.wav"));
    writeWav(QString::fromUtf8(wav_));
    createWindows();
    // Set after createWindows, since Form2 and its player exist only then.
    QList<QByteArray> arguments = VlcPlayer::defaultEngineArguments();
    arguments << "--aout=adummy";
    Form2->vlcPlayer->setEngineArguments(arguments);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

// Each test gets its own silent sequencer.
void TestAboutPlayer::init() { about_form->MyMIDI = std::make_unique<SilentSequencer>(); }

// Closes the box, stops playback and clears the pause flag, so each test starts from a player that
// is neither playing nor paused.
void TestAboutPlayer::cleanup()
{
    if (about_form->isVisible())
        about_form->FormClose();
    Form2->vlcPlayer->Stop();
    Form1->vlcPaused = false;
}

void TestAboutPlayer::cleanupTestCase() { destroyWindows(); }

void TestAboutPlayer::showBox()
{
    about_form->setVisible(true);
    // The box takes the keyboard itself, so that Escape reaches it.
    QVERIFY(QTest::qWaitForWindowActive(about_form));
}

void TestAboutPlayer::playingPlayerPausesWhileShownAndResumesOnClose_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("close button") << false;
    QTest::newRow("Escape") << true;
}

void TestAboutPlayer::playingPlayerPausesWhileShownAndResumesOnClose()
{
    QFETCH(bool, byEscape);
    Form2->vlcPlayer->Play(wav_);
    QTRY_VERIFY(Form2->vlcPlayer->IsPlaying());

    showBox();
    // The pause reaches the main window's flag only after the box is shown, so the test waits for
    // it.
    QTRY_VERIFY(Form1->vlcPaused);
    QVERIFY(!Form2->vlcPlayer->IsPlaying());

    if (byEscape)
        QTest::keyClick(about_form, Qt::Key_Escape);
    else
        QVERIFY(about_form->close());
    // One toggle resumes; a second would have asked it to pause again, and
    // the position would not run on.
    QVERIFY(!Form1->vlcPaused);
    // After the close the position must run on by more than half a second from where it resumed.
    const qint64 resumedAt = Form2->vlcPlayer->GetVideoPosInMs();
    QTRY_VERIFY(Form2->vlcPlayer->GetVideoPosInMs() > resumedAt + 500);
    QVERIFY(!Form1->vlcPaused);
    QVERIFY(Form1->isEnabled());
}

void TestAboutPlayer::userPausedPlayerStaysPausedAndResumesOnClose()
{
    Form2->vlcPlayer->Play(wav_);
    QTRY_VERIFY(Form2->vlcPlayer->IsPlaying());
    Form1->btnPauseClick();
    QTRY_VERIFY(Form1->vlcPaused);

    showBox();
    QSignalSpy paused(Form2->vlcPlayer, &VlcPlayer::mediaPlayerPaused);
    QSignalSpy time(Form2->vlcPlayer, &VlcPlayer::mediaPlayerTimeChanged);
    // No time change for half a second while shown: the user's pause holds.
    QVERIFY(!time.wait(500));
    QVERIFY(!Form2->vlcPlayer->IsPlaying());
    // The box sends no pause of its own to an already paused player.
    QCOMPARE(paused.count(), 0);

    about_form->FormClose();
    // The close clears the pause even though the user set it before the box opened.
    QVERIFY(!Form1->vlcPaused);
    const qint64 resumedAt = Form2->vlcPlayer->GetVideoPosInMs();
    QTRY_VERIFY(Form2->vlcPlayer->GetVideoPosInMs() > resumedAt + 500);
}

void TestAboutPlayer::idlePlayerIsLeftAsItWas_data()
{
    QTest::addColumn<bool>("played");
    // Rows in this order: the first runs before the engine exists.
    QTest::newRow("nothing loaded yet") << false;
    QTest::newRow("stopped after playing") << true;
}

void TestAboutPlayer::idlePlayerIsLeftAsItWas()
{
    QFETCH(bool, played);
    if (played) {
        Form2->vlcPlayer->Play(wav_);
        QTRY_VERIFY(Form2->vlcPlayer->IsPlaying());
        Form2->vlcPlayer->Stop();
    }
    QVERIFY(!Form2->vlcPlayer->IsPlaying());

    QSignalSpy time(Form2->vlcPlayer, &VlcPlayer::mediaPlayerTimeChanged);
    showBox();
    about_form->FormClose();
    // No time change after the close: the toggle started nothing on an idle player.
    QVERIFY(!time.wait(500));
    QVERIFY(!Form2->vlcPlayer->IsPlaying());
    QVERIFY(!Form1->vlcPaused);
    QVERIFY(Form1->isEnabled());
    QVERIFY(prompts_.messages.isEmpty());
    QVERIFY(prompts_.errors.isEmpty());
}

VANTORRA_TEST_MAIN(TestAboutPlayer)
#include "tst_about_player.moc"
