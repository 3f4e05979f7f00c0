#include "core/udmPedido.h"

#include "platform/RowStatement.h"

Tdmpedido* dmpedido = nullptr;

namespace {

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

Tdmpedido::~Tdmpedido()
{
    if (dmpedido == this)
        dmpedido = nullptr;
}

void Tdmpedido::DataModuleCreate()
{
    using C = TTabelaMem;
    const QString moeda = QStringLiteral("###,###,##0.00");
    Item.CriarCampos({{"ID_PRODUTO", C::ftInteger},
                      {"ITEM", C::ftInteger},
                      {"DESCRICAO", C::ftString, 200},
                      {"QTD2", C::ftFloat},
                      {"QTD", C::ftFloat},
                      {"VALOR", C::ftFloat},
                      {"TOTAL", C::ftFloat, 0, moeda},
                      {"CANCELADO", C::ftString, 1},
                      {"DESCONTO", C::ftFloat},
                      {"ACRESCIMO", C::ftFloat},
                      {"COO", C::ftInteger},
                      {"SERIAL", C::ftString, 50},
                      {"ID_PEDIDO", C::ftInteger},
                      {"TIPO_PEDIDO", C::ftString, 3},
                      {"ID_GRADE", C::ftString, 20},
                      {"DESCRICAO_ADIC", C::ftString, 100},
                      {"ID", C::ftInteger}});
    Item.BeforePost = [this](TTabelaMem& t) { ItemBeforePost(t); };

    cdsItem.CriarCampos({{"ID_LOJA", C::ftInteger},
                         {"ID_PRODUTO", C::ftInteger},
                         {"ITEM", C::ftInteger},
                         {"TIPO_PEDIDO", C::ftString, 1},
                         {"QTD", C::ftFloat},
                         {"UN", C::ftString, 3},
                         {"VALOR", C::ftFloat},
                         {"DESCONTO", C::ftFloat},
                         {"ACRESCIMO", C::ftFloat},
                         {"TOTAL", C::ftFloat, 0, moeda},
                         {"CANCELADO", C::ftString, 1},
                         {"COO", C::ftInteger},
                         {"SERIAL", C::ftString, 60},
                         {"ID_VENDEDOR", C::ftInteger},
                         {"MESA_ORIGEM", C::ftString, 30},
                         {"PEDIDO_ORIGEM", C::ftInteger},
                         {"ITEM_ORIGEM", C::ftInteger},
                         {"TIPO_PRODUTO", C::ftInteger},
                         {"DESCRICAO", C::ftString, 200},
                         {"STB", C::ftString, 1},
                         {"ALIQUOTA", C::ftFloat},
                         {"BARRAS", C::ftString, 50},
                         {"ID", C::ftInteger},
                         {"DESCONTO_RAT", C::ftFloat},
                         {"ACRESCIMO_RAT", C::ftFloat},
                         {"vDESCONTO", C::ftFloat, 0, moeda},
                         {"vACRESCIMO", C::ftFloat, 0, moeda},
                         {"ID_GRADE", C::ftString, 20},
                         {"DESCRICAO_ADIC", C::ftString, 100},
                         {"NOMEVENDEDOR", C::ftString, 50},
                         {"ID_DEPOSITO", C::ftInteger},
                         {"VL_CUSTO", C::ftFloat},
                         {"VL_TOTAL_PROD", C::ftCurrency}});
    cdsItem.BeforePost = [this](TTabelaMem& t) { cdsItemBeforePost(t); };
}

void Tdmpedido::ItemBeforePost(TTabelaMem& t)
{
    const double qtd = t.AsFloat(QStringLiteral("QTD"));
    const double vendida = t.AsFloat(QStringLiteral("QTD2"));
    if (qtd > vendida)
        throw EDatabaseError(QStringLiteral("Quantidade não pode ser maior que a vendida!"));
    const double acrescimo = t.AsFloat(QStringLiteral("ACRESCIMO"));
    const double desconto = t.AsFloat(QStringLiteral("DESCONTO"));
    // A line sold with no quantity has nothing to share out.
    const double acrUnit = acrescimo > 0 && vendida != 0 ? acrescimo / vendida : 0;
    const double descUnit = desconto > 0 && vendida != 0 ? desconto / vendida : 0;
    const double total = qtd <= 0 ? 0
                                  : qtd * t.AsFloat(QStringLiteral("VALOR")) + qtd * acrUnit - qtd * descUnit;
    t.SetValor(QStringLiteral("TOTAL"), total);
}

void Tdmpedido::cdsItemBeforePost(TTabelaMem& t)
{
    const double desconto = t.AsFloat(QStringLiteral("DESCONTO_RAT")) + t.AsFloat(QStringLiteral("DESCONTO"));
    const double acrescimo = t.AsFloat(QStringLiteral("ACRESCIMO_RAT")) + t.AsFloat(QStringLiteral("ACRESCIMO"));
    t.SetValor(QStringLiteral("TOTAL"),
               t.AsFloat(QStringLiteral("QTD")) * t.AsFloat(QStringLiteral("VALOR")) + acrescimo - desconto);
    t.SetValor(QStringLiteral("vDESCONTO"), desconto);
    t.SetValor(QStringLiteral("vACRESCIMO"), acrescimo);
}

const QStringList& Tdmpedido::ColunasPedido()
{
    static const QStringList c = QStringLiteral(
        "ID,TIPO_PEDIDO,ID_LOJA,DATA_CADASTRO,DATA_ABERTURA,DATA_EMISSAO,COO,SERIAL,CANCELADO,DATA_PAG,ID_CLIENTE,"
        "CPF_CNPJ,NOME,ENDERECO,BAIRRO,CIDADE,CEP,UF,FONE1,FONE2,EMAIL,ID_VENDEDOR,DESCONTO,ACRESCIMO,MESA,"
        "CAIXA_CONF,COO_CONF,CER_CONF,PLACA,RENAVAN,MARCA,MODELO,ANO,CONFERENCIA,CONTRZ,FLAG_CHAVE,DAV_IMPRESSO,"
        "CONTROLE").split(u',');
    return c;
}

const QStringList& Tdmpedido::ColunasPedidoItem()
{
    static const QStringList c = QStringLiteral(
        "ID,TIPO_PEDIDO,ID_LOJA,ITEM,ID_PRODUTO,DESCRICAO,QTD,UN,VALOR,DESCONTO,ACRESCIMO,DESCONTO_RAT,"
        "ACRESCIMO_RAT,TOTAL,CANCELADO,COO,SERIAL,ID_VENDEDOR,MESA_ORIGEM,PEDIDO_ORIGEM,ITEM_ORIGEM,TIPO_PRODUTO,"
        "STB,ALIQUOTA,BARRAS,ID_GRADE,DESCRICAO_ADIC,VL_CUSTO,ID_DEPOSITO").split(u',');
    return c;
}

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

std::vector<QSqlRecord> Tdmpedido::sqlPedidoItem(kv::db::Connection& c, int id, const QString& tipoPedido)
{
    return c.rows(QStringLiteral("select * from CC_PEDIDO_ITEM where ID = :ID and TIPO_PEDIDO = :TIPO_PEDIDO "
                                 "order by ITEM"),
                  {{"ID", id}, {"TIPO_PEDIDO", tipoPedido}});
}

std::vector<QSqlRecord> Tdmpedido::sqlVeiculo(kv::db::Connection& c, const QString& placa)
{
    return c.rows(QStringLiteral("select * from CLIENTES_VEICULO where PLACA = :PLACA"), {{"PLACA", placa}});
}
