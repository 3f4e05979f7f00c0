#pragma once
// The one seam through which the program asks the operator anything: the
// message box, the input box, the wait box and modal forms. In production it
// shows real windows; tests install a ScriptedOperator that answers at once
// and records what was asked.
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QDialog;

namespace kv {

struct MessageRecord {
    QString text;
    QString title;
    QStringList buttons;
    int kind = 0; // TipoMensagem
};

class OperatorResponder {
public:
    virtual ~OperatorResponder() = default;
    // Index of the pressed button, or 99 for a box closed without one.
    virtual int answerMessage(const MessageRecord& m) = 0;
    // The typed text, or nothing when the operator cancels.
    virtual std::optional<QString> answerInput(const QString& caption, const QString& prompt,
                                               const QString& value) = 0;
    // Drives a modal form (widgets by object name) and returns its result code.
    virtual int runModal(QDialog* dialog) = 0;
    // Wait box texts, shown while long operations work.
    virtual void waitShown(const QString&) {}
    virtual void waitHidden() {}
};

// nullptr restores the real windows. Not owned.
void setOperatorResponder(OperatorResponder* r);
OperatorResponder* operatorResponder();

// Runs a modal form through the seam: exec() for real, the responder in tests.
int execModal(QDialog* dialog);

// Test responder: answers from queues filled in advance and records every
// question. With an empty queue a message gets 'defaultButton' (0 = the first
// button, the focused one) and an input is cancelled.
class ScriptedOperator : public OperatorResponder {
public:
    ScriptedOperator();  // installs itself
    ~ScriptedOperator() override; // restores the previous responder

    std::deque<int> buttons;                                   // next answers to messages
    std::deque<std::optional<QString>> inputs;                 // next answers to input boxes
    std::deque<std::function<int(QDialog*)>> modals;           // next modal forms
    int defaultButton = 0;

    std::vector<MessageRecord> messages;
    std::vector<QString> prompts;
    std::vector<QString> waitTexts;
    std::vector<QString> modalNames;                           // object names of the forms run

    int answerMessage(const MessageRecord& m) override;
    std::optional<QString> answerInput(const QString& caption, const QString& prompt,
                                       const QString& value) override;
    int runModal(QDialog* dialog) override;
    void waitShown(const QString& text) override;

    // The last message's text, or empty.
    QString lastText() const;

private:
    OperatorResponder* previous_;
};

} // namespace kv
