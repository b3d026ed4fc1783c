/*
 * Chooses the next playlist index either at random, through a replaceable source, or in order with
 * optional wrap-around.
 */
#include "rules/nexttrack.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

namespace {
QRandomGenerator& generator()
{
    static QRandomGenerator source;
    return source;
}
} // namespace

void Randomize()
{
    QElapsedTimer ticks;
    ticks.start();
    generator().seed(quint32(ticks.msecsSinceReference()));
}

int Random(int n) { return int(generator().bounded(n)); }

int NextTrackIndex(int currentIndex, int totalItems, bool randomPlayback, bool continuousPlayback,
                   const RandomSource& random)
{
    if (totalItems <= 0)
        return -1;
    if (randomPlayback) {
        if (totalItems == 1)
            return 0;
        int next;
        // Redraws until the pick differs from currentIndex; an index of -1 accepts the first draw.
        do
            next = random(totalItems);
        while (next == currentIndex);
        return next;
    }
    if (currentIndex >= 0 && currentIndex < totalItems - 1)
        return currentIndex + 1;
    // Index 4 of 5, or no selection, gives 0 in continuous playback and -1 otherwise.
    return continuousPlayback ? 0 : -1;
}
