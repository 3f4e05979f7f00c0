/*
 * Reads, cancels and flags non-fiscal sales, each identified by COO and SERIAL across the receipt,
 * item and payment tables. The listing and detail queries use the serial exactly as given, while
 * Ler, Cancelar, PedirConsulta and Retorno first pass theirs through serial(). Cancelar undoes a
 * sale in a single transaction. PedirConsulta and Retorno form a pair: one raises a request flag
 * on the receipt, the other reads the answer columns.
 */
#include "backoffice/VendaNaoFiscalStore.h"

#include "platform/Database.h"
#include "platform/RowStatement.h"
#include "platform/Texto.h"

using kv::db::Params;

namespace {
// The C. prefix ties this list to a query that aliases CF_CUPOM as C.
const QString kColunasLista = S(
    "C.COO, C.SERIAL, C.NUMERONFCE, C.SERIENFCE, C.CANCELADO, C.MSG_RETORNO, C.XML_CANCELAMENTO, C.INFADICIONALNFCE, "
    "C.DATAHORA, C.DATA_MOVIMENTO, C.ID_CAIXA, C.XML_RETORNO, C.CHAVENFCE, C.PROTOCOLONFCE, C.ID_CLIENTE, C.CPF_CNPJ, "
    "C.NOME, C.ENDERECO, C.NUMERO, C.BAIRRO, C.CEP, C.COMPLEMENTO, C.UF, C.CIDADE, C.CODMUN");
}

// Both end dates are included. A null CANCELADO counts as not cancelled, and a situation other
// than the two tested lists both kinds.
std::vector<QSqlRecord> TVendaNaoFiscalStore::Listar(const QDate& inicio, const QDate& fim, TSituacao situacao)
{
    QString filtro;
    if (situacao == sNaoCancelados)
        filtro = S(" and coalesce(C.CANCELADO, 'N') <> 'S'");
    else if (situacao == sCancelados)
        filtro = S(" and coalesce(C.CANCELADO, 'N') = 'S'");
    // TOTALCUPOM adds only items that are not cancelled, so it is null, not zero, when none is
    // left. PEDIDO takes the lowest order id so that several orders still give one row per sale,
    // and it is null without an order. Receipts without items are dropped by the exists test.
    const QString sql =
        S("select ") + kColunasLista +
        S(", (select sum(I.VALOR_LIQ) from CF_CUPOM_ITEM I where I.COO = C.COO and I.SERIAL = C.SERIAL "
          "and coalesce(I.CANCELADO, 'N') <> 'S') as TOTALCUPOM, "
          "(select min(P.ID) from CC_PEDIDO P where P.COO = C.COO and P.SERIAL = C.SERIAL) as PEDIDO "
          "from CF_CUPOM C where C.DATA_MOVIMENTO between :DataI and :DataF "
          "and exists (select 1 from CF_CUPOM_ITEM I where I.COO = C.COO and I.SERIAL = C.SERIAL) "
          "and coalesce(C.NAOFISCAL, 'N') = 'S'") +
        filtro + S(" order by C.COO desc, C.SERIAL");
    return loja_.rows(sql, {{S("DataI"), inicio}, {S("DataF"), fim}});
}

std::vector<QSqlRecord> TVendaNaoFiscalStore::Itens(int coo, const QString& serial)
{
    // min() holds the seller lookup to one value even if a card matches several sellers; without a
    // match the name is null.
    return loja_.rows(S("select I.*, (select min(V.NOME) from VENDEDOR V join CARTAO_ID K on K.ID_VENDEDOR = V.ID "
                        "where K.IDENTFID = I.IDF_VENDEDOR) as NOMEVENDEDOR from CF_CUPOM_ITEM I") +
                          loja_.sqlNoLock() + S(" where I.COO = :coo and I.SERIAL = :serial order by I.ITEM"),
                      {{S("coo"), coo}, {S("serial"), serial}});
}

std::vector<QSqlRecord> TVendaNaoFiscalStore::Pagamentos(int coo, const QString& serial)
{
    return loja_.rows(S("select * from CF_CUPOM_FPG") + loja_.sqlNoLock() +
                          S(" where COO = :coo and SERIAL = :serial order by ID"),
                      {{S("coo"), coo}, {S("serial"), serial}});
}

std::vector<QSqlRecord> TVendaNaoFiscalStore::Cliente(int coo, const QString& serial)
{
    return loja_.rows(S("select ID_CLIENTE, CPF_CNPJ, NOME, ENDERECO, NUMERO, BAIRRO, CEP, COMPLEMENTO, UF, CIDADE, "
                        "CODMUN, PLACA, HODOMETRO from CF_CUPOM") +
                          loja_.sqlNoLock() + S(" where COO = :coo and SERIAL = :serial"),
                      {{S("coo"), coo}, {S("serial"), serial}});
}

// An unknown sale leaves cupom as an empty record and both lists empty, with no error raised.
TVendaNaoFiscal TVendaNaoFiscalStore::Ler(int coo, const QString& serie)
{
    TVendaNaoFiscal v;
    const Params p{{S("coo"), coo}, {S("serial"), serial(serie)}};
    const auto c = loja_.rows(S("select * from CF_CUPOM where COO = :coo and SERIAL = :serial"), p);
    if (!c.empty())
        v.cupom = c.front();
    v.itens = loja_.rows(S("select * from CF_CUPOM_ITEM where COO = :coo and SERIAL = :serial order by ITEM"), p);
    v.pagamentos = loja_.rows(S("select * from CF_CUPOM_FPG where COO = :coo and SERIAL = :serial order by ID"), p);
    return v;
}

