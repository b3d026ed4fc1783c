// The transport and the video window's notifications, on the real engine.
#include "support/testsupport.h"

#include "rules/timetext.h"
#include "app/unit1.h"
#include "app/unit2.h"
#include "platform/application.h"
#include "platform/vlcplayer.h"
#include "playbackmedia.h"
#include "settings/options_unit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

// Drives the main window's transport against the real playback engine. QtTest runs these private
// slots in the order they are declared, so state left by one test carries into the next: the
// engine once created, the files already written and the scripted answers.
class PlaybackTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // cleanupTestCase requires messages and errors to be empty, so any message or error prompt
    // raised anywhere in the run fails the case at its end.
    ScriptedPrompts answers;

    // Every check on engine state goes through the video window's player, the same object the
    // transport controls drive.
    VlcPlayer* player() { return Form2->vlcPlayer; }

    // Returns the path as UTF-8 bytes, the form the playlist helpers take. Names with a folder
    // part, such as "Album One/long.wav", get that folder created first, so the album label can
    // show the folder's name.
    QByteArray media(const QString& name, int ms)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        // The file is written only on the first request for a name; later calls ignore ms. A name
        // must therefore always be asked for with the same length, which is why the long tests
        // build the length into the name.
        if (!QFileInfo::exists(path))
            writeWav(path, ms);
        return path.toUtf8();
    }

    // Plays and waits until the engine reports playing.
    void playAndWait(const QList<QByteArray>& paths, int selected)
    {
        setPlaylist(paths, selected);
        Form1->btnPlayClick();
        QTRY_VERIFY_WITH_TIMEOUT(player()->IsPlaying(), 5000);
    }

