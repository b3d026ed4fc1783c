// The desktop shortcut: the desktop entry file and the dialog's button.
#include "support/filesizelimit.h"
#include "support/testsupport.h"

#include "platform/application.h"
#include "platform/desktopshortcut.h"
#include "rules/errors.h"
#include "settings/options_unit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

namespace {

// Equals octal 0755. Both the Owner and the User flags are set because QFileInfo reports the User
// bits for the running user, who owns these files, and QCOMPARE needs an exact match.
const QFileDevice::Permissions Mode0755 = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser | QFileDevice::ReadGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

// The [Desktop Entry] group as a key file reader sees it: string escapes undone.
// A malformed escape leaves the key out, so the comparison that follows fails.
QMap<QByteArray, QByteArray> readDesktopEntry(const QByteArray& text)
{
    // Keys are read only between a "[Desktop Entry]" header and the next header; other groups are
    // skipped. Example: the line "Name=My\sPlayer" gives Name = "My Player".
    QMap<QByteArray, QByteArray> entry;
    bool inGroup = false;
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith('[')) {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        // Blank lines, comment lines and any other line without '=' are skipped.
        const qsizetype eq = line.indexOf('=');
        if (!inGroup || eq < 0)
            continue;
        // Whitespace around the raw value is trimmed before escapes are undone. A leading or
        // trailing blank in a path therefore survives only if it was written as \s.
        const QByteArray raw = line.mid(eq + 1).trimmed();
        QByteArray value;
        bool ok = true;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\\') {
                value += raw[i];
                continue;
            }
            // A backslash at the very end reads as '\0'. That falls to the default case and drops
            // the key.
            const char next = i + 1 < raw.size() ? raw[++i] : '\0';
            switch (next) {
            case 's':
                value += ' ';
                break;
            case 'n':
                value += '\n';
                break;
            case 't':
                value += '\t';
                break;
            case 'r':
                value += '\r';
                break;
            case '\\':
                value += '\\';
                break;
            default:
                ok = false;
            }
        }
        // A duplicate key overwrites the earlier one in the map, so the last line wins. A dropped
        // key reads back as an empty QByteArray through value().
        if (ok)
            entry.insert(line.left(eq).trimmed(), value);
    }
    return entry;
}

// An Exec value split into arguments as a launcher does: quoting undone, then
// "%%" turned into "%". Anything the rules do not allow yields no arguments.
QList<QByteArray> execArguments(const QByteArray& exec)
{
    // Unquoting is one pass and percent handling a second, run on each finished argument. Example:
    // the Exec value "/opt/my player/x" with its double quotes included gives the single argument
    // /opt/my player/x.
    QList<QByteArray> args;
    QByteArray current;
    bool inWord = false, quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        // Inside double quotes a backslash may only escape ", `, $ or \. Any other escaped
        // character rejects the whole line.
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\') {
                const char next = i + 1 < exec.size() ? exec[++i] : '\0';
                if (next != '"' && next != '`' && next != '$' && next != '\\')
                    return {};
                current += next;
            } else {
                current += c;
            }
        } else if (c == ' ') {
            if (inWord)
                args.append(current);
            current.clear();
            inWord = false;
        } else if (c == '"') {
            // A quote marks the word as started, so an empty pair of quotes still yields one empty
            // argument.
            quoted = inWord = true;
        } else if (QByteArray("\t\n'><~|&;$*?#()`\\").contains(c)) {
            return {}; // reserved outside quotes
        } else {
            current += c;
            inWord = true;
        }
    }
    // An unclosed quote rejects the whole line.
    if (quoted)
        return {};
    if (inWord)
        args.append(current);
    // Percent handling runs after unquoting. Example: "100%%" becomes "100%", while "%f" or a lone
    // trailing "%" rejects the line.
    for (QByteArray& arg : args) {
        QByteArray plain;
        for (qsizetype i = 0; i < arg.size(); ++i) {
            if (arg[i] != '%') {
                plain += arg[i];
            } else if (i + 1 < arg.size() && arg[i + 1] == '%') {
                plain += '%';
                ++i;
            } else {
                return {}; // a field code the launcher would expand
            }
        }
        arg = plain;
    }
    return args;
}

