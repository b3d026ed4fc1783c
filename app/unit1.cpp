/*
 * Builds the main window: it colours the labels and the playlist, binds every skin picture, button
 * and track bar to its handler, and adds the playlist's context menu. FormCreate then fixes the
 * frameless window's place and size, sets the open dialog's filter and reads the settings.
 * PlayList shows display names, while OriginalPaths holds the full path or link at the same index.
 * AppendEntry is the one place in this file that adds to both. The window is moved by dragging its
 * background picture.
 */
#include "app/unit1.h"

#include "about/about_unit.h"
#include "rules/medianames.h"
#include "app/unit2.h"
#include "platform/application.h"
#include "platform/keys.h"
#include "platform/listbox.h"
#include "platform/picturebox.h"
#include "platform/trackbar.h"
#include "platform/windowplacement.h"
#include "platform/vlcplayer.h"
#include "search/search_unit.h"
#include "settings/options_unit.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenu>

// Set in the constructor.
TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    // The global is set before the creation handler runs, as later windows rely on it.
    Form1 = this;
    setMainWindow(this);
    setupUi(this);
    setWindowIcon(programIcon());
    // Colours by palette, not by style sheet: a sheet would reach every box
    // opened over this window, and would put each paint through its rules.
    QPalette light = Label1->palette();
    light.setColor(QPalette::WindowText, QColor(0xe8, 0xf0, 0xff));
    // Only the window's direct child labels get the light text colour.
    for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        label->setPalette(light);
    QPalette list = PlayList->palette();
    list.setColor(QPalette::Base, Qt::black);
    list.setColor(QPalette::Text, QColor(0x00, 0xff, 0x00));
    PlayList->setPalette(list);

    // Each handler behind the error boundary.
    bindHandler(Image1, &PictureBox::mouseDown, this, &TForm1::Image1MouseDown);
    bindHandler(Image1, &PictureBox::mouseMove, this, &TForm1::Image1MouseMove);
    bindHandler(Image1, &PictureBox::mouseUp, this, &TForm1::Image1MouseUp);
    bindHandler(PlayList, &ListBox::dblClick, this, &TForm1::PlayListDblClick);
    bindKeyHandler(PlayList, &ListBox::keyDown, this, &TForm1::PlayListKeyDown);
    bindHandler(trkPosition, &TrackBar::mouseDown, this, &TForm1::trkPositionMouseDown);
    bindHandler(trkPosition, &TrackBar::mouseUp, this, &TForm1::trkPositionMouseUp);
    bindHandler(trkVolume, &TrackBar::valueChanged, this, &TForm1::trkVolumeChange);
    bindHandler(trkVolume, &TrackBar::mouseDown, this, &TForm1::trkVolumeMouseDown);
    bindHandler(ntButton, &QPushButton::clicked, this, &TForm1::ntButtonClick);
    bindHandler(imageZembrook, &PictureBox::clicked, this, &TForm1::imageZembrookClick);
    bindHandler(btnPlay, &PictureBox::clicked, this, &TForm1::btnPlayClick);
    bindHandler(btnPause, &PictureBox::clicked, this, &TForm1::btnPauseClick);
    bindHandler(btnSkip, &PictureBox::clicked, this, &TForm1::btnSkipClick);
    bindHandler(btnJuke, &PictureBox::clicked, this, &TForm1::btnJukeClick);
    bindHandler(btnJukeURL, &PictureBox::clicked, this, &TForm1::btnJukeURLClick);
    bindHandler(btnOpen, &PictureBox::clicked, this, &TForm1::btnOpenClick);
    bindHandler(btnOpenURL, &PictureBox::clicked, this, &TForm1::btnOpenURLClick);
    bindHandler(btnDelete, &PictureBox::clicked, this, &TForm1::btnDeleteClick);
    bindHandler(btnOptions, &PictureBox::clicked, this, &TForm1::btnOptionsClick);
    bindHandler(btnQuit, &PictureBox::clicked, this, &TForm1::btnQuitClick);

    PlayListMenu = new QMenu(this);
    // Each action gets an object name and a handler bound like the others.
    const auto addMenuItem = [this](const QString& caption, const char* name, void (TForm1::*handler)()) {
        QAction* item = PlayListMenu->addAction(caption);
        item->setObjectName(name);
        bindHandler(item, &QAction::triggered, this, handler);
    };
    addMenuItem(QStringLiteral("Search..."), "Search", &TForm1::SearchClick);
    PlayListMenu->addSeparator()->setObjectName("Separator2");
    addMenuItem(QStringLiteral("Load Playlist..."), "Load", &TForm1::LoadClick);
    addMenuItem(QStringLiteral("Save Playlist..."), "Save", &TForm1::SaveClick);
    addMenuItem(QStringLiteral("Clear Playlist"), "MenuItem1", &TForm1::MenuItem1Click);
    PlayListMenu->addSeparator()->setObjectName("Separator1");
    addMenuItem(QStringLiteral("+ Increase Font Size..."), "IncreaseFont", &TForm1::IncreaseFontClick);
    addMenuItem(QStringLiteral("- Decrease Font Size..."), "DecreaseFont", &TForm1::DecreaseFontClick);
    PlayList->setContextMenuPolicy(Qt::CustomContextMenu);
    // The requested point comes in viewport coordinates, so it is mapped from the viewport, not
    // the list box.
    connect(PlayList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PlayListMenu->popup(PlayList->viewport()->mapToGlobal(at)); });

    keyPreview_ = new KeyPreview(this, [this](int& key) { FormKeyDown(key); });

    guarded([this] { FormCreate(); });
}

