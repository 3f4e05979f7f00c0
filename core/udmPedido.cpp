/*
 * Saves, updates and reads orders and their items through the connection the caller passes in, and
 * works out line totals for two in-memory item tables. DataModuleCreate must run before the tables
 * are used, since it creates their columns and attaches the hooks that compute the totals. Inserts
 * share one path: a fixed column list, completar to give each of those columns a value, then a
 * RowStatement. The statements and the in-memory tables do not touch each other here, so moving
 * rows between them is the caller's work.
 */
#include "core/udmPedido.h"

#include "platform/Database.h"
#include "platform/RowStatement.h"


namespace {

// Turns whatever the caller supplied into exactly one entry per listed column. Names match without
// regard to case and with or without a leading colon, so ":id_loja" feeds ID_LOJA. A column with
// no match gets a null QVariant, and a supplied name that is not in the list is dropped without an
// error.
kv::db::Params completar(const QStringList& colunas, const kv::db::Params& valores)
{
    kv::db::Params p;
    for (const QString& c : colunas) {
        QVariant v;
        for (auto it = valores.cbegin(); it != valores.cend(); ++it) {
            QString k = it.key();
            if (k.startsWith(u':'))
                k.remove(0, 1);
            if (k.compare(c, Qt::CaseInsensitive) == 0) {
                v = it.value();
                // The first match wins, so if both "ID" and ":ID" are given, the one that comes
                // first in the iteration order is used.
                break;
            }
        }
        p.insert(c, v);
    }
    return p;
}

} // namespace

Tdmpedido::Tdmpedido(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("dmpedido"));
}

Tdmpedido::~Tdmpedido() = default;

// The column names here are the ones the two hooks look up as strings, so a renamed column must be
// renamed in its hook too. The constructor does not call this method.
void Tdmpedido::DataModuleCreate()
{
    using C = kv::FieldType;
    const QString moeda = QStringLiteral("###,###,##0.00");
    // QTD2 holds the quantity sold and QTD the quantity of this line being returned;
    // ItemBeforePost compares the two.
    Item.createDataSet({{"ID_PRODUTO", C::Integer},
                      {"ITEM", C::Integer},
                      {"DESCRICAO", C::String, 200},
                      {"QTD2", C::Float},
                      {"QTD", C::Float},
                      {"VALOR", C::Float},
                      {"TOTAL", C::Float, 0, moeda},
                      {"CANCELADO", C::String, 1},
                      {"DESCONTO", C::Float},
                      {"ACRESCIMO", C::Float},
                      {"COO", C::Integer},
                      {"SERIAL", C::String, 50},
                      {"ID_PEDIDO", C::Integer},
                      {"TIPO_PEDIDO", C::String, 3},
                      {"ID_GRADE", C::String, 20},
                      {"DESCRICAO_ADIC", C::String, 100},
                      {"ID", C::Integer}});
    Item.beforePost = [this](kv::DataSet& t) { ItemBeforePost(t); };

    // vDESCONTO, vACRESCIMO, NOMEVENDEDOR and VL_TOTAL_PROD exist only in this table: they are
    // absent from ColunasPedidoItem, so an item insert does not store them.
    cdsItem.createDataSet({{"ID_LOJA", C::Integer},
                         {"ID_PRODUTO", C::Integer},
                         {"ITEM", C::Integer},
                         {"TIPO_PEDIDO", C::String, 1},
                         {"QTD", C::Float},
                         {"UN", C::String, 3},
                         {"VALOR", C::Float},
                         {"DESCONTO", C::Float},
                         {"ACRESCIMO", C::Float},
                         {"TOTAL", C::Float, 0, moeda},
                         {"CANCELADO", C::String, 1},
                         {"COO", C::Integer},
                         {"SERIAL", C::String, 60},
                         {"ID_VENDEDOR", C::Integer},
                         {"MESA_ORIGEM", C::String, 30},
                         {"PEDIDO_ORIGEM", C::Integer},
                         {"ITEM_ORIGEM", C::Integer},
                         {"TIPO_PRODUTO", C::Integer},
                         {"DESCRICAO", C::String, 200},
                         {"STB", C::String, 1},
                         {"ALIQUOTA", C::Float},
                         {"BARRAS", C::String, 50},
                         {"ID", C::Integer},
                         {"DESCONTO_RAT", C::Float},
                         {"ACRESCIMO_RAT", C::Float},
                         {"vDESCONTO", C::Float, 0, moeda},
                         {"vACRESCIMO", C::Float, 0, moeda},
                         {"ID_GRADE", C::String, 20},
                         {"DESCRICAO_ADIC", C::String, 100},
                         {"NOMEVENDEDOR", C::String, 50},
                         {"ID_DEPOSITO", C::Integer},
                         {"VL_CUSTO", C::Float},
                         {"VL_TOTAL_PROD", C::Currency}});
    cdsItem.beforePost = [this](kv::DataSet& t) { cdsItemBeforePost(t); };
}

