#pragma once
// The sale in progress, without a screen: its datasets, running totals, the
// checks other screens call before touching it, and the local mirror that
// keeps every change on the disk (one journal record, flushed, per posted
// row) and brings an interrupted sale back when the station starts again.
// The journal is emptied when the sale ends; mirror files of whole datasets
// (.cds) left by an older version are read first when present.
#include <QObject>
#include <QString>
#include <array>
#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv { class DataSet; }

class TDiarioVenda;

// Receipt state simulated for the card controller.
enum tEstadoEcfSimulado { tpsLivre, tpsVenda, tpsSubTotal, tpsTotalPagar, tpsPagamento, tpsRelatorio };

class TVenda : public QObject {
    Q_OBJECT
public:
    // Folder of the mirror files (the station folder).
    explicit TVenda(const QString& pasta, QObject* parent = nullptr);
    ~TVenda() override;

    // Mirror file names.
    static const QString ArqItens;     // it_cupom.cds
    static const QString ArqForma;     // fpg_cupom.cds
    static const QString ArqPagos;     // fpg_pagos.cds
    static const QString ArqBandeiras; // bandeira_cupom.cds
    static const QString ArqCarteiras; // carteira_cupom.cds
    static const QString ArqFechamento; // fechamento.json
    static const QString ArqDiario;     // espelho_venda.jnl
    QString Pasta() const { return pasta_; }
    QString Arquivo(const QString& nome) const;

    // The datasets, created empty by CriarDataSetsVenda.
    kv::DataSet* cdsItem = nullptr;
    kv::DataSet* cdsLista = nullptr;
    kv::DataSet* cdsForma = nullptr;
    kv::DataSet* cdspagos = nullptr;
    kv::DataSet* cdsAliquotaCalc = nullptr;
    kv::DataSet* cdsBandeiras = nullptr;
    kv::DataSet* cdsCarteiras = nullptr;
    // Account charges waiting for the closing, which writes them as receivables.
    kv::DataSet* cdsDuplicatas = nullptr;
    void CriarDataSetsVenda();

    // Fields other screens read or write.
    int FCupom = 0;
    int FIDVendedor = 0;
    QString FNomeVendedor;
    double FQtdItens = 0;
    double FSubTotal = 0;
    double FTotalPago = 0;
    double FDesconto = 0;
    double FAcrescimo = 0;
    double vTroco = 0;
    // FDesconto and FAcrescimo hold the tender screen's adjustment of the
    // sale (from its show until an item changes the totals again).
    bool AjustePagamento = false;
    // A new start brought that adjustment back from the mirror: the tender
    // screen's next show keeps it instead of starting from none.
    bool AjusteRetomado = false;
    QString FOBS;
    QString vplaca;
    double FPreco = 0;
    double vDescontoItem = 0;
    double vAcrescimoItem = 0;
    QString vSinal;
    tEstadoEcfSimulado estadoSimuladoEcf = tpsLivre;
    bool fCancelado = false;

    // The screen's side of the state (empty in tests that need no screen).
    std::function<void()> OnTotais;                           // refresh the four totals
    std::function<void(bool cancelado)> OnItemPostado;        // show the last item
    std::function<void(int intervalo)> OnPiscarTotal;         // blink interval of the total (0 stops)
    // Item entry's rules for every posted item row.
    std::function<void(kv::DataSet&)> cdsItemBeforePost;
    // Store writes of a posted tender line (closing the sale fills these);
    // they run before the line is mirrored.
    std::function<void(kv::DataSet&)> OnGravarForma;
    std::function<void(kv::DataSet&)> OnGravarBandeira;
    std::function<void(kv::DataSet&)> OnGravarCarteira;

    void cdsItemAfterInsert(kv::DataSet& ds);
    void cdsItemAfterPost(kv::DataSet& ds);
    void cdspagosBeforePost(kv::DataSet& ds);
    void cdspagosAfterPost(kv::DataSet& ds);
    void cdsFormaAfterPost(kv::DataSet& ds);
    void cdsBandeirasAfterPost(kv::DataSet& ds);
    void cdsCarteirasAfterPost(kv::DataSet& ds);

    // Recomputes the totals from every live row ("N").
    void AtualizarTotais();
    // Empties the sale and its mirror files and resets the fields; the
    // screen clears its own widgets around it.
    void LimparVenda();
    // Reads back a sale left in the mirror files; false when there was none.
    // A file that cannot be read throws kv::DataSetError.
    bool RecarregarEspelho();

    // ---- the closing, as the mirror knows it ----
    // The closing's outcome belongs to the store. The mirror records only
    // that the closing of coupon FCupom started (before its transaction
    // opens) and, after the commit, that it was recorded; nothing the closing
    // changes in the sale reaches the mirror. So a closing the store rolled
    // back finds the sale in the mirror as it stood before, tenders included,
    // and the station asks the store which of the two happened.
    struct Fechamento {
        int cupom = 0;        // 0: no closing under way
        bool gravado = false; // the commit was seen before the stop
        QString obs;          // what the closing passed on to the NFC-e
        bool imprime = true;
    };
    void IniciarFechamento();
    void FechamentoGravado(const QString& xObs, bool xImprime);
    // Rolled back: the sale is mirrored again from its state in memory.
    void FechamentoDesfeito();
    // The closing under way, or the one found by RecarregarEspelho.
    const Fechamento& FechamentoPendente() const { return fechamento_; }
    bool EspelhoSuspenso() const { return fechamento_.cupom != 0; }

