/*
 * Keeps one process-wide responder pointer and sends modal dialogs to it when set, or to
 * QDialog::exec() otherwise.
 */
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

} // namespace kv
