// The settings dialog: live options, the media kind selector, Save.
#include "support/filesizelimit.h"
#include "support/testsupport.h"

#include "platform/application.h"
#include "platform/settingsstore.h"
#include "settings/options_unit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

namespace {

// Sets the global options that the dialog reads when shown and writes when a box is clicked; init
// resets them all to off with selection 0 before each test.
void setOptions(bool random, bool continuous, bool juke, int selection = 0)
{
    random_playback = random;
    continuous_playback = continuous;
    juke_search = juke;
    media_selection = selection;
}

// The settings file as it is on disk, read by the test itself rather than through the store.
QMap<QString, QString> storedValues()
{
    QMap<QString, QString> values;
    QFile file(SettingsStore::fileName());
    // A missing file gives an empty map, which the tests read as nothing stored.
    if (!file.open(QIODevice::ReadOnly))
        return values;
    // Only keys under [General] are collected; each group header sets the flag again, so keys in
    // any other group are skipped.
    bool general = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw.trimmed());
        if (line.startsWith(u'['))
            general = line == u"[General]";
        else if (general && line.contains(u'='))
            values.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    }
    return values;
}

void removeStore()
{
    // One test turns the store path into a directory, so both the recursive directory removal and
    // the file removal are tried.
    const QString file = SettingsStore::fileName();
    QDir(file).removeRecursively();
    QFile::remove(file);
}

// Set only in the child process started by nextStartReadsSavedSettings, where it carries the
// parent's config directory.
const char* const ChildConfig = "VANTORRA_TEST_READ_CONFIG";

} // namespace

