/*
 * Links Qt actions to replaceable handlers and translates between Windows virtual-key codes and Qt
 * keys. A trigger from a menu, button or shortcut reaches Execute, which runs whatever handler is
 * set at that moment. The manager keeps no list of its own: Add makes the action its child, and
 * Actions reads the children back. For display, a stored key code becomes a Qt key, then a key
 * sequence, then text.
 */
#include "core/ActionManager.h"

TAction::TAction(QObject* parent)
    : QAction(parent)
{
    // The longer constructor delegates to this one, so the signal is connected once. OnExecute is
    // looked up at trigger time, so a handler replaced later takes effect.
    connect(this, &QAction::triggered, this, [this] { Execute(); });
}

TAction::TAction(const QString& name, const QString& caption, int tag, int groupIndex, Handler handler,
                 QObject* parent)
    : TAction(parent)
{
    setObjectName(name);
    setText(caption);
    Tag = tag;
    GroupIndex = groupIndex;
    OnExecute = std::move(handler);
}

bool TAction::Execute()
{
    // Qt doesn't trigger a disabled action, but Execute can also be called directly, so the state
    // is checked here too.
    if (!OnExecute || !isEnabled())
        return false;
    // The handler may replace itself; run a copy.
    const Handler h = OnExecute;
    h(this);
    // True means that the handler ran, not that its work succeeded.
    return true;
}

// The object name, parent and checkable flag stay those of this action.
void TAction::Assign(const TAction& src)
{
    setText(src.text());
    setShortcut(src.shortcut());
    setEnabled(src.isEnabled());
    setVisible(src.isVisible());
    setChecked(src.isChecked());
    Tag = src.Tag;
    GroupIndex = src.GroupIndex;
    OnExecute = src.OnExecute;
}

TActionManager::TActionManager(const QString& name, QObject* parent)
    : QObject(parent)
{
    setObjectName(name);
}

QList<TAction*> TActionManager::Actions() const
{
    return findChildren<TAction*>(QString(), Qt::FindDirectChildrenOnly);
}

TAction* TActionManager::Add(const QString& name, const QString& caption, int tag, int groupIndex,
                             TAction::Handler handler)
{
    return new TAction(name, caption, tag, groupIndex, std::move(handler), this);
}

namespace kv {

namespace {
struct Par { int vk; int qt; };
// Searched in both directions, so a code or Qt key should appear once; the first match wins. Keys
// that share a code are handled in the functions below.
constexpr Par kFixas[] = {
    {8, Qt::Key_Backspace}, {9, Qt::Key_Tab}, {13, Qt::Key_Return}, {16, Qt::Key_Shift},
    {17, Qt::Key_Control}, {18, Qt::Key_Alt}, {19, Qt::Key_Pause}, {20, Qt::Key_CapsLock},
    {27, Qt::Key_Escape}, {32, Qt::Key_Space}, {33, Qt::Key_PageUp}, {34, Qt::Key_PageDown},
    {35, Qt::Key_End}, {36, Qt::Key_Home}, {37, Qt::Key_Left}, {38, Qt::Key_Up},
    {39, Qt::Key_Right}, {40, Qt::Key_Down}, {45, Qt::Key_Insert}, {46, Qt::Key_Delete},
    {106, Qt::Key_Asterisk}, {107, Qt::Key_Plus}, {109, Qt::Key_Minus}, {111, Qt::Key_Slash},
};
}

int virtualKeyFromQt(int qtKey)
{
    // F1 is 112, so F5 gives 112 + 4 = 116.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 112 + (qtKey - Qt::Key_F1);
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey; // same codes as ASCII upper case and digits
    // Qt tells the keypad Enter from Return, but both have code 13. Converting 13 back gives
    // Key_Return.
    if (qtKey == Qt::Key_Enter)
        return 13;
    for (const Par& p : kFixas)
        if (p.qt == qtKey)
            return p.vk;
    return 0;
}

int qtKeyFromVirtualKey(int vk)
{
    if (vk >= 112 && vk <= 135)
        return Qt::Key_F1 + (vk - 112);
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return vk;
    // Keypad digits become ordinary digits, so the way back differs: 101 gives Key_5, which
    // virtualKeyFromQt turns into 53.
    if (vk >= 96 && vk <= 105) // numeric keypad digits
        return Qt::Key_0 + (vk - 96);
    for (const Par& p : kFixas)
        if (p.vk == vk)
            return p.qt;
    return 0;
}

QKeySequence shortcutFromVirtualKey(int vk, bool ctrl)
{
    const int k = qtKeyFromVirtualKey(vk);
    if (k == 0)
        return {};
    return QKeySequence(ctrl ? QKeyCombination(Qt::ControlModifier, Qt::Key(k)) : QKeyCombination(Qt::Key(k)));
}

QString shortcutText(const QKeySequence& s)
{
    // Portable text doesn't vary with the platform or the interface language.
    return s.toString(QKeySequence::PortableText);
}

QString virtualKeyText(int vk, bool ctrl)
{
    return shortcutText(shortcutFromVirtualKey(vk, ctrl));
}

} // namespace kv
