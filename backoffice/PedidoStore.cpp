/*
 * Follows the store's orders from the open list to the receipt and back, and also keeps the
 * numbered CF_COMANDAS entries and the delivery customers. An order is addressed by ID together
 * with TIPO_PEDIDO. Fechar writes the receipt's COO and SERIAL on the order, which takes it out of
 * Abertos; Reabrir finds orders by that pair and clears it, which lets them be listed again.
 * Reabrir and NovaComanda change several tables and therefore run in a transaction.
 */
#include "backoffice/PedidoStore.h"

#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/RowStatement.h"
#include "platform/Texto.h"

#include <QTime>
#include <stdexcept>

namespace {

// Shared by Abertos and Pedido so that both return the same columns. The text relies on the alias
// P for CC_PEDIDO and on its trailing space, because "from" is joined straight onto it. TOTAL is
// NULL, not 0, when no line qualifies for the sum.
const char* const kColunasPedido =
    "P.ID, P.DATA_CADASTRO, P.DATA_EMISSAO, P.ID_VENDEDOR, P.ID_CLIENTE, P.ID_LOJA, P.CANCELADO, P.COO, P.SERIAL, "
    "P.CONTRZ, P.CPF_CNPJ, P.ENDERECO, P.NOME, P.BAIRRO, P.CIDADE, P.CEP, P.UF, P.FONE1, P.FONE2, P.EMAIL, "
    "P.DESCONTO, P.ACRESCIMO, P.TIPO_PEDIDO, P.FLAG_CHAVE, P.DAV_IMPRESSO, P.MESA, P.CONFERENCIA, P.CAIXA_CONF, "
    "P.COO_CONF, P.CER_CONF, P.DATA_ABERTURA, P.PLACA, P.RENAVAN, P.ANO, P.MARCA, P.MODELO, P.CONTROLE, "
    "(select sum(I.TOTAL) from CC_PEDIDO_ITEM I where I.ID = P.ID and I.TIPO_PEDIDO = P.TIPO_PEDIDO and "
    "I.ID_LOJA = P.ID_LOJA and I.CANCELADO = 'N') as TOTAL, "
    "(select V.NOME from VENDEDOR V where V.ID = P.ID_VENDEDOR) as VENDEDOR ";

// The result tells whether the text was a whole number; on failure valor is left at 0, so it must
// not be used without checking.
bool inteiro(const QString& texto, qint64& valor)
{
    bool ok = false;
    valor = texto.trimmed().toLongLong(&ok);
    return ok;
}

} // namespace

// Pads with zeros to ten digits: 42 becomes 0000000042. A longer number is kept whole, not cut.
QString NumeroPedidoCupom(qint64 id) { return QString::number(id).rightJustified(10, u'0'); }

// Open means without a receipt, without a payment date and not cancelled. A number overrides the
// other filters. The date applies only when customer and plate are both blank, so a search by
// customer or plate finds open orders of any day.
std::vector<QSqlRecord> TPedidoStore::Abertos(const QString& tipo, const TFiltroPedido& f)
{
    QString sql = S("select ") + S(kColunasPedido) +
                  S("from CC_PEDIDO P where P.TIPO_PEDIDO = :tipo and P.COO is null and P.DATA_PAG is null and "
                    "coalesce(P.CANCELADO, 'N') <> 'S'");
    kv::db::Params p{{S("tipo"), tipo}};
    if (!f.numero.trimmed().isEmpty()) {
        // Type R is searched by MESA as text, so a value such as 12A is accepted; the other types
        // are searched by numeric ID.
        if (tipo == QLatin1String("R")) {
            sql += S(" and P.MESA = :mesa");
            p.insert(S("mesa"), f.numero.trimmed());
        } else {
            qint64 n = 0;
            // Text that is not a number cannot match an ID, so the answer is an empty list without
            // a query or an error.
            if (!inteiro(f.numero, n))
                return {};
            sql += S(" and P.ID = :id");
            p.insert(S("id"), n);
        }
    } else {
        const QString cliente = f.cliente.trimmed();
        const QString placa = f.placa.trimmed();
        if (cliente.isEmpty() && placa.isEmpty() && f.data.isValid()) {
            sql += S(" and P.DATA_CADASTRO = :data");
            p.insert(S("data"), f.data);
        }
        if (!cliente.isEmpty()) {
            qint64 n = 0;
            if (!inteiro(cliente, n))
                return {};
            sql += S(" and P.ID_CLIENTE = :cliente");
            p.insert(S("cliente"), n);
        }
        if (!placa.isEmpty()) {
            sql += S(" and P.PLACA = :placa");
            p.insert(S("placa"), f.placa);
        }
    }
    return loja_.rows(sql, p);
}

