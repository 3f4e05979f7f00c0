#pragma once
// "Consulta Venda Não Fiscal": the non-fiscal sales by date and situation,
// with items, payments and customer; reprint, local cancellation on the
// operator's own till, and the NFC-e status request (F4).
#include "backoffice/VendaNaoFiscalStore.h"
#include "core/uFormPadrao.h"
#include "sale/CaixaVenda.h"

#include <QDateTime>
#include <functional>

class QComboBox;
class QDateEdit;
class QStackedWidget;
class QTableView;
class TAction;
class TActionManager;

// What the screen needs of the station.
struct TServicosVendaNF {
    kv::db::Connection* Loja = nullptr;
    QString Serie;         // this station's serial
    QString Pasta;         // program folder (ImpressaoNaoFiscal.txt)
    TImpressoraCaixa Impressora;
    std::function<int()> CaixaAbertoDia;       // operator's open till of the day, 0 when none
    std::function<QDateTime()> HoraServidor;   // server date and time, read again
    int Perfil = 0;
    bool CaixaCego = false;
    QString CorBase, CorTexto;
};

class TFormConsultaVendaNF : public TFormPadrao {
    Q_OBJECT
public:
    explicit TFormConsultaVendaNF(const TServicosVendaNF& s, QWidget* parent = nullptr);
    ~TFormConsultaVendaNF() override;

    // Polls of 500 ms of one status request before it is given up.
    static constexpr int kMaxConsultas = 120;

    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QDateEdit* dtInicio = nullptr;
    QDateEdit* dtFinal = nullptr;
    QComboBox* cbxSituacao = nullptr;
    QPushButton* btnPesquisa = nullptr;
    QPushButton* btnVendas = nullptr;
    QPushButton* btnPagamento = nullptr;
    QPushButton* btnProdutos = nullptr;
    QPushButton* btnConsumidor = nullptr;
    QStackedWidget* pcConsulta = nullptr;
    QTableView* GridAb = nullptr;
    QTableView* GridItens = nullptr;
    QTableView* GridPagamento = nullptr;
    QTableView* GridCliente = nullptr;
    QPushButton* btnIncluirPag = nullptr;
    QPushButton* btnExcluirPAG = nullptr;
    QPushButton* btncancelar = nullptr;
    QPushButton* btnImprimir = nullptr;
    TActionManager* ActionManager1 = nullptr;
    TAction* acCancelarNfce = nullptr;
    TAction* acReimprimirNFCE = nullptr;

    // Receipt texts (header lines first).
    static void MontarCupomNaoFiscal(QStringList& lista, const QStringList& cabecalho, const TVendaNaoFiscal& venda,
                                     const QString& observacao);
    static void ImprimirComprovanteCancelamento(QStringList& lista, const QStringList& cabecalho, int coo,
                                                const QDateTime& hora);

    void PesquisarVendas();
    void ReimprimirNaoFiscal();
    void CancelarVendaNaoFiscal();
    void ConsultarNFCe();

public slots:
    void btnPesquisaClick() { PesquisarVendas(); }
    void btncancelarClick();
    void btnFecharTelaClick() { reject(); }

protected:
    void FormShow() override;
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) override;

private:
    void AplicarCores();
    void dsConsultaNFCEDataChange();
    bool temSelecao();
    QSqlRecord atual() const;
    void imprimirEGuardar(const QStringList& texto);

    TServicosVendaNF s_;
    TVendaNaoFiscalStore store_;
    std::vector<QSqlRecord> vendas_;
};
