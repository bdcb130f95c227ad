#pragma once

// The notice that a newer version has been published. Window1's Open event
// reaches it through UpdateWin::instance() when the update check answers yes;
// it shows at once, does not block, and is forgotten when it closes.

#include "platform/implicitinstance.h"

#include <QDialog>

class QKeyEvent;
class QLabel;
class QPushButton;

namespace update {

// The maker's web site, fixed when the application is built.
extern const char MakerWebSite[];

} // namespace update

class UpdateWin : public QDialog
{
    Q_OBJECT

public:
    // The open notice, or a new one, shown non-modally, when none is open.
    static UpdateWin* instance();
    // The open notice, or null; never builds one.
    static UpdateWin* existing() { return platform::ImplicitInstance<UpdateWin>::existing(); }

    void Layout();
    void CreateControls();
    void CreateControls0();
    QLabel* Label1() const;
    QPushButton* PushButton1() const;
    QPushButton* PushButton2() const;
    void PushButton1_Action(QPushButton* button);
    void PushButton2_Action(QPushButton* button);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class platform::ImplicitInstance<UpdateWin>;
    UpdateWin();
};