// Applies none of the conditions of Abertos, so closed and cancelled orders are found as well. An
// order that does not exist gives a record without fields.
QSqlRecord TPedidoStore::Pedido(int id, const QString& tipo)
{
    const auto r = loja_.rows(S("select ") + S(kColunasPedido) + S("from CC_PEDIDO P where P.ID = :id and P.TIPO_PEDIDO = :tipo"),
                              {{S("id"), id}, {S("tipo"), tipo}});
    return r.empty() ? QSqlRecord() : r.front();
}

// Returns the lines that go on the receipt, in ITEM order and without the cancelled ones. The left
// join keeps a line that has no seller, with an empty nomeVendedor.
std::vector<TLinhaPedido> TPedidoStore::LinhasParaCupom(int id, const QString& tipo)
{
    std::vector<TLinhaPedido> out;
    const auto rows = loja_.rows(S("select I.*, V.NOME as NOMEVENDEDOR from CC_PEDIDO_ITEM I left join VENDEDOR V on "
                                   "V.ID = I.ID_VENDEDOR where I.ID = :id and I.TIPO_PEDIDO = :tipo and "
                                   "coalesce(I.CANCELADO, 'N') <> 'S' order by I.ITEM"),
                                 {{S("id"), id}, {S("tipo"), tipo}});
    for (const QSqlRecord& r : rows) {
        // Reads by column name, so the column order behind I.* does not matter. In the conversions
        // below, NULL becomes 0 or empty text.
        const auto v = [&r](const char* c) { return r.value(QString::fromLatin1(c)); };
        TLinhaPedido l;
        l.id = v("ID").toInt();
        l.tipo = v("TIPO_PEDIDO").toString().trimmed();
        l.idLoja = v("ID_LOJA").toInt();
        l.item = v("ITEM").toInt();
        l.idProduto = v("ID_PRODUTO").toInt();
        // Longer text is cut silently, here to 200 characters, and below to 3 for the unit and 100
        // for the additional description.
        l.descricao = v("DESCRICAO").toString().left(200);
        l.qtd = v("QTD").toDouble();
        l.un = v("UN").toString().left(3);
        l.valor = v("VALOR").toDouble();
        l.desconto = v("DESCONTO").toDouble();
        l.acrescimo = v("ACRESCIMO").toDouble();
        l.descontoRat = v("DESCONTO_RAT").toDouble();
        l.acrescimoRat = v("ACRESCIMO_RAT").toDouble();
        // A line never marked counts as active on the receipt.
        l.cancelado = v("CANCELADO").isNull() ? S("N") : v("CANCELADO").toString().trimmed();
        l.idVendedor = v("ID_VENDEDOR").toInt();
        l.nomeVendedor = v("NOMEVENDEDOR").toString();
        l.idGrade = v("ID_GRADE").toString();
        l.descricaoAdic = v("DESCRICAO_ADIC").toString().left(100);
        l.idDeposito = v("ID_DEPOSITO").toInt();
        l.vlCusto = v("VL_CUSTO").toDouble();
        out.push_back(std::move(l));
    }
    return out;
}

// Unlike LinhasParaCupom, this includes cancelled lines. The inner join leaves out a line whose
// product is not in PRODUTOS.
std::vector<QSqlRecord> TPedidoStore::LinhasConferencia(int id, const QString& tipo)
{
    return loja_.rows(S("select I.*, P.UNIDADE as UNIDADE_PRODUTO from CC_PEDIDO_ITEM I join PRODUTOS P on "
                        "P.ID = I.ID_PRODUTO where I.ID = :id and I.TIPO_PEDIDO = :tipo order by I.ITEM"),
                      {{S("id"), id}, {S("tipo"), tipo}});
}

// Marks the line and keeps the row, so LinhasConferencia still shows it while LinhasParaCupom and
// the TOTAL column leave it out. The key fields must be those of the stored line, as
// LinhasParaCupom fills them.
void TPedidoStore::CancelarLinha(const TLinhaPedido& l)
{
    kv::db::RowStatement(S("CC_PEDIDO_ITEM"))
        .set(S("CANCELADO"), S("S"))
        .where(S("ID"), l.id)
        .where(S("ID_PRODUTO"), l.idProduto)
        .where(S("ITEM"), l.item)
        .where(S("TIPO_PEDIDO"), l.tipo)
        .update(loja_);
}

