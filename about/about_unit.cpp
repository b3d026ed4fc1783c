/*
 * Runs the about box, which scrolls six credit lines across a black canvas while a tune plays,
 * drawing each character with its own size, height and colour. Showing the box resets the scroll,
 * pauses the video player if there is one, disables the main window and starts the delay timer.
 * The delay timer starts the 5 ms animation timer on its second tick. Each animation tick moves
 * the text, changes the line when it is due and repaints. Closing stops the tune and both timers,
 * and re-enables the main window. The line index and tick counter live in the about_unit
 * namespace, so a later showing goes on from where the last one stopped.
 */
#include "about/about_unit.h"

#include "app/unit1.h"
#include "app/unit2.h"
#include "platform/application.h"
#include "platform/keys.h"
#include "platform/texts.h"
#include "platform/userinfo.h"
#include "platform/vlcplayer.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>

// The one shared box; the main window's picture click shows it through this pointer.
Tabout_form* about_form = nullptr;

namespace about_unit {
// Set by Timer2's first tick; FormShow clears it, so each showing waits two delay ticks.
bool first = false;
std::array<QByteArray, 6> ScrollingTexts;
// FormShow does not reset this, so reopening the box continues with the line that was scrolling.
int CurrentTextIndex = 0;
// Counts animation ticks across showings; Timer1Timer wraps it at 100.
int TimerCounter = 0;
} // namespace about_unit

using namespace about_unit;

namespace {
// The colour keeps red in its low byte, green in the next and blue in the third; for example
// 0x0000FF gives pure red.
QColor toQColor(TGraphicsColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
} // namespace

QByteArray GetUserName() { return UserNameOrDefault(currentLoginName()); }

Tabout_form::Tabout_form(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
    setWindowIcon(programIcon());
    Label1->adjustSize();
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // The animation moves a fixed step per tick, so its ticks must keep their 5 ms pace.
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer2 = new QTimer(this);
    Timer2->setObjectName("Timer2");
    bindHandler(Timer1, &QTimer::timeout, this, &Tabout_form::Timer1Timer);
    bindHandler(Timer2, &QTimer::timeout, this, &Tabout_form::Timer2Timer);
    // A label has no click signal of its own.
    Label1->installEventFilter(this);
    // The key is passed by reference, so FormKeyDown can set it to 0 once it has handled Escape.
    keyPreview_ = new KeyPreview(this, [this](int& key) { FormKeyDown(key); });

    guarded([this] { FormCreate(); });
}

Tabout_form::~Tabout_form() = default;

void Tabout_form::FormCreate()
{
    // The design size is kept as screen pixels at any density; the backing
    // store double-buffers every paint, and the paint covers the whole window.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    QPalette link = Label1->palette();
    link.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xff));
    Label1->setPalette(link);

    // Fixed size, close box only, centred on the desktop.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(946, 519);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->virtualGeometry();
        // Centred on the whole virtual desktop; on a single 1920x1080 screen at the origin this
        // gives x = (1920-946)/2 = 487 and y = (1080-519)/2 = 280.
        move(desktop.x() + (desktop.width() - width()) / 2, desktop.y() + (desktop.height() - height()) / 2);
    }

    ScrollingTexts = CreditLines(GetUserName());
    CurrentTextIndex = 0;
    ScrollingText = ScrollingTexts[CurrentTextIndex];
    // The text starts just past the right edge and moves in from there.
    TextPosition = width();
    Angle = 30.0;
    Amplitude = 30;
    BaseWaveLength = 5 * Pi;
    CanvasFont = QFont(QStringLiteral("Lucida Console"));
    CanvasFont.setStyleHint(QFont::TypeWriter);
    CanvasFont.setPointSize(20);
    CanvasFont.setBold(true);
    StartColor = clPurple;
    EndColor = clYellow;
    first = false;
    Timer1->stop();
    Timer2->stop();
    // Timer2 fires every 2800 ms and needs two ticks, so the scroll starts about 5.6 s after the
    // box is shown.
    Timer2->setInterval(2800);
    // At 3 pixels per 5 ms tick, the text moves at a nominal 600 pixels a second.
    Timer1->setInterval(5);
    update();
}

void Tabout_form::FormShow()
{
    TextPosition = width();
    Angle = 30.0;
    first = false;
    Timer1->stop();
    Timer2->start();
    // The player pointers are checked because either may not exist yet.
    if (Form2 && Form2->vlcPlayer)
        Form2->vlcPlayer->Pause();
    if (Form1)
        Form1->setEnabled(false);
    if (!MyMIDI)
        MyMIDI = std::make_unique<Tune>();
    // If the file cannot be opened, the box simply runs without music.
    if (MyMIDI->open("pdn.mid"))
        MyMIDI->play();
}

