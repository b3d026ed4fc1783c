// The about box: showing, closing, the two timers, the credit scrolling, the tune's restart, painting and the link.
#include "about/about_unit.h"
#include "app/unit1.h"
#include "platform/application.h"
#include "platform/userinfo.h"
#include "support/testsupport.h"

#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <algorithm>

using namespace about_unit;

namespace {
// Records what the box asks of its sequencer and answers as told.
struct ScriptedSequencer : Sequencer {
    // Each call is logged as one text line, so a test can compare the whole order of calls with a
    // QStringList; open logs the file name after "open ".
    QStringList log;
    // By default the tune opens and reports "playing", so a check of the tune finds nothing to
    // restart unless a test changes these fields.
    bool openResult = true;
    bool modeResult = true;
    QByteArray modeReply = "playing";

    bool open(const QByteArray& fileName) override
    {
        log << "open " + QString::fromUtf8(fileName);
        return openResult;
    }
    void play() override { log << "play"; }
    void playFromStart() override { log << "play from start"; }
    // The reply is written even when modeResult is false, so the "not open" row shows whether the
    // box ignores a reply from a failed mode call.
    bool mode(QByteArray& reply) override
    {
        log << "mode";
        reply = modeReply;
        return modeResult;
    }
    void stop() override { log << "stop"; }
    void close() override { log << "close"; }
};

// Registered below as the handler for https, so a click on the link is recorded here and nothing
// is opened; the slot name must match the "open" given to setUrlHandler.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// Counts entries equal to the whole text, cast to int so it compares with int literals.
int countOf(const QStringList& log, const QString& entry) { return int(log.count(entry)); }
} // namespace

class TestAboutBox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void creationLaysOutPicturesAndLink_data();
    void creationLaysOutPicturesAndLink();
    void creditScrollsInOnceTheDelayEnds();
    void showRestartsLineAndOpensTune_data();
    void showRestartsLineAndOpensTune();
    void showWithoutTuneFileIsSilent();
    void animationStartsAtSecondDelayTick();
    void closeRunsSequenceOnce_data();
    void closeRunsSequenceOnce();
    void otherKeysLeaveBoxOpen();
    void logoCannotReopenShownBox();
    void overlayBlinksEveryHundredTicksAcrossShowings();
    void lineChangesBeyondTwiceMeasuredWidth_data();
    void lineChangesBeyondTwiceMeasuredWidth();
    void tuneRestartsOnlyOnceStopped_data();
    void tuneRestartsOnlyOnceStopped();
    void paintDrawsLineAlongWaveAndKeepsLastFont();
    void linkOpensMakerPage();
    void loginNameIsTheProcessUser();

private:
    void showBox();
    // Not owned: the box owns the sequencer through MyMIDI, and init sets this pointer again for
    // each test.
    ScriptedSequencer* sequencer_ = nullptr;
    QTemporaryDir folder_;
    // Its constructor installs it as the program's prompts for the test object's lifetime, so any
    // message or error the box raises is recorded here.
    ScriptedPrompts prompts_;
};

