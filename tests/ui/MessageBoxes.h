// Stands in for the user who answers message boxes: every box gets the next queued answer
// (then `fallback`), and the requests are kept. The real boxes come back when it goes.
#pragma once

#include "ui/framework/MessageBox.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

class MessageBoxes {
public:
    explicit MessageBoxes(MessageBoxAnswer fallbackAnswer = MessageBoxAnswer::Ok)
        : fallback(fallbackAnswer) {
        setMessageBoxAnswerer([this](const MessageBoxRequest& request) {
            asked.push_back(request);
            if (onAsk) {
                onAsk(request);
            }
            if (answers.empty()) {
                return fallback;
            }
            const MessageBoxAnswer answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    ~MessageBoxes() { setMessageBoxAnswerer({}); }
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;

    QStringList captions() const {
        QStringList out;
        for (const MessageBoxRequest& r : asked) {
            out << r.caption;
        }
        return out;
    }

    std::vector<MessageBoxRequest> asked;
    std::deque<MessageBoxAnswer> answers;
    MessageBoxAnswer fallback;
    std::function<void(const MessageBoxRequest&)> onAsk;
};
