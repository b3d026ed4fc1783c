#pragma once
#include <QEvent>
#include <QObject>
#include <cstdio>

// Says "shown" on stderr at a window's first paint (the start-up benchmark waits for it).
class FirstPaintReporter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            std::fprintf(stderr, "shown\n");
            watched->removeEventFilter(this);
        }
        return false;
    }
};