// Storing the COO is what removes the order from Abertos; DATA_PAG is not touched here. The issue
// date is written as midnight of the given day.
void TPedidoStore::Fechar(int id, const QString& tipo, const QDate& dataEmissao, int coo, const QString& serial)
{
    kv::db::RowStatement(S("CC_PEDIDO"))
        .set(S("DATA_EMISSAO"), QDateTime(dataEmissao, QTime(0, 0)))
        .set(S("COO"), coo)
        .set(S("SERIAL"), serial)
        .set(S("CANCELADO"), S("N"))
        .where(S("ID"), id)
        .where(S("TIPO_PEDIDO"), tipo)
        .update(loja_);
}

int TPedidoStore::Reabrir(int coo, const QString& serial)
{
    kv::db::Transaction t(loja_);
    const kv::db::Params chave{{S("coo"), coo}, {S("serial"), serial}};
    // Must be read before the update, which clears COO and SERIAL: afterwards the pair would no
    // longer find the orders whose payment lines have to go.
    const auto pedidos = loja_.rows(S("select ID, TIPO_PEDIDO from CC_PEDIDO where COO = :coo and SERIAL = :serial"), chave);
    if (!pedidos.empty())
        kv::db::RowStatement(S("CC_PEDIDO"))
            .set(S("DATA_PAG"), QVariant())
            .set(S("DATA_EMISSAO"), QVariant())
            .set(S("COO"), QVariant())
            .set(S("SERIAL"), QVariant())
            .where(S("COO"), coo)
            .where(S("SERIAL"), serial)
            .update(loja_);
    // Each reopened order is unpaid again: all of their payment lines go.
    for (const QSqlRecord& p : pedidos)
        loja_.execute(S("delete from cc_pedido_fpg where ID = :id and TIPO_PEDIDO = :tipo"),
                      {{S("id"), p.value(0)}, {S("tipo"), p.value(1)}});
    t.commit();
    // The number of orders reopened, 0 when none carried this receipt.
    return int(pedidos.size());
}

// Gives the lowest ID when several orders share the receipt. With none, min yields NULL, which
// reads as 0.
int TPedidoStore::PedidoDoCupom(int coo, const QString& serial)
{
    return loja_.scalar(S("select min(ID) from CC_PEDIDO where COO = :coo and SERIAL = :serial"),
                        {{S("coo"), coo}, {S("serial"), serial}})
        .toInt();
}

// An empty name can mean a customer without a name or no customer at all; achou tells them apart
// and may be null when the caller does not care.
QString TPedidoStore::NomeCliente(int id, bool* achou)
{
    const auto r = loja_.rows(S("select ID, RAZAOSOCIAL from CLIENTES where ID = :id"), {{S("id"), id}});
    if (achou)
        *achou = !r.empty();
    return r.empty() ? QString() : r.front().value(1).toString();
}

QSqlRecord TPedidoStore::Produto(int id)
{
    const auto r = loja_.rows(S("select * from PRODUTOS where ID = :id"), {{S("id"), id}});
    return r.empty() ? QSqlRecord() : r.front();
}

QSqlRecord TPedidoStore::Cliente(int id)
{
    const auto r = loja_.rows(S("select * from CLIENTES where ID = :id"), {{S("id"), id}});
    return r.empty() ? QSqlRecord() : r.front();
}

void TPedidoStore::AbrirClientes(kv::DataSet& ds)
{
    ds.open(loja_, S("select ID, RAZAOSOCIAL from CLIENTES order by RAZAOSOCIAL"));
}

QString TPedidoStore::NomeVendedor(int id)
{
    return loja_.scalar(S("select NOME from VENDEDOR where ID = :id"), {{S("id"), id}}).toString();
}