void TestAboutBox::initTestCase()
{
    QVERIFY(folder_.isValid());
    // No tune file in the current folder unless a test puts one there.
    QDir::setCurrent(folder_.path());
    // The arguments are set before createWindows, so the real tune made later in
    // showWithoutTuneFileIsSilent gets them.
    QList<QByteArray> arguments = Tune::defaultEngineArguments();
    arguments << "--aout=adummy";
    Tune::setEngineArguments(arguments);
    createWindows();
    // The tune's engine costs start-up time; it waits for the box to be shown.
    QVERIFY(!about_form->MyMIDI);
    // The box disables the main window while shown, so it must be on screen for the isEnabled
    // checks and for the logo clicks.
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

void TestAboutBox::init()
{
    // Closes a box a failed test left open, then resets the overlay and the tick count that the
    // blink test counts from.
    if (about_form->isVisible())
        about_form->FormClose();
    about_form->flonkit->setVisible(false);
    TimerCounter = 0;
    auto sequencer = std::make_unique<ScriptedSequencer>();
    sequencer_ = sequencer.get();
    // After this move the box holds the new sequencer, and sequencer_ is the test's only handle to
    // it.
    about_form->MyMIDI = std::move(sequencer);
}

void TestAboutBox::cleanupTestCase() { destroyWindows(); }

void TestAboutBox::showBox()
{
    // Showing runs the box's show handling, as showRestartsLineAndOpensTune checks field by field.
    about_form->setVisible(true);
    // The box takes the keyboard itself, so that Escape reaches it.
    QVERIFY(QTest::qWaitForWindowActive(about_form));
}

void TestAboutBox::creationLaysOutPicturesAndLink_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QSize>("picture");
    // The logo's picture is larger than its area, while the ghost's and the overlay's pictures
    // match their areas exactly.
    QTest::newRow("maker's logo") << "Image1" << QRect(8, 0, 388, 113) << QSize(1000, 300);
    QTest::newRow("ghost") << "Image2" << QRect(12, 240, 245, 270) << QSize(245, 270);
    QTest::newRow("overlay over the ghost") << "flonkit" << QRect(49, 257, 184, 109) << QSize(184, 109);
}

void TestAboutBox::creationLaysOutPicturesAndLink()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QSize, picture);
    auto* image = about_form->findChild<PictureBox*>(name);
    QVERIFY(image);
    QCOMPARE(image->geometry(), geometry);
    QCOMPARE(image->pixmap().size(), picture);
    // Each picture must keep its transparency, so the box's background shows around it.
    QVERIFY(image->pixmap().hasAlphaChannel());

    QCOMPARE(about_form->Label1->text(), QString(MakerHost));
    // The link sits at a fixed place and must end inside the box's width.
    QCOMPARE(about_form->Label1->pos(), QPoint(824, 472));
    QVERIFY(about_form->Label1->geometry().right() < about_form->width());
    QCOMPARE(about_form->Label1->cursor().shape(), Qt::PointingHandCursor);
}

