#pragma once
// The sale in progress, without a screen: its datasets, running totals, the
// checks other screens call before touching it, and the local mirror that
// copies every dataset to a file after each change and brings an
// interrupted sale back when the station starts again.
#include "platform/DataSet.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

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

    void Espelhar(const kv::DataSet& ds, const QString& arquivo) const;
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
    QString pasta_;
    int adiarEspelho_ = 0;
    bool itensPendentes_ = false;
};
