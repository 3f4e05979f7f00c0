#pragma once
// NFC-e management: this station's fiscal coupons of a period with their
// NFC-e state, a coupon's items, payments and customer, and the requests to
// the emission service (transmit, status query, recovery), the reprint with
// its linked receipts, and the corrections of a pending coupon.
#include "backoffice/CancelamentoNFCe.h"
#include "backoffice/EstacaoRetaguarda.h"
#include "backoffice/NotasNFCe.h"
#include "core/uFormPadrao.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QTableView;
class TAction;
class TActionManager;
class TEnvioNFCe;
class TFormIdentificaCliente;
class TFormWait;
class TImpressoraVenda;
struct TParametrosVenda;

namespace kv {
class Clock;
class DataSet;
class Timer;
class DataSetModel;
namespace db {
class Connection;
}
} // namespace kv

// What the screen works with; the opener fills it from the running station.
struct TServicosConsultaNFCE {
    kv::db::Connection* Conexao = nullptr;
    QString Serial;                       // the station's serial
    TEnvioNFCe* Envio = nullptr;          // NF-e component, rate table and the send-and-wait
    TImpressoraVenda* Impressora = nullptr;
    const TParametrosVenda* Parametros = nullptr;
    TFormIdentificaCliente* IdentificaCliente = nullptr;
    std::function<void(QStringList&)> ImprimirCabecalho; // the company header of receipts
    kv::Clock* Relogio = nullptr;                        // the time shown and logged; none: the program's clock
    QString PastaPrograma;                // holds Logs/<yyyy>/<mm>/ of the kept XML files
    QDate Hoje;                           // the server's date; none: the clock's
    int Perfil = 0;
    QString CorBase, CorTexto;
    // The sale screen's automatic coupons from fuelings, stopped while the screen is open.
    std::function<void()> PausarAbastecimento;
    std::function<void()> RetomarAbastecimento;
    // Cancels or refunds a wallet/Pix payment (its ID_VENDA) at its
    // provider; throws when the provider refuses or cannot be reached. None:
    // the payments of a cancelled coupon stay pending cancellation.
    std::function<void(const QString& idVenda)> CancelarCarteira;
    int Empresa = 0;           // CONTRIBUINTE.ID; none: the store's first company
    QString NomeFantasia;      // names the XML archive
    bool ServidorNfce = false; // the emission service answers this station (number voiding)
    // The file to import (Ctrl+I); empty when none was chosen.
    std::function<QString(QWidget* pai)> EscolherArquivo;
};

class TFormConsultaNFCE : public TFormPadrao {
    Q_OBJECT
public:
    explicit TFormConsultaNFCE(const TServicosConsultaNFCE& servicos, QWidget* parent = nullptr);
    ~TFormConsultaNFCE() override;

    kv::DataSet& qryConsultaNFCE() const { return *lista_; }
    kv::DataSet& qryConsultaNFCEItens() const { return *itens_; }
    kv::DataSet& qryConsultaNFCEPag() const { return *pag_; }
    kv::DataSet& qryConsultaNFCECliente() const { return *cliente_; }
    TNotasNFCe& Notas() { return notas_; }

    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QDateEdit* dtInicio = nullptr;
    QDateEdit* dtFinal = nullptr;
    QComboBox* cbxSituacao = nullptr;
    QCheckBox* chkTodos = nullptr;
    QComboBox* cbxPesquisa = nullptr;
    QLineEdit* EditPesquisa = nullptr;
    QPushButton* btnPesquisa = nullptr;
    QPushButton* btnVendas = nullptr;
    QPushButton* btnPagamento = nullptr;
    QPushButton* btnProdutos = nullptr;
    QPushButton* btnConsumidor = nullptr;
    QPushButton* btnRetorno = nullptr;
    QStackedWidget* pcConsulta = nullptr;
    QWidget* TabVendas = nullptr;
    QWidget* TabItens = nullptr;
    QWidget* TabPagamento = nullptr;
    QWidget* TabConsumidor = nullptr;
    QWidget* TabXML = nullptr;
    QWidget* TabLog = nullptr;
    QTableView* GridAb = nullptr;
    QTableView* GridItens = nullptr;
    QTableView* GridPagamento = nullptr;
    QTableView* GridCliente = nullptr;
    QPlainTextEdit* MemoXML = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* btnIncluirPag = nullptr;
    QPushButton* btnExcluirPAG = nullptr;
    QPushButton* btnCliente = nullptr;
    QPushButton* btnReenviar = nullptr;
    QPushButton* btnCancelar = nullptr;
    QPushButton* btnRecuperar = nullptr;
    QPushButton* btnImprimir = nullptr;
    QPushButton* btnGerarXML = nullptr;
    QPushButton* btnInutilizar = nullptr;
    TActionManager* ActionManager1 = nullptr;
    TAction* acCancelarNfce = nullptr;
    TAction* acReimprimirNFCE = nullptr;
    TAction* acPrimeiro = nullptr;
    TAction* acAnterior = nullptr;
    TAction* acProximo = nullptr;
    TAction* acUltimo = nullptr;
    kv::DataSetModel* dsConsultaNFCE = nullptr;

