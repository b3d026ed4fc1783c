// Program start-up: one instance per user, five windows in a fixed order.
#include "about/about_unit.h"
#include "rules/nexttrack.h"
#include "app/unit1.h"
#include "app/unit2.h"
#include "platform/application.h"
#include "platform/firstpaint.h"
#include "platform/prompts.h"
#include "platform/singleinstance.h"
#include "platform/vlcplayer.h"
#include "search/search_unit.h"
#include "settings/options_unit.h"
#include "version.h"

#include <cstdio>

namespace {

// A failure while a window is created is reported and start-up goes on.
template <typename Form>
Form* CreateForm()
{
    try {
        return new Form();
    } catch (const std::exception& error) {
        reportError(error);
    }
    return nullptr;
}
} // namespace

int main(int argc, char** argv)
{
    // The engine draws video into X11 windows only.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    Randomize();
    Application app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    SingleInstanceGuard MutexHandle(MutexName);
    switch (MutexHandle.acquire()) {
    case SingleInstanceGuard::Acquired:
        break;
    case SingleInstanceGuard::HeldByAnother:
        prompts().messageBox(QStringLiteral("Warning"), QStringLiteral("Vantorra is already running."),
                             MessageIcon::Warning);
        return 0;
    case SingleInstanceGuard::NoPlace:
        // Better two copies than none: the player starts and says why it is unguarded.
        std::fprintf(stderr, "Vantorra: starting without the single-instance lock: %s\n",
                     MutexHandle.reason().constData());
        break;
    }

    Form1 = CreateForm<TForm1>();
    Form2 = CreateForm<TForm2>();
    OptionsForm = CreateForm<TOptionsForm>();
    search_form = CreateForm<Tsearch_form>();
    about_form = CreateForm<Tabout_form>();

    // For the start-up benchmark: say when the main window has first been painted.
    if (qEnvironmentVariableIsSet("VANTORRA_REPORT_SHOWN"))
        Form1->installEventFilter(new FirstPaintReporter(Form1));
    Form1->show();
    const int exitCode = app.exec();

    MutexHandle.release();
    Form2->vlcPlayer->Stop(1000);
    delete about_form;
    delete search_form;
    delete OptionsForm;
    delete Form2;
    delete Form1;
    return exitCode;
}
