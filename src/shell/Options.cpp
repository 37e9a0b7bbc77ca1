// The options record: loading it into the option variables, storing them, and the window
// geometry kept at each close request.
#include "mail/EMailTab.h"
#include "platform/ui/Handlers.h"
#include "shell/OptionsRecord.h"
#include "shell/OptionsTab.h"
#include "shell/Routines.h"
#include "shell/Vantrel1.h"
#include "slideshows/SlideShowsTab.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace {
bool drawsForSomeone() {
    // A platform that draws for no one (tests, a headless run) has no screen to keep to.
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// The available area of the screen that rect overlaps most; the primary screen's when it
// overlaps none; nullopt when rect lies whole on one of them.
std::optional<QRect> screenFor(const QRect &rect) {
    QRect best;
    qint64 bestArea = 0;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect avail = screen->availableGeometry();
        if (avail.contains(rect))
            return std::nullopt;
        const QRect common = avail.intersected(rect);
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = avail;
        }
    }
    if (bestArea == 0 && QGuiApplication::primaryScreen())
        best = QGuiApplication::primaryScreen()->availableGeometry();
    if (best.isEmpty())
        return std::nullopt;
    return best;
}

// rect moved (and made smaller where it must) into area.
QRect inside(const QRect &rect, const QRect &area) {
    const int w = std::clamp(rect.width(), 1, std::max(1, area.width()));
    const int h = std::clamp(rect.height(), 1, std::max(1, area.height()));
    return QRect(std::clamp(rect.x(), area.left(), area.left() + area.width() - w),
                 std::clamp(rect.y(), area.top(), area.top() + area.height() - h), w, h);
}

// Once the window manager has framed the window, a frame that reaches outside the screens (a
// title bar above the top edge) is moved onto the screen, so the title bar, menu and toolbar can
// be reached. The frame is not known before the window is shown.
class FrameKeeper : public QObject {
public:
    explicit FrameKeeper(QWidget *window) : QObject(window), m_window(window) {
        m_poll.setInterval(50);
        connect(&m_poll, &QTimer::timeout, this, &FrameKeeper::check);
        m_poll.start();
    }

private:
    void check() {
        if (!m_window->isVisible())
            return;
        const QRect frame = m_window->frameGeometry();
        const QRect client = m_window->geometry();
        if (frame == client) {
            // Not framed yet; without a window manager it never is.
            if (++m_unframed > 100)
                deleteLater();
            return;
        }
        m_poll.stop();
        if (const std::optional<QRect> area = screenFor(frame)) {
            const QRect moved = inside(frame, *area);
            const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                                   frame.right() - client.right(), frame.bottom() - client.bottom());
            m_window->resize(moved.size().shrunkBy(margins));
            m_window->move(moved.topLeft());
        }
        deleteLater();
    }

    QWidget *m_window;
    QTimer m_poll;
    int m_unframed = 0;
};

QLineEdit *toBox(TOptionsTab *t, int i) {
    QLineEdit *boxes[] = {t->Edit6,  t->Edit7,  t->Edit8,  t->Edit9,  t->Edit10,
                          t->Edit11, t->Edit12, t->Edit13, t->Edit14, t->Edit15};
    return boxes[i];
}
}  // namespace

