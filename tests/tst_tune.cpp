// The tune layer over the real engine, with the silent audio output.
#include "platform/application.h"
#include "platform/tune.h"
#include "support/testsupport.h"
#include "tools/midiwriter.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {
// Three seconds of notes: long enough to be seen playing, as the silent
// output reports the end early.
void writeShortMidi(const QString& path)
{
    midi::Song song;
    song.programs = {{0, 0}};
    for (int beat = 0; beat < 6; ++beat)
        song.notes.push_back({beat * 480, 480, 0, 60 + 2 * beat, 100});
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const std::string bytes = midi::write(song);
    file.write(bytes.data(), qint64(bytes.size()));
}

QByteArray modeOf(Sequencer& tune)
{
    QByteArray reply;
    return tune.mode(reply) ? reply : QByteArray("<not open>");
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
    QList<QByteArray> arguments = Tune::defaultEngineArguments();
    arguments << "--aout=adummy";
    Tune::setEngineArguments(arguments);
    QDir::setCurrent(dir_.path());
}

void TestTune::cleanup() { QDir::setCurrent(startFolder_); }

void TestTune::playsMidiFileToItsEndAndAgainFromStart()
{
    Tune tune;
    QCOMPARE(modeOf(tune), QByteArray("<not open>"));
    QVERIFY(tune.open("t.mid"));
    tune.play();
    QTRY_COMPARE_WITH_TIMEOUT(modeOf(tune), QByteArray("playing"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(modeOf(tune), QByteArray("stopped"), 15000);

    tune.playFromStart();
    QTRY_COMPARE_WITH_TIMEOUT(modeOf(tune), QByteArray("playing"), 5000);
    tune.stop();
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
    tune.play();
    tune.stop();
    tune.close();
    // The same name is found once the current folder holds it.
    QDir::setCurrent(dir_.path());
    QVERIFY(tune.open("t.mid"));
}

void TestTune::openFailsQuietlyWhenNoEngineCanBeMade()
{
    Tune::setEngineArguments({"--no-such-option-anywhere"});
    Tune tune;
    QVERIFY(!tune.open("t.mid"));
    QCOMPARE(modeOf(tune), QByteArray("<not open>"));
}

VANTORRA_TEST_MAIN(TestTune)
#include "tst_tune.moc"
