/*
 * Shows each request as a modal Qt message box with one OK button, blocking until it is dismissed;
 * any icon but Critical shows as a warning.
 */
#include "server/app/widgets_message_seam.h"

#include <QMessageBox>

namespace vh::ferrox {

void WidgetsMessageSeam::show(const MessageBoxRequest& box)
{
    QMessageBox message(box.icon == MsgIcon::Critical ? QMessageBox::Critical : QMessageBox::Warning,
        QString::fromStdString(box.caption), QString::fromStdString(box.text), QMessageBox::Ok);
    message.exec();
}

} // namespace vh::ferrox