void TestAboutBox::creditScrollsInOnceTheDelayEnds()
{
    // The second credit line carries the name GetUserName returns.
    QCOMPARE(ScrollingTexts[1], "Thanks " + GetUserName() + " for using our software!");
    showBox();
    // The start delay's two ticks; from then on the box's own timer moves the line.
    about_form->Timer2Timer();
    about_form->Timer2Timer();

    // The leftmost pixel of the first character's colour that the screen shows
    // outside the pictures and the link; the box's width when there is none.
    const QRgb purple = qRgb(0x82, 0x05, 0x7E);
    // front also bounds each row's scan, so a row only looks left of the best pixel found so far;
    // pixels under a visible direct child are skipped.
    const auto frontOfLine = [&] {
        const QImage shot =
            about_form->screen()->grabWindow(about_form->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        QList<QRect> covered;
        for (const QWidget* child : about_form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible())
                covered << child->geometry();
        int front = about_form->width();
        for (int y = 0; y < shot.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
            for (int x = 0; x < std::min(front, int(shot.width())); ++x)
                if (row[x] == purple
                    && std::none_of(covered.begin(), covered.end(), [&](const QRect& r) { return r.contains(x, y); }))
                    front = x;
        }
        return front;
    };
    // The credit enters from the right edge in its start colour and moves on to the left.
    int front = about_form->width();
    // Waits until the line appears at all, then keeps that place to compare with.
    QTRY_VERIFY((front = frontOfLine()) < about_form->width());
    // The box's own Timer1 runs after the two delay ticks, so the line's front must move further
    // left.
    QTRY_VERIFY(frontOfLine() < front);
    about_form->FormClose();
}

void TestAboutBox::showRestartsLineAndOpensTune_data()
{
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QStringList>("commands");
    // play follows only a successful open; a failed open is the whole sequence.
    QTest::newRow("tune opens") << true << QStringList{"open pdn.mid", "play"};
    QTest::newRow("tune missing") << false << QStringList{"open pdn.mid"};
}

void TestAboutBox::showRestartsLineAndOpensTune()
{
    QFETCH(bool, opens);
    QFETCH(QStringList, commands);
    sequencer_->openResult = opens;
    // Stale values, first set and Timer1 running, so the show must reset each: position to 946,
    // the box's width, angle to 30, first cleared, and the delay timer in place of Timer1.
    about_form->TextPosition = 5;
    about_form->Angle = 99.0;
    first = true;
    about_form->Timer1->start();

    showBox();
    QCOMPARE(about_form->TextPosition, 946);
    QCOMPARE(about_form->Angle, 30.0);
    QVERIFY(!first);
    QVERIFY(about_form->Timer2->isActive());
    QVERIFY(!about_form->Timer1->isActive());
    // The box keeps the main window disabled while it is shown.
    QVERIFY(!Form1->isEnabled());
    QCOMPARE(sequencer_->log, commands);
    about_form->FormClose();
}

void TestAboutBox::showWithoutTuneFileIsSilent()
{
    about_form->MyMIDI.reset(); // the real tune, with no pdn.mid in the current folder
    showBox();
    // A tick and a tune check with the real tune and no file must raise no message or error
    // either.
    about_form->Timer1Timer();
    about_form->CheckAndRestartMIDI();
    QTest::keyClick(about_form, Qt::Key_Escape);
    QVERIFY(about_form->isHidden());
    QVERIFY(Form1->isEnabled());
    QVERIFY(prompts_.messages.isEmpty());
    QVERIFY(prompts_.errors.isEmpty());
}

void TestAboutBox::animationStartsAtSecondDelayTick()
{
    // One delay tick sets first but starts nothing; the second tick stops Timer2 and starts
    // Timer1.
    showBox();
    about_form->Timer2Timer();
    QVERIFY(first);
    QVERIFY(!about_form->Timer1->isActive());
    QVERIFY(about_form->Timer2->isActive());

    // Closing and showing again before the second tick starts the delay anew.
    about_form->FormClose();
    // Showing again clears first, so two more ticks are needed before Timer1 runs.
    showBox();
    QVERIFY(!first);
    about_form->Timer2Timer();
    QVERIFY(!about_form->Timer1->isActive());
    about_form->Timer2Timer();
    QVERIFY(about_form->Timer1->isActive());
    QVERIFY(!about_form->Timer2->isActive());
}

void TestAboutBox::closeRunsSequenceOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << "close";
    QTest::newRow("Escape") << "Escape";
    QTest::newRow("Shift+Escape") << "Shift+Escape";
}

void TestAboutBox::closeRunsSequenceOnce()
{
    QFETCH(QString, how);
    showBox();
    about_form->Timer2Timer();
    about_form->Timer2Timer();
    about_form->flonkit->setVisible(true);
    // Cleared so only what the close sends is compared.
    sequencer_->log.clear();

    // The close button, Escape and Shift+Escape must each run the same close sequence.
    if (how == "close")
        QVERIFY(about_form->close());
    else
        QTest::keyClick(about_form, Qt::Key_Escape, how == "Escape" ? Qt::NoModifier : Qt::ShiftModifier);

    // Exactly one stop and then one close, whichever way the box was closed.
    QCOMPARE(sequencer_->log, (QStringList{"stop", "close"}));
    QVERIFY(about_form->isHidden());
    QVERIFY(!about_form->Timer1->isActive());
    QVERIFY(!about_form->Timer2->isActive());
    QVERIFY(about_form->flonkit->isHidden());
    QVERIFY(Form1->isEnabled());
}

void TestAboutBox::otherKeysLeaveBoxOpen()
{
    showBox();
    // Return, a letter, Space and F4 must neither close the box nor stop the tune.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_A, Qt::Key_Space, Qt::Key_F4})
        QTest::keyClick(about_form, key);
    QVERIFY(about_form->isVisible());
    QCOMPARE(countOf(sequencer_->log, "stop"), 0);
    QVERIFY(!Form1->isEnabled());
}

