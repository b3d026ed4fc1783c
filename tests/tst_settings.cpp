// The settings read at start-up and the font size commands, each run in a
// child process as the real program would, against a real settings file.
#include "app/unit1.h"
#include "platform/application.h"
#include "platform/listbox.h"
#include "platform/settingsstore.h"
#include "settings/options_unit.h"
#include "support/testsupport.h"

#include <QtTest>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Child: create the main window (which reads the store), run the commands
// given, print what the live options and the font hold, and the first line
// of every report.
int runChild(int argc, char** argv)
{
    // argv[1] is "--child"; the commands start at argv[2].
    Application app(argc, argv);
    // Collects the captions and texts of the error reports, which are printed at the end.
    ScriptedPrompts answers;
    // Only when "abort" is the first command, the first error report is answered with false; the
    // abort test expects this to end the process before any output.
    if (argc > 2 && QByteArray(argv[2]) == "abort")
        answers.errorAnswers = {false};
    // The commands run after construction, so the start-up read of the store always comes first.
    Form1 = new TForm1();
    for (int i = 2; i < argc; ++i) {
        const QByteArray command = argv[i];
        if (command == "limit" || command == "limitsize") {
            // Writes fail at once, or part way once the file's present size is reached.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            // "limitsize" lets a file grow only to its present size: rewriting it at the same
            // length works, while one more byte fails.
            limit.rlim_cur = command == "limit" ? 0 : QFileInfo(SettingsStore::fileName()).size();
            setrlimit(RLIMIT_FSIZE, &limit);
        } else if (command == "unlimit") {
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            // Raises the soft limit back to the hard maximum, so later writes may grow the file
            // again.
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_FSIZE, &limit);
        } else if (command == "inc") {
            runHandler([] { Form1->IncreaseFontClick(); });
        } else if (command == "dec") {
            runHandler([] { Form1->DecreaseFontClick(); });
        }
    }
    // The single state line that the parent compares. pixels is -1 when the font carries no pixel
    // size, as in the row with font 0.
    std::printf("juke=%d cont=%d rand=%d media=%d font=%d pixels=%d\n", juke_search, continuous_playback,
                random_playback, media_selection, Form1->PlayList->fontSize(), Form1->PlayList->font().pixelSize());
    // Only the first line of each report is printed, so the parent sees the message without the OK
    // and Abort instructions.
    for (int i = 0; i < answers.errors.size(); ++i)
        std::printf("error[%s]=%s\n", qPrintable(answers.errorCaptions[i]),
                    answers.errors[i].section(u'\n', 0, 0).toUtf8().constData());
    // Always 0: the parent judges the run only from the printed lines.
    return 0;
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void startupReadFollowsStore_data();
    void startupReadFollowsStore();
    void wrongTypeIsReportedWithFullText();
    void abortInErrorReportEndsAtOnceWithZero();

    void fontCommandsStoreTheNewSize_data();
    void fontCommandsStoreTheNewSize();
    void refusedFontWriteIsReportedAndSizeStays();
    void unwritableConfigFolderStoresNothingSilently();
    void writeCutShortKeepsTheWholeFile();

private:
    struct Result {
        // The last printed line that does not start with "error".
        QString state;
        QStringList errors;
    };
    // Runs the child with its own config folder holding the given file (none when null).
    Result run(const QByteArray* conf, const QStringList& commands, QByteArray* after = nullptr,
               const QString& configHome = {});
    QTemporaryDir dir_;
};

