// The about box's cost: one paint of credit line 0, and the CPU share of one
// core while the box animates for 10 s (with and without the tune playing on
// the silent output), with the ticks delivered beside those of an empty 5 ms
// timer on the same machine. Run under Xvfb and a session bus.
#include "benchsupport.h"
#include "about/about_unit.h"
#include "app/unit1.h"
#include "platform/application.h"
#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void paintLineZero()
{
    using namespace about_unit;
    CurrentTextIndex = 0;
    about_form->ScrollingText = ScrollingTexts[0];
    about_form->TextPosition = 420;
    about_form->Angle = 30.0;
    QImage target(about_form->size(), QImage::Format_ARGB32_Premultiplied);
    for (const auto& [label, flags] :
         {std::pair{"credits alone", QWidget::RenderFlags(QWidget::DrawWindowBackground)},
          std::pair{"credits and pictures",
                    QWidget::RenderFlags(QWidget::DrawWindowBackground | QWidget::DrawChildren)}}) {
        std::vector<double> times;
        for (int run = 0; run < 300; ++run) {
            QElapsedTimer clock;
            clock.start();
            about_form->render(&target, QPoint(), QRegion(), flags);
            times.push_back(clock.nsecsElapsed() / 1e6);
        }
        std::printf("paint of line 0 (%s): median %.3f ms over %zu paints\n", label, median(times), times.size());
    }
}

// The platform's own pace: a 5 ms timer whose handler does nothing, for comparison.
long emptyTimer()
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(5);
    long ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    QElapsedTimer wall;
    wall.start();
    timer.start();
    QEventLoop loop;
    QTimer::singleShot(10000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    std::printf("empty 5 ms timer: %ld ticks of %ld\n", ticks, std::lround(wall.nsecsElapsed() / 5e6));
    return ticks;
}

long animate(const char* label)
{
    about_form->setVisible(true);
    // Skip the start delay: the animation runs from the first moment measured.
    about_form->Timer2Timer();
    about_form->Timer2Timer();
    const double angle0 = about_form->Angle;
    const double cpu0 = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // Gaps between animation ticks: a gap of two intervals or more loses ticks.
    std::vector<double> gaps;
    gaps.reserve(4000);
    QElapsedTimer last;
    last.start();
    const auto watch = QObject::connect(about_form->Timer1, &QTimer::timeout, [&] {
        gaps.push_back(last.nsecsElapsed() / 1e6);
        last.restart();
    });
    QEventLoop loop;
    QTimer::singleShot(10000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = processCpuSeconds() - cpu0;
    const double seconds = wall.nsecsElapsed() / 1e9;
    const long ticks = std::lround((about_form->Angle - angle0) / 0.1);
    about_form->FormClose();
    QObject::disconnect(watch);
    std::sort(gaps.begin(), gaps.end());
    const long late = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g >= 10.0; });
    std::printf("animating, %s: CPU %.1f %% of one core over %.2f s; %ld ticks of %ld at 5 ms;"
                " tick gaps median %.2f ms, 99th %.2f ms, max %.1f ms, %ld of 10 ms or more\n",
                label, 100.0 * cpu / seconds, seconds, ticks, std::lround(seconds / 0.005), gaps[gaps.size() / 2],
                gaps[gaps.size() * 99 / 100], gaps.back(), late);
    return ticks;
}
} // namespace

int main(int argc, char** argv)
{
    isolateEnvironment();
    Application app(argc, argv);
    QList<QByteArray> arguments = Tune::defaultEngineArguments();
    arguments << "--aout=adummy";
    Tune::setEngineArguments(arguments);
    createWindows();
    Form1->show();

    paintLineZero();
    const long floorTicks = emptyTimer();

    QTemporaryDir empty;
    QDir::setCurrent(empty.path());
    animate("no tune file");
    QDir::setCurrent(QStringLiteral(SOURCE_DIR "/assets"));
    const long ticks = animate("tune playing");
    std::printf("animation ticks in 10 s: floor (empty 5 ms timer) %ld, ours (tune playing) %ld, ratio %.2f\n",
                floorTicks, ticks, double(ticks) / double(floorTicks));

    destroyWindows();
    return 0;
}
