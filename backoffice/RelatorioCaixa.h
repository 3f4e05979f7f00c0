#pragma once
// The till's conference and closing report (40-column receipt text), built
// from the store at every run. In conference mode it is only shown; in final
// mode it is printed and the till is closed. It knows the cash-conference
// screen only through TVisaoConferencia and the fuel-station sections only
// through TSecoesPosto.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "core/PecasEstacao.h"
struct TParametrosVenda;
class TDadosFechamento;
struct TCaixaRelatorio;

namespace kv::db {
class Connection;
}

// What the report needs of the cash-conference screen.
class TVisaoConferencia {
public:
    virtual ~TVisaoConferencia() = default;
    // The report memo (Memo1): replaced by the lines / its current lines.
    virtual void MostrarRelatorio(const QStringList& linhas) = 0;
    virtual QStringList LinhasRelatorio() const = 0;
    // Brings the totalizer page (second page of pcCaixa) to the front.
    virtual void MostrarEncerrantes() = 0;
    // Closes the operations menu.
    virtual void FecharTela() = 0;
    // The totalizer grid's sales columns, hidden under blind closing.
    virtual void ColunasVendasTotalizador(bool /*visiveis*/) {}
};

// The receipt printer as the report uses it.
struct TImpressoraRelatorio {
    // The six-line company header (as the sale screen prints it, escaped).
    std::function<void(QStringList&)> ImprimirCabecalho;
    // A free-text report: one copy, paper cut, logo. Throws when it fails.
    std::function<void(const QStringList&)> ImprimirRelatorio;
};

// One line of the hidden summary dataset (cdsvendas).
struct TLinhaResumo {
    int ORDEM = 0;
    QString DESCRICAO;
    double VALOR = 0;
    QString VENDEDOR;
    QString PRODUTO;
    QString grupo;
    double QTD = 0;
};

// Running values a fuel section reads or sets.
struct TContextoRelatorio {
    int idCaixa = 0;
    bool final = false;
    double A = 0; // automation fuel value
    double M = 0; // manual fuel value
    std::vector<TLinhaResumo>* cdsvendas = nullptr;
};

// The fuel-station sections, placed at a fuel station only.
class TSecoesPosto {
public:
    virtual ~TSecoesPosto() = default;
    // Right after the header: fuel sold, calibrations and attendants; sets A and M.
    virtual void Vendas(TContextoRelatorio& ctx, QStringList& linhas) = 0;
    // After the summary: nozzle and tank closings. Their rows' figures are
    // written by GravarLeituras.
    virtual void Fechamentos(TContextoRelatorio& ctx, QStringList& linhas) = 0;
    // The nozzle readings of the blind sheet.
    virtual void FolhaCega(TContextoRelatorio& ctx, QStringList& linhas) = 0;
    // Writes the nozzle and tank rows the last Fechamentos computed. A
    // conference run calls it at once; a final run inside the closing's
    // transaction, with the till row.
    virtual void GravarLeituras(kv::db::Connection& c, const TContextoRelatorio& ctx) = 0;
};

class TRelatorioCaixa {
public:
    TRelatorioCaixa(const TPecasEstacao& pecas, const TParametrosVenda& p, TImpressoraRelatorio impressora, TVisaoConferencia& visao,
                    TSecoesPosto* posto = nullptr);
    ~TRelatorioCaixa();

    // The operator whose open till is reported.
    int vIDUsuario = 0;
    QString FNomeUsuario;

    enum class TResultado {
        Conferido,    // conference run: the memo holds the report
        Fechado,      // final run: printed (or accepted without print), till closed
        Interrompido, // final run stopped: the till stays open
    };
    TResultado GerarRelatorioCaixa(bool final);

    // The report of a till (no screen, no printer): header, sections, summary
    // and, under blind closing, only the blind sheet.
    QStringList Montar(int idCaixa, bool final = false);

    const std::vector<TLinhaResumo>& cdsvendas() const { return cdsvendas_; }
    // The till of the last run.
    int Caixa() const { return caixa_; }

    // Called before the closing's write (tests make it fail).
    std::function<void()> AntesDeGravar;

private:
    void cabecalhoCaixa(QStringList& l, const TCaixaRelatorio& cx, const QString& titulo) const;
    void resumo(const QString& descricao, double valor, const QString& grupo = {}, double qtd = 0,
                const QString& vendedor = {});
    bool fechar(const QStringList& linhas, const TContextoRelatorio& ctx);

    TPecasEstacao pecas_;
    const TParametrosVenda& p_;
    TImpressoraRelatorio impressora_;
    TVisaoConferencia& visao_;
    TSecoesPosto* posto_;
    std::unique_ptr<TDadosFechamento> dados_;
    std::vector<TLinhaResumo> cdsvendas_;
    int caixa_ = 0;
    int linhasCabecalho_ = 0;
    QString horaFechamento_;
};
