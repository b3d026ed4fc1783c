// The video window on the real engine and a real X server: placement,
// frames drawn into it, full screen, dragging and keys through the picture.
#include "support/testsupport.h"

#include "app/unit1.h"
#include "app/unit2.h"
#include "platform/application.h"
#include "platform/vlcplayer.h"
#include "playbackmedia.h"
#include "settings/options_unit.h"

#include <QProcess>
#include <QScreen>
#include <QtTest>

namespace {
// The rectangle the video window must occupy when not full screen; it is used both for geometry
// checks and for sampling the screen.
const QRect home(933, 288, 618, 370);

// Real pointer and key events through the X server, as a user makes them.
bool xdotool(const QStringList& arguments) { return QProcess::execute("xdotool", arguments) == 0; }

// A pixel matches when each channel differs from the wanted one by less than 40.
bool near(QRgb pixel, QColor wanted)
{
    return qAbs(qRed(pixel) - wanted.red()) < 40 && qAbs(qGreen(pixel) - wanted.green()) < 40
        && qAbs(qBlue(pixel) - wanted.blue()) < 40;
}
} // namespace

// Needs an X server and xdotool. The playlist holds only bars.avi, and init starts it again before
// each test.
class PlaybackVideoTest : public QObject {
    Q_OBJECT

    QImage screenshot() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

    // Samples the screen on the area's middle row, at one quarter of its width for red and three
    // quarters for blue.
    bool picturesBarsAt(const QRect& area)
    {
        const QImage shot = screenshot();
        const int y = area.center().y();
        return near(shot.pixel(area.left() + area.width() / 4, y), QColor(220, 40, 40))
            && near(shot.pixel(area.left() + area.width() * 3 / 4, y), QColor(40, 40, 220));
    }

private slots:
    void initTestCase()
    {
        if (!qEnvironmentVariableIsSet("DISPLAY"))
            QSKIP("needs an X server");
        QVERIFY(xdotool({"version"}));
        createWindows();
        Form2->vlcPlayer->setEngineArguments(testEngineArguments());
        Form1->show();
        // The playlist is emptied before the single entry is appended, so index 0 is always the
        // video file.
        Form1->PlayList->Items().clear();
        Form1->OriginalPaths.lines.clear();
        Form1->AppendEntry(SOURCE_DIR "/tests/data/bars.avi");
        // The medium is short: each test starts it again.
        continuous_playback = true;
    }

    void cleanupTestCase() { destroyWindows(); }

    void init()
    {
        Form1->PlayList->setItemIndex(0);
        Form1->btnPlayClick();
        QTRY_VERIFY_WITH_TIMEOUT(Form2->vlcPlayer->IsPlaying(), 5000);
    }

    void videoFileShowsBorderlessWindowAtItsPlaceWithFrames()
    {
        QVERIFY(Form2->isVisible());
        QCOMPARE(Form2->geometry(), home);
        QCOMPARE(Form2->frameGeometry(), home);
        QVERIFY(Form2->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(Form2->vlcPlayer->geometry(), QRect(QPoint(0, 0), home.size()));
        QTRY_VERIFY_WITH_TIMEOUT(picturesBarsAt(home), 5000);
    }

    // xdotool sends two clicks 80 ms apart. Full screen must fill the primary screen and still
    // show the picture; a second double click restores the home geometry.
    void doubleClickOnPictureTogglesFullScreen()
    {
        QTRY_VERIFY_WITH_TIMEOUT(picturesBarsAt(home), 5000);
        const QString x = QString::number(home.center().x()), y = QString::number(home.center().y());
        QVERIFY(xdotool({"mousemove", x, y, "click", "--repeat", "2", "--delay", "80", "1"}));
        QTRY_VERIFY(Form2->windowState() & Qt::WindowFullScreen);
        QTRY_COMPARE(Form2->geometry(), QGuiApplication::primaryScreen()->geometry());
        QTRY_VERIFY_WITH_TIMEOUT(picturesBarsAt(QGuiApplication::primaryScreen()->geometry()), 5000);

        // Dragging does nothing in full screen.
        QVERIFY(xdotool({"mousedown", "1", "mousemove", "--sync", "900", "500", "mouseup", "1"}));
        QTest::qWait(100);
        QCOMPARE(Form2->geometry(), QGuiApplication::primaryScreen()->geometry());

        QVERIFY(xdotool({"mousemove", x, y, "click", "--repeat", "2", "--delay", "80", "1"}));
        QTRY_VERIFY(!(Form2->windowState() & Qt::WindowFullScreen));
        QTRY_COMPARE(Form2->geometry(), home);
    }

    void dragWithAnyButtonMovesTheWindow_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("left") << "1";
        QTest::newRow("right") << "3";
    }

    // The pointer moves from (1200, 450) to (1260, 490) with the button held, so the window must
    // move by (60, 40). Both the left and right buttons must drag.
    void dragWithAnyButtonMovesTheWindow()
    {
        QFETCH(QString, button);
        Form2->move(home.topLeft());
        QTRY_COMPARE(Form2->pos(), home.topLeft());
        QVERIFY(xdotool({"mousemove", "--sync", "1200", "450", "mousedown", button}));
        QVERIFY(xdotool({"mousemove", "--sync", "1230", "470"}));
        QVERIFY(xdotool({"mousemove", "--sync", "1260", "490", "mouseup", button}));
        QTRY_COMPARE(Form2->pos(), home.topLeft() + QPoint(60, 40));
        // The release may come a moment after the last move.
        QTRY_VERIFY(!Form2->IsDragging);
        Form2->move(home.topLeft());
    }

    void spaceThroughThePictureTogglesPause()
    {
        // The video window is activated so that xdotool's keys reach it. Shift+Space pauses and
        // Space resumes.
        Form2->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form2));
        const QString x = QString::number(home.center().x()), y = QString::number(home.center().y());
        QVERIFY(xdotool({"mousemove", "--sync", x, y, "key", "shift+space"}));
        QTRY_VERIFY_WITH_TIMEOUT(Form1->vlcPaused, 5000);
        QVERIFY(xdotool({"key", "space"}));
        QTRY_VERIFY(!Form1->vlcPaused);
        QTRY_VERIFY_WITH_TIMEOUT(Form2->vlcPlayer->IsPlaying(), 5000);
    }
};

VANTORRA_TEST_MAIN(PlaybackVideoTest)
#include "tst_playback_video.moc"