void TestAboutBox::logoCannotReopenShownBox()
{
    showBox();
    // A click on the logo while the box is shown opens no tune a second time.
    QTest::mouseClick(Form1->imageZembrook, Qt::LeftButton);
    QCOMPARE(countOf(sequencer_->log, "open pdn.mid"), 1);
    about_form->FormClose();
    // Once the box is closed, the same click shows it again and opens the tune again.
    QTest::mouseClick(Form1->imageZembrook, Qt::LeftButton);
    QVERIFY(about_form->isVisible());
    QCOMPARE(countOf(sequencer_->log, "open pdn.mid"), 2);
}

void TestAboutBox::overlayBlinksEveryHundredTicksAcrossShowings()
{
    showBox();
    const int start = about_form->TextPosition;
    auto ticks = [](int n) {
        for (int k = 0; k < n; ++k)
            about_form->Timer1Timer();
    };
    // The overlay flips on every hundredth tick: ticks 1 to 99 leave it hidden, tick 100 shows it.
    ticks(99);
    QVERIFY(about_form->flonkit->isHidden());
    ticks(1);
    QVERIFY(!about_form->flonkit->isHidden());
    QCOMPARE(about_form->TextPosition, start - 300);
    QCOMPARE(about_form->Angle, 30.0 + 100 * 0.1);
    ticks(99);
    QVERIFY(!about_form->flonkit->isHidden());
    ticks(1);
    QVERIFY(about_form->flonkit->isHidden());

    // The count goes on over a close: shown at tick 300, hidden by the close,
    // shown again 100 ticks after tick 300.
    ticks(150);
    // Neither the close nor the next show resets TimerCounter; only init does.
    about_form->FormClose();
    QVERIFY(about_form->flonkit->isHidden());
    showBox();
    // 100 + 100 + 150 + 49 = 399 ticks so far, still hidden; tick 400 shows the overlay again.
    ticks(49);
    QVERIFY(about_form->flonkit->isHidden());
    ticks(1);
    QVERIFY(!about_form->flonkit->isHidden());
}

void TestAboutBox::lineChangesBeyondTwiceMeasuredWidth_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    // The last index, 5, is followed by 0.
    QTest::newRow("line 0 to 1") << 0 << 1;
    QTest::newRow("line 5 wraps to 0") << 5 << 0;
}

void TestAboutBox::lineChangesBeyondTwiceMeasuredWidth()
{
    QFETCH(int, from);
    QFETCH(int, to);
    CurrentTextIndex = from;
    about_form->ScrollingText = ScrollingTexts[from];
    about_form->TextPosition = about_form->width();
    // The restart flag starts off and the tune reports playing, so the tune check at the line
    // change must allow the restart without restarting.
    about_form->MidiRestart = false;
    sequencer_->modeReply = "playing";

    // No paint runs between the ticks here, so the measured width stays put.
    const int w = about_form->TextWidth(about_form->ScrollingText);
    QVERIFY(w > 0);
    // The line changes once the position drops below -2w; position after t ticks is width - 3t.
    // For a width of 946 and w = 300, (946 + 600) / 3 = 515 rounds down, so tick 516 at -602 is
    // the first past -600.
    const int expectedTick = (about_form->width() + 2 * w) / 3 + 1;
    int tick = 0;
    // The cap keeps the loop finite if the line never changes.
    while (CurrentTextIndex == from && tick < 10000) {
        about_form->Timer1Timer();
        ++tick;
    }
    QCOMPARE(tick, expectedTick);
    QCOMPARE(CurrentTextIndex, to);
    QCOMPARE(about_form->ScrollingText, ScrollingTexts[to]);
    // The new line starts again at the right edge.
    QCOMPARE(about_form->TextPosition, about_form->width());
    // The tune was asked and, still playing, left alone with the restart allowed.
    QCOMPARE(sequencer_->log, QStringList{"mode"});
    QVERIFY(about_form->MidiRestart);
}

