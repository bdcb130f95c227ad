#include "platform/handlers.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

void reportUncaught(const QString& what)
{
    QString text = QStringLiteral("予期しないエラーが起きました。");
    if (!what.isEmpty())
        text += QLatin1Char('\n') + what;
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

} // namespace platform
