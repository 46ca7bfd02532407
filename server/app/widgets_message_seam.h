// Message boxes of the server program: modal Qt boxes when there is a display, a log line
// otherwise.
#pragma once

#include "server/converter/message_seam.h"

namespace vh::ferrox {

class WidgetsMessageSeam : public MessageSeam {
public:
    void show(const MessageBoxRequest& box) override;
};

} // namespace vh::ferrox
