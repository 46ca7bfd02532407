// The message box seam.
#include "utility/sheet/message_box.h"

#include "utility/shell/page_ui.h"

#include <QMessageBox>

namespace vh::inkrest {
namespace {

void showBox(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kMessageTitle.data(), int(kMessageTitle.size())),
        text, QMessageBox::Ok, owner);
    box.exec();
}

MessageHandler& handler()
{
    // This is a function-local static, so it is created at first use and starts as showBox.
    static MessageHandler current = showBox;
    return current;
}

} // namespace

void showMessage(QWidget* owner, const QString& text)
{
    handler()(owner, text);
}

MessageHandler setMessageHandler(MessageHandler replacement)
{
    MessageHandler previous = std::move(handler());
    // An empty replacement restores showBox, so the handler is never empty. The returned previous
    // handler can be passed back to restore it.
    handler() = replacement ? std::move(replacement) : MessageHandler(showBox);
    return previous;
}

} // namespace vh::inkrest
