#include "platform/windowplacement.h"

#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <xcb/xcb.h>

namespace {

QPointer<QWidget> mainWindow;

// The frame of the last decorated window the window manager drew: a window
// not yet framed has no frame that Qt knows, and windows share their frame.
QMargins lastFrame;

// Windows placed at their first showing whose real frame is not known yet,
// with the place the program gave their frame.
struct AwaitingFrame {
    QPointer<QWidget> widget;
    QPoint designed;
};
QHash<QWindow*, AwaitingFrame> awaitingFrame;

const char* const placedProperty = "vantorraPlaced";

bool placedWindow(const QWidget* widget)
{
    if (!widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool;
}

QMargins frameMargins(const QWidget* widget)
{
    if (widget->windowFlags() & Qt::FramelessWindowHint)
        return {};
    const QMargins known = widget->windowHandle() ? widget->windowHandle()->frameMargins() : QMargins();
    return known.isNull() ? lastFrame : known;
}

// The screen with the largest part of the frame; the window's own when none has any.
QScreen* screenHolding(const QRect& frame, const QWidget* widget)
{
    QScreen* holding = nullptr;
    qint64 largest = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(frame);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > largest) {
            largest = area;
            holding = screen;
        }
    }
    return holding ? holding : widget->screen();
}

// Where a frame goes in an area: where it is when it fits wholly, otherwise the
// nearest place that brings it in; a frame larger than the area goes to its
// top-left corner.
QPoint placeWithin(const QRect& frame, const QRect& area)
{
    const auto axis = [](int start, int length, int areaStart, int areaLength) {
        if (length >= areaLength)
            return areaStart;
        return std::clamp(start, areaStart, areaStart + areaLength - length);
    };
    return {axis(frame.x(), frame.width(), area.x(), area.width()),
            axis(frame.y(), frame.height(), area.y(), area.height())};
}

// Brings a frame of these margins, at the designed place, within its screen.
// Before the window manager has framed a window a move places its client
// area (the designed place stood for the frame's), once framed its frame.
void placeFrame(QWidget* widget, QPoint designed, const QMargins& margins, bool framed)
{
    const QRect frame(designed, widget->size().grownBy(margins));
    const QScreen* screen = screenHolding(frame, widget);
    if (!screen)
        return;
    const QPoint place = placeWithin(frame, screen->availableGeometry());
    const QPoint now = framed ? widget->windowHandle()->frameGeometry().topLeft() : designed;
    if (place != now)
        widget->move(framed ? place : place + QPoint(margins.left(), margins.top()));
}

// Owned by the main window as the window manager sees it (WM_TRANSIENT_FOR).
// Qt writes that only for dialogs and tool windows, and removes it from other
// windows at each showing, so it is written here after the showing.
void keepAboveMainWindow(QWidget* widget)
{
    const QWindow* window = widget->windowHandle();
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    // A box owned by another window already stays above that one.
    if (!x11 || !mainWindow || widget == mainWindow || !window || window->transientParent() ||
        !mainWindow->windowHandle())
        return;
    const auto owner = xcb_window_t(mainWindow->winId());
    xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(widget->winId()),
                        XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner);
    xcb_flush(x11->connection());
}

class WindowPlacement : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType())
            shown(static_cast<QWidget*>(watched));
        else if (event->type() == QEvent::ShowToParent && watched->isWidgetType() &&
                 placedWindow(static_cast<QWidget*>(watched)))
            keepAboveMainWindow(static_cast<QWidget*>(watched));
        else if (event->type() == QEvent::Expose && !awaitingFrame.isEmpty())
            if (auto* window = qobject_cast<QWindow*>(watched))
                exposed(window);
        return QObject::eventFilter(watched, event);
    }

private:
    // Shown by the program, before the window system maps it.
    static void shown(QWidget* widget)
    {
        if (!placedWindow(widget))
            return;
        // Only a place the program gave: later showings keep where the user
        // left the window, and the window manager places the others.
        if (widget->property(placedProperty).toBool() || !widget->testAttribute(Qt::WA_Moved))
            return;
        widget->setProperty(placedProperty, true);
        const QPoint designed = widget->pos();
        placeFrame(widget, designed, frameMargins(widget), false);
        if (!(widget->windowFlags() & Qt::FramelessWindowHint) && widget->windowHandle())
            awaitingFrame.insert(widget->windowHandle(), {widget, designed});
    }

    // Mapped and framed: the frame guessed at the showing is checked against the real one.
    static void exposed(QWindow* window)
    {
        const auto found = awaitingFrame.constFind(window);
        if (found == awaitingFrame.cend() || !window->isExposed())
            return;
        const AwaitingFrame placed = found.value();
        awaitingFrame.erase(found);
        if (!placed.widget || placed.widget->windowHandle() != window)
            return;
        const QMargins margins = window->frameMargins();
        if (!margins.isNull())
            lastFrame = margins;
        placeFrame(placed.widget, placed.designed, margins, true);
    }
};

} // namespace

void installWindowPlacement(QApplication& app) { app.installEventFilter(new WindowPlacement(&app)); }

void setMainWindow(QWidget* window) { mainWindow = window; }