    // ---- a Pix charge the tender is waiting for ----
    // Kept in the journal before the wait starts, so a station stopped while
    // the customer pays finds it at the next start. Cleared when the charge
    // ends unpaid, and in the same journal write as its wallet row when it
    // was paid, so the payment is never lost nor taken twice.
    struct CobrancaPix {
        int psp = 0;      // the company row's provider (PIX_TIPOPSP) that holds it
        QString txid;
        double valor = 0;
        int cupom = 0;
        QDateTime criada;
        QString carteira; // the wallet's name on its row ("PIX")
    };
    // Throws when the journal cannot keep it (then the charge must not wait).
    void AbrirCobrancaPix(const CobrancaPix& c);
    void EncerrarCobrancaPix();
    const std::optional<CobrancaPix>& CobrancaPixAberta() const { return cobrancaPix_; }

    // True (after the message) when the item list holds a sale already paid.
    bool ValidaVendaAberta();
    // True when one salesperson per coupon is on and an item belongs to
    // another salesperson than pID.
    bool ValidaCupomFrentista(bool frentistaCupom, int pID) const;

    // Cuts Valor to Decimais decimals through its 15-digit text.
    static double Trunk(double Valor, int Decimais);
    // Money as it is stored: rounded to cents (half away from zero, on the
    // value's decimal form), so no float noise reaches a money column.
    static double Centavos(double Valor);
    // The decimal text (Brazilian format) cut to 'casas' decimals; a text
    // without a comma gets them as zeros.
    static QString FormatarDecimal(const QString& texto, int casas);

    // Mirrors the whole dataset (after a change to many rows at once).
    void Espelhar(const kv::DataSet& ds, const QString& arquivo) const;
    // Mirrors the current row of the dataset, just posted.
    void EspelharLinha(const kv::DataSet& ds) const;
    // Mirrors what prices the sale outside its rows when it changed: the
    // sale's discount or surcharge (a customer's price table too), the
    // salesperson, the observation and the plate. Never throws: a failed
    // write is tried again with the next change.
    void EspelharCabecalho() const;
    // True when RecarregarEspelho brought a sale back.
    bool Recuperada() const { return recuperada_; }
    // While one lives, posted items leave the totals and the item mirror
    // alone; both are brought up to date once, when the last one goes (a
    // change to many items at once would otherwise rewrite the whole file
    // for each of them).
    class EspelhoAdiado {
    public:
        explicit EspelhoAdiado(TVenda& v) : v_(v) { ++v_.adiarEspelho_; }
        ~EspelhoAdiado();
        // Writes the pending mirror now, throwing like Espelhar.
        void Concluir();
        EspelhoAdiado(const EspelhoAdiado&) = delete;
        EspelhoAdiado& operator=(const EspelhoAdiado&) = delete;

    private:
        TVenda& v_;
        bool concluido_ = false;
    };
    // Loads a mirror file into a dataset keeping the dataset's own fields
    // (a file written before a field was added still loads).
    void CarregarEspelho(kv::DataSet& ds, const QString& arquivo);

private:
    void gravarFechamento() const;
    int conjunto(const kv::DataSet* ds) const;
    kv::DataSet* conjunto(int n) const;
    void registrar(const kv::DataSet& ds, char op, int linha, const std::vector<int>& linhas) const;
    // The last header read back; 'ajuste' while no item changed after it.
    struct CabecalhoLido {
        bool lido = false, ajuste = false, pagamento = false;
        double desconto = 0, acrescimo = 0;
        qint32 vendedor = 0;
        QString nomeVendedor, obs, placa;
    };
    void reaplicar(const QByteArray& registro, std::vector<std::vector<QVariantList>>& linhas, CabecalhoLido& cab) const;
    // Totals of one item row: net value, discount, surcharge, live count.
    std::array<double, 4> parcela(int linha) const;
    void AtualizarParcelas();

    std::unique_ptr<TDiarioVenda> diario_;
    // What each stored item row adds to the totals, so a posted row changes
    // them by its difference instead of a sum over every item.
    std::vector<std::array<double, 4>> parcelas_;
    std::array<double, 4> somas_{0, 0, 0, 0};
    QByteArray cabecalho() const;
    void gravarCabecalho() const;
    mutable QByteArray cabecalhoEspelhado_;
    std::optional<CobrancaPix> cobrancaPix_;
    // Records written with the next mirrored row, in the same write.
    mutable std::vector<QByteArray> comProximaLinha_;
    static QByteArray registroCobranca(const std::optional<CobrancaPix>& c);
    static bool lerCobranca(const QByteArray& registro, std::optional<CobrancaPix>& c);
    bool recuperada_ = false;

    QString pasta_;
    Fechamento fechamento_;
    int adiarEspelho_ = 0;
    bool itensPendentes_ = false;
};
