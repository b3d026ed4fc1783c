#include "platform/windowplacement.h"

#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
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
    int looks = 0; // how often the frame was moved into place
};
QHash<QWindow*, AwaitingFrame> awaitingFrame;

const char* const placedProperty = "vantorraPlaced";
const char* const offTaskbarProperty = "vantorraOffTaskbar";

// Windows kept off taskbars, shown and not yet mapped.
QHash<QWindow*, QPointer<QWidget>> awaitingMap;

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

// Where the window system has a window's client area, whatever Qt was last told.
QPoint clientOnScreen(const QWidget* widget)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return widget->geometry().topLeft();
    xcb_connection_t* connection = x11->connection();
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
        connection,
        xcb_translate_coordinates(connection, xcb_window_t(widget->winId()),
                                  xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root, 0, 0),
        nullptr);
    const QPoint at = reply ? QPoint(reply->dst_x, reply->dst_y) : widget->geometry().topLeft();
    std::free(reply);
    return at;
}

// Brings a frame of these margins, at the designed place, within its screen.
// Before the window manager has framed a window a move places its client
// area (the designed place stood for the frame's); once framed, the client
// area is put inside the frame the window manager tells.
bool placeFrame(QWidget* widget, QPoint designed, const QMargins& margins, bool framed)
{
    const QRect frame(designed, widget->size().grownBy(margins));
    const QScreen* screen = screenHolding(frame, widget);
    if (!screen)
        return false;
    const QPoint place = placeWithin(frame, screen->availableGeometry());
    const QPoint now = framed ? clientOnScreen(widget) - QPoint(margins.left(), margins.top()) : designed;
    if (place == now)
        return false;
    if (framed) {
        // The client area's place, which does not hang on the frame Qt
        // believes in: that one may still be the frame of before.
        widget->setGeometry(QRect(place + QPoint(margins.left(), margins.top()), widget->size()));
    } else {
        widget->move(place + QPoint(margins.left(), margins.top()));
    }
    return true;
}

xcb_atom_t internedAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Owned by the main window as the window manager sees it (WM_TRANSIENT_FOR).
// Qt writes that only for dialogs and tool windows, and removes it from other
// windows at each showing, so it is written here after the showing.
void keepAboveMainWindow(QWidget* widget)
{
    const QWindow* window = widget->windowHandle();
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    // A box owned by another window already stays above that one.
    if (!x11 || !mainWindow || widget == mainWindow || !window || window->transientParent()
        || !mainWindow->windowHandle())
        return;
    const auto owner = xcb_window_t(mainWindow->winId());
    xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(widget->winId()),
                        XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner);
    xcb_flush(x11->connection());
}

// The 32-bit values of a window's property; empty when it has none.
QList<uint32_t> cardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    QList<uint32_t> values;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr);
    if (reply && reply->format == 32 && reply->type == type) {
        const auto* held = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values = QList<uint32_t>(held, held + xcb_get_property_value_length(reply) / sizeof(uint32_t));
    }
    std::free(reply);
    return values;
}

// A window owned by the main window appears on the main window's workspace,
// not on the one the user looks at (a video that starts by itself).
void keepOnMainWindowsWorkspace(QWidget* widget)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !mainWindow || widget == mainWindow || !mainWindow->windowHandle() || !mainWindow->isVisible())
        return;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t desktop = internedAtom(connection, "_NET_WM_DESKTOP");
    const QList<uint32_t> owners = cardinals(connection, xcb_window_t(mainWindow->winId()), desktop, XCB_ATOM_CARDINAL);
    if (owners.isEmpty())
        return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(widget->winId()), desktop, XCB_ATOM_CARDINAL,
                        32, 1, &owners.first());
    xcb_flush(connection);
}

