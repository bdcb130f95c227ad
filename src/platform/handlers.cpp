/*
 * Shows errors in a modal critical box titled with the display name; reportUncaught adds any
 * exception text on a line below a fixed notice.
 */
#include "platform/handlers.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

void showError(const QString& text, QWidget* parent)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, parent ? parent : QApplication::activeWindow());
    box.exec();
}

void reportUncaught(const QString& what)
{
    QString text = QStringLiteral("予期しないエラーが起きました。");
    if (!what.isEmpty())
        text += QLatin1Char('\n') + what;
    showError(text);
}

} // namespace platform
