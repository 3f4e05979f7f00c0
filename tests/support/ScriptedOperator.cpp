/*
 * Takes the place of the global responder for the life of one object. A question is recorded first
 * and then answered from the front of its queue, or by a fixed fallback when the queue is empty.
 */
#include "support/ScriptedOperator.h"

#include <QDialog>

namespace kvtest {

ScriptedOperator::ScriptedOperator()
    : previous_(kv::operatorResponder())
{
    kv::setOperatorResponder(this);
}

// Puts back what was installed at construction, so nested operators must be destroyed in reverse
// order of creation.
ScriptedOperator::~ScriptedOperator() { kv::setOperatorResponder(previous_); }

int ScriptedOperator::answerMessage(const kv::MessageRecord& m)
{
    messages.push_back(m);
    if (!buttons.empty()) {
        const int b = buttons.front();
        buttons.pop_front();
        return b;
    }
    // Without buttons the answer is 99, whatever defaultButton says; a queued answer still comes
    // first.
    return m.buttons.isEmpty() ? 99 : defaultButton;
}

std::optional<QString> ScriptedOperator::answerInput(const QString&, const QString& prompt, const QString&)
{
    prompts.push_back(prompt);
    if (inputs.empty())
        return std::nullopt;
    // Copied out as a plain text first: g++ sees an optional<QString> moved
    // out of the queue as possibly uninitialised.
    const bool cancelled = !inputs.front().has_value();
    const QString text = cancelled ? QString() : *inputs.front();
    inputs.pop_front();
    if (cancelled)
        return std::nullopt;
    return text;
}

int ScriptedOperator::runModal(QDialog* dialog)
{
    modalNames.push_back(dialog->objectName());
    if (modals.empty())
        return QDialog::Rejected;
    // Taken off the queue before it runs, so a script that opens another form gets the next entry.
    auto f = std::move(modals.front());
    modals.pop_front();
    return f(dialog);
}

void ScriptedOperator::waitShown(const QString& text) { waitTexts.push_back(text); }

QString ScriptedOperator::lastText() const
{
    return messages.empty() ? QString() : messages.back().text;
}

} // namespace kvtest
