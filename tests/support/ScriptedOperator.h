#pragma once
// The operator in tests: answers every question of the program at once from
// queues filled in advance and records what was asked. Installed while it
// lives. With an empty queue a message gets 'defaultButton' (0 = the first
// button, the focused one), an input is cancelled and a modal form rejected.
#include "core/OperatorSeam.h"

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace kvtest {

class ScriptedOperator : public kv::OperatorResponder {
public:
    ScriptedOperator();           // installs itself
    ~ScriptedOperator() override; // restores the previous responder
    ScriptedOperator(const ScriptedOperator&) = delete;
    ScriptedOperator& operator=(const ScriptedOperator&) = delete;

    std::deque<int> buttons;                         // next answers to messages
    std::deque<std::optional<QString>> inputs;       // next answers to input boxes
    std::deque<std::function<int(QDialog*)>> modals; // next modal forms
    int defaultButton = 0;

    std::vector<kv::MessageRecord> messages;
    std::vector<QString> prompts;
    std::vector<QString> waitTexts;
    std::vector<QString> modalNames; // object names of the forms run

    int answerMessage(const kv::MessageRecord& m) override;
    std::optional<QString> answerInput(const QString& caption, const QString& prompt,
                                       const QString& value) override;
    int runModal(QDialog* dialog) override;
    void waitShown(const QString& text) override;

    // The last message's text, or empty.
    QString lastText() const;

private:
    kv::OperatorResponder* previous_;
};

} // namespace kvtest