    // The search, with the filter the panel holds.
    void PesquisarNotas();
    // The nozzle and totalizer text of the current coupon.
    QString MontarInfoEncerrantes();
    void ReimprimirNFCe();
    // Request of the current coupon's cancellation; its answer is waited for
    // on the clock's timers, then the local undo and the print follow and
    // fim is told: cancelada false when the service refused it (its message
    // shown), erro the text of what went wrong. Throws when nothing was asked.
    void CancelarNFCe(const QString& justificativa, std::function<void(bool cancelada, const QString& erro)> fim);
    // The XML import of Ctrl+I for the current coupon.
    void ImportarXML();
    TCancelamentoNFCe& Cancelamento() { return cancelamento_; }
    // A send or a pause of the screen is waiting on the clock's timers; the
    // screen's buttons are off and its actions start nothing meanwhile.
    bool Ocupado() const { return ocupado_; }

public slots:
    void btnPesquisaClick();
    void btnVendasClick();
    void btnRetornoClick();
    void btnProdutosClick();
    void btnPagamentoClick();
    void btnConsumidorClick();
    void chkTodosClick();
    void dsConsultaNFCEDataChange();
    void btnReenviarClick();
    void btnRecuperarClick();
    void ConsultarStatus();
    void CopiarChave();
    void btnIncluirPagClick();
    void btnExcluirPAGClick();
    void btnClienteClick();
    void btnInutilizarClick();
    void btnGerarXMLClick();
    void btnFecharTelaClick();
    void acCancelarNfceExecute();

protected:
    void FormShow() override;
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void montarTela();
    void aplicarCores();
    // Rows of the list selected, in selection order; the focused row when
    // the selection is empty but a row is current.
    QList<int> selecionadas() const;
    bool semSelecao();
    void irPara(int linha);
    int cooAtual() const;
    // Runs passo after ms on the clock's timers (one step pending at a time).
    void depois(int ms, std::function<void()> passo);
    // Reads the answer flag of a request (ler, with the read's number) as the
    // send polls; fim gets the flag (empty: none came) or a read's error.
    void esperarFlag(std::function<QString(int leitura)> ler,
                     std::function<void(const QString& flag, const QString& erro)> fim, int leitura = 0);
    // For each selected coupon: `pedir` checks it and writes the request
    // (false when the row is not this station's), then the answer is
    // awaited. fim gets one line per coupon that failed, after `prefixo`.
    void pedirAoServico(const QString& prefixo, std::function<bool(int)> pedir,
                        std::function<void(const QStringList&)> fim);
    void pedirProxima(QList<int> linhas, const QString& prefixo, std::function<bool(int)> pedir,
                      std::function<void(const QStringList&)> fim, QStringList erros);
    bool concluirCancelamento(int coo, const QString& flag);
    // Asks to confirm the current coupon's cancellation, naming its number
    // and total, then the reason; false when the operator gives up.
    bool confirmarCancelamento(QString& justificativa);
    // Reads the list again after an action; a failing read leaves it as it was.
    void relerLista() noexcept;
    // The clock given by the caller, else the station's.
    kv::Clock& relogio() const;
    void mostrarResultado(const QStringList& erros);
    bool ocupado() const;
    void ocupar(bool sim);
    // The manual resend of `linhas`, one send after the other; the failures
    // gathered so far come along.
    void reenviar(QList<int> linhas, QStringList falhas);
    void reenviada(int coo, const QString& rotulo, QString resultado, const QString& erro, QStringList& falhas);
    // The payment receipts of the coupon the reprint has read, printed on
    // the clock's timers.
    void imprimirLinks(int coo, const TCupomNFCe& c);
    void seguirVias();
    void imprimirEvento(const QString& xmlRetorno, const QString& xmlCancelamento);
    void logar(const QString& texto);

    TServicosConsultaNFCE s_;
    TNotasNFCe notas_;
    TCancelamentoNFCe cancelamento_;
    std::unique_ptr<kv::DataSet> lista_, itens_, pag_, cliente_;
    bool pausado_ = false;
    bool ocupado_ = false;
    QList<QWidget*> habilitados_; // enabled before the pending step
    kv::Timer* passo_ = nullptr;
    std::function<void()> seguir_;
    std::unique_ptr<TFormWait> espera_;
    struct Passo {
        int esperaMs = 0; // a pause, when there is nothing to do
        std::function<void()> fazer;
    };
    std::deque<Passo> vias_;
    // Queues the next payment's receipts; false when none is left.
    std::function<bool()> proximoPagamento_;
};

// Opens the NFC-e management screen modally and frees it after. With
// 'pendentes' the list starts on the situation "PENDENTE" (the shift
// closing's way in). The services not given are taken from the station
// (its store, values and sale screen).
void AbrirConsultaNFCE(const kv::retaguarda::TEstacaoRetaguarda& estacao, TServicosConsultaNFCE servicos,
                       bool pendentes = false, int largura = 0, int altura = 0);
// The same with everything taken from the station, at its login size.
void AbrirConsultaNFCE(const kv::retaguarda::TEstacaoRetaguarda& estacao, bool pendentes = false);

namespace kv::retaguarda {
// Hands the sale screen's "Vendas" button this screen (once, at start-up).
void registrarConsultaNFCE(TFonteEstacao estacao);
} // namespace kv::retaguarda
