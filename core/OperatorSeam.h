#pragma once
// The one seam through which the program asks the operator anything: the
// message box, the input box, the wait box and modal forms. In production it
// shows real windows; tests install a responder that answers at once and
// records what was asked.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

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

} // namespace kv
