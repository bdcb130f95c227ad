#include "update/updatewin.h"

#include "update/buildsettings.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

namespace update {

const char MakerWebSite[] = TESSALINE_MAKER_WEB_SITE;

} // namespace update

UpdateWin* UpdateWin::instance()
{
    const bool building = !existing();
    UpdateWin* notice = platform::ImplicitInstance<UpdateWin>::get();
    if (building)
        notice->show();
    return notice;
}

UpdateWin::UpdateWin()
{
    setAttribute(Qt::WA_DeleteOnClose);
    // Every way of closing the notice (buttons, close button) ends in done(); the
    // closed notice is forgotten at once, not when its deferred deletion runs.
    connect(this, &QDialog::finished, this,
            [this] { platform::ImplicitInstance<UpdateWin>::forget(this); });
    Layout();
    CreateControls();
}

void UpdateWin::Layout()
{
    // A normal top-level frame like the main window's, which can be
    // minimised but not maximised; no parent, so it can stay beside it.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("ヴァージョンアップ情報"));
    setModal(false);
    setSizeGripEnabled(false);
    resize(250, 100);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void UpdateWin::CreateControls()
{
    CreateControls0();
}

void UpdateWin::CreateControls0()
{
    // Fixed geometry and no layout: every control keeps its place at the
    // top left whatever the window's size.
    auto* label = new QLabel(QStringLiteral("新しいバージョンが公開されています。"), this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setGeometry(10, 15, 230, 20);

    auto* later = new QPushButton(QStringLiteral("また後で"), this);
    later->setObjectName(QStringLiteral("PushButton1"));
    later->setGeometry(160, 55, 80, 20);
    // No auto-default: Return goes to the site button even while this one has focus.
    later->setAutoDefault(false);
    later->setDefault(false);
    connect(later, &QPushButton::clicked, this, [this, later] { PushButton1_Action(later); });

    auto* site = new QPushButton(QStringLiteral("サイトを見に行く"), this);
    site->setObjectName(QStringLiteral("PushButton2"));
    site->setGeometry(10, 55, 140, 20);
    site->setAutoDefault(false);
    site->setDefault(true);
    connect(site, &QPushButton::clicked, this, [this, site] { PushButton2_Action(site); });
}

QLabel* UpdateWin::Label1() const
{
    return findChild<QLabel*>(QStringLiteral("Label1"), Qt::FindDirectChildrenOnly);
}

QPushButton* UpdateWin::PushButton1() const
{
    return findChild<QPushButton*>(QStringLiteral("PushButton1"), Qt::FindDirectChildrenOnly);
}

QPushButton* UpdateWin::PushButton2() const
{
    return findChild<QPushButton*>(QStringLiteral("PushButton2"), Qt::FindDirectChildrenOnly);
}

void UpdateWin::PushButton1_Action(QPushButton*)
{
    close();
}

void UpdateWin::PushButton2_Action(QPushButton*)
{
    // Handed over without waiting: whether a browser shows it is not our concern.
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(update::MakerWebSite)));
    close();
}

void UpdateWin::keyPressEvent(QKeyEvent* event)
{
    // The notice has no cancel button, so Escape has nothing to press.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