// With no configHome, each call gets a fresh folder (config1, config2, …) under the temporary
// directory, so runs never share a settings file; a given configHome is used as it is, and nothing
// is created there.
TestSettings::Result TestSettings::run(const QByteArray* conf, const QStringList& commands, QByteArray* after,
                                       const QString& configHome)
{
    static int n = 0;
    const QString config = configHome.isEmpty() ? dir_.path() + "/config" + QString::number(++n) : configHome;
    const QString file = config + "/Zembrook/Vantorra.conf";
    if (configHome.isEmpty()) {
        QDir().mkpath(config);
        // A null conf leaves the folder without a file, the "no key" case; an empty conf creates
        // an empty file.
        if (conf) {
            QDir().mkpath(config + "/Zembrook");
            QFile f(file);
            f.open(QIODevice::WriteOnly);
            f.write(*conf);
        }
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config);
    // The offscreen platform lets the child build its windows without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList{"--child"} + commands);
    // The result of the wait is ignored; a child that hangs produces no lines, and the caller's
    // comparisons then fail.
    child.waitForFinished(30000);
    Result result;
    // Empty lines are dropped, and each later non-error line overwrites state.
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (line.startsWith("error"))
            result.errors << line;
        else
            result.state = line;
    }
    if (after) {
        QFile f(file);
        *after = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }
    return result;
}

void TestSettings::startupReadFollowsStore_data()
{
    QTest::addColumn<QByteArray>("conf"); // "<none>": no key at all
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("error");
    // Start-up values when nothing usable is read: all flags off, media 0, font 8 at 13 pixels.
    const QString defaults = "juke=0 cont=0 rand=0 media=0 font=8 pixels=13";
    QTest::newRow("no key") << QByteArray("<none>") << defaults << QString();
    QTest::newRow("empty key") << QByteArray("") << defaults << QString();
    QTest::newRow("flags 2 and -1 read as on")
        << QByteArray("[General]\nJukeSearch=2\nContinuousPlayback=-1\nRandomPlayback=1\n")
        << "juke=1 cont=1 rand=1 media=0 font=8 pixels=13" << QString();
    QTest::newRow("flag 0 is off") << QByteArray("[General]\nJukeSearch=0\n") << defaults << QString();
    QTest::newRow("media index 3 as stored")
        << QByteArray("[General]\nMediaTypeIndex=3\n") << "juke=0 cont=0 rand=0 media=3 font=8 pixels=13" << QString();
    QTest::newRow("media index -1 as stored") << QByteArray("[General]\nMediaTypeIndex=-1\n")
                                              << "juke=0 cont=0 rand=0 media=-1 font=8 pixels=13" << QString();
    QTest::newRow("font 20 without bounds") << QByteArray("[General]\nPlayListFontSize=20\n")
                                            << "juke=0 cont=0 rand=0 media=0 font=20 pixels=33" << QString();
    QTest::newRow("font 11") << QByteArray("[General]\nPlayListFontSize=11\n")
                             << "juke=0 cont=0 rand=0 media=0 font=11 pixels=18" << QString();
    QTest::newRow("font 0 keeps toolkit height") << QByteArray("[General]\nPlayListFontSize=0\n")
                                                 << "juke=0 cont=0 rand=0 media=0 font=0 pixels=-1" << QString();
    // The read stops at the first bad value: the later ContinuousPlayback and PlayListFontSize are
    // not applied.
    QTest::newRow("one-character text stops the read")
        << QByteArray("[General]\nJukeSearch=x\nContinuousPlayback=1\nPlayListFontSize=10\n") << defaults
        << "Invalid registry data type: \"JukeSearch\"";
    QTest::newRow("empty text is of the wrong type")
        << QByteArray("[General]\nJukeSearch=\n") << defaults << "Invalid registry data type: \"JukeSearch\"";
    QTest::newRow("long text stops the read") << QByteArray("[General]\nJukeSearch=yes\nContinuousPlayback=1\n")
                                              << defaults << "Failed to get data for value \"JukeSearch\"";
    // JukeSearch and ContinuousPlayback, read before the bad value, keep 1; MediaTypeIndex, after
    // it, stays 0.
    QTest::newRow("values before the bad one stay read")
        << QByteArray("[General]\nJukeSearch=1\nContinuousPlayback=1\nRandomPlayback=on\nMediaTypeIndex=2\n")
        << "juke=1 cont=1 rand=0 media=0 font=8 pixels=13"
        << "Failed to get data for value \"RandomPlayback\"";
    QTest::newRow("beyond 32 bits is of the wrong type")
        << QByteArray("[General]\nMediaTypeIndex=99999999999\n") << defaults
        << "Failed to get data for value \"MediaTypeIndex\"";
    QTest::newRow("list value is of the wrong type") << QByteArray("[General]\nPlayListFontSize=1, 2\n") << defaults
                                                     << "Failed to get data for value \"PlayListFontSize\"";
    // An unparsable file yields the defaults without any report.
    QTest::newRow("garbage file") << QByteArray("\x01\x02[[[\xff\xfe=\n==\n[General\nJukeSearch") << defaults
                                  << QString();
}

