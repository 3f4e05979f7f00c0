#pragma once
// "Consulta Preço": products with price and stock by bar code, code or
// description; F2 gives the current product a bar code.
#include "backoffice/ConsultaPrecoStore.h"
#include "core/uFormPadrao.h"

class QLineEdit;
class QTableView;
class TPermissoes;

class TFormconsultapreco : public TFormPadrao {
    Q_OBJECT
public:
    // The function that lets a profile change a product's bar code here.
    static constexpr int kFuncaoAlterarEan = 9132;

    TFormconsultapreco(kv::db::Connection& loja, int empresa, TPermissoes& permissoes, int perfil,
                       QWidget* parent = nullptr);
    ~TFormconsultapreco() override;

    QString CorBase, CorTexto;

    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QLineEdit* Edit1 = nullptr; // Código de Barras
    QLineEdit* Edit2 = nullptr; // Descrição
    QLineEdit* editPreco = nullptr;
    QTableView* GridPesquisa = nullptr;
    QLabel* LabelEstoqueCaption = nullptr;
    QLabel* LabelEstoque = nullptr;
    QLabel* LabelPrecoCaption = nullptr;
    QLabel* LabelPreco = nullptr;
    QPushButton* SpeedButton1 = nullptr;

    // The sale screen's "do not show stock" setting.
    void OcultarEstoque(bool ocultar);
    // F2: asks the code and writes it to the current product.
    void AlterarEan();

public slots:
    void Edit1KeyPitress();
    void Edit2Change();
    void SpeedButton1Click() { reject(); }
    void btnFecharTelaClick() { reject(); }

protected:
    void FormShow() override;
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) override;
    void FormKeyPress(QObject* Sender, QChar& Key) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    enum Filtro { fTodos, fBarras, fDescricao };
    void reler();
    void mostrar(const std::vector<QSqlRecord>& linhas);
    void atualizarLado();
    QSqlRecord atual() const;

    TConsultaPrecoStore store_;
    TPermissoes& permissoes_;
    int perfil_;
    Filtro filtro_ = fTodos;
    QString texto_;
    std::vector<QSqlRecord> produtos_;
};