void TestAboutBox::tuneRestartsOnlyOnceStopped_data()
{
    QTest::addColumn<bool>("modeResult");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<bool>("restarts");
    // A restart needs a successful mode call, the reply exactly "stopped" ("Stopped" fails) and
    // the restart flag still set.
    QTest::newRow("ended") << true << QByteArray("stopped") << true << true;
    QTest::newRow("still playing") << true << QByteArray("playing") << true << false;
    QTest::newRow("reply compared with case") << true << QByteArray("Stopped") << true << false;
    QTest::newRow("not open") << false << QByteArray("stopped") << true << false;
    QTest::newRow("restart already used") << true << QByteArray("stopped") << false << false;
}

void TestAboutBox::tuneRestartsOnlyOnceStopped()
{
    QFETCH(bool, modeResult);
    QFETCH(QByteArray, reply);
    QFETCH(bool, allowed);
    QFETCH(bool, restarts);
    sequencer_->modeResult = modeResult;
    sequencer_->modeReply = reply;
    about_form->MidiRestart = allowed;
    about_form->CheckAndRestartMIDI();
    QCOMPARE(countOf(sequencer_->log, "play from start"), restarts ? 1 : 0);
    // A restart uses up the flag; without one the flag stays as it was.
    QCOMPARE(about_form->MidiRestart, allowed && !restarts);
}

void TestAboutBox::paintDrawsLineAlongWaveAndKeepsLastFont()
{
    CurrentTextIndex = 0;
    about_form->ScrollingText = ScrollingTexts[0];
    about_form->TextPosition = 420;
    about_form->Angle = 30.0;
    // Rendered off screen at the box's size of 946 by 519.
    QImage shot = about_form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.size(), QSize(946, 519));

    auto countColour = [&](QRect area, QColor colour) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += shot.pixelColor(x, y) == colour;
        return n;
    };
    // The first character, at size 50 with its cell top at y 144, in $7E0582.
    const QColor purple(0x82, 0x05, 0x7E);
    // At least 20 purple pixels in the first character's cell, and none in the rows above it.
    QVERIFY(countColour(QRect(420, 144, 60, 80), purple) > 20);
    QCOMPARE(countColour(QRect(420, 0, 60, 140), purple), 0);
    // The line ends in yellow, its last character's cell top at y 184.
    about_form->TextPosition = -1500;
    shot = about_form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor yellow(255, 255, 0);
    // Yellow appears from y 184 down and nowhere above it.
    QVERIFY(countColour(QRect(0, 184, 946, 80), yellow) > 20);
    QCOMPARE(countColour(QRect(0, 0, 946, 184), yellow), 0);
    // The font keeps the last character's size and colour for the next measure.
    QCOMPARE(about_form->CanvasFont.pointSize(), 44);
    QCOMPARE(about_form->CanvasFontColor, clYellow);
    QVERIFY(about_form->CanvasFont.bold());
    // The corner away from the line and the pictures stays the black background.
    QCOMPARE(shot.pixelColor(940, 5), QColor(Qt::black));
}

void TestAboutBox::linkOpensMakerPage()
{
    UrlCatcher catcher;
    // Removed right after the click, so the catcher outlives its registration.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    showBox();
    QTest::mouseClick(about_form->Label1, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("https");

    // The link's host is the label's text, and the fourth credit line ends with that same text.
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl("https://zembrook.example/index.htm?capuoogh=nopzzjam49")});
    QCOMPARE(catcher.urls.value(0).host(), about_form->Label1->text());
    QVERIFY(ScrollingTexts[3].endsWith(about_form->Label1->text().toUtf8()));
    QVERIFY(about_form->isVisible());
}

void TestAboutBox::loginNameIsTheProcessUser()
{
    // Compared with the output of id -un, trimmed of its newline.
    QProcess id;
    id.start("id", {"-un"});
    QVERIFY(id.waitForFinished());
    const auto name = currentLoginName();
    QVERIFY(name.has_value());
    QCOMPARE(*name, id.readAllStandardOutput().trimmed());
}

VANTORRA_TEST_MAIN(TestAboutBox)
#include "tst_about_box.moc"