void TestSettings::startupReadFollowsStore()
{
    QFETCH(QByteArray, conf);
    QFETCH(QString, state);
    QFETCH(QString, error);
    QByteArray after;
    const Result r = run(conf == "<none>" ? nullptr : &conf, {}, &after);
    QCOMPARE(r.state, state);
    if (error.isEmpty())
        QCOMPARE(r.errors, QStringList());
    else
        QCOMPARE(r.errors, QStringList{"error[tst_settings]=" + error + "."});
    // Reading never creates, completes or repairs the store.
    QCOMPARE(after, conf);
}

// A period, a blank line and the two instructions are appended; a message already ending in a
// period, as "Stream write error.", gets no second one.
void TestSettings::wrongTypeIsReportedWithFullText()
{
    QCOMPARE(errorReportText("Invalid registry data type: \"JukeSearch\""),
             QString("Invalid registry data type: \"JukeSearch\".\n\nPress OK to ignore and risk data corruption.\n"
                     "Press Abort to kill the program."));
    QCOMPARE(
        errorReportText("Stream write error."),
        QString(
            "Stream write error.\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program."));
}

// Its own folder holds a file whose first value, "x", triggers the wrong-type report, and the
// "abort" command answers it with false.
void TestSettings::abortInErrorReportEndsAtOnceWithZero()
{
    const QString config = dir_.path() + "/abort";
    QDir().mkpath(config + "/Zembrook");
    QFile f(config + "/Zembrook/Vantorra.conf");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[General]\nJukeSearch=x\n");
    f.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--child", "abort"});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // Nothing after the report ran: the state line was never printed.
    QCOMPARE(child.readAllStandardOutput(), QByteArray());
}

// From the default 8, four increases give 9, 10, 11, 11 and three decreases give 7, 6, 6. Values
// above 11 can step down but not up, and 0 steps up to 1.
void TestSettings::fontCommandsStoreTheNewSize_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("stored");
    const QByteArray none = "<none>";
    QTest::newRow("increase without key creates it alone")
        << none << QStringList{"inc"} << 9 << QByteArray("[General]\nPlayListFontSize=9\n");
    QTest::newRow("increase at 11 still writes 11")
        << none << QStringList{"inc", "inc", "inc", "inc"} << 11 << QByteArray("[General]\nPlayListFontSize=11\n");
    QTest::newRow("decrease stops at 6") << none << QStringList{"dec", "dec", "dec"} << 6
                                         << QByteArray("[General]\nPlayListFontSize=6\n");
    QTest::newRow("increase above 11 leaves it") << QByteArray("[General]\nPlayListFontSize=20\n") << QStringList{"inc"}
                                                 << 20 << QByteArray("[General]\nPlayListFontSize=20\n");
    QTest::newRow("decrease above 11 steps down")
        << QByteArray("[General]\nPlayListFontSize=20\n") << QStringList{"dec"} << 19
        << QByteArray("[General]\nPlayListFontSize=19\n");
    QTest::newRow("increase from 0 adds one") << QByteArray("[General]\nPlayListFontSize=0\n") << QStringList{"inc"}
                                              << 1 << QByteArray("[General]\nPlayListFontSize=1\n");
    // The new key is added after the existing values in [General], which stay untouched.
    QTest::newRow("other values are kept")
        << QByteArray("[General]\nJukeSearch=1\nMediaTypeIndex=2\n") << QStringList{"dec"} << 7
        << QByteArray("[General]\nJukeSearch=1\nMediaTypeIndex=2\nPlayListFontSize=7\n");
    QTest::newRow("other lines keep their CR LF")
        << QByteArray("[General]\r\nJukeSearch=1\r\nPlayListFontSize=8\r\n; note\r\n") << QStringList{"dec"} << 7
        << QByteArray("[General]\r\nJukeSearch=1\r\nPlayListFontSize=7\n; note\r\n");
}