int TPedidoStore::NovaComanda(int empresa, const QDate& dataECF, const QDateTime& agora)
{
    // The counter's row stays locked from the draw to the commit, so the
    // date check and the restart at 1 cannot interleave with another station.
    kv::db::Transaction t(loja_);
    qint64 numero = loja_.advanceCounter(S("CONTRIBUINTE"), S("ID"), S("SEQ_PEDIDO"), QString::number(empresa));
    // A result below 1 is taken as no CONTRIBUINTE row for this company. The exception leaves
    // before the commit.
    if (numero < 1)
        throw std::runtime_error("a empresa não está cadastrada (CONTRIBUINTE)");
    const QVariant dia = loja_.scalar(S("select DATA_PEDIDO from CONTRIBUINTE where ID = :id"), {{S("id"), empresa}});
    // A missing date counts as a new day, and so does any date other than dataECF, earlier or
    // later. If 57 is drawn on a new day it is discarded, and both the returned number and
    // SEQ_PEDIDO become 1.
    if (dia.isNull() || !dia.isValid() || dia.toDateTime().date() != dataECF) {
        numero = 1;
        kv::db::RowStatement(S("CONTRIBUINTE"))
            .set(S("SEQ_PEDIDO"), 1)
            .set(S("DATA_PEDIDO"), QDateTime(dataECF, QTime(0, 0)))
            .where(S("ID"), empresa)
            .update(loja_);
    }
    // Inserted in the same transaction as the draw, so a number is not used up without its entry.
    kv::db::RowStatement(S("CF_COMANDAS"))
        .set(S("DATA"), dataECF)
        .set(S("NUMERO"), numero)
        .set(S("DATA_ABERTURA"), agora)
        .insert(loja_);
    t.commit();
    return int(numero);
}

// The join keeps only groups with at least one product that has a NOMETOUCH; distinct folds the
// repeats, one per such product.
std::vector<QSqlRecord> TPedidoStore::GruposTouch()
{
    return loja_.rows(S("select distinct G.CODIGO, G.DESCRICAO, G.IMG from GRUPOS G, PRODUTOS P where "
                        "G.CODIGO = P.ID_GRUPO and P.NOMETOUCH is not null order by G.DESCRICAO"));
}

std::vector<QSqlRecord> TPedidoStore::ProdutosTouch(int grupo)
{
    return loja_.rows(S("select distinct ID, NOMETOUCH, IMG from PRODUTOS where NOMETOUCH is not null and "
                        "ID_GRUPO = :grupo order by NOMETOUCH"),
                      {{S("grupo"), grupo}});
}

// Lists the entries NovaComanda made for the date until ConfirmarEntrega gives them a closing
// time.
std::vector<QSqlRecord> TPedidoStore::Quadro(const QDate& dataECF)
{
    return loja_.rows(S("select * from CF_COMANDAS where DATA = :data and DATA_FECHAMENTO is null order by NUMERO"),
                      {{S("data"), dataECF}});
}

// Does not check for an earlier closing, so a second call replaces the time already stored.
void TPedidoStore::ConfirmarEntrega(qint64 idComanda, const QDateTime& agora)
{
    kv::db::RowStatement(S("CF_COMANDAS")).set(S("DATA_FECHAMENTO"), agora).where(S("ID"), idComanda).update(loja_);
}

QSqlRecord TPedidoStore::ClienteDelivery(const QString& fone)
{
    const auto r = loja_.rows(S("select * from DELIVERY where FONE = :fone"), {{S("fone"), fone}});
    return r.empty() ? QSqlRecord() : r.front();
}

void TPedidoStore::SalvarClienteDelivery(const QString& fone, const QString& nome, const QString& endereco,
                                         const QString& condominio)
{
    // A record without fields means the phone was not found. A known phone keeps its stored name
    // and address, even when the ones passed in differ.
    if (!ClienteDelivery(fone).isEmpty())
        return;
    kv::db::RowStatement(S("DELIVERY"))
        .set(S("FONE"), fone)
        .set(S("NOME"), nome)
        .set(S("ENDERECO"), endereco)
        .set(S("CONDOMINIO"), condominio)
        .insert(loja_);
}

void TPedidoStore::GravarMovimentoDelivery(int coo, const QString& serial, const QString& entregador, double valor)
{
    // The connection's today and now expressions have to be part of the SQL text to be evaluated;
    // bound as parameters they would be plain strings. The remaining values are bound.
    loja_.execute(S("insert into DELIVERY_MOV (COO, SERIAL, ENTREGADOR, DATA, VALOR, HORA) values (:coo, :serial, "
                    ":entregador, ") +
                      loja_.sqlToday() + S(", :valor, ") + loja_.sqlNow() + S(")"),
                  {{S("coo"), coo}, {S("serial"), serial}, {S("entregador"), entregador}, {S("valor"), valor}});
}