// A file that cannot be opened reads as an empty array, so a missing file fails a content
// comparison instead of throwing.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// desktop-file-validate's complaints; empty when the file is a valid entry.
QString validationProblems(const QString& path)
{
    // The channels are merged so stderr complaints are returned too. Exit code 0 with warnings
    // still counts as a problem. A validator that never starts or finishes within 30 s is reported
    // rather than skipped.
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start("desktop-file-validate", {path});
    if (!validate.waitForFinished(30000))
        return "desktop-file-validate did not run: " + validate.errorString();
    const QString output = QString::fromUtf8(validate.readAll()).trimmed();
    // Covers a failure that prints nothing, which would otherwise look like a valid file.
    if (validate.exitCode() != 0 && output.isEmpty())
        return QStringLiteral("exit code %1").arg(validate.exitCode());
    return output;
}

} // namespace

// root lives for the whole run. home, dataHome and shortcut are set by initTestCase and init,
// which Qt Test calls before each test function and each data row.
class TestShortcut : public QObject {
    Q_OBJECT
    QTemporaryDir root;
    QString home;
    // Set once, so the installed icon's folder is the same for every test.
    QString dataHome;
    // The expected entry path. It defaults to ~/Desktop and may be repointed by a test.
    QString shortcut;

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        // The icon goes to the user's data folder: keep it in the test's own.
        dataHome = root.filePath("data");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    }

    // The static counter gives each row a fresh folder (home1, home2, …). Files left by an earlier
    // row can then never satisfy a later one.
    void init()
    {
        static int n = 0;
        home = root.filePath(QString("home%1").arg(++n));
        QVERIFY(QDir().mkpath(home));
        qputenv("HOME", QFile::encodeName(home));
        // writeUserDirs may have set XDG_CONFIG_HOME in an earlier row. Unsetting it stops that
        // choice leaking into this row.
        qunsetenv("XDG_CONFIG_HOME");
        shortcut = home + "/Desktop/Vantorra Quelmoor.desktop";
    }

    // "@HOME@" in a row stands for the test's home folder as an absolute path.
    QString expanded(QString text) const { return text.replace("@HOME@", home); }

    // Writes the user dirs file (none for a null text) into configHome, or
    // into ~/.config when configHome is empty (XDG_CONFIG_HOME unset).
    void writeUserDirs(const QString& configHome, const QByteArray& text)
    {
        QString folder = home + "/.config";
        if (!configHome.isEmpty()) {
            folder = expanded(configHome);
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder));
        }
        // A null text means no user-dirs.dirs file is written, only the variable set when
        // configHome is given. An empty, non-null text would still write an empty file.
        if (text.isNull())
            return;
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + "/user-dirs.dirs");
        QVERIFY(file.open(QIODevice::WriteOnly));
        // "@HOME@" is replaced before writing, while "$HOME" is left for the code under test to
        // expand.
        file.write(expanded(QString::fromUtf8(text)).toUtf8());
    }

    void shortcutGoesToDesktopFolderUserDirsName_data()
    {
        QTest::addColumn<QString>("configHome");
        QTest::addColumn<QByteArray>("userDirs");
        QTest::addColumn<QString>("desktop");
        // The commented line names Desktop. The expected result is Schreibtisch, so commented
        // lines must be ignored.
        const QByteArray asWritten = "# This file is written by xdg-user-dirs-update\n"
                                     "# XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                     "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                                     "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                     "XDG_MUSIC_DIR=\"$HOME/Musik\"\n";
        QTest::newRow("no file") << "" << QByteArray() << "@HOME@/Desktop";
        QTest::newRow("file names no desktop")
            << "" << QByteArray("XDG_MUSIC_DIR=\"$HOME/Musik\"\n") << "@HOME@/Desktop";
        QTest::newRow("folder under home") << "" << asWritten << "@HOME@/Schreibtisch";
        // The trailing slash in the file is expected to be stripped.
        QTest::newRow("absolute path") << "" << QByteArray("XDG_DESKTOP_DIR=\"@HOME@/elsewhere/Bureau/\"\n")
                                       << "@HOME@/elsewhere/Bureau";
        QTest::newRow("home itself") << "" << QByteArray("XDG_DESKTOP_DIR=\"$HOME\"\n") << "@HOME@";
        // Inside the quotes, \" and \$ must come out as a plain " and $.
        QTest::newRow("quotes and dollars escaped")
            << "" << QByteArray("XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\" \\$5\"\n") << "@HOME@/My \"Desk\" $5";
        QTest::newRow("without quotes") << "" << QByteArray("XDG_DESKTOP_DIR=$HOME/Skrivbord\n") << "@HOME@/Skrivbord";
        QTest::newRow("last assignment counts")
            << "" << QByteArray("XDG_DESKTOP_DIR=\"$HOME/Old\"\nXDG_DESKTOP_DIR=\"$HOME/New\"\n") << "@HOME@/New";
        QTest::newRow("XDG_CONFIG_HOME moved")
            << "@HOME@/settings elsewhere" << QByteArray("XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n")
            << "@HOME@/Escritorio";
    }
    void shortcutGoesToDesktopFolderUserDirsName()
    {
        QFETCH(QString, configHome);
        QFETCH(QByteArray, userDirs);
        QFETCH(QString, desktop);
        desktop = expanded(desktop);
        // A decoy where a moved XDG_CONFIG_HOME must not be looked for.
        if (!configHome.isEmpty())
            writeUserDirs({}, "XDG_DESKTOP_DIR=\"$HOME/Decoy\"\n");
        // The decoy goes to ~/.config because that call leaves XDG_CONFIG_HOME unset. This second
        // call then sets the variable to the moved folder.
        writeUserDirs(configHome, userDirs);
        // Both the named folder and ~/Desktop exist, so the row checks which one is chosen, not a
        // fallback for a missing folder.
        QVERIFY(QDir().mkpath(desktop));
        QVERIFY(QDir().mkpath(home + "/Desktop"));

        TOptionsForm form;
        ScriptedPrompts prompts;
        runHandler([&] { form.btnDesktopShortcutClick(); });
        // Any error prompt that ScriptedPrompts captured fails the row and shows its text.
        QVERIFY2(prompts.errors.isEmpty(), qPrintable(prompts.errors.join(u'\n')));
        QVERIFY(QFileInfo(desktop + "/Vantorra Quelmoor.desktop").isFile());
        // When another folder is named, nothing may also be written to ~/Desktop.
        if (desktop != home + "/Desktop")
            QVERIFY(!QFileInfo::exists(shortcut));
    }

    void entryRoundTripsAwkwardProgramPaths_data()
    {
        QTest::addColumn<QByteArray>("program");
        QTest::newRow("plain") << QByteArray("/opt/vantorra/vantorra");
        QTest::newRow("blank") << QByteArray("/opt/my player/vantorra");
        QTest::newRow("double quote") << QByteArray("/opt/say \"hi\"/vantorra");
        QTest::newRow("single quote") << QByteArray("/home/it's/vantorra");
        // "%f" and "%%u" must come back literally, so every percent has to be doubled when
        // written.
        QTest::newRow("percent signs") << QByteArray("/opt/100%/%f %%u");
        QTest::newRow("shell characters") << QByteArray("/opt/$HOME/`id`/a;b&c|d>e");
        QTest::newRow("backslashes") << QByteArray("/opt/back\\slash\\\\/x\\\"y");
        // Blanks at the edges of path parts and at the very end must survive both the key-file
        // trimming and the Exec splitting.
        QTest::newRow("edge blanks") << QByteArray("/opt/ edge / vantorra ");
        QTest::newRow("non-ASCII") << QByteArray("/home/j\xc3\xb6rg/M\xc3\xbcsik/vantorra");
    }
    void entryRoundTripsAwkwardProgramPaths()
    {
        QFETCH(QByteArray, program);
        DesktopEntry written;
        written.Name = "Vantorra Quelmoor";
        written.Program = program;
        // The folder part of the program path. For example, "/opt/my player/vantorra" gives
        // "/opt/my player".
        written.WorkingDirectory = program.left(program.lastIndexOf('/'));
        // The icon name adds a blank and a percent sign, which the Icon key must store without
        // Exec-style quoting.
        written.Icon = written.WorkingDirectory + "/icon 100%.png";
        const QString file = root.filePath("entry.desktop");
        writeDesktopEntry(QFile::encodeName(file), written);

        QCOMPARE(QFileInfo(file).permissions(), Mode0755);
        const QString problems = validationProblems(file);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        const QMap<QByteArray, QByteArray> entry = readDesktopEntry(readAll(file));
        QCOMPARE(entry.value("Type"), QByteArray("Application"));
        QCOMPARE(entry.value("Name"), written.Name);
        // The Exec value must split back into exactly one argument that is byte-for-byte the
        // program path.
        QCOMPARE(execArguments(entry.value("Exec")), QList<QByteArray>{program});
        QCOMPARE(entry.value("Path"), written.WorkingDirectory);
        QCOMPARE(entry.value("Icon"), written.Icon);
    }

    void buttonWritesEntryForRunningProgram()
    {
        QVERIFY(QDir(home).mkdir("Desktop"));
        TOptionsForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        ScriptedPrompts prompts;
        QTest::mouseClick(form.btnDesktopShortcut, Qt::LeftButton);
        QVERIFY2(prompts.errors.isEmpty(), qPrintable(prompts.errors.join(u'\n')));
        // The settings dialog stays open after a successful write.
        QVERIFY(form.isVisible());

        const QByteArray text = readAll(shortcut);
        QCOMPARE(QFileInfo(shortcut).permissions(), Mode0755);
        const QString problems = validationProblems(shortcut);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        const QMap<QByteArray, QByteArray> entry = readDesktopEntry(text);
        // The entry must point at the running test binary, and its Path at that binary's folder.
        const QFileInfo program(QCoreApplication::applicationFilePath());
        QCOMPARE(entry.value("Type"), QByteArray("Application"));
        QCOMPARE(entry.value("Name"), QByteArray("Vantorra Quelmoor"));
        QCOMPARE(execArguments(entry.value("Exec")), QList<QByteArray>{QFile::encodeName(program.filePath())});
        QCOMPARE(entry.value("Path"), QFile::encodeName(program.absolutePath()));
        const QString icon = QFile::decodeName(entry.value("Icon"));
        // Taken together with initTestCase, the icon must land under XDG_DATA_HOME and match the
        // bundled resource byte for byte.
        QVERIFY2(icon.startsWith(dataHome + "/"), qPrintable(icon));
        QCOMPARE(readAll(icon), readAll(":/icon.png"));

        // A second press rewrites the same file, whatever became of it.
        QFile spoiled(shortcut);
        QVERIFY(spoiled.open(QIODevice::WriteOnly));
        spoiled.write("spoiled");
        spoiled.close();
        // Junk content and mode 0600. The next press must restore both the bytes and 0755.
        QVERIFY(spoiled.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QTest::mouseClick(form.btnDesktopShortcut, Qt::LeftButton);
        QVERIFY(prompts.errors.isEmpty());
        QCOMPARE(readAll(shortcut), text);
        QCOMPARE(QFileInfo(shortcut).permissions(), Mode0755);
        // Only the entry may remain in the folder, with no temporary or backup files beside it.
        QCOMPARE(QDir(home + "/Desktop").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Vantorra Quelmoor.desktop"});
    }

    void missingDesktopFolderIsReportedAndDialogStays_data()
    {
        QTest::addColumn<QByteArray>("userDirs");
        QTest::addColumn<QString>("desktop");
        QTest::newRow("no file") << QByteArray() << "@HOME@/Desktop";
        QTest::newRow("named folder") << QByteArray("XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n")
                                      << "@HOME@/Schreibtisch";
    }
    void missingDesktopFolderIsReportedAndDialogStays()
    {
        QFETCH(QByteArray, userDirs);
        QFETCH(QString, desktop);
        desktop = expanded(desktop);
        writeUserDirs({}, userDirs);
        // Here the entry belongs in the folder this row names, which is never created.
        shortcut = desktop + "/Vantorra Quelmoor.desktop";
        TOptionsForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        ScriptedPrompts prompts;
        QTest::mouseClick(form.btnDesktopShortcut, Qt::LeftButton);
        QCOMPARE(prompts.errors,
                 QStringList{errorReportText("Cannot write the file \"" + shortcut + "\": the folder \"" + desktop
                                             + "\" does not exist")});
        QVERIFY(form.isVisible());
        // The missing folder must be reported, not created.
        QVERIFY(!QFileInfo::exists(desktop));
    }

    // A write cut short (disk full) fails and leaves the old entry whole.
    void failedRewriteKeepsOldEntry()
    {
        QVERIFY(QDir(home).mkdir("Desktop"));
        DesktopEntry entry{"Vantorra Quelmoor", "/opt/vantorra/vantorra", "/opt/vantorra", "/opt/vantorra/icon.png"};
        writeDesktopEntry(QFile::encodeName(shortcut), entry);
        const QByteArray old = readAll(shortcut);
        entry.Program = "/opt/elsewhere/vantorra";
        try {
            // shortWrite is scoped to the try block, so it has ended before the reads below.
            FileSizeLimit shortWrite(10);
            writeDesktopEntry(QFile::encodeName(shortcut), entry);
            // Reaching this line means writeDesktopEntry returned without throwing.
            QFAIL("the cut-short write was taken for a success");
        } catch (const SystemError& error) {
            // The message must name the encoded path first, followed by the reason.
            QVERIFY2(error.message().startsWith("Cannot write the file \"" + QFile::encodeName(shortcut) + "\": "),
                     error.what());
        }
        // The first entry's bytes must be intact after the failed rewrite.
        QCOMPARE(readAll(shortcut), old);
        // No partial or temporary file may be left beside the entry.
        QCOMPARE(QDir(home + "/Desktop").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Vantorra Quelmoor.desktop"});
    }
};

VANTORRA_TEST_MAIN(TestShortcut)
#include "tst_shortcut.moc"
