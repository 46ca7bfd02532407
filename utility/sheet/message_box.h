// The one way Inkrest shows a message: a modal box owned by the sheet, with only an OK button,
// the warning icon and the title "Inkrest". Tests put a recorder in its place.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace vh::inkrest {

// Shows `text` and returns when the user has closed the box. `owner` may be null.
void showMessage(QWidget* owner, const QString& text);

// What showMessage does; the program's default shows a QMessageBox. Returns the handler that
// was in place, so a test can put it back.
using MessageHandler = std::function<void(QWidget* owner, const QString& text)>;
MessageHandler setMessageHandler(MessageHandler handler);

} // namespace vh::inkrest
