// The converter's message boxes go through this seam: the server program shows them as modal
// boxes when it has a display and logs them otherwise; tests record them.
#pragma once

#include <string>
#include <vector>

namespace vh::ferrox {

enum class MsgIcon { Critical, Exclamation };

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    MsgIcon icon = MsgIcon::Critical;
};

class MessageSeam {
public:
    virtual ~MessageSeam() = default;
    // Shows the box and returns when the user has closed it.
    virtual void show(const MessageBoxRequest& box) = 0;
};

// Writes each box as one line to standard error ("ferrox: <caption>: <text>").
class LogMessageSeam : public MessageSeam {
public:
    void show(const MessageBoxRequest& box) override;
};

// Keeps every box for inspection.
class RecordingMessageSeam : public MessageSeam {
public:
    void show(const MessageBoxRequest& box) override { boxes.push_back(box); }
    std::vector<MessageBoxRequest> boxes;
};

} // namespace vh::ferrox
