#pragma once
// TEF operator menu ("O") and the sale screen's persistent TEF message
// window ("M").
#include <QDialog>
#include <QStringList>
#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QFrame;

struct TValoresEstacao;

class TFormMenuTEF : public QDialog {
    Q_OBJECT
public:
    // cores: the station's colours (none: the default look).
    explicit TFormMenuTEF(QWidget* parent = nullptr, const TValoresEstacao* cores = nullptr);

    QString Operacao = QStringLiteral("O");
    QString Titulo() const;
    void setTitulo(const QString& t);
    QStringList Opcoes() const { return opcoes_; }
    void setOpcoes(const QStringList& o);
    int ItemSelecionado() const;
    void setItemSelecionado(int i);
    bool UsaTeclasDeAtalho = false;
    QLabel* MemoMen = nullptr;
    // "F9 - Cancelar" in the message window: the sale screen's cancel flag.
    std::function<void()> OnCancelar;

    QPushButton* btVoltar = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    const TValoresEstacao* cores_;
    void cancelar();
    QFrame* pnlCentral_ = nullptr;
    QLabel* lblTitulo_ = nullptr;
    QLabel* pnlTitulo_ = nullptr;
    QListWidget* lbOpcoes_ = nullptr;
    QStackedWidget* paginas_ = nullptr;
    QPushButton* btOK_ = nullptr;
    QPushButton* btCancelar_ = nullptr;
    QPushButton* btFechar_ = nullptr;
    QStringList opcoes_;
    bool digitou_ = false;
};
