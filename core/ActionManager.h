#pragma once
// Actions of a screen that are functions of the system: each carries the
// function number (Tag), its group and a replaceable execute handler, so the
// base form can put the permission check in front of it.
#include <QAction>
#include <QKeySequence>
#include <QList>
#include <functional>

class TAction : public QAction {
    Q_OBJECT
public:
    using Handler = std::function<void(QObject* Sender)>;

    explicit TAction(QObject* parent = nullptr);
    TAction(const QString& name, const QString& caption, int tag, int groupIndex, Handler handler,
            QObject* parent);

    int Tag = 0;
    int GroupIndex = 0;
    Handler OnExecute;

    QString Caption() const { return text(); }
    void SetCaption(const QString& c) { setText(c); }

    // Runs the handler with this action as the sender; false when there is none
    // or the action is disabled.
    bool Execute();
    // Copies caption, shortcut, state, tag, group and handler.
    void Assign(const TAction& src);
};

// The action manager of a screen: its actions are its TAction children, in
// the order they were created.
class TActionManager : public QObject {
    Q_OBJECT
public:
    explicit TActionManager(const QString& name, QObject* parent);
    QList<TAction*> Actions() const;
    TAction* Add(const QString& name, const QString& caption, int tag, int groupIndex,
                 TAction::Handler handler = {});
};

namespace kv {

// Windows virtual-key codes, the form in which hotkeys are stored in FUNCOES.
// 0 when the key has no virtual-key code.
int virtualKeyFromQt(int qtKey);
// Qt key of a virtual-key code; 0 when unknown.
int qtKeyFromVirtualKey(int vk);
// The hotkey of a stored virtual key (with Ctrl or alone); empty for 0 or
// an unknown code.
QKeySequence shortcutFromVirtualKey(int vk, bool ctrl);
// The text a shortcut is shown with ("Ctrl+F5", "F2"); empty for none.
QString shortcutText(const QKeySequence& s);
// Text of a stored key with or without Ctrl ("Ctrl+F5"); empty when unknown.
QString virtualKeyText(int vk, bool ctrl);

} // namespace kv
