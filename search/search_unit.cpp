#include "search/search_unit.h"

#include "app/unit1.h"
#include "platform/application.h"
#include "platform/keys.h"
#include "platform/listbox.h"
#include "search/designscale.h"
#include "rules/searchfilter.h"

#include <QHideEvent>
#include <QKeyEvent>
#include <QShowEvent>

Tsearch_form* search_form = nullptr;

Tsearch_form::Tsearch_form(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
    setWindowIcon(programIcon());
    // Each handler behind the error boundary.
    bindHandler(search_list, &ListBox::dblClick, this, &Tsearch_form::search_listDblClick);
    bindKeyHandler(search_list, &ListBox::keyDown, this, &Tsearch_form::search_listKeyDown);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    search_list->setFontSize(0);
    search_box->installEventFilter(this);
    keyPreview_ = new KeyPreview(this, [this](int& key) { FormKeyDown(key); });

    // The only window laid out at a fixed density: scale it to the screen's.
    const int dpi = logicalDpiX();
    search_box->setFixedHeight(ScaledFromDesign(search_box->maximumHeight(), dpi));
    resize(ScaledFromDesign(width(), dpi), ScaledFromDesign(height(), dpi));
    // The description keeps only the size; the place is where it was stored.
    move(720, 332);
}

// The window manager's minimising and restoring is not a hide or a show.
void Tsearch_form::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || !guarded([this] { FormShow(); }))
        return;
    // The typing goes here, also where no window manager hands over the keyboard.
    activateWindow();
}

void Tsearch_form::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        guarded([this] { FormHide(); });
}

// The query box has no key-up signal. A key whose handler failed goes no further.
bool Tsearch_form::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == search_box && event->type() == QEvent::KeyRelease && !static_cast<QKeyEvent*>(event)->isAutoRepeat()
        && !guarded([this] { search_boxKeyUp(); }))
        return true;
    return QWidget::eventFilter(watched, event);
}

void Tsearch_form::FormShow()
{
    search_list->Items().clear();
    search_box->setText(QString());
}

void Tsearch_form::FormHide()
{
    Form1->btnDelete->setEnabled(true);
    Form1->btnJuke->setEnabled(true);
    Form1->btnJukeURL->setEnabled(true);
    Form1->btnOpen->setEnabled(true);
    Form1->btnOpenURL->setEnabled(true);
}

void Tsearch_form::FormKeyDown(int& Key)
{
    if (Key == KeyEscape) {
        setVisible(false);
        Key = 0;
    }
}

void Tsearch_form::search_boxKeyUp()
{
    const QString searchText = TrimQuery(search_box->text());
    search_list->Items().assign(MatchingNames(Form1->PlayList->Items().all(), searchText));
}

void Tsearch_form::search_listDblClick()
{
    const int SelectedIndex = search_list->ItemIndex();
    if (SelectedIndex == -1)
        return;
    const QByteArray TrackName = search_list->Items().at(SelectedIndex);
    const int PlaylistIndex = Form1->PlayList->Items().indexOf(TrackName);
    if (PlaylistIndex == -1)
        return;
    Form1->PlayList->setItemIndex(PlaylistIndex);
    Form1->btnPlayClick();
}

void Tsearch_form::search_listKeyDown(int& Key)
{
    if (Key == KeyReturn) {
        search_listDblClick();
        Key = 0;
    }
}
