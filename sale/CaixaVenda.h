#pragma once
// The operator's till: the checks before a shift opens, the shift with its
// float and, at a fuel station, the opening readings of nozzles and tanks;
// the cash movements outside sales (withdrawal, supply, expense) and their
// receipts. Every step that writes goes in one transaction, so a failure
// leaves the till as it was.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kv { class DataSet; }
namespace kv::db { class Connection; }
struct TPecasEstacao;
class TServicosLoja;
struct TValoresEstacao;
class TParametrosVenda;
class TKvNFeDANFeESCPOS;

// What the till receipts need of the sale screen's printer.
struct TImpressoraCaixa {
    std::function<bool()> StatusImpressora;
    std::function<void(QStringList&)> ImprimirCabecalho;
    TKvNFeDANFeESCPOS* KvECF1 = nullptr;
    // A free-text report with 2 lines between receipts, then back to 5.
    void Imprimir(const QStringList& linhas) const;
};

// One CF_DESPESAS row as written.
struct TMovimentoCaixa {
    int ID = 0;
    int ID_CAIXA = 0;
    QDateTime DATA;
    double VALOR = 0;
    QString HISTORICO;
    QString TIPO;
    int ID_VENDEDOR = 0;
};

// What the supply and expense dialog collected.
struct TEntradaDespesa {
    QString Historico;
    double Valor = 0;
    int Cliente = 0; // 0: none chosen
    QString NomeCliente;
};

class TCaixaVenda {
public:
    // contribuinte: the company row.
    TCaixaVenda(kv::db::Connection& loja, TServicosLoja& servicos, const TValoresEstacao& valores,
                const kv::DataSet& contribuinte, const TParametrosVenda& p);
    // The same from the station's pieces (tests).
    TCaixaVenda(const TPecasEstacao& pecas, const TParametrosVenda& p);

    enum TAbertura { caPermitida, caJaAberto, caTurnoDia };
    // Whether user u may open a shift on the fiscal date.
    TAbertura PodeAbrir(int u);
    static QString MensagemAbertura(TAbertura a);

    // The typed float: a decimal number with the decimal comma, anything
    // else 0. Negative values come back as typed (the caller refuses them).
    static double LerSaldoInicial(const QString& texto);

    // Inserts the shift of user u (and at a fuel station its nozzle and tank
    // rows) in one transaction. The checks of PodeAbrir are repeated under a
    // lock on the user's row, so two stations of one operator cannot both
    // open; a refusal comes back with id 0 and nothing written.
    std::pair<TAbertura, int> GravarAbertura(int u, double saldoInicial);

    // The withdrawal row of one payment form (key, server time, till of today).
    TMovimentoCaixa GravarSangria(int usuario, const QString& forma, double valor, int vendedor);
    // A supply or an expense ("SUPRIMENTO"/"DESPESA"): the CF_DESPESAS row and,
    // with a customer, the receivable, in one transaction. Negative amounts are
    // refused (std::invalid_argument) before anything is written.
    TMovimentoCaixa GravarDespesa(const QString& tipo, const TEntradaDespesa& e, int vendedor, int usuario,
                                  const QString& nomeUsuario);

    // Active customers a supply or an expense may name (ID, RAZAOSOCIAL).
    std::vector<std::pair<int, QString>> ClientesDespesa();
    // Active salespeople of the company (NOME, ID, SENHA), by name, for the search.
    void AbrirVendedores(kv::DataSet& ds);

    // Receipts (header first, text of the store and the operator escaped).
    static QStringList ComprovanteSangria(const QStringList& cabecalho, const TMovimentoCaixa& m,
                                          const QString& textoVendedor, int via);
    static QStringList ComprovanteDespesa(const QStringList& cabecalho, const TMovimentoCaixa& m,
                                          const QDateTime& emissao, const QString& textoVendedor,
                                          const QString& nomeCliente);

    // Nozzle price; by default the price of its table, else the product's.
    std::function<double(const QString& nrbico)> PrecoBico;
    // Called before each write with the table's name (tests make it fail).
    std::function<void(const QString& tabela)> AntesDeGravar;

    int Empresa() const;

    // The tills with their operator's name (NOMEUSUARIO), by date and
    // operator; each range narrows the list only when given (bounds included).
    static void Consultar(kv::db::Connection& loja, kv::DataSet& destino,
                          std::optional<std::pair<QDate, QDate>> datas,
                          std::optional<std::pair<int, int>> numeros);

private:
    void gravar(const QString& tabela);
    double precoBico(const QString& nrbico);
    void leiturasPosto(int idCaixa, int u);

    kv::db::Connection& loja_;
    TServicosLoja& servicos_;
    const TValoresEstacao& valores_;
    const kv::DataSet& contribuinte_;
    const TParametrosVenda& p_;
};

// The withdrawal and the supply/expense dialogs of the back office, which
// register themselves at start-up.
class IMovimentosCaixa {
public:
    virtual ~IMovimentosCaixa() = default;
    // The withdrawal dialog: writes and prints its own rows.
    virtual void Sangria(TCaixaVenda& caixa, const TImpressoraCaixa& impressora, int usuario, int vendedor,
                         const QString& textoVendedor) = 0;
    // The entry dialog; true on "Lançar", with what was typed.
    virtual bool Despesa(const QString& titulo, const QString& textoVendedor,
                         const std::vector<std::pair<int, QString>>& clientes, TEntradaDespesa& entrada) = 0;
};

namespace kv::venda {
// Not owned; nullptr unregisters.
void registrarMovimentosCaixa(IMovimentosCaixa* s);
IMovimentosCaixa* movimentosCaixa();
} // namespace kv::venda