void Tabout_form::FormClose()
{
    if (MyMIDI) {
        MyMIDI->stop();
        MyMIDI->close();
    }
    Timer1->stop();
    Timer2->stop();
    // Hidden here so that each showing starts with flonkit hidden; Timer1Timer then flips it.
    flonkit->setVisible(false);
    if (Form1) {
        Form1->setEnabled(true);
        Form1->btnPauseClick();
    }
    setVisible(false);
}

void Tabout_form::FormKeyDown(int& Key)
{
    if (Key == KeyEscape) {
        FormClose();
        // Zero marks the key as handled.
        Key = 0;
    }
}

void Tabout_form::Label1Click() { QDesktopServices::openUrl(QUrl::fromEncoded(MakerPageAddress())); }

void Tabout_form::Timer2Timer()
{
    // Timer2 is not single-shot, so its first tick only arms and its second starts the animation.
    if (!first) {
        first = true;
        return;
    }
    Timer1->start();
    Timer2->stop();
}

void Tabout_form::Timer1Timer()
{
    // Every 100 ticks, about half a second at 5 ms, flonkit's visibility flips.
    if (++TimerCounter >= 100) {
        flonkit->setVisible(flonkit->isHidden());
        TimerCounter = 0;
    }
    const int w = TextWidth(ScrollingText);
    TextPosition -= 3;
    // When the line is done, the next of the six takes over from the right edge, and after the
    // sixth the first comes back; MidiRestart lets a stopped tune start again at that moment.
    if (LineChangeDue(TextPosition, w)) {
        CurrentTextIndex = (CurrentTextIndex + 1) % 6;
        ScrollingText = ScrollingTexts[CurrentTextIndex];
        TextPosition = width();
        MidiRestart = true;
        CheckAndRestartMIDI();
    }
    // The angle rises 0.1 per tick and drives the wave's phase in each paint.
    Angle += 0.1;
    update();
}

void Tabout_form::CheckAndRestartMIDI()
{
    QByteArray reply;
    // The tune restarts only when the sequencer exists, answers the mode query, reports "stopped"
    // and a line change has asked for it.
    if (!MyMIDI || !MyMIDI->mode(reply) || reply != "stopped" || !MidiRestart)
        return;
    MidiRestart = false;
    MyMIDI->playFromStart();
}

int Tabout_form::TextWidth(const QByteArray& text) const
{
    return QFontMetrics(CanvasFont, this).horizontalAdvance(shown(text));
}

void Tabout_form::FormPaint()
{
    QPainter& canvas = *canvas_;
    canvas.fillRect(rect(), Qt::black);
    const double WaveLength = WaveLengthAt(Angle, BaseWaveLength);
    int XPosition = TextPosition;
    const int n = static_cast<int>(ScrollingText.size());
    // CharacterLook takes the character's 1-based position among n.
    for (int i = 1; i <= n; ++i) {
        const CharLook look = CharacterLook(i, n, Angle, WaveLength, Amplitude, height(), StartColor, EndColor);
        CanvasFont.setPointSize(look.size);
        CanvasFontColor = look.color;
        canvas.setFont(CanvasFont);
        canvas.setPen(toQColor(CanvasFontColor));
        // Each byte is drawn on its own; one of a multi-byte character shows as its Latin-1 glyph.
        const QString glyph(QChar(static_cast<uchar>(ScrollingText[i - 1])));
        const QFontMetrics metrics = canvas.fontMetrics();
        // look.y is taken as the character's top; adding the ascent turns it into the baseline
        // that drawText expects.
        canvas.drawText(XPosition, look.y + metrics.ascent(), glyph);
        // Each glyph moves the pen by its own advance at its own size.
        XPosition += metrics.horizontalAdvance(glyph);
    }
}

void Tabout_form::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shows the window system makes by itself, such as restoring from minimised, do not restart
    // the scroll, and a failed FormShow skips the activation.
    if (event->spontaneous() || !guarded([this] { FormShow(); }))
        return;
    // The shown box takes the keyboard (for Escape) even where no window manager hands it over.
    activateWindow();
}

// A close whose handler failed leaves the box as it is.
void Tabout_form::closeEvent(QCloseEvent* event)
{
    // The close is accepted only when FormClose succeeds.
    event->setAccepted(guarded([this] { FormClose(); }));
}

void Tabout_form::paintEvent(QPaintEvent*)
{
    QPainter canvas(this);
    // FormPaint reaches the painter through canvas_, which is valid only during this call.
    canvas_ = &canvas;
    guarded([this] { FormPaint(); });
    canvas_ = nullptr;
}

bool Tabout_form::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Label1 && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A left release inside the label counts as a click. If the click handler fails, the event
        // is consumed; otherwise it goes on to the base filter.
        if (mouse->button() == Qt::LeftButton && Label1->rect().contains(mouse->position().toPoint())
            && !guarded([this] { Label1Click(); }))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}
