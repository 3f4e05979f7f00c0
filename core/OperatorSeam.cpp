#include "core/OperatorSeam.h"

#include <QDialog>

namespace kv {

namespace {
OperatorResponder* g_responder = nullptr;
}

void setOperatorResponder(OperatorResponder* r) { g_responder = r; }
OperatorResponder* operatorResponder() { return g_responder; }

int execModal(QDialog* dialog)
{
    if (g_responder)
        return g_responder->runModal(dialog);
    return dialog->exec();
}

ScriptedOperator::ScriptedOperator()
    : previous_(g_responder)
{
    g_responder = this;
}

ScriptedOperator::~ScriptedOperator() { g_responder = previous_; }

int ScriptedOperator::answerMessage(const MessageRecord& m)
{
    messages.push_back(m);
    if (!buttons.empty()) {
        const int b = buttons.front();
        buttons.pop_front();
        return b;
    }
    return m.buttons.isEmpty() ? 99 : defaultButton;
}

std::optional<QString> ScriptedOperator::answerInput(const QString&, const QString& prompt, const QString&)
{
    prompts.push_back(prompt);
    if (inputs.empty())
        return std::nullopt;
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
    auto f = std::move(modals.front());
    modals.pop_front();
    return f(dialog);
}

void ScriptedOperator::waitShown(const QString& text) { waitTexts.push_back(text); }

QString ScriptedOperator::lastText() const
{
    return messages.empty() ? QString() : messages.back().text;
}

} // namespace kv
