#pragma once
// The order tables as the station reads and writes them: open orders and
// their lines, the link of an order to the receipt that closes it (and its
// undoing when that receipt is cancelled), the board of finished quick sales
// with the company's daily order counter, and the delivery register.
//
// Orders are created elsewhere; the station only lists, cancels lines, links
// and reopens. Every value travels as a parameter.
#include <QDate>
#include <QDateTime>
#include <QSqlRecord>
#include <QString>
#include <vector>

namespace kv::db { class Connection; }

namespace kv { class DataSet; }

// Narrows the open-order list. A number given is the only filter; otherwise
// the customer and the plate, and the day only when neither is given.
struct TFiltroPedido {
    QString numero;  // ID, or MESA for kind 'R'
    QDate data;
    QString cliente; // customer code
    QString placa;
};

// One order line in memory, totals recomputed from its parts.
struct TLinhaPedido {
    int id = 0;
    QString tipo;
    int idLoja = 0;
    int item = 0;
    int idProduto = 0;
    QString descricao;
    double qtd = 0;
    QString un;
    double valor = 0;
    double desconto = 0, acrescimo = 0, descontoRat = 0, acrescimoRat = 0;
    QString cancelado = QStringLiteral("N");
    int idVendedor = 0;
    QString nomeVendedor;
    QString idGrade;
    QString descricaoAdic;
    int idDeposito = 0;
    double vlCusto = 0;

    double vDesconto() const { return desconto + descontoRat; }
    double vAcrescimo() const { return acrescimo + acrescimoRat; }
    double Total() const { return qtd * valor + acrescimo + acrescimoRat - (desconto + descontoRat); }
    bool Cancelada() const { return cancelado == QLatin1String("S"); }
};

class TPedidoStore {
public:
    explicit TPedidoStore(kv::db::Connection& loja) : loja_(loja) {}

    // Open orders of one kind (no receipt, not paid, not cancelled), with
    // TOTAL (active lines) and VENDEDOR. A number that is not a whole number
    // matches nothing.
    std::vector<QSqlRecord> Abertos(const QString& tipo, const TFiltroPedido& filtro);
    // One order row, or an empty record.
    QSqlRecord Pedido(int id, const QString& tipo);
    // Active lines of an order for a receipt, in ITEM order, with the
    // salesperson's name.
    std::vector<TLinhaPedido> LinhasParaCupom(int id, const QString& tipo);
    // Every line with its product, cancelled ones included, for the conference.
    std::vector<QSqlRecord> LinhasConferencia(int id, const QString& tipo);
    // Cancels one line in the store at once.
    void CancelarLinha(const TLinhaPedido& l);
    // The order closed by receipt coo of this serial (inside the sale's closing).
    void Fechar(int id, const QString& tipo, const QDate& dataEmissao, int coo, const QString& serial);
    // Reopens every order the receipt closed and drops the payment lines of
    // each of them. Returns how many orders were reopened. Runs inside the
    // caller's transaction when one is open.
    int Reabrir(int coo, const QString& serial);
    // The order a receipt closed (0 when none).
    int PedidoDoCupom(int coo, const QString& serial);

    // The PRODUTOS row, or an empty record.
    QSqlRecord Produto(int id);
    QString NomeCliente(int id, bool* achou = nullptr);
    QSqlRecord Cliente(int id);
    // Every customer (ID, RAZAOSOCIAL) by name, for the customer search.
    void AbrirClientes(kv::DataSet& ds);
    QString NomeVendedor(int id);

    // ---- quick sale: daily order number and the board ----
    // Groups with at least one product that has a touch name (Codigo,
    // descricao, IMG), by description; the products of one of them (ID,
    // nometouch, IMG), by touch name.
    std::vector<QSqlRecord> GruposTouch();
    std::vector<QSqlRecord> ProdutosTouch(int grupo);
    // Draws the next order number of the fiscal date (1 on a new date) and
    // puts it on the board, in one step no other station can interleave.
    // Runs inside the caller's transaction when one is open (the sale's
    // closing), so a sale that does not close takes no number.
    int NovaComanda(int empresa, const QDate& dataECF, const QDateTime& agora);
    // Board rows of the fiscal date still waiting, by number.
    std::vector<QSqlRecord> Quadro(const QDate& dataECF);
    void ConfirmarEntrega(qint64 idComanda, const QDateTime& agora);

    // ---- delivery ----
    QSqlRecord ClienteDelivery(const QString& fone);
    // Registers a phone not known yet (a known one is never changed).
    void SalvarClienteDelivery(const QString& fone, const QString& nome, const QString& endereco,
                               const QString& condominio);
    void GravarMovimentoDelivery(int coo, const QString& serial, const QString& entregador, double valor);

private:
    kv::db::Connection& loja_;
};

// The order number as a receipt item carries it: 10 digits, zeros on the left.
QString NumeroPedidoCupom(qint64 id);
