// The tune layer over the real engine, with the silent audio output.
#include "platform/application.h"
#include "platform/tune.h"
#include "support/testsupport.h"
#include "tools/midiwriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QtTest>

namespace {
// Three seconds of notes: long enough to be seen playing, as the silent
// output reports the end early.
void writeShortMidi(const QString& path)
{
    // Six notes, one per 480-tick beat, with the fourth field rising by two each beat from 60 to
    // 70, so the last note starts at tick 2400.
    midi::Song song;
    song.programs = {{0, 0}};
    for (int beat = 0; beat < 6; ++beat)
        song.notes.push_back({beat * 480, 480, 0, 60 + 2 * beat, 100});
    QFile file(path);
    // A failed open records the failure and returns from this helper only, and nothing is written.
    QVERIFY(file.open(QIODevice::WriteOnly));
    const std::string bytes = midi::write(song);
    file.write(bytes.data(), qint64(bytes.size()));
}

QByteArray modeOf(Sequencer& tune)
{
    QByteArray reply;
    // mode fills reply only when it returns true, so a closed tune gives the marker text and one
    // comparison covers both cases.
    return tune.mode(reply) ? reply : QByteArray("<not open>");
}

// The child's part: the tune as the about box plays it, with the engine's
// default options, for two seconds. Exit code 0 when it was seen playing.
int playTuneAlone(const char* fileName)
{
    // This runs in the child that the quiet-stderr test starts; main reaches it before any test
    // setup. Exit code 2 means the file did not open.
    Tune tune;
    if (!tune.open(fileName))
        return 2;
    tune.play();
    bool played = false;
    // Forty polls 50 ms apart. played latches because the tune may already have ended before the
    // loop finishes.
    for (int waited = 0; waited < 2000; waited += 50) {
        QThread::msleep(50);
        played = played || modeOf(tune) == "playing";
    }
    tune.close();
    return played ? 0 : 1;
}
} // namespace

class TestTune : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void playsMidiFileToItsEndAndAgainFromStart();
    void openFailsQuietlyWhenFileIsNotInCurrentFolder();
    void openFailsQuietlyWhenNoEngineCanBeMade();
    void tuneIsQuietOnStandardErrorWithoutSoundDevice_data();
    void tuneIsQuietOnStandardErrorWithoutSoundDevice();

private:
    QTemporaryDir dir_;
    QString startFolder_;
};

void TestTune::initTestCase()
{
    QVERIFY(dir_.isValid());
    QDir(dir_.path()).mkdir("empty");
    writeShortMidi(dir_.filePath("t.mid"));
    startFolder_ = QDir::currentPath();
}

void TestTune::init()
{
    // init runs before each test, so the one-option list that
    // openFailsQuietlyWhenNoEngineCanBeMade sets never reaches a later test.
    QList<QByteArray> arguments = Tune::defaultEngineArguments();
    arguments << "--aout=adummy";
    Tune::setEngineArguments(arguments);
    // open looks up the bare name t.mid in this folder.
    QDir::setCurrent(dir_.path());
}

void TestTune::cleanup() { QDir::setCurrent(startFolder_); }

void TestTune::playsMidiFileToItsEndAndAgainFromStart()
{
    Tune tune;
    QCOMPARE(modeOf(tune), QByteArray("<not open>"));
    QVERIFY(tune.open("t.mid"));
    tune.play();
    // Waits up to 5 s for playback to start, then up to 15 s for the tune to end by itself.
    QTRY_COMPARE_WITH_TIMEOUT(modeOf(tune), QByteArray("playing"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(modeOf(tune), QByteArray("stopped"), 15000);

    tune.playFromStart();
    QTRY_COMPARE_WITH_TIMEOUT(modeOf(tune), QByteArray("playing"), 5000);
    tune.stop();
    // Compared with no retry because stop must change the mode at once.
    QCOMPARE(modeOf(tune), QByteArray("stopped"));
    tune.close();
    QCOMPARE(modeOf(tune), QByteArray("<not open>"));
}

void TestTune::openFailsQuietlyWhenFileIsNotInCurrentFolder()
{
    Tune tune;
    QDir::setCurrent(dir_.filePath("empty"));
    QVERIFY(!tune.open("t.mid"));
    QCOMPARE(modeOf(tune), QByteArray("<not open>"));
    // play, stop and close on a tune that failed to open must simply do nothing.
    tune.play();
    tune.stop();
    tune.close();
    // The same name is found once the current folder holds it.
    QDir::setCurrent(dir_.path());
    QVERIFY(tune.open("t.mid"));
}

void TestTune::openFailsQuietlyWhenNoEngineCanBeMade()
{
    // The engine rejects this option, so no engine is made.
    Tune::setEngineArguments({"--no-such-option-anywhere"});
    Tune tune;
    QVERIFY(!tune.open("t.mid"));
    QCOMPARE(modeOf(tune), QByteArray("<not open>"));
}

void TestTune::tuneIsQuietOnStandardErrorWithoutSoundDevice_data()
{
    QTest::addColumn<QByteArray>("verbose");
    QTest::addColumn<bool>("quiet");
    // An empty value leaves the verbosity variable unset in the child. The value 1 sets it, and
    // then output on standard error is expected.
    QTest::newRow("default options") << QByteArray() << true;
    QTest::newRow("messages asked for") << QByteArray("1") << false;
}

// A machine without a sound device: the sound library finds no device in its
// (empty) configuration and no sound server answers.
void TestTune::tuneIsQuietOnStandardErrorWithoutSoundDevice()
{
    QFETCH(QByteArray, verbose);
    QFETCH(bool, quiet);
    const QString noDevices = dir_.filePath("no-sound-devices.conf");
    QFile empty(noDevices);
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The sound library reads an empty configuration and the server path names nothing, so neither
    // a device nor a server is found.
    environment.insert("ALSA_CONFIG_PATH", noDevices);
    environment.insert("PULSE_SERVER", "unix:" + dir_.filePath("no-sound-server"));
    // Removed first so that an inherited value cannot change the default-options row.
    environment.remove("VLC_VERBOSE");
    if (!verbose.isEmpty())
        environment.insert("VLC_VERBOSE", QString::fromLatin1(verbose));
    const QString errors = dir_.filePath("stderr.txt");
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setStandardErrorFile(errors);
    // Runs this same binary, which main sends to playTuneAlone. Standard error is written to a
    // file.
    child.start(QCoreApplication::applicationFilePath(), {"--play-tune", dir_.filePath("t.mid")});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    QFile written(errors);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    // On failure, the message gives the newline count and the text up to the first newline.
    if (quiet)
        QVERIFY2(text.isEmpty(),
                 qPrintable(QString("%1 lines on standard error, the first: %2")
                                .arg(text.count('\n'))
                                .arg(QString::fromUtf8(text.left(text.indexOf('\n'))))));
    else
        QVERIFY(!text.isEmpty());
}

int main(int argc, char** argv)
{
    // Checked before isolateEnvironment and Application, so the child plays with none of the test
    // setup.
    if (argc == 3 && qstrcmp(argv[1], "--play-tune") == 0)
        return playTuneAlone(argv[2]);
    isolateEnvironment();
    Application app(argc, argv);
    TestTune tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_tune.moc"
