#include "app/unit1.h"

#include "about/about_unit.h"
#include "app/medianames.h"
#include "app/unit2.h"
#include "platform/application.h"
#include "platform/keys.h"
#include "platform/vlcplayer.h"
#include "search/search_unit.h"
#include "settings/options_unit.h"

#include <QCloseEvent>
#include <QMenu>

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    // The global is set before the creation handler runs, as later windows rely on it.
    Form1 = this;
    setupUi(this);

    PlayListMenu = new QMenu(this);
    PlayListMenu->addAction(QStringLiteral("Search..."), this, &TForm1::SearchClick)->setObjectName("Search");
    PlayListMenu->addSeparator()->setObjectName("Separator2");
    PlayListMenu->addAction(QStringLiteral("Load Playlist..."), this, &TForm1::LoadClick)->setObjectName("Load");
    PlayListMenu->addAction(QStringLiteral("Save Playlist..."), this, &TForm1::SaveClick)->setObjectName("Save");
    PlayListMenu->addAction(QStringLiteral("Clear Playlist"), this, &TForm1::MenuItem1Click)->setObjectName("MenuItem1");
    PlayListMenu->addSeparator()->setObjectName("Separator1");
    PlayListMenu->addAction(QStringLiteral("+ Increase Font Size..."), this, &TForm1::IncreaseFontClick)
        ->setObjectName("IncreaseFont");
    PlayListMenu->addAction(QStringLiteral("- Decrease Font Size..."), this, &TForm1::DecreaseFontClick)
        ->setObjectName("DecreaseFont");
    PlayList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(PlayList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PlayListMenu->popup(PlayList->viewport()->mapToGlobal(at)); });

    keyPreview_ = new KeyPreview(this, [this](int& key) { FormKeyDown(key); });

    try {
        FormCreate();
    } catch (const std::exception& error) {
        reportError(error);
    }
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::FormCreate()
{
    // Design sizes are used as screen pixels at any density; the description's
    // wider layout is cut to the skin, which leaves ntButton outside.
    move(394, 222);
    setFixedSize(400, 500);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    OriginalPaths = StringList();
    OpenDialog1.Filter = CreateFileFilter();
    ReadSettings();
}

void TForm1::FormDestroy() { OriginalPaths = StringList(); }

void TForm1::btnOptionsClick() { OptionsForm->setVisible(true); }

void TForm1::imageZembrookClick() { about_form->setVisible(true); }

void TForm1::SearchClick()
{
    btnDelete->setEnabled(false);
    btnJuke->setEnabled(false);
    btnJukeURL->setEnabled(false);
    btnOpen->setEnabled(false);
    btnOpenURL->setEnabled(false);
    search_form->setVisible(true);
}

void TForm1::btnQuitClick()
{
    Form2->vlcPlayer->Stop(1);
    QCoreApplication::quit();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    event->accept();
    QCoreApplication::quit();
}

void TForm1::Image1MouseDown(int X, int Y)
{
    IsDragging = true;
    MouseX = X;
    MouseY = Y;
}

void TForm1::Image1MouseMove(int X, int Y)
{
    if (!IsDragging)
        return;
    move(x() + (X - MouseX), y());
    move(x(), y() + (Y - MouseY));
}

void TForm1::Image1MouseUp(int, int) { IsDragging = false; }

void TForm1::AppendEntry(const QByteArray& path)
{
    const QByteArray name = ExtractFileNameWithoutExtension(path);
    PlayList->Items().add(name);
    OriginalPaths.lines.append(path);
}
