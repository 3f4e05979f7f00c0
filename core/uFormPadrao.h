#pragma once
// Base form of the screens: Enter moves to the next control, Esc closes, F1
// lists the hotkeys; the actions of its action managers are registered as
// functions of the system, take their stored hotkeys and, on screens that
// carry the operator's profile, ask another user's login for a function the
// profile lacks.
#include <QDialog>
#include <QHash>
#include <QList>

class TAction;
class TActionManager;
class TPermissoes;
class TServicosLoja;
class QEvent;
class QFrame;
class QLabel;
class QPushButton;

class TFormPadrao : public QDialog {
    Q_OBJECT
public:
    explicit TFormPadrao(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::Dialog);
    ~TFormPadrao() override;

    // The last action manager found on the screen (the hotkey list shows it).
    TActionManager* FActionmanagerPadrao = nullptr;
    // One copy per registered action, as it was before registration.
    QList<TAction*> FActionmanagerCopy;
    // Profile whose permissions apply here; 0 = no check.
    int FPerfil = 0;
    // Who released the last denied action (name and ID), empty/0 otherwise.
    QString FUsuarioLibera;
    int FIDUsuarioLibera = 0;
    bool FTransparente = false;

    // The functions and hotkeys (and another user's login), and the log of
    // released functions. A screen given none registers and checks nothing.
    void DefinirPermissoes(TPermissoes* permissoes, TServicosLoja* servicos);
    TPermissoes* Permissoes() const { return permissoes_; }

    void RegistrarFuncoes();
    // Bound in place of the handler of a denied action; Sender is that action.
    void LiberarAcao(QObject* Sender);
    void ExecutarAcaoOriginal(TAction* acao);
    // Another user's login releases function `tag` (logged under
    // `descricao`); "Acesso negado!" when that user's profile lacks it.
    bool LiberarFuncao(int tag, const QString& descricao);
    // For work that is no action of its own but needs a function: true at
    // once when the screen's profile holds it, else as LiberarFuncao.
    bool ExigirFuncao(int tag, const QString& descricao);
    void Transparente();

    // "#rrggbb" of a colour kept as the integer text of the station's files
    // (blue in the high byte, "$" for hex); empty when it is not a number.
    static QString CorHtml(const QString& cor);
    // The black title bar of the borderless screens: LabelTitulo on the
    // left and btnFecharTela "X" (which closes the screen) on the right.
    QFrame* CriarBarraTitulo(QLabel*& titulo, QPushButton*& fechar, int largura);

protected:
    // Runs at every (non-spontaneous) show; derived screens that replace it
    // call it themselves when they want the registration.
    virtual void FormShow();
    // Seen before the focused control (key preview). Setting Key to 0 stops it.
    virtual void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
    virtual void FormKeyPress(QObject* Sender, QChar& Key);

    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QHash<TAction*, TAction*> copiaDe_;
    TPermissoes* permissoes_ = nullptr;
    TServicosLoja* servicosLoja_ = nullptr;
    const QEvent* teclaTratada_ = nullptr;
};
