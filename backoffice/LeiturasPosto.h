#pragma once
// The till's nozzle and tank rows (CAIXA_BICOS, CAIXA_TANQUES) and the
// fuel figures they are filled from: what the closing report's fuel
// sections and the totalizer page read and write. Every value is bound.
#include "forecourt/ProtocoloAutomacao.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kv::db {
class Connection;
}

struct TLinhaBico {
    int ID = 0; // 0: not written yet
    QDate DATA;
    int ID_CAIXA = 0;
    QString NRBICO, NRTANQUE, NRBOMBA;
    double EI = 0, EF = 0;
    double VENDAS = 0, VENDASVALOR = 0, AFERICAO = 0, PRECO = 0;
    int MIL = 0;
};

struct TLinhaTanque {
    int ID = 0; // 0: not written yet
    QDate DATA;
    int ID_CAIXA = 0;
    QString NRTANQUE;
    double QTD_A = 0, VENDAS = 0, VENDASVALOR = 0, QTD_FISICO = 0, ENTRADA = 0;
    double QTD_F = 0, PERDAS = 0; // derived on writing
};

struct TBicoCadastro {
    QString NRBICO, NRTANQUE, NRBOMBA, NRBICO_CONCENTRADOR;
    int MIL = 0;
};

// Where a nozzle's initial reading came from.
struct TEncerranteInicial {
    enum class Origem { CaixaAnterior, Cadastro, Nenhuma };
    double valor = 0;
    Origem origem = Origem::Nenhuma;
};

class TLeiturasPosto {
public:
    // A reading from this value on cannot be stored.
    static constexpr double kLimiteLeitura = ProtocoloAutomacao::kLimiteEncerrante;
    // Litres the nozzle's totalizers may turn beyond (or short of) its
    // fuelings before the closing asks: at least this, else 1% of them.
    static constexpr double kToleranciaLitros = 1.0;

    TLeiturasPosto(kv::db::Connection& c, int empresa);

    std::vector<TBicoCadastro> Bicos();
    // The nozzle in a register read by Bicos(), case-insensitive.
    static std::optional<TBicoCadastro> Bico(const std::vector<TBicoCadastro>& cadastro, const QString& nrBico);
    std::vector<QString> Tanques();

    std::vector<TLinhaBico> LinhasBicos(int idCaixa);
    std::vector<TLinhaTanque> LinhasTanques(int idCaixa);

    // The final reading of the nozzle in the latest other till dated up to
    // 'data' whose final reading is positive; idUsuario 0: any operator's
    // till, else only that operator's. 0 when there is none.
    double EncerranteAnterior(const QDate& data, int idCaixaNovo, const QString& nrBico, const QString& tanque,
                              const QString& bomba, int idUsuario = 0);
    // The initial reading of a nozzle in a till: the final reading of the
    // latest other till as above, else the totalizer the nozzle register
    // holds (BICOS.EI); Nenhuma, with 0, when neither has one.
    TEncerranteInicial EncerranteInicial(const QDate& data, int idCaixaNovo, const QString& nrBico,
                                         const QString& tanque, const QString& bomba, int idUsuario = 0);
    // The nozzles of the till whose totalizers turned more or fewer litres
    // than their fuelings (sold, calibrated or typed by hand) beyond the
    // tolerance, one text each; empty when all agree.
    QStringList Divergencias(int idCaixa);
    // The tank's measured stock in the latest earlier till.
    double LeituraAnterior(const QDate& data, int idCaixaNovo, const QString& tanque);

    // Litres and value of the till's fuelings of a nozzle (calibrations
    // left out); gross: TOTAL_PAGAR, else net.
    std::pair<double, double> VendasBico(int idCaixa, const QString& nrBico, bool bruto);
    // The same from the coupon items of the nozzle, pump and tank.
    std::pair<double, double> VendasBicoCupons(int idCaixa, const QString& nrBico, const QString& bomba,
                                               const QString& tanque, bool bruto);
    double AfericaoBico(int idCaixa, const QString& nrBico);
    // Litres and net value of the till's fuelings through the tank's nozzles.
    std::pair<double, double> VendasTanque(int idCaixa, const QString& tanque);
    // Highest totalizer of the nozzle's fuelings in the till (idCaixa 0: in every till).
    double MaiorEncerrante(int idCaixa, const QString& nrBico);

    // Inserts (ID 0) or updates the sales figures of a row; the caller holds the
    // transaction when several go together.
    void Gravar(TLinhaBico& b);
    void Gravar(TLinhaTanque& t);
    // The readings of a written row: EI, EF and MIL.
    void GravarEncerrantes(const TLinhaBico& b);
    // The readings of several rows, all or none.
    void GravarEncerrantes(const std::vector<TLinhaBico>& linhas);

private:
    kv::db::Connection& c_;
    int empresa_;
};
