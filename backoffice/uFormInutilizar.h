#pragma once
// NFC-e number voiding: the requests kept as rows, edited while they are
// not done, handed to the emission service and, once it stored the
// protocol, the voiding receipt.
#include "backoffice/InutilizacaoNFCe.h"

#include <QDialog>
#include <memory>
#include <vector>

class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class TFormWait;

namespace kv {
class Clock;
class Timer;
namespace db {
class Connection;
}
} // namespace kv

struct TServicosInutilizar {
    kv::db::Connection* Conexao = nullptr;
    int Empresa = 1;           // CONTRIBUINTE.ID
    bool ServidorNfce = false; // the emission service answers this station
    kv::Clock* Relogio = nullptr;
};

class TFormInutilizar : public QDialog {
    Q_OBJECT
public:
    explicit TFormInutilizar(const TServicosInutilizar& servicos, QWidget* parent = nullptr);
    ~TFormInutilizar() override;

    TInutilizacoesNFCe& Inutilizacoes() { return store_; }
    // Makes row `linha` of the list current.
    void Selecionar(int linha);

    QTabWidget* PageControl1 = nullptr;
    QLineEdit* CodProd = nullptr;      // Ano
    QLineEdit* cxDBTextEdit1 = nullptr; // Mod.
    QLineEdit* cxDBTextEdit2 = nullptr; // Série
    QLineEdit* cxDBTextEdit3 = nullptr; // Número Inicial
    QLineEdit* cxDBTextEdit4 = nullptr; // Número Final
    QLineEdit* cxDBTextEdit5 = nullptr; // Justificativa
    QLineEdit* editMsg = nullptr;
    QLineEdit* editProtocolo = nullptr;
    QPushButton* btnInutilizar = nullptr;
    QPushButton* btnComprovanteCanc = nullptr;
    QPushButton* btnAlterar = nullptr;
    QPushButton* btnExcluir = nullptr;
    QPushButton* btnSalvar = nullptr;
    QPushButton* btnCancelar = nullptr;
    QPushButton* btnNovo = nullptr;
    QTableView* cxGrid1 = nullptr;

public slots:
    void btnNovoClick();
    void btnAlterarClick();
    void btnSalvarClick();
    void btnCancelarClick();
    void btnExcluirClick();
    void btnInutilizarClick();
    void btnComprovanteCancClick();

    // A voiding request waits for its answer on the clock's timers; the
    // buttons are off and the dialog stays open meanwhile.
    bool Ocupado() const { return ocupado_; }
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void ModoEdicao(bool editando);
    void dsInutilizarDataChange();
    void recarregar(const std::optional<TInutilizacao>& irPara = std::nullopt);
    void mostrar();
    const TInutilizacao* atual() const;
    void ocupar(bool sim);
    void lerResposta(const TInutilizacao& chave, int leitura);

    TServicosInutilizar s_;
    TInutilizacoesNFCe store_;
    std::vector<TInutilizacao> linhas_;
    int atual_ = -1;
    bool editando_ = false;
    bool inserindo_ = false;
    bool ocupado_ = false;
    kv::Timer* passo_ = nullptr;
    TInutilizacao pedido_; // the pending request and its next read
    int leitura_ = 0;
    std::unique_ptr<TFormWait> espera_;
};