void TestSettings::fontCommandsStoreTheNewSize()
{
    QFETCH(QByteArray, conf);
    QFETCH(QStringList, commands);
    QFETCH(int, size);
    QFETCH(QByteArray, stored);
    QByteArray after;
    const Result r = run(conf == "<none>" ? nullptr : &conf, commands, &after);
    QCOMPARE(r.errors, QStringList());
    QVERIFY2(r.state.contains(QString(" font=%1 ").arg(size)), qPrintable(r.state));
    QCOMPARE(after, stored);
    // The next start reads what was stored.
    const Result next = run(&after, {});
    QVERIFY2(next.state.contains(QString(" font=%1 ").arg(size)), qPrintable(next.state));
}

void TestSettings::refusedFontWriteIsReportedAndSizeStays()
{
    const QByteArray conf = "[General]\nPlayListFontSize=8\n";
    QByteArray after;
    // "limit" makes every write fail. The live size still becomes 9 while the file stays at 8.
    const Result r = run(&conf, {"limit", "inc"}, &after);
    QCOMPARE(r.errors, QStringList{"error[tst_settings]=Failed to set data for value \"PlayListFontSize\"."});
    QVERIFY2(r.state.contains(" font=9 "), qPrintable(r.state));
    QCOMPARE(after, conf);
}

void TestSettings::unwritableConfigFolderStoresNothingSilently()
{
    // A config home that is a regular file: the key can be neither opened nor created.
    const QString blocker = dir_.path() + "/not-a-folder";
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // No report is shown, yet the live size changes to 9.
    const Result r = run(nullptr, {"inc"}, nullptr, blocker);
    QCOMPARE(r.errors, QStringList());
    QVERIFY2(r.state.contains(" font=9 "), qPrintable(r.state));
}

void TestSettings::writeCutShortKeepsTheWholeFile()
{
    // Room for the file as it is but not for one more byte: the write fails part way.
    const QByteArray conf = "[General]\nContinuousPlayback=1\nJukeSearch=1\nMediaTypeIndex=2\nPlayListFontSize=9\n"
                            "RandomPlayback=0\n\n[Other]\nkept=as it was\n";
    QByteArray after;
    // "PlayListFontSize=9" becoming "10" makes the file one byte longer than "limitsize" allows.
    const Result r = run(&conf, {"limitsize", "inc", "unlimit", "dec"}, &after);
    QCOMPARE(r.errors, QStringList{"error[tst_settings]=Failed to set data for value \"PlayListFontSize\"."});
    // The refused 10 never reaches the file, not even with the next write (back to 9).
    QCOMPARE(after, conf);
    QVERIFY2(r.state.contains(" font=9 "), qPrintable(r.state));
}

int main(int argc, char** argv)
{
    // The child is dispatched before isolateEnvironment and before QTest, so its environment is
    // the one run set up.
    if (argc > 1 && QByteArray(argv[1]) == "--child")
        return runChild(argc, argv);
    isolateEnvironment();
    Application app(argc, argv);
    TestSettings tc;
    // Only argv[0] is passed, so command-line arguments select no functions or rows here.
    return QTest::qExec(&tc, 1, argv);
}
#include "tst_settings.moc"