// Writes nothing itself: it tells the optional hook which table is about to change. Within
// Cancelar an exception from the hook stops the work before the commit.
void TVendaNaoFiscalStore::gravar(const QString& tabela)
{
    if (AntesDeGravar)
        AntesDeGravar(tabela);
}

// Releases the fuelings, marks the receipt, items and payments as cancelled, deletes the
// duplicates and detaches the orders. The fuelings must come first, because they are found through
// items not yet cancelled; once the items are marked, that query would return none.
void TVendaNaoFiscalStore::Cancelar(int coo, const QString& serie)
{
    const QString venda = serial(serie);
    const Params chave{{S("coo"), coo}, {S("serial"), venda}};
    kv::db::Transaction t(loja_);
    // Fuelings taken by the sale become pending again; a calibration stays taken.
    const auto itens = loja_.rows(S("select SEQ_ABAST, FLAG_AFERICAO from CF_CUPOM_ITEM where COO = :coo and "
                                    "SERIAL = :serial and coalesce(CANCELADO, 'N') <> 'S'"),
                                  chave);
    for (const QSqlRecord& i : itens) {
        const QString seq = i.value(0).toString().trimmed();
        if (seq.isEmpty() || i.value(1).toString() == QLatin1String("S"))
            continue;
        bool ok = false;
        // Text that is not a whole number leaves ok false, and the updates then look for ID 0.
        const qint64 id = seq.toLongLong(&ok);
        // Both tables are updated with the same id, without first looking up which one holds the
        // fueling.
        for (const QString& tabela : {S("BICOSABAST"), S("BICOSABASTHIST")}) {
            gravar(tabela);
            kv::db::RowStatement(tabela)
                .set(S("CUPOM"), QVariant())
                .set(S("CUPOM_SN"), 0)
                .where(S("ID"), ok ? id : 0)
                .update(loja_);
        }
    }
    gravar(S("CF_CUPOM"));
    kv::db::RowStatement(S("CF_CUPOM")).set(S("CANCELADO"), S("S")).where(S("COO"), coo).where(S("SERIAL"), venda).update(loja_);
    gravar(S("CF_CUPOM_ITEM"));
    // Plain SQL is used because the condition needs coalesce, which makes items with a null flag
    // count as not cancelled.
    loja_.execute(S("update CF_CUPOM_ITEM set CANCELADO = 'S' where COO = :coo and SERIAL = :serial and "
                    "coalesce(CANCELADO, 'N') = 'N'"),
                  chave);
    gravar(S("CF_CUPOM_FPG"));
    kv::db::RowStatement(S("CF_CUPOM_FPG")).set(S("CANCELADO"), S("S")).where(S("COO"), coo).where(S("SERIAL"), venda).update(loja_);
    gravar(S("TNOTADUPLICATA"));
    loja_.execute(S("delete from TNOTADUPLICATA where N_CUPOM = :coo and SERIAL = :serial"), chave);
    // The orders are read into a list before the loop, which clears the very COO and SERIAL they
    // are found by. An order itself survives without its dates and receipt link, while its payment
    // rows are deleted. ID and TIPO_PEDIDO together select the order.
    const auto pedidos = loja_.rows(S("select ID, TIPO_PEDIDO from CC_PEDIDO where COO = :coo and SERIAL = :serial"), chave);
    for (const QSqlRecord& p : pedidos) {
        gravar(S("CC_PEDIDO"));
        kv::db::RowStatement(S("CC_PEDIDO"))
            .set(S("DATA_PAG"), QVariant())
            .set(S("DATA_EMISSAO"), QVariant())
            .set(S("COO"), QVariant())
            .set(S("SERIAL"), QVariant())
            .where(S("ID"), p.value(0))
            .where(S("TIPO_PEDIDO"), p.value(1))
            .update(loja_);
        gravar(S("cc_pedido_fpg"));
        loja_.execute(S("delete from cc_pedido_fpg where ID = :id and TIPO_PEDIDO = :tipo"),
                      {{S("id"), p.value(0)}, {S("tipo"), p.value(1)}});
    }
    t.commit();
}

// An empty number returns at once without a query. A null serie finds nothing, since SQL equality
// with null is not true.
QString TVendaNaoFiscalStore::ProtocoloPorNumero(const QVariant& numero, const QVariant& serie)
{
    if (numero.isNull() || numero.toString().isEmpty())
        return {};
    return loja_
        .scalar(S("select PROTOCOLONFCE from CF_CUPOM where NUMERONFCE = :n and SERIENFCE = :s"),
                {{S("n"), numero}, {S("s"), serie}})
        .toString()
        .trimmed();
}

// The old return flag is cleared in the same update that raises the request, so an earlier answer
// is not mistaken for the new one. MSG_RETORNO and XML_RETORNO keep their old contents, which
// makes FLAG_RETORNO the column to check.
void TVendaNaoFiscalStore::PedirConsulta(int coo, const QString& serie)
{
    kv::db::RowStatement(S("CF_CUPOM"))
        .set(S("FLAG_CONSULTA"), S("S"))
        .set(S("FLAG_CANCELAR"), QVariant())
        .set(S("FLAG_RETORNO"), QVariant())
        .where(S("COO"), coo)
        .where(S("SERIAL"), serial(serie))
        .update(loja_);
}

QSqlRecord TVendaNaoFiscalStore::Retorno(int coo, const QString& serie)
{
    const auto r = loja_.rows(S("select FLAG_RETORNO, MSG_RETORNO, XML_RETORNO, PROTOCOLONFCE from CF_CUPOM") +
                                  loja_.sqlNoLock() + S(" where COO = :coo and SERIAL = :serial"),
                              {{S("coo"), coo}, {S("serial"), serial(serie)}});
    // An unknown sale gives an empty record, which callers can tell apart with isEmpty().
    return r.empty() ? QSqlRecord() : r.front();
}
