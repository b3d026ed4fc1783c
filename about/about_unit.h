#pragma once
#include "rules/scroller.h"
#include "platform/tune.h"
#include "ui_about_unit.h"

#include <QByteArray>
#include <QFont>
#include <QWidget>
#include <array>
#include <memory>

class QPainter;
class QTimer;
class KeyPreview;

// The about box: credits scrolling over the paused player, the tune and the maker's link.
class Tabout_form : public QWidget, public Ui::Tabout_form {
    Q_OBJECT
public:
    explicit Tabout_form(QWidget* parent = nullptr);
    ~Tabout_form() override;

    QTimer* Timer1 = nullptr; // animation
    QTimer* Timer2 = nullptr; // start delay

    int TextPosition = 0;
    QByteArray ScrollingText;
    double Angle = 0.0;
    int Amplitude = 0;
    double BaseWaveLength = 0.0;
    TGraphicsColor StartColor = clBlack;
    TGraphicsColor EndColor = clBlack;
    bool MidiRestart = false;

    // The canvas font; paints leave it at the last character's size and colour.
    QFont CanvasFont;
    TGraphicsColor CanvasFontColor = clBlack;

    // The tune's sequencer, made when the box is first shown.
    std::unique_ptr<Sequencer> MyMIDI;

    // Width of a text in the canvas font as it is now.
    int TextWidth(const QByteArray& text) const;

public slots:
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormKeyDown(int& Key);
    void FormPaint();
    void Label1Click();
    void Timer1Timer();
    void Timer2Timer();
    void CheckAndRestartMIDI();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPainter* canvas_ = nullptr; // set while a paint runs
    KeyPreview* keyPreview_ = nullptr;
};

extern Tabout_form* about_form;

// The scroller's values that outlive each showing of the box.
namespace about_unit {
extern bool first;
extern std::array<QByteArray, 6> ScrollingTexts;
extern int CurrentTextIndex;
extern int TimerCounter;
} // namespace about_unit

// The logged-on user's name, or "User".
QByteArray GetUserName();