private slots:
    // Engine arguments are set before any play request, because the first test needs the engine
    // not to exist until playback starts.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        createWindows();
        player()->setEngineArguments(testEngineArguments());
        Form1->show();
        // Mouse clicks and key presses sent later only reach widgets that are actually on screen.
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }

    // The prompt lists are checked only after the windows are destroyed, so prompts raised during
    // teardown count as well.
    void cleanupTestCase()
    {
        destroyWindows();
        QVERIFY(answers.messages.isEmpty());
        QVERIFY(answers.errors.isEmpty());
    }

    // Continuous and random playback start off in every test, so the end of a track follows
    // playlist order and stops after the last entry.
    void init()
    {
        continuous_playback = false;
        random_playback = false;
    }

    // The paused flag is reset by hand, so a test that ends paused does not leave the flag set for
    // the next one; Stop is given 1000 ms.
    void cleanup()
    {
        setPlaylist({}, -1);
        player()->Stop(1000);
        Form1->vlcPaused = false;
        // Leftover notifications of the last medium are delivered here.
        QTest::qWait(50);
    }

    // Must run first: the engine does not exist yet.
    void requestsBeforeFirstPlayChangeNothing()
    {
        // With no engine yet, the pause, volume and seek requests must raise no time notification,
        // leave the time label empty and leave the paused flag false.
        QSignalSpy times(player(), &VlcPlayer::mediaPlayerTimeChanged);
        Form1->btnPauseClick();
        QCOMPARE(Form1->vlcPaused, false);
        Form1->trkVolume->setValue(30);
        Form1->trkPosition->setValue(5);
        Form1->trkPositionMouseUp();
        QCOMPARE(times.count(), 0);
        QCOMPARE(Form1->lblTime->text(), QString());

        // The first real play must then start normally; vlcPaused staying false shows that the
        // early pause request left nothing pending.
        playAndWait({media("a.wav", 3000)}, 0);
        QCOMPARE(Form1->vlcPaused, false);
    }

    // Checks what btnPlayClick does before returning. The album label is set from the folder name
    // at once. The length and time labels are cleared, and the bar is reset to 0 but keeps the old
    // maximum of 100 until the engine reports a length. No busy cursor is left behind.
    void playShowsAlbumAtOnceThenLengthAndCountingTime()
    {
        Form1->lblLength->setText("stale");
        Form1->trkPosition->setMaximum(100);
        Form1->trkPosition->setValue(50);
        setPlaylist({media("Album One/long.wav", 2600)}, 0);
        Form1->btnPlayClick();
        QCOMPARE(Form1->lblAlbum->text(), QString("Album One"));
        QCOMPARE(Form1->lblLength->text(), QString());
        QCOMPARE(Form1->lblTime->text(), QString());
        QCOMPARE(Form1->trkPosition->value(), 0);
        QCOMPARE(Form1->trkPosition->maximum(), 100);
        QVERIFY(QApplication::overrideCursor() == nullptr);

        // The time text shows whole seconds: 2600 ms reads "00:00:02", and after about one second
        // of playback the time reads "00:00:01".
        QTRY_COMPARE_WITH_TIMEOUT(Form1->lblLength->text(), QString("00:00:02"), 5000);
        // The bar's maximum becomes the track length in milliseconds, within 50 ms of the 2600 ms
        // the file was written with.
        QVERIFY(qAbs(Form1->trkPosition->maximum() - 2600) < 50);
        QTRY_VERIFY_WITH_TIMEOUT(Form1->trkPosition->value() > 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(Form1->lblTime->text(), QString("00:00:01"), 5000);
    }

    // Each row must start the second entry, so every trigger has to act on the current selection.
    void playStartsFromEveryTrigger_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("play button") << "button";
        QTest::newRow("double click") << "dblclick";
        QTest::newRow("Enter") << "enter";
        QTest::newRow("Shift+Enter") << "shift+enter";
        QTest::newRow("Ctrl+Enter") << "ctrl+enter";
    }

    void playStartsFromEveryTrigger()
    {
        QFETCH(QString, trigger);
        const QByteArray first = media("t1.wav", 3000), second = media("Two/t2.wav", 3000);
        setPlaylist({first, second}, 1);
        // The path is cleared and the paused flag set first, so the checks below prove that the
        // trigger itself set them.
        Form1->OriginalFilePath.clear();
        Form1->vlcPaused = true;
        if (trigger == "button") {
            QTest::mouseClick(Form1->btnPlay, Qt::LeftButton);
        } else if (trigger == "dblclick") {
            // The double click lands on the centre of row 1's rectangle in viewport coordinates.
            const QRect row = Form1->PlayList->visualRect(Form1->PlayList->model()->index(1, 0));
            QTest::mouseDClick(Form1->PlayList->viewport(), Qt::LeftButton, {}, row.center());
        } else {
            // The modifier comes from the row's prefix: "shift+enter" gives Shift, "ctrl+enter"
            // gives Control and plain "enter" gives none. All three must play.
            const Qt::KeyboardModifiers mods = trigger.startsWith("shift") ? Qt::ShiftModifier
                : trigger.startsWith("ctrl")                               ? Qt::ControlModifier
                                                                           : Qt::NoModifier;
            QTest::keyClick(Form1->PlayList, Qt::Key_Return, mods);
        }
        QCOMPARE(Form1->SelectedIndex, 1);
        QCOMPARE(Form1->OriginalFilePath, second);
        QCOMPARE(Form1->lblAlbum->text(), QString("Two"));
        QCOMPARE(Form1->vlcPaused, false);
        QTRY_VERIFY_WITH_TIMEOUT(player()->IsPlaying(), 5000);
    }

    // With the selection at -1, play only clears vlcPaused. The path, the album label, the bar
    // value and the cursor keep what the test put there, and the engine is not started.
    void playWithNothingSelectedOnlyClearsPausedFlag()
    {
        Form1->lblAlbum->setText("kept");
        Form1->trkPosition->setMaximum(100);
        Form1->trkPosition->setValue(40);
        setPlaylist({media("t1.wav", 3000)}, -1);
        Form1->OriginalFilePath = "before";
        Form1->vlcPaused = true;
        Form1->btnPlayClick();
        QCOMPARE(Form1->vlcPaused, false);
        QCOMPARE(Form1->OriginalFilePath, QByteArray("before"));
        QCOMPARE(Form1->lblAlbum->text(), QString("kept"));
        QCOMPARE(Form1->trkPosition->value(), 40);
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(!player()->IsPlaying());
    }

    // A "%" that starts no escape is part of a folder's name, not a fault.
    void fileInPercentFolderPlaysWithItsAlbumLine()
    {
        // The folder name has "%" followed by a space. The stored playlist path must match the
        // file path byte for byte, and no error prompt may appear.
        const QByteArray track = media("100% Hits/x.wav", 3000);
        setPlaylist({track}, 0);
        Form1->btnPlayClick();
        QVERIFY(answers.errors.isEmpty());
        QCOMPARE(Form1->lblAlbum->text(), QStringLiteral("100% Hits"));
        QTRY_VERIFY_WITH_TIMEOUT(player()->IsPlaying(), 5000);
        QCOMPARE(Form1->OriginalPaths.lines, QList<QByteArray>{track});
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // Links on the loopback address need not be reachable: the check comes right after play
    // returns, so the decision rests on the path's extension alone.
    void videoWindowShownOnlyForVideoExtensions_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("shown");
        QTest::newRow("local wav") << QByteArray("t1.wav") << false;
        QTest::newRow("local avi") << QByteArray(SOURCE_DIR "/tests/data/bars.avi") << true;
        QTest::newRow("link ending in .mp4") << QByteArray("http://127.0.0.1:9/clip.mp4") << true;
        QTest::newRow("link without extension") << QByteArray("http://127.0.0.1:9/clip") << false;
    }

    void videoWindowShownOnlyForVideoExtensions()
    {
        QFETCH(QByteArray, path);
        QFETCH(bool, shown);
        if (path == "t1.wav")
            path = media("t1.wav", 3000);
        // The window starts in the opposite state, so the comparison proves that play changed it.
        Form2->setVisible(!shown);
        setPlaylist({path}, 0);
        Form1->btnPlayClick();
        QCOMPARE(Form2->isVisible(), shown);
        Form2->setVisible(false);
    }

    void endOfTrackPlaysNextEntryThenStops_data()
    {
        QTest::addColumn<bool>("mainWindowDisabled");
        QTest::newRow("main window enabled") << false;
        // As while the about box is open.
        QTest::newRow("main window disabled") << true;
    }

    // Two 300 ms tracks run out in turn. The window is shown first so that the stop sequence can
    // be seen hiding it.
    void endOfTrackPlaysNextEntryThenStops()
    {
        QFETCH(bool, mainWindowDisabled);
        // A disabled main window must not block end-of-track handling; the scope guard enables it
        // again even if a check fails.
        Form1->setEnabled(!mainWindowDisabled);
        const auto enable = qScopeGuard([] { Form1->setEnabled(true); });
        const QByteArray first = media("s1.wav", 300), second = media("s2.wav", 300);
        QList<QByteArray> played;
        // This connection is made after the window's own, so Qt calls it later, and it records the
        // path after the window has handled each end. At the first end playback has already moved
        // to s2; at the second, s2 stays while the stop runs. Hence {second, second}.
        auto recorder =
            connect(player(), &VlcPlayer::mediaPlayerEndReached, this, [&] { played.append(Form1->OriginalFilePath); });
        Form2->setVisible(true);
        setPlaylist({first, second}, 0);
        Form1->btnPlayClick();
        QTRY_COMPARE_WITH_TIMEOUT(played.size(), 2, 10000);
        disconnect(recorder);
        QCOMPARE(played, (QList<QByteArray>{second, second}));
        // The stop sequence.
        QCOMPARE(Form1->PlayList->ItemIndex(), -1);
        // Stopping clears the selection but keeps both entries.
        QCOMPARE(Form1->PlayList->count(), 2);
        QVERIFY(!Form2->isVisible());
        QCOMPARE(Form1->trkPosition->value(), 0);
        QCOMPARE(Form1->lblTime->text(), QString());
        QCOMPARE(Form1->lblLength->text(), QString());
        QCOMPARE(Form1->lblAlbum->text(), QString());
    }

    // Skip with an empty playlist stops everything but leaves vlcPaused as it was: the flag was
    // set to true beforehand and must still be true.
    void skipOnEmptyPlaylistRunsStopSequence()
    {
        playAndWait({media("t1.wav", 3000)}, 0);
        // Waiting for a non-empty time label makes the later clearing observable.
        QTRY_VERIFY_WITH_TIMEOUT(!Form1->lblTime->text().isEmpty(), 5000);
        Form2->setVisible(true);
        Form1->vlcPaused = true;
        setPlaylist({}, -1);
        QTest::mouseClick(Form1->btnSkip, Qt::LeftButton);
        QVERIFY(!player()->IsPlaying());
        QVERIFY(!Form2->isVisible());
        QCOMPARE(Form1->trkPosition->value(), 0);
        QCOMPARE(Form1->lblTime->text(), QString());
        QCOMPARE(Form1->lblLength->text(), QString());
        QCOMPARE(Form1->lblAlbum->text(), QString());
        QCOMPARE(Form1->vlcPaused, true);
    }

    void pauseToggleFollowsEngineReport_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("pause button") << "button";
        QTest::newRow("Space in main window") << "main";
        QTest::newRow("Shift+Space in main window") << "main+shift";
        QTest::newRow("Space in video window") << "video";
        QTest::newRow("Ctrl+Space in video window") << "video+ctrl";
    }

    // The same toggle runs twice: first it pauses, then it resumes.
    void pauseToggleFollowsEngineReport()
    {
        QFETCH(QString, trigger);
        auto toggle = [&] {
            // The modifier comes from the suffix: "main+shift" gives Shift and "video+ctrl" gives
            // Control. "button" clicks the pause button, "main" rows send Space to the playlist,
            // and the rest send it to the player widget.
            const Qt::KeyboardModifiers mods = trigger.endsWith("shift") ? Qt::ShiftModifier
                : trigger.endsWith("ctrl")                               ? Qt::ControlModifier
                                                                         : Qt::NoModifier;
            if (trigger == "button")
                QTest::mouseClick(Form1->btnPause, Qt::LeftButton);
            else if (trigger.startsWith("main"))
                QTest::keyClick(Form1->PlayList, Qt::Key_Space, mods);
            else
                QTest::keyClick(Form2->vlcPlayer, Qt::Key_Space, mods);
        };
        const QByteArray track = media("t1.wav", 3000);
        playAndWait({track}, 0);
        if (trigger.startsWith("main")) {
            // The main window sees keys first only while it is the active window.
            Form1->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(Form1));
            Form1->PlayList->setFocus();
        }
        toggle();
        // The paused flag follows the engine's report, so it is polled rather than read straight
        // after the toggle.
        QTRY_VERIFY_WITH_TIMEOUT(Form1->vlcPaused, 5000);
        QVERIFY(!player()->IsPlaying());
        toggle();
        // On resume the flag is cleared at once, while the engine's playing state is awaited.
        QCOMPARE(Form1->vlcPaused, false);
        QTRY_VERIFY_WITH_TIMEOUT(player()->IsPlaying(), 5000);
        // Space went to the toggle only: the playlist did not restart the track.
        QCOMPARE(Form1->OriginalFilePath, track);
    }

    // While paused, a seek must raise exactly one time notification synchronously, and the bar
    // must keep the value that was set.
    void seekWhilePausedRaisesTimeChangedAtOnce()
    {
        playAndWait({media("t1.wav", 3000)}, 0);
        Form1->btnPauseClick();
        QTRY_VERIFY_WITH_TIMEOUT(Form1->vlcPaused, 5000);
        QSignalSpy times(player(), &VlcPlayer::mediaPlayerTimeChanged);
        Form1->trkPosition->setValue(2000);
        Form1->trkPositionMouseUp();
        QCOMPARE(times.count(), 1);
        QCOMPARE(Form1->trkPosition->value(), 2000);
    }

    // The engine reports the time four times a second; the window hears of it
    // only when the shown second or the handle's pixel changes, and what it
    // shows never falls behind the engine by more than one report.
    void timeReachesWindowOnlyWhenShownChanges_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("handle moves less often than the second") << 240000;
        QTest::newRow("handle moves at every report") << 20000;
    }

    void timeReachesWindowOnlyWhenShownChanges()
    {
        QFETCH(int, length);
        // The length is part of the file name, so each row gets its own file; media ignores the
        // length once a file exists.
        playAndWait({media(QString("long%1.wav").arg(length), length)}, 0);
        // Waiting for the new maximum keeps the previous track's length from being used.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(Form1->trkPosition->maximum() - length) < 100, 5000);
        using Shown = std::pair<QString, QRect>;
        QList<Shown> shown;
        // Each notification records the label text and the handle's rectangle; each recorded pair
        // must differ from the one before it.
        auto record = connect(player(), &VlcPlayer::mediaPlayerTimeChanged, this, [&] {
            shown.append({Form1->lblTime->text(), Form1->trkPosition->handleRect()});
        });

        // Each check compares against the engine position minus 600 ms. For example, with the
        // engine at 5300 ms, late is 4700 and the label must read at least TimeText(4700).
        constexpr int Behind = 600;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3500) {
            QTest::qWait(20);
            const int64_t late = player()->GetVideoPosInMs() - Behind;
            // During the first 600 ms of playback late is negative, so nothing is checked yet.
            if (late < 0)
                continue;
            // The comparison works on strings because the time text has a fixed, zero-padded
            // width, as in "00:00:02".
            QVERIFY2(Form1->lblTime->text() >= QString::fromUtf8(TimeText(late)),
                     qPrintable(Form1->lblTime->text() + " at " + QString::number(late + Behind)));
            // A negative result means no later value moves the handle. Otherwise the next value
            // that moves it must lie beyond late; if it were at or below late, the handle would be
            // lagging.
            const int moves = Form1->trkPosition->nextValueMovingHandle();
            QVERIFY2(moves < 0 || moves > late, qPrintable(QString("handle due at %1, time %2").arg(moves).arg(late)));
        }
        disconnect(record);
        // At least three notifications are needed in 3.5 s for the pairwise check to mean
        // anything.
        QVERIFY(shown.size() >= 3);
        for (qsizetype i = 1; i < shown.size(); ++i)
            QVERIFY2(shown[i] != shown[i - 1], qPrintable(QString("notification %1 changed nothing").arg(i)));
    }

    // A press on the handle seeks from the current time, not from where the
    // handle's last pixel was reached.
    void pressOnHandleStartsFromCurrentTime()
    {
        playAndWait({media("long240000.wav", 240000)}, 0);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(Form1->trkPosition->maximum() - 240000) < 100, 5000);
        // Pause at a moment when the bar's value trails the time.
        int64_t position = 0;
        // Up to 20 attempts: each one plays for 170 ms and pauses, keeping the pause once the
        // engine position is more than 150 ms ahead of the bar's value and resuming otherwise.
        for (int attempt = 0; attempt < 20; ++attempt) {
            QTest::qWait(170);
            Form1->btnPauseClick();
            QTRY_VERIFY_WITH_TIMEOUT(Form1->vlcPaused && !player()->IsPlaying(), 5000);
            position = player()->GetVideoPosInMs();
            if (position - Form1->trkPosition->value() > 150)
                break;
            Form1->btnPauseClick();
            QTRY_VERIFY_WITH_TIMEOUT(player()->IsPlaying(), 5000);
        }
        QVERIFY(position - Form1->trkPosition->value() > 150);

        // A press and release on the handle's centre must leave both the engine and the bar within
        // 50 ms of the paused position, not at the bar's older value.
        const QPoint handle = Form1->trkPosition->handleRect().center();
        QTest::mousePress(Form1->trkPosition, Qt::LeftButton, {}, handle);
        QTest::mouseRelease(Form1->trkPosition, Qt::LeftButton, {}, handle);
        QVERIFY(qAbs(player()->GetVideoPosInMs() - position) < 50);
        QVERIFY(qAbs(Form1->trkPosition->value() - position) < 50);
    }

    void heldPositionBarStaysWhileTimeCountsThenReleaseSeeks()
    {
        playAndWait({media("eight.wav", 8000)}, 0);
        // The bar takes this track's length (the last one's may still stand).
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(Form1->trkPosition->maximum() - 8000) < 100, 5000);
        // Pressing the middle of an 8000 ms bar moves the value to about half the length, above
        // 3000 ms, while the track has only just started.
        const QPoint middle(Form1->trkPosition->width() / 2, Form1->trkPosition->height() / 2);
        QTest::mousePress(Form1->trkPosition, Qt::LeftButton, {}, middle);
        // Tag is 1 while the bar is held and back to 0 after release. While it is held the time
        // label keeps changing but the bar's value must not move.
        QCOMPARE(Form1->trkPosition->Tag, 1);
        const int held = Form1->trkPosition->value();
        QVERIFY(held > 3000);
        const QString shownTime = Form1->lblTime->text();
        QTRY_VERIFY_WITH_TIMEOUT(Form1->lblTime->text() != shownTime, 5000);
        QCOMPARE(Form1->trkPosition->value(), held);

        QTest::mouseRelease(Form1->trkPosition, Qt::LeftButton, {}, middle);
        QCOMPARE(Form1->trkPosition->Tag, 0);
        // After release the engine seeks to within 100 ms of the held value, and the bar then
        // moves on past it.
        QTRY_VERIFY_WITH_TIMEOUT(player()->GetVideoPosInMs() >= held - 100, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(Form1->trkPosition->value() > held, 5000);
    }

    // The error stands for the entry that was played, here still selected.
    void errorRemovesPlayedEntryAndPlaysNewSelection_data()
    {
        // Row 1 removes e1 and plays e2, now at index 1. Row 2 removes e2 and plays e1 at index 1.
        // Row 3 has no selection, so all three entries remain and nothing plays.
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("remaining");
        QTest::addColumn<int>("playing");
        QTest::newRow("middle entry played") << 1 << 2 << 1;
        QTest::newRow("last entry played") << 2 << 2 << 1;
        QTest::newRow("nothing played in this playlist") << -1 << 3 << -1;
    }

    void errorRemovesPlayedEntryAndPlaysNewSelection()
    {
        QFETCH(int, selected);
        QFETCH(int, remaining);
        QFETCH(int, playing);
        const QList<QByteArray> paths = {media("e0.wav", 3000), media("e1.wav", 3000), media("e2.wav", 3000)};
        setPlaylist(paths, selected);
        Form1->btnPlayClick();
        // Play with no selection does not set the path, so it is set here to check that the error
        // leaves it alone.
        if (selected < 0)
            Form1->OriginalFilePath = "before";
        // The error handler is called directly, so a valid, playing track is treated as the one
        // that failed.
        Form2->vlcPlayerMediaPlayerEncounteredError();
        QCOMPARE(Form1->PlayList->count(), remaining);
        QCOMPARE(Form1->OriginalPaths.count(), remaining);
        if (playing < 0) {
            QCOMPARE(Form1->OriginalFilePath, QByteArray("before"));
            QVERIFY(!player()->IsPlaying());
        } else {
            // The failed path is gone, and the path now playing is the entry at the expected index
            // of the shortened list.
            QVERIFY(!Form1->OriginalPaths.lines.contains(paths[selected]));
            QCOMPARE(Form1->OriginalFilePath, Form1->OriginalPaths.lines[playing]);
            QTRY_VERIFY_WITH_TIMEOUT(player()->IsPlaying(), 5000);
        }
        QVERIFY(answers.messages.isEmpty());
    }

    void unplayableEntryIsPassedOver_data()
    {
        // Names starting with "junk", and "empty.wav", are turned into files below; the other
        // rows, including blank text, empty text and a link over a megabyte long, are used as
        // given.
        QTest::addColumn<QByteArray>("bad");
        QTest::newRow("missing file") << dir.filePath("gone.wav").toUtf8();
        QTest::newRow("closed port") << QByteArray("http://127.0.0.1:9/song.mp3");
        QTest::newRow("random bytes .mp3") << QByteArray("junk.mp3");
        QTest::newRow("random bytes .mp4") << QByteArray("junk.mp4");
        QTest::newRow("zero-byte file") << QByteArray("empty.wav");
        QTest::newRow("blanks only") << QByteArray("   ");
        QTest::newRow("empty text") << QByteArray();
        QTest::newRow("1 MB link") << "http://127.0.0.1:9/" + QByteArray(1 << 20, 'a') + ".mp3";
    }

    void unplayableEntryIsPassedOver()
    {
        QFETCH(QByteArray, bad);
        if (bad.startsWith("junk") || bad == "empty.wav") {
            const QString path = dir.filePath(QString::fromUtf8(bad));
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            if (bad.startsWith("junk")) {
                // 16 * 1024 32-bit words give 65536 bytes of noise. The fixed seed 7 makes them
                // the same bytes on every run.
                QList<quint32> noise(16 * 1024);
                QRandomGenerator(7).fillRange(noise.data(), noise.size());
                out.write(reinterpret_cast<const char*>(noise.constData()), noise.size() * 4);
            }
            out.close();
            bad = path.toUtf8();
        }
        const QByteArray good = media("after.wav", 3000);
        setPlaylist({bad, good}, 0);
        Form1->btnPlayClick();
        // Within 10 s play must have passed over the bad entry to the good one, with no prompt at
        // all.
        QTRY_COMPARE_WITH_TIMEOUT(Form1->OriginalFilePath, good, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(player()->IsPlaying(), 5000);
        QVERIFY(answers.messages.isEmpty());
        QVERIFY(answers.errors.isEmpty());
        // The .mp4 row may have shown the video window; it is hidden for the tests that follow.
        Form2->setVisible(false);
    }
};

VANTORRA_TEST_MAIN(PlaybackTest)
#include "tst_playback.moc"
