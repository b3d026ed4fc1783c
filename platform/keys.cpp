#include "platform/keys.h"

#include "platform/application.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

int keyCode(const QKeyEvent* event)
{
    const int key = event->key();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return KeyReturn;
    case Qt::Key_Escape:
        return KeyEscape;
    case Qt::Key_Space:
        return KeySpace;
    default:
        break;
    }
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return key;
    return 0;
}

KeyPreview::KeyPreview(QWidget* window, std::function<void(int& key)> handler)
    : QObject(window), window_(window), handler_(std::move(handler))
{
    qApp->installEventFilter(this);
}

KeyPreview::~KeyPreview() { qApp->removeEventFilter(this); }

bool KeyPreview::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != window_)
        return false;
    // A key the focused control leaves unhandled travels on to its parents;
    // the window sees it once, at its first delivery.
    QWidget* focus = QApplication::focusWidget();
    if (focus ? widget != focus : widget != window_)
        return false;
    int key = keyCode(static_cast<QKeyEvent*>(event));
    if (key == 0)
        return false;
    // A key whose handler failed goes no further.
    return !guarded([&] { handler_(key); }) || key == 0;
}
