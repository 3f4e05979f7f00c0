#pragma once
// Fuelings turned into sale items: the station's selected set, the limits of
// one coupon, the batch split into cash coupons, the pending fuelings that
// become automatic coupons, and the item row a fueling fills. No screen: the
// forecourt screen and the sale form's fuel hooks drive it.
//
// Every claim and release here is restricted to this station's address, so
// one station never frees or sells what another one holds.
#include <QDate>
#include <QDateTime>
#include <QSqlRecord>
#include <QString>
#include <QTime>
#include <functional>
#include <optional>
#include <vector>

namespace kv::db { class Connection; }

namespace kv { class DataSet; }
class TControladorVenda;
struct TFiltroPosto;

struct TAbastecimento {
    int id = 0;
    QString nrbico;
    QDateTime data; // date of the delivery
    QDateTime hora; // time of the delivery
    double preco = 0;
    double litros = 0;
    double total = 0; // TOTAL_PAGAR
    double ei = 0, ef = 0;
    QString cartao;

    static TAbastecimento De(const QSqlRecord& r);
    // Date and time of the delivery together.
    QDateTime Momento() const;
};

namespace kv::posto {

constexpr int kMaxAbastecimentos = 50;

// The 50-fueling limit: naVenda fuel items already in the sale, selecionados
// about to join them.
enum class Limite { Ok, VendaCheia, SelecaoDemais };
Limite ConferirLimite(int naVenda, int selecionados);
QString MensagemLimite(Limite l);

// Price times litres to cents, a half going to the even cent.
double ValorLote(double preco, double litros);

// The batch split: indices into fs, one vector per cash coupon. A coupon is
// closed before the fueling that brings its running total to
// validaValorCupom - 100 or more, unless it is still empty.
std::vector<std::vector<std::size_t>> PartirLote(const std::vector<TAbastecimento>& fs, double validaValorCupom);

// Whether a pending fueling is old enough for an automatic coupon: delivered
// on or before the fiscal date and at least `tempo` before the server's now,
// date and time compared together (a fueling of 23:58 is not old enough at
// 00:02 with five minutes).
bool IdadeAtingida(const TAbastecimento& a, const QDate& dataECF, const QDateTime& agoraServidor, const QTime& tempo);
// "hh:mm:ss"; an invalid text gives the 5-minute default.
QTime LerTempo(const QString& texto);

// Litres of a manual nozzle sale for the amount `valor` at `preco`: the
// quotient, raised while its three-decimal rounding is worth less than the
// amount (at most 200 times); the value itself is not rounded.
double QuantidadePorValor(double valor, double preco);

// ALIQUOTA of a product row by its ICMS_STB.
double Aliquota(const QSqlRecord& produto);

} // namespace kv::posto

class TCupomAbastecimento {
public:
    TCupomAbastecimento(kv::db::Connection& loja, const QString& terminal) : loja_(loja), terminal_(terminal) {}

    const QString& Terminal() const { return terminal_; }

    // The station's selected set (CUPOM_SN 1, pending, TERMINAL this
    // station), by ID; narrowed to one card when given, and to TOTAL_PAGAR
    // below abaixoDe when given.
    std::vector<TAbastecimento> Selecionados(const QString& cartao = {}, std::optional<double> abaixoDe = {});
    double TotalSelecionado();

    struct TVendedorCartao {
        int id = 0;
        QString nome;
        QString senha;
    };
    // The attendant whose card IDENTFID is `cartao` (any card, withdrawn or
    // not); nullopt when none.
    std::optional<TVendedorCartao> VendedorDoCartao(const QString& cartao);

    // The first fueling whose nozzle is blocked for a totalizer
    // discontinuity; empty when none.
    QString BicoBloqueado(const std::vector<TAbastecimento>& fs);

    // Pending fuelings for the automatic or on-demand coupons, by ID.
    // automatico: only those old enough and below validaValorCupom - 1.
    std::vector<TAbastecimento> Pendentes(const QString& bico, bool automatico, const QDate& dataECF,
                                          const QDateTime& agoraServidor, const QTime& tempo, double validaValorCupom);

    // Drops this station's reservations of pending fuelings (both tables).
    void LiberarReservas();
    // The forecourt's closing: this station's selections, TERMINAL cleared.
    void LiberarSelecoes();
    // Ticks by "Marcar Todos": a free pending fueling is claimed; false when
    // another station holds it or it is gone.
    bool Marcar(int id);
    // Releases one of this station's ticks (TERMINAL cleared).
    void Soltar(int id);

    // A fueling taken by the open sale: CUPOM = its ID, the till, both tables.
    void MarcarVendido(int id, int idCaixa);
    // Opens the nozzle totals of the till again for the working date.
    void ReabrirBicosCaixa(int idCaixa, const QDate& data);

    // The forecourt grid: the fuelings the filter keeps, newest first.
    std::vector<QSqlRecord> Lista(const TFiltroPosto& filtro);
    // Every pending fueling, newest first (the sale form's copy when the
    // forecourt screen is closed).
    void AbrirPendentes(kv::DataSet& abastecimentos);
    // The nozzle's opening reading in the till (null when it has none).
    QVariant EncerranteInicial(const QString& nrbico, int idCaixa);
    // Whether the till's first nozzle row has no closing reading yet (or the
    // till has no nozzle rows).
    bool BicosCaixaSemFinal(int idCaixa);

    // The product row of a nozzle (empty record when unknown).
    QSqlRecord ProdutoDoBico(const QString& nrbico);
    QSqlRecord Bico(const QString& nrbico);

    // Values of one fuel item beyond the fueling's own.
    struct TDadosItem {
        int idCaixa = 0;
        int deposito = 0;
        int idVendedor = 0;
        bool lote = false;        // the batch: QTD_I/QTD_F and the automatic discount
        double descontoAuto = 0;  // percentage
        bool automatico = false;  // automatic coupons: FLAG_COZINHA by product kind
    };
    // Appends and fills (does not post) one item for the fueling.
    static void PreencherItem(kv::DataSet& item, const TAbastecimento& a, const QSqlRecord& produto, const QSqlRecord& bico,
                              const TDadosItem& d);

private:
    kv::db::Connection& loja_;
    QString terminal_;
};

namespace kv::posto {
// Takes the whole balance of the open sale in cash and closes it, as the
// tender screen's cash button does, without showing the tender screen.
// True when the sale was recorded (it clears itself once its receipts are
// done); false when it is still open (refused or undone). renovarDia runs
// first (the fiscal date and the day's stock pictures).
bool FecharEmDinheiro(TControladorVenda& venda, bool abastecAuto, const std::function<void()>& renovarDia);
} // namespace kv::posto