// The destructor clears the paths through the same handler.
TForm1::~TForm1() { FormDestroy(); }

void TForm1::FormCreate()
{
    // Design sizes are used as screen pixels at any density; the description's
    // wider layout is cut to the skin, which leaves ntButton outside.
    move(394, 222);
    setFixedSize(400, 500);
    // Without a frame there is no title bar; the Image1 mouse handlers move the window instead.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    OriginalPaths = StringList();
    // The filter is built once, from the audio and video extension tables.
    OpenDialog1.Filter = CreateFileFilter();
    ReadSettings();
}

void TForm1::FormDestroy() { OriginalPaths = StringList(); }

void TForm1::btnOptionsClick() { OptionsForm->setVisible(true); }

// This is a show that the window system did not make, so the about box's showEvent runs its
// FormShow.
void TForm1::imageZembrookClick() { about_form->setVisible(true); }

void TForm1::SearchClick()
{
    // The five buttons that add or remove entries are disabled before the search box is shown.
    btnDelete->setEnabled(false);
    btnJuke->setEnabled(false);
    btnJukeURL->setEnabled(false);
    btnOpen->setEnabled(false);
    btnOpenURL->setEnabled(false);
    search_form->setVisible(true);
}

void TForm1::btnQuitClick()
{
    // The player is stopped before the event loop is asked to end.
    Form2->vlcPlayer->Stop(1);
    QCoreApplication::quit();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing the main window ends the whole application.
    event->accept();
    QCoreApplication::quit();
}

void TForm1::Image1MouseDown(int X, int Y)
{
    // The press point is kept in Image1 coordinates.
    IsDragging = true;
    MouseX = X;
    MouseY = Y;
}

void TForm1::Image1MouseMove(int X, int Y)
{
    if (!IsDragging)
        return;
    // The window moves by the pointer's offset from the press point, first across and then down.
    // For example, a press at (10,10) followed by a move to (15,8) moves it 5 right and 2 up,
    // which keeps the press point under the pointer.
    move(x() + (X - MouseX), y());
    move(x(), y() + (Y - MouseY));
}

void TForm1::Image1MouseUp(int, int) { IsDragging = false; }

void TForm1::AppendEntry(const QByteArray& path)
{
    // The name is made first, so if it throws, neither list changes and the two stay in step.
    const QByteArray name = ExtractFileNameWithoutExtension(path);
    PlayList->Items().add(name);
    OriginalPaths.lines.append(path);
}