class TestOptions : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // The child must not delete the settings file the parent has just saved for it to read.
        if (!qEnvironmentVariableIsSet(ChildConfig))
            removeStore();
        setOptions(false, false, false, 0);
    }

    void showingSetsBoxesAndBoxesSetOptionsAtOnce_data()
    {
        QTest::addColumn<bool>("random");
        QTest::addColumn<bool>("continuous");
        QTest::addColumn<bool>("juke");
        // The juke box is checked in the layout: the first showing must clear it.
        QTest::newRow("all off") << false << false << false;
        QTest::newRow("mixed") << true << false << true;
        QTest::newRow("all on") << true << true << true;
    }
    void showingSetsBoxesAndBoxesSetOptionsAtOnce()
    {
        QFETCH(bool, random);
        QFETCH(bool, continuous);
        QFETCH(bool, juke);
        setOptions(random, continuous, juke);
        TOptionsForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.CheckBoxRandom->isChecked(), random);
        QCOMPARE(form.CheckBoxContinuous->isChecked(), continuous);
        QCOMPARE(form.CheckBoxJuke->isChecked(), juke);
        // Showing the dialog only copies the options into the boxes and leaves the options
        // themselves unchanged.
        QCOMPARE(random_playback, random);
        QCOMPARE(continuous_playback, continuous);
        QCOMPARE(juke_search, juke);

        // A click changes its option at once, and nothing is stored.
        QTest::mouseClick(form.CheckBoxRandom, Qt::LeftButton);
        QTest::mouseClick(form.CheckBoxContinuous, Qt::LeftButton);
        QTest::mouseClick(form.CheckBoxJuke, Qt::LeftButton);
        QCOMPARE(random_playback, !random);
        QCOMPARE(continuous_playback, !continuous);
        QCOMPARE(juke_search, !juke);
        QVERIFY(!QFile::exists(SettingsStore::fileName()));

        // Options changed elsewhere reach the boxes at the next showing.
        form.hide();
        // Setting the options from outside while the dialog is hidden must not touch the boxes
        // until it is shown again.
        setOptions(random, continuous, juke);
        form.show();
        QCOMPARE(form.CheckBoxRandom->isChecked(), random);
        QCOMPARE(form.CheckBoxContinuous->isChecked(), continuous);
        QCOMPARE(form.CheckBoxJuke->isChecked(), juke);
    }

    void escapeAndCloseBoxHideWithoutSaving_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("byCloseBox");
        QTest::newRow("escape") << Qt::KeyboardModifiers(Qt::NoModifier) << false;
        QTest::newRow("shift+escape") << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
        QTest::newRow("ctrl+escape") << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
        QTest::newRow("close box") << Qt::KeyboardModifiers() << true;
    }
    void escapeAndCloseBoxHideWithoutSaving()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, byCloseBox);
        TOptionsForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(form.CheckBoxRandom, Qt::LeftButton);
        // The media kind selector is editable, so text is typed into its line edit.
        QLineEdit* edit = form.cmbMediaType->lineEdit();
        edit->selectAll();
        QTest::keyClicks(edit, "video only ");
        // Keys other than Escape reach the focused control.
        QTest::keyClick(edit, Qt::Key_X);
        QVERIFY(form.isVisible());

        if (byCloseBox)
            QVERIFY(form.close());
        else
            QTest::keyClick(edit, Qt::Key_Escape, modifiers);
        QVERIFY(!form.isVisible());
        // Hiding does not undo the click: options are live and are not reverted on cancel.
        QVERIFY(random_playback);
        QVERIFY(!QFile::exists(SettingsStore::fileName()));

        form.show();
        QVERIFY(form.CheckBoxRandom->isChecked());
        // The typed text survives hiding and showing again, because showing sets only the boxes
        // and not the selector's text.
        QCOMPARE(form.cmbMediaType->currentText(), QStringLiteral("video only x"));
    }

    void selectorPreselectsMediaSelection_data()
    {
        QTest::addColumn<int>("selection");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << 0 << "All Media";
        QTest::newRow("1") << 1 << 1 << "Audio Only";
        QTest::newRow("2") << 2 << 2 << "Video Only";
        // A selection outside 0 to 2 leaves no current item and empty text.
        QTest::newRow("3") << 3 << -1 << "";
        QTest::newRow("-1") << -1 << -1 << "";
        QTest::newRow("most negative") << int(INT32_MIN) << -1 << "";
    }
    void selectorPreselectsMediaSelection()
    {
        QFETCH(int, selection);
        QFETCH(int, index);
        QFETCH(QString, text);
        media_selection = selection;
        TOptionsForm form;
        QCOMPARE(form.cmbMediaType->count(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(form.cmbMediaType->itemText(i), QString::fromUtf8(MediaKinds[i]));
        QCOMPARE(form.cmbMediaType->currentIndex(), index);
        QCOMPARE(form.cmbMediaType->currentText(), text);
        // Creating the dialog reads media_selection but does not change it.
        QCOMPARE(media_selection, selection);
    }

    // The folder scan compares the selector's text exactly: typing must neither
    // complete nor re-case the text, nor grow the list.
    void typedKindStaysAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("lower case") << "audio only";
        QTest::newRow("prefix") << "Vid";
        QTest::newRow("trailing blank") << "All Media ";
    }
    void typedKindStaysAsTyped()
    {
        QFETCH(QString, typed);
        TOptionsForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QLineEdit* edit = form.cmbMediaType->lineEdit();
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        // Return must not add the typed text as a new item, so the count stays 3.
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(form.cmbMediaType->currentText(), typed);
        QCOMPARE(form.cmbMediaType->count(), 3);
    }

    // Save writes the four values through the real settings file, and a new
    // process starting up reads them back.
    void nextStartReadsSavedSettings_data()
    {
        QTest::addColumn<bool>("random");
        QTest::addColumn<bool>("continuous");
        QTest::addColumn<bool>("juke");
        QTest::addColumn<int>("selectionAtCreation");
        QTest::addColumn<int>("picked");
        QTest::addColumn<QString>("storedIndex");
        QTest::addColumn<QString>("textAtNextStart");
        QTest::newRow("kind picked") << true << false << true << 0 << 2 << "2"
                                     << "Video Only";
        QTest::newRow("flags the other way") << false << true << false << 1 << 0 << "0"
                                             << "All Media";
        QTest::newRow("no kind selected") << false << false << true << 3 << -1 << "-1"
                                          << "";
    }
    void nextStartReadsSavedSettings()
    {
        // In the child, only the report runs; the parent's setup and clicks are skipped.
        if (qEnvironmentVariableIsSet(ChildConfig)) {
            reportStartUpRead();
            return;
        }
        QFETCH(bool, random);
        QFETCH(bool, continuous);
        QFETCH(bool, juke);
        QFETCH(int, selectionAtCreation);
        QFETCH(int, picked);
        QFETCH(QString, storedIndex);
        QFETCH(QString, textAtNextStart);

        media_selection = selectionAtCreation;
        TOptionsForm form;
        form.show();
        // A picked value of -1 keeps the preselection, which for selection 3 is no item.
        if (picked >= 0)
            form.cmbMediaType->setCurrentIndex(picked);
        // Each click toggles a box, so a box is clicked only where it differs from the wanted
        // value.
        if (form.CheckBoxRandom->isChecked() != random)
            QTest::mouseClick(form.CheckBoxRandom, Qt::LeftButton);
        if (form.CheckBoxContinuous->isChecked() != continuous)
            QTest::mouseClick(form.CheckBoxContinuous, Qt::LeftButton);
        if (form.CheckBoxJuke->isChecked() != juke)
            QTest::mouseClick(form.CheckBoxJuke, Qt::LeftButton);
        ScriptedPrompts prompts;
        QTest::mouseClick(form.btnSave, Qt::LeftButton);
        QVERIFY2(prompts.errors.isEmpty(), qPrintable(prompts.errors.join(u'\n')));
        QVERIFY(!form.isVisible());
        // Save writes the selector's index to the store but leaves media_selection in this process
        // unchanged; the new value is seen only at the next start.
        QCOMPARE(media_selection, selectionAtCreation);

        const QMap<QString, QString> stored = storedValues();
        // The map's keys come back sorted, and exactly these four must be written.
        QCOMPARE(stored.keys(), (QStringList{"ContinuousPlayback", "JukeSearch", "MediaTypeIndex", "RandomPlayback"}));
        QCOMPARE(stored["JukeSearch"], juke ? "1" : "0");
        QCOMPARE(stored["ContinuousPlayback"], continuous ? "1" : "0");
        QCOMPARE(stored["RandomPlayback"], random ? "1" : "0");
        // With no current item the stored index is "-1".
        QCOMPARE(stored["MediaTypeIndex"], storedIndex);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child receives the parent's config directory and points XDG_CONFIG_HOME at it before
        // starting up, so it reads the file saved here.
        env.insert(ChildConfig, qEnvironmentVariable("XDG_CONFIG_HOME"));
        child.setProcessEnvironment(env);
        // The argument is function:tag, so the child runs only this row.
        child.start(QCoreApplication::applicationFilePath(),
                    {"nextStartReadsSavedSettings:" + QString(QTest::currentDataTag())});
        QVERIFY(child.waitForFinished(30000));
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        QVERIFY2(child.exitCode() == 0, qPrintable(output + child.readAllStandardError()));
        // Only the text after "READ " up to the end of that line is compared, so the test
        // framework's own output around it is ignored.
        const QString line = output.section(QStringLiteral("READ "), 1).section(u'\n', 0, 0);
        // The order matches the child's printf: juke, continuous, random, stored index, then the
        // selector text in brackets.
        QCOMPARE(line,
                 QStringLiteral("%1 %2 %3 %4 [%5]")
                     .arg(int(juke))
                     .arg(int(continuous))
                     .arg(int(random))
                     .arg(storedIndex)
                     .arg(textAtNextStart));
    }

    void saveCreatesKeyButLeavesFontSizeAlone()
    {
        {
            // The store is scoped so that it is destroyed before the dialog saves to the same
            // file.
            SettingsStore store;
            QVERIFY(store.openKey(true));
            store.writeInteger("PlayListFontSize", 20);
        }
        TOptionsForm form;
        form.show();
        ScriptedPrompts prompts;
        QTest::mouseClick(form.btnSave, Qt::LeftButton);
        QCOMPARE(storedValues().value("PlayListFontSize"), QStringLiteral("20"));
        // Five keys: the four options plus the font size written before.
        QCOMPARE(storedValues().size(), 5);

        // A key that cannot be opened: nothing written, no message, the dialog hides.
        removeStore();
        // A directory at the store's path makes the key impossible to open.
        QVERIFY(QDir().mkpath(SettingsStore::fileName()));
        form.show();
        QTest::mouseClick(form.btnSave, Qt::LeftButton);
        QVERIFY(prompts.errors.isEmpty());
        QVERIFY(!form.isVisible());
        // The failed Save leaves the directory as it was.
        QVERIFY(QFileInfo(SettingsStore::fileName()).isDir());
    }

    // A refused write goes to the error report with the store's text, and the
    // dialog stays open with nothing stored.
    void refusedWriteIsReportedAndDialogStays()
    {
        setOptions(true, true, true);
        TOptionsForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        ScriptedPrompts prompts;
        {
            // A zero file size limit makes the first write fail; the limit lasts only while noRoom
            // exists, so later tests are unaffected.
            FileSizeLimit noRoom(0);
            QTest::mouseClick(form.btnSave, Qt::LeftButton);
        }
        QCOMPARE(prompts.errors, QStringList{errorReportText("Failed to set data for value \"JukeSearch\"")});
        QVERIFY(form.isVisible());
        QVERIFY(storedValues().isEmpty());
    }

private:
    // Child side: start up as the program does, on the parent's settings file.
    void reportStartUpRead()
    {
        const QString config = qEnvironmentVariable(ChildConfig);
        // The config directory must be set before createWindows, because startup reads the
        // settings then.
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        ScriptedPrompts prompts;
        createWindows();
        std::printf("READ %d %d %d %d [%s]\n", int(juke_search), int(continuous_playback), int(random_playback),
                    media_selection, qPrintable(OptionsForm->cmbMediaType->currentText()));
        // Flushing puts the line into the pipe before teardown, so the parent can read it even if
        // destroyWindows fails.
        std::fflush(stdout);
        destroyWindows();
        QVERIFY2(prompts.errors.isEmpty(), qPrintable(prompts.errors.join(u'\n')));
    }
};

VANTORRA_TEST_MAIN(TestOptions)
#include "tst_options.moc"
