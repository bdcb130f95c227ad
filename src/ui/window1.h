#pragma once

#include "platform/implicitinstance.h"

#include <QMainWindow>
#include <QRect>

#include <string>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The main window: the five mark settings and the Create button. Everything else
// reaches it through instance() and its controls by their names.
class Window1 : public QMainWindow
{
    Q_OBJECT
public:
    // The main window, built hidden on first use.
    static Window1* instance() { return platform::ImplicitInstance<Window1>::get(); }
    // The open or closing main window, or null; never builds one.
    static Window1* existing() { return platform::ImplicitInstance<Window1>::existing(); }

    void Layout();
    void CreateControls();
    void CreateControls0();

    QLabel* StaticText1() const;
    QLineEdit* EditField1() const;
    QLabel* StaticText2() const;
    QLabel* StaticText3() const;
    QLineEdit* EditField2() const;
    QLabel* StaticText4() const;
    QComboBox* PopupMenu1() const;
    QLabel* StaticText5() const;
    QLabel* StaticText6() const;
    QRadioButton* RadioButton1() const;
    QRadioButton* RadioButton2() const;
    QPushButton* PushButton1() const;
    QLabel* StaticText7() const;
    QLineEdit* EditField3() const;
    QLabel* StaticText8() const;

    void PushButton1_Action(QPushButton* button);

    QAction* EditMenu() const;
    QAction* EditClear() const;
    QAction* EditPaste() const;
    QAction* EditCopy() const;
    QAction* EditCut() const;
    QAction* UntitledMenu0() const;
    QAction* EditUndo() const;
    QAction* FileMenu() const;
    QAction* FileQuit() const;

    void Event_Close();
    void Event_Open();

    // Starts the check and returns at once; a "true" from the service shows the notice
    // later. The check lives with the window, so it ends when the window goes.
    void UpdateCheck(const QString& app_id, const QString& ver, const QString& regi);

    // Place and size of the content area, the part under the menu bar, in screen
    // coordinates: what the preferences file keeps.
    QRect contentGeometry() const;
    void setContentGeometry(const QRect& geometry);

protected:
    bool reg(const std::string& bounds);

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class platform::ImplicitInstance<Window1>;
    Window1();

    QAction* menuItem(const char* name) const;
    void placeContent() const;
    void reportFailure(const QString& text);
    void showMessage(const QString& text);

    bool m_opened = false;
};