// Values a returned line at its share of the original sale. DESCONTO and ACRESCIMO belong to the
// whole sold line, so they are divided by QTD2 and multiplied by QTD. With QTD2 4, QTD 1, VALOR 10
// and DESCONTO 2, the unit discount is 0.5 and TOTAL becomes 9.5.
void Tdmpedido::ItemBeforePost(kv::DataSet& t)
{
    const double qtd = t.asFloat(QStringLiteral("QTD"));
    const double vendida = t.asFloat(QStringLiteral("QTD2"));
    // Throws before TOTAL is written, so a refused line keeps its earlier total.
    if (qtd > vendida)
        throw kv::DataSetError(QStringLiteral("Quantidade não pode ser maior que a vendida!"));
    const double acrescimo = t.asFloat(QStringLiteral("ACRESCIMO"));
    const double desconto = t.asFloat(QStringLiteral("DESCONTO"));
    // A line sold with no quantity has nothing to share out.
    const double acrUnit = acrescimo > 0 && vendida != 0 ? acrescimo / vendida : 0;
    const double descUnit = desconto > 0 && vendida != 0 ? desconto / vendida : 0;
    // A quantity of zero or less gives a total of 0 rather than a negative amount.
    const double total = qtd <= 0 ? 0
                                  : qtd * t.asFloat(QStringLiteral("VALOR")) + qtd * acrUnit - qtd * descUnit;
    t.setValue(QStringLiteral("TOTAL"), total);
}

// Here the discounts and surcharges apply to the line as a whole and are not multiplied by QTD.
// The line's own amount and its _RAT amount are added first: QTD 2, VALOR 10, DESCONTO 1,
// DESCONTO_RAT 0.5 and ACRESCIMO_RAT 0.25 give 20 + 0.25 - 1.5 = 18.75.
void Tdmpedido::cdsItemBeforePost(kv::DataSet& t)
{
    const double desconto = t.asFloat(QStringLiteral("DESCONTO_RAT")) + t.asFloat(QStringLiteral("DESCONTO"));
    const double acrescimo = t.asFloat(QStringLiteral("ACRESCIMO_RAT")) + t.asFloat(QStringLiteral("ACRESCIMO"));
    t.setValue(QStringLiteral("TOTAL"),
               t.asFloat(QStringLiteral("QTD")) * t.asFloat(QStringLiteral("VALOR")) + acrescimo - desconto);
    // The combined amounts are kept beside the total, so vDESCONTO would be 1.5 and vACRESCIMO
    // 0.25 in that example.
    t.setValue(QStringLiteral("vDESCONTO"), desconto);
    t.setValue(QStringLiteral("vACRESCIMO"), acrescimo);
}

// Built once, on the first call, and returned by reference from then on. The text is split on bare
// commas without trimming, so a space added after a comma would become part of a column name.
const QStringList& Tdmpedido::ColunasPedido()
{
    static const QStringList c = QStringLiteral(
        "ID,TIPO_PEDIDO,ID_LOJA,DATA_CADASTRO,DATA_ABERTURA,DATA_EMISSAO,COO,SERIAL,CANCELADO,DATA_PAG,ID_CLIENTE,"
        "CPF_CNPJ,NOME,ENDERECO,BAIRRO,CIDADE,CEP,UF,FONE1,FONE2,EMAIL,ID_VENDEDOR,DESCONTO,ACRESCIMO,MESA,"
        "CAIXA_CONF,COO_CONF,CER_CONF,PLACA,RENAVAN,MARCA,MODELO,ANO,CONFERENCIA,CONTRZ,FLAG_CHAVE,DAV_IMPRESSO,"
        "CONTROLE").split(u',');
    return c;
}