// Off taskbars and pagers: SKIP_TASKBAR and SKIP_PAGER in the window's
// _NET_WM_STATE. Before a mapping the client writes the property, and Qt adds
// its own states to what it finds there. Once mapped the window manager owns
// it; one that erased it for the last hiding only after this showing wrote it
// is asked for the two states again.
void keepStatesOffTaskbar(QWidget* widget, bool mapped)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return;
    xcb_connection_t* connection = x11->connection();
    const auto window = xcb_window_t(widget->winId());
    const xcb_atom_t property = internedAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skip[] = {internedAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                               internedAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 1024), nullptr);
    QList<xcb_atom_t> states;
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* held = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        states = QList<xcb_atom_t>(held, held + xcb_get_property_value_length(reply) / sizeof(xcb_atom_t));
    }
    std::free(reply);
    if (states.contains(skip[0]) && states.contains(skip[1]))
        return;
    if (!mapped) {
        for (const xcb_atom_t state : skip)
            if (!states.contains(state))
                states.append(state);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32,
                            uint32_t(states.size()), states.constData());
    } else if (xcb_get_geometry_reply_t* geometry =
                   xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr)) {
        xcb_client_message_event_t add = {};
        add.response_type = XCB_CLIENT_MESSAGE;
        add.format = 32;
        add.window = window;
        add.type = property;
        add.data.data32[0] = 1; // add
        add.data.data32[1] = skip[0];
        add.data.data32[2] = skip[1];
        add.data.data32[3] = 1; // from an application
        xcb_send_event(connection, 0, geometry->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&add));
        std::free(geometry);
    }
    xcb_flush(connection);
}

xcb_window_t rootOf(xcb_connection_t* connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// Whether a window manager runs that names this among what it supports.
bool windowManagerSupports(const char* name)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return false;
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = rootOf(connection);
    const xcb_atom_t check = internedAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    // The check window outlives no window manager: it names itself while one runs.
    const QList<uint32_t> manager = cardinals(connection, root, check, XCB_ATOM_WINDOW);
    if (manager.isEmpty() || cardinals(connection, manager.first(), check, XCB_ATOM_WINDOW) != manager)
        return false;
    return cardinals(connection, root, internedAtom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM)
        .contains(internedAtom(connection, name));
}

// The frame the window manager tells for a window; null while it tells none.
QMargins toldFrame(const QWidget* widget)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return {};
    const QList<uint32_t> extents = cardinals(x11->connection(), xcb_window_t(widget->winId()),
                                              internedAtom(x11->connection(), "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
    if (extents.size() != 4)
        return {};
    return QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3]));
}

class WindowPlacement : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType())
            shown(static_cast<QWidget*>(watched));
        else if (event->type() == QEvent::ShowToParent && watched->isWidgetType()
                 && placedWindow(static_cast<QWidget*>(watched)))
            keepAboveMainWindow(static_cast<QWidget*>(watched));
        else if (event->type() == QEvent::Expose && (!awaitingFrame.isEmpty() || !awaitingMap.isEmpty()))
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
        keepOnMainWindowsWorkspace(widget);
        if (widget->property(offTaskbarProperty).toBool() && widget->windowHandle()) {
            keepStatesOffTaskbar(widget, false);
            awaitingMap.insert(widget->windowHandle(), widget);
        }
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
        if (window->isExposed())
            if (const QPointer<QWidget> widget = awaitingMap.take(window); widget && widget->windowHandle() == window)
                keepStatesOffTaskbar(widget, true);
        const auto found = awaitingFrame.constFind(window);
        if (found == awaitingFrame.cend() || !window->isExposed())
            return;
        const AwaitingFrame placed = found.value();
        awaitingFrame.erase(found);
        if (!placed.widget || placed.widget->windowHandle() != window)
            return;
        // The window manager's own word; Qt's may still be the frame of before.
        QMargins margins = toldFrame(placed.widget);
        if (margins.isNull())
            margins = window->frameMargins();
        if (!margins.isNull())
            lastFrame = margins;
        else if (placed.looks < 10) {
            // Framed, but the frame not told yet.
            awaitingFrame.insert(window, {placed.widget, placed.designed, placed.looks + 1});
            QTimer::singleShot(50, window, [window] { exposed(window); });
            return;
        }
        // A busy window manager may take the move before it knows the frame,
        // and put the window where its frame should be: look again until it is right.
        if (placeFrame(placed.widget, placed.designed, margins, true) && placed.looks < 10) {
            awaitingFrame.insert(window, {placed.widget, placed.designed, placed.looks + 1});
            QTimer::singleShot(50, window, [window] { exposed(window); });
        }
    }
};

} // namespace

void installWindowPlacement(QApplication& app) { app.installEventFilter(new WindowPlacement(&app)); }

void setMainWindow(QWidget* window) { mainWindow = window; }

void keepOffTaskbar(QWidget* window) { window->setProperty(offTaskbarProperty, true); }

bool windowManagerDoesFullScreen() { return windowManagerSupports("_NET_WM_STATE_FULLSCREEN"); }