void TVantrel1::GetOptions() {
    DataSet &t = ClientDataSet3;
    auto taken = [&t](int f) { return !t.fields(f).isNull(); };
    auto takenText = [&t](int f) { return !t.fields(f).isNull() && !t.fields(f).asString().isEmpty(); };
    TOptionsTab *o = OptionsTab;

    if (taken(OptField::StyleName)) {
        STYLE_NAME = t.fields(OptField::StyleName).asString();
        for (int i = 0; i < o->ListBox3->count(); ++i) {
            if (o->ListBox3->item(i)->text() == STYLE_NAME)
                STYLE_INDEX = i;
        }
    }
    if (taken(OptField::StartSLS))
        STARTSLS = t.fields(OptField::StartSLS).asString();
    CURSLIDESHOW = STARTSLS;
    if (taken(OptField::Dwnldfldrloc))
        DWNLDPICTPATH = t.fields(OptField::Dwnldfldrloc).asString();
    if (taken(OptField::TranEffSec))
        TRANS_TIME = int(t.fields(OptField::TranEffSec).asInteger());
    if (taken(OptField::IPUserName))
        IPUSER_NAME = t.fields(OptField::IPUserName).asString();
    if (taken(OptField::AutoRunSent))
        AUTORUN_FLG = t.fields(OptField::AutoRunSent).asBoolean();
    if (takenText(OptField::FrmEMailAddr)) {
        o->Edit5->setText(t.fields(OptField::FrmEMailAddr).asString());
        FROM_EMAIL = t.fields(OptField::FrmEMailAddr).asString();
    }
    if (taken(OptField::FillEMailTo))
        AUTOFILLEM_FLG = t.fields(OptField::FillEMailTo).asBoolean();
    for (int i = 0; i < 10; ++i) {
        if (takenText(OptField::ToEMailAddr1 + i))
            toBox(o, i)->setText(t.fields(OptField::ToEMailAddr1 + i).asString());
    }
    if (taken(OptField::WinLeft))
        WINLEFT = int(t.fields(OptField::WinLeft).asInteger());
    if (taken(OptField::WinTop))
        WINTOP = int(t.fields(OptField::WinTop).asInteger());
    if (taken(OptField::WinHeight))
        WINHEIGHT = int(t.fields(OptField::WinHeight).asInteger());
    if (taken(OptField::WinWidth))
        WINWIDTH = int(t.fields(OptField::WinWidth).asInteger());
    Handlers::ignoringErrors([this] {
        // The stored left and top are those of the client area, as the close request takes them.
        // A place off the screens is brought back onto the screen it overlaps most.
        QRect place(WINLEFT, WINTOP, WINWIDTH, WINHEIGHT);
        if (drawsForSomeone()) {
            if (const std::optional<QRect> area = screenFor(place))
                place = inside(place, *area);
            new FrameKeeper(this);
        }
        setGeometry(place);
    });
    if (taken(OptField::BoldType))
        EMBOLD_FLG = t.fields(OptField::BoldType).asBoolean();
    if (taken(OptField::AutoStart))
        AUTOSTRT_FLG = t.fields(OptField::AutoStart).asBoolean();
    if (taken(OptField::NumEMails))
        NUMEMAIL_READ = int(t.fields(OptField::NumEMails).asInteger());

    o->SpinBox4->setValue(NUMEMAIL_READ);
    SetStyle(STYLE_INDEX);
    o->CMBSTRTSLS->setEditText(STARTSLS);
    SlideShowsTab->CMBSLDSHW->setEditText(STARTSLS);
    CURSLIDESHOW = SlideShowsTab->CMBSLDSHW->currentText();
    SlideShowsTab->LoadTileList1();
    SlideShowsTab->LoadTileList2();
    o->Edit2->setText(DWNLDPICTPATH);
    o->SpinBox3->setValue(TRANS_TIME);
    o->Edit21->setText(IPUSER_NAME);
    o->CHKAUTOSLS->setChecked(AUTORUN_FLG);
    o->CHKAUTOSTRTSLS->setChecked(AUTOSTRT_FLG);
    o->CHKDSPBLD->setChecked(EMBOLD_FLG);
    o->CHKTOEMAIL->setChecked(AUTOFILLEM_FLG);
    if (AUTOFILLEM_FLG)
        EMailTab->FillEMToAddress();
}

void TVantrel1::UpDateOptions() {
    DataSet &t = ClientDataSet3;
    t.setIndexFieldNames(QStringLiteral("ID"));
    if (t.recordCount() > 0) {
        t.first();
        t.edit();
    } else {
        t.append();
    }
    t.fields(OptField::StyleName).setValue(STYLE_NAME);
    t.fields(OptField::StartSLS).setValue(STARTSLS);
    t.fields(OptField::Dwnldfldrloc).setValue(DWNLDPICTPATH);
    t.fields(OptField::TranEffSec).setValue(TRANS_TIME);
    t.fields(OptField::IPUserName).setValue(IPUSER_NAME);
    t.fields(OptField::AutoRunSent).setValue(AUTORUN_FLG);
    t.fields(OptField::FrmEMailAddr).setValue(FROM_EMAIL);
    for (int i = 0; i < 10; ++i)
        t.fields(OptField::ToEMailAddr1 + i).setValue(toBox(OptionsTab, i)->text());
    t.fields(OptField::FillEMailTo).setValue(AUTOFILLEM_FLG);
    t.fields(OptField::BoldType).setValue(EMBOLD_FLG);
    t.fields(OptField::AutoStart).setValue(AUTOSTRT_FLG);
    t.fields(OptField::NumEMails).setValue(NUMEMAIL_READ);
    t.post();
    t.saveToFile(ROOTPATH + FILE_DELIM + QStringLiteral("Options.cds"));
}

void TVantrel1::UpDatePositions() {
    DataSet &t = ClientDataSet3;
    t.setFileName(ROOTPATH + FILE_DELIM + QStringLiteral("Options.cds"));
    if (t.recordCount() > 0) {
        t.first();
        // A window where it was stored changes nothing: the table is not marked changed, so a
        // close without any change writes nothing (and cannot fail in a folder it may not write).
        auto same = [&t](int field, int value) {
            return !t.fields(field).isNull() && t.fields(field).asInteger() == value;
        };
        if (same(OptField::WinLeft, WINLEFT) && same(OptField::WinTop, WINTOP) &&
            same(OptField::WinHeight, WINHEIGHT) && same(OptField::WinWidth, WINWIDTH))
            return;
        t.edit();
        t.fields(OptField::WinLeft).setValue(WINLEFT);
        t.fields(OptField::WinTop).setValue(WINTOP);
        t.fields(OptField::WinHeight).setValue(WINHEIGHT);
        t.fields(OptField::WinWidth).setValue(WINWIDTH);
        t.post();
    }
}

void TVantrel1::ClientDataSet3NewRecord(DataSet &ds) {
    ds.fields(OptField::DateCreated).setValue(FlopDate(QDateTime::currentDateTime()));
}