// Lists what an item insert writes. A new database column has to be added here, otherwise
// completar drops its value silently.
const QStringList& Tdmpedido::ColunasPedidoItem()
{
    static const QStringList c = QStringLiteral(
        "ID,TIPO_PEDIDO,ID_LOJA,ITEM,ID_PRODUTO,DESCRICAO,QTD,UN,VALOR,DESCONTO,ACRESCIMO,DESCONTO_RAT,"
        "ACRESCIMO_RAT,TOTAL,CANCELADO,COO,SERIAL,ID_VENDEDOR,MESA_ORIGEM,PEDIDO_ORIGEM,ITEM_ORIGEM,TIPO_PRODUTO,"
        "STB,ALIQUOTA,BARRAS,ID_GRADE,DESCRICAO_ADIC,VL_CUSTO,ID_DEPOSITO").split(u',');
    return c;
}

// A caller may pass only the values it has. Because completar fills the rest with nulls, a
// forgotten column goes in as NULL and does not raise an error here.
void Tdmpedido::qrySalvarPedido(kv::db::Connection& c, const kv::db::Params& valores)
{
    kv::db::RowStatement(QStringLiteral("CC_PEDIDO"), ColunasPedido())
        .set(completar(ColunasPedido(), valores))
        .insert(c);
}

void Tdmpedido::qrySalvarPedidoItem(kv::db::Connection& c, const kv::db::Params& valores)
{
    kv::db::RowStatement(QStringLiteral("CC_PEDIDO_ITEM"), ColunasPedidoItem())
        .set(completar(ColunasPedidoItem(), valores))
        .insert(c);
}

// ID and TIPO_PEDIDO together pick the order, as in the select methods, so an ID alone is not
// enough. All four columns are overwritten at each call: to change just one, pass the current
// values of the others.
int Tdmpedido::qryUpdatePedido(kv::db::Connection& c, int id, const QString& tipoPedido,
                               const QDateTime& dataEmissao, int coo, const QString& serial,
                               const QString& cancelado)
{
    return c.execute(QStringLiteral("update CC_PEDIDO set DATA_EMISSAO = :DATA_EMISSAO, COO = :COO, SERIAL = :SERIAL, "
                                    "CANCELADO = :CANCELADO where ID = :ID and TIPO_PEDIDO = :TIPO_PEDIDO"),
                     {{"DATA_EMISSAO", dataEmissao},
                      {"COO", coo},
                      {"SERIAL", serial},
                      {"CANCELADO", cancelado},
                      {"ID", id},
                      {"TIPO_PEDIDO", tipoPedido}});
}

std::vector<QSqlRecord> Tdmpedido::sqlPedido(kv::db::Connection& c, int id, const QString& tipoPedido)
{
    return c.rows(QStringLiteral("select * from CC_PEDIDO where ID = :ID and TIPO_PEDIDO = :TIPO_PEDIDO"),
                  {{"ID", id}, {"TIPO_PEDIDO", tipoPedido}});
}

// Sorted by ITEM so the lines come back in item order; without it the database may return them in
// any order.
std::vector<QSqlRecord> Tdmpedido::sqlPedidoItem(kv::db::Connection& c, int id, const QString& tipoPedido)
{
    return c.rows(QStringLiteral("select * from CC_PEDIDO_ITEM where ID = :ID and TIPO_PEDIDO = :TIPO_PEDIDO "
                                 "order by ITEM"),
                  {{"ID", id}, {"TIPO_PEDIDO", tipoPedido}});
}

// The plate is compared as given, with no trimming or change of case here, so the caller must pass
// it in the stored form.
std::vector<QSqlRecord> Tdmpedido::sqlVeiculo(kv::db::Connection& c, const QString& placa)
{
    return c.rows(QStringLiteral("select * from CLIENTES_VEICULO where PLACA = :PLACA"), {{"PLACA", placa}});
}
