/*
 * Handles goods brought back from a sale: it lists what can still be returned, books the return
 * and builds the customer's receipt text. One of the two searches, by coupon or by order, fills
 * the shared item dataset, whose quantities are then read by the total, the booking and the
 * receipt. The booking writes a credit note, puts stock back and marks the sold lines in one
 * transaction, then stamps the note number on the dataset rows. The receipt reads those same rows,
 * so it has to be built before another search replaces them.
 */
#include "sale/TrocaMercadoria.h"

#include "platform/DataSet.h"
#include "core/uFuncoes.h"
#include "platform/BrNumbers.h"
#include "platform/Database.h"
#include "printing/KvPosPrinter.h"

#include <QDateTime>
#include <QSqlRecord>
#include <algorithm>
#include <stdexcept>

namespace {

const QString kD48(48, u'-');
// Quantities are kept with three decimals; below this they are equal.
constexpr double kFolga = 0.0005;
// What is taken back fits in what was sold and not yet returned.
const QString kSobra = QStringLiteral(" and coalesce(QTD_DEVOLUCAO, 0) + :QTD_DEV <= QTD + 0.0005");

// Database text goes through this before it joins a receipt line, because the receipt uses tags
// such as <n> and a product or customer name must not be read as one.
QString E(const QString& t) { return TKvPosPrinter::EscaparTexto(t); }

kv::db::Params P(std::initializer_list<std::pair<const char*, QVariant>> l)
{
    kv::db::Params p;
    for (const auto& [k, v] : l)
        p.insert(QString::fromLatin1(k), v);
    return p;
}

// A null column converts to 0, so a line never returned or without a discount needs no special
// case.
double num(const QSqlRecord& r, const char* campo) { return r.value(QString::fromLatin1(campo)).toDouble(); }

} // namespace

// An unknown id gives nullopt, while a customer whose name is null gives an empty string, so the
// caller can tell the two apart.
std::optional<QString> TTrocaMercadoria::NomeCliente(int id)
{
    const auto r = loja_.rows(QStringLiteral("Select ID, RAZAOSOCIAL FROM CLIENTES WHERE ID=:ID"), P({{"ID", id}}));
    if (r.empty())
        return std::nullopt;
    return r.front().value(QStringLiteral("RAZAOSOCIAL")).toString();
}

void TTrocaMercadoria::adicionarLinha(const QSqlRecord& r, double vendida, double devolvida)
{
    // Only what is left is offered, and it is also the most that may be
    // typed; the sold line's discount and surcharge go with it pro rata, so
    // the value per unit stays the one of the sale.
    const double resta = vendida - devolvida;
    // Sold 3 and returned 1 leaves 2, so parte is 2/3 and a discount of 6.00 becomes 4.00. A sold
    // quantity of 0 gives 0 instead of a division by zero.
    const double parte = vendida > 0 ? resta / vendida : 0;
    item_.append();
    item_.setValue(QStringLiteral("COO"), r.value(QStringLiteral("COO")).toInt());
    item_.setValue(QStringLiteral("SERIAL"), r.value(QStringLiteral("SERIAL")).toString());
    item_.setValue(QStringLiteral("ID_PRODUTO"), r.value(QStringLiteral("ID_PRODUTO")).toInt());
    item_.setValue(QStringLiteral("ITEM"), r.value(QStringLiteral("ITEM")).toInt());
    item_.setValue(QStringLiteral("DESCRICAO"), r.value(QStringLiteral("DESCRICAO")).toString());
    // Both start at the remaining quantity: QTD2 keeps the ceiling, while QTD is the one that the
    // booking and the receipt read.
    item_.setValue(QStringLiteral("QTD2"), resta);
    item_.setValue(QStringLiteral("QTD"), resta);
    item_.setValue(QStringLiteral("VALOR"), num(r, "VALOR"));
    // The line's own discount and its DESCONTO_RAT share are stored as separate columns in the
    // sale; here they are added into one before scaling. The surcharge below is treated the same
    // way.
    item_.setValue(QStringLiteral("DESCONTO"), (num(r, "DESCONTO") + num(r, "DESCONTO_RAT")) * parte);
    item_.setValue(QStringLiteral("ACRESCIMO"), (num(r, "ACRESCIMO") + num(r, "ACRESCIMO_RAT")) * parte);
    const QVariant canc = r.value(QStringLiteral("CANCELADO"));
    item_.setValue(QStringLiteral("CANCELADO"), canc.isNull() ? QStringLiteral("N") : canc.toString());
    item_.setValue(QStringLiteral("ID_GRADE"), r.value(QStringLiteral("ID_GRADE")));
    item_.setValue(QStringLiteral("DESCRICAO_ADIC"), r.value(QStringLiteral("DESCRICAO_ADIC")));
    // The order columns come only from the order search. For coupon rows indexOf is -1 and the
    // fields stay unset, which the booking reads as having no order.
    if (r.indexOf(QStringLiteral("ID_PEDIDO")) >= 0) {
        item_.setValue(QStringLiteral("ID_PEDIDO"), r.value(QStringLiteral("ID_PEDIDO")).toInt());
        item_.setValue(QStringLiteral("TIPO_PEDIDO"), r.value(QStringLiteral("TIPO_PEDIDO")).toString());
    }
    item_.post();
}

// Returns an empty string on success and otherwise the message to show. Success can still leave
// the dataset empty, when each line found has already been returned in full.
QString TTrocaMercadoria::CarregarPorCupom(int numero, int serie)
{
    QString sql = QStringLiteral(
        "select I.COO, I.SERIAL, I.ID_PRODUTO, I.ITEM, I.DESCRICAO, I.QTD, I.VALOR, I.DESCONTO, I.DESCONTO_RAT, "
        "I.ACRESCIMO, I.ACRESCIMO_RAT, I.CANCELADO, I.ID_GRADE, I.DESCRICAO_ADIC, I.QTD_DEVOLUCAO "
        "from CF_CUPOM_ITEM I join CF_CUPOM C on C.COO = I.COO and C.SERIAL = I.SERIAL "
        "where coalesce(I.CANCELADO, 'N') <> 'S' and ");
    kv::db::Params p{{QStringLiteral("numero"), numero}};
    // The fixed part of the query ends in "and", so exactly one of these conditions must follow.
    // Under NAOFISCAL serie is ignored and, as SERIAL is not filtered, one COO can bring lines
    // from several SERIAL values; the ordering keeps them grouped.
    if (NAOFISCAL) {
        sql += QStringLiteral("C.COO = :numero");
    } else {
        sql += QStringLiteral("C.NUMERONFCE = :numero and C.SERIENFCE = :serie");
        p.insert(QStringLiteral("serie"), serie);
    }
    sql += QStringLiteral(" order by I.SERIAL, I.COO, I.ITEM");
    const auto linhas = loja_.rows(sql, p);
    if (linhas.empty())
        return NAOFISCAL ? QStringLiteral("Número de COO do Cupom não encontrado!")
                         : QStringLiteral("Número de NFC-e não encontrado!");
    // Cleared only after the search found something, so a mistyped number leaves the earlier list
    // in place.
    item_.emptyDataSet();
    for (const QSqlRecord& r : linhas) {
        const double vendida = num(r, "QTD");
        const double devolvida = num(r, "QTD_DEVOLUCAO");
        // The tolerance absorbs floating-point residue: sold 3 and returned 2.9998 counts as
        // finished, since 2.9998 is not below 2.9995, whereas returned 2 still offers 1.
        if (devolvida < vendida - kFolga)
            adicionarLinha(r, vendida, devolvida);
    }
    item_.first();
    return {};
}

// Accepts only orders with a payment date or a COO. The left join on products keeps a line whose
// product row is gone, with an empty description. Results and messages follow the same convention
// as the coupon search.
QString TTrocaMercadoria::CarregarPorPedido(int numero)
{
    QString sql = QStringLiteral(
        "select I.ID as ID_PEDIDO, I.TIPO_PEDIDO, I.COO, I.SERIAL, I.ID_PRODUTO, I.ITEM, P.DESCRICAO, I.QTD, I.VALOR, "
        "I.DESCONTO, I.DESCONTO_RAT, I.ACRESCIMO, I.ACRESCIMO_RAT, I.CANCELADO, I.ID_GRADE, I.DESCRICAO_ADIC, "
        "I.QTD_DEVOLUCAO "
        "from CC_PEDIDO_ITEM I join CC_PEDIDO C on C.ID = I.ID and C.TIPO_PEDIDO = I.TIPO_PEDIDO "
        "left join PRODUTOS P on P.ID = I.ID_PRODUTO "
        "where coalesce(I.CANCELADO, 'N') <> 'S' and (C.DATA_PAG is not null or C.COO is not null) "
        "and C.ID = :numero");
    kv::db::Params p{{QStringLiteral("numero"), numero}};
    // Without a type the number alone selects, so orders of different types sharing it are listed
    // together.
    if (!pTipoPedido.isEmpty()) {
        sql += QStringLiteral(" and C.TIPO_PEDIDO = :tipo");
        p.insert(QStringLiteral("tipo"), pTipoPedido);
    }
    sql += QStringLiteral(" order by I.TIPO_PEDIDO, I.ITEM");
    const auto linhas = loja_.rows(sql, p);
    if (linhas.empty())
        return QStringLiteral("Número Pedido não encontrado!");
    item_.emptyDataSet();
    for (const QSqlRecord& r : linhas) {
        const double vendida = num(r, "QTD");
        const double devolvida = num(r, "QTD_DEVOLUCAO");
        if (devolvida < vendida - kFolga)
            adicionarLinha(r, vendida, devolvida);
    }
    item_.first();
    return {};
}

// Summing moves the dataset cursor, so the current row is remembered and restored; otherwise a
// screen showing the list would jump. The bounds test covers an empty dataset, which has no row to
// go back to.
double TTrocaMercadoria::Total() const
{
    double total = 0;
    kv::DataSet& t = item_;
    const int atual = t.recNo();
    for (t.first(); !t.eof(); t.next())
        total += t.asFloat(QStringLiteral("TOTAL"));
    if (atual >= 0 && atual < t.recordCount())
        t.setRecNo(atual);
    return total;
}

// Adds to the quantity and value already returned, so partial returns accumulate, while date, user
// and ESTOQUE_I keep just the latest one. Returns the number of rows changed, which is how the
// caller learns that a filter ending in kSobra refused the return. The table and filter are joined
// into the SQL as text and must come from code, never from input; values travel as parameters.
int TTrocaMercadoria::registrarDevolucao(const QString& tabela, const QString& filtro, const kv::db::Params& chave,
                                         double qtd, double total, int idUsuario, const QVariant& estoqueInicial)
{
    kv::db::Params p = chave;
    p.insert(QStringLiteral("QTD_DEV"), qtd);
    p.insert(QStringLiteral("VALOR_DEV"), total);
    p.insert(QStringLiteral("USUARIO"), idUsuario);
    p.insert(QStringLiteral("ESTOQUE_I"), estoqueInicial);
    return loja_.execute(QStringLiteral("update ") + tabela + QStringLiteral(" set DATA_DEVOLUCAO = ") + loja_.sqlNow() +
                      QStringLiteral(", ID_USUARIO_DEV = :USUARIO, QTD_DEVOLUCAO = coalesce(QTD_DEVOLUCAO, 0) + :QTD_DEV, "
                                     "VALOR_DEVOLUCAO = coalesce(VALOR_DEVOLUCAO, 0) + :VALOR_DEV, ESTOQUE_I = :ESTOQUE_I "
                                     "where ") +
                      filtro,
                  p);
}

// Throws on an empty list, a note without an id or a line that no longer has enough left. Each of
// these leaves before the commit. On success it returns the id of the new credit note.
int TTrocaMercadoria::Gravar(double valor, int idCliente, int idUsuario)
{
    if (item_.isEmpty())
        throw std::runtime_error("Nenhum item para devolver");
    kv::db::Transaction t(loja_);

    // The note has room for one sale reference, so when the list spans several coupons the last
    // row supplies it. COO and order numbers below 1 are stored as null.
    item_.setRecNo(item_.recordCount() - 1);
    const int cooUltimo = item_.asInteger(QStringLiteral("COO"));
    const int pedidoUltimo = item_.asInteger(QStringLiteral("ID_PEDIDO"));
    loja_.execute(QStringLiteral("insert into NOTA_CREDITO (ID_CLIENTE, COO, SERIAL, ID_PEDIDO, TIPOa_PEDIDO, VALOR, DATA, "
                                 "HORA, ID_USUARIO, DATA_USO, ID_USUARIO_USO, VALOR_USO, SALDO) values (:ID_CLIENTE, "
                                 ":COO, :SERIAL, :ID_PEDIDO, :TIPO_PEDIDO, :VALOR, ") +
                      loja_.sqlToday() + QStringLiteral(", ") + loja_.sqlNow() +
                      QStringLiteral(", :ID_USUARIO, NULL, NULL, NULL, :SALDO)"),
                  P({{"ID_CLIENTE", idCliente > 0 ? QVariant(idCliente) : QVariant()},
                     {"COO", cooUltimo >= 1 ? QVariant(cooUltimo) : QVariant()},
                     {"SERIAL", item_.value(QStringLiteral("SERIAL"))},
                     {"ID_PEDIDO", pedidoUltimo >= 1 ? QVariant(pedidoUltimo) : QVariant()},
                     {"TIPO_PEDIDO", item_.value(QStringLiteral("TIPO_PEDIDO"))},
                     {"VALOR", valor},
                     {"ID_USUARIO", idUsuario},
                     {"SALDO", valor}}));
    // Must directly follow the insert, before another statement can change the last identity.
    const int idNota = int(loja_.lastIdentity(QStringLiteral("NOTA_CREDITO"), QStringLiteral("ID")));
    if (idNota < 1)
        throw std::runtime_error("Nota de crédito não gravada");

    // Relies on the cursor still being on the refused row, as it takes the item number and
    // description from there.
    const auto jaDevolvido = [this] {
        throw std::runtime_error(QStringLiteral("o item %1 (%2) já foi devolvido, total ou em parte; pesquise a venda "
                                                "novamente")
                                     .arg(item_.asInteger(QStringLiteral("ITEM")))
                                     .arg(item_.asString(QStringLiteral("DESCRICAO")).trimmed())
                                     .toStdString());
    };
    for (item_.first(); !item_.eof(); item_.next()) {
        const double qtd = item_.asFloat(QStringLiteral("QTD"));
        if (qtd > 0) {
            const int produto = item_.asInteger(QStringLiteral("ID_PRODUTO"));
            const QString grade = item_.asString(QStringLiteral("ID_GRADE"));
            const int itemNum = item_.asInteger(QStringLiteral("ITEM"));
            const int coo = item_.asInteger(QStringLiteral("COO"));
            const QString serial = item_.asString(QStringLiteral("SERIAL"));
            const int pedido = item_.asInteger(QStringLiteral("ID_PEDIDO"));
            const QString tipo = item_.asString(QStringLiteral("TIPO_PEDIDO"));
            const double total = item_.asFloat(QStringLiteral("TOTAL"));

            // Read before the updates below, because ESTOQUE_I records the stock as it was before
            // this return: with 10 in stock and 2 coming back, it stores 10 while ESTOQUE becomes
            // 12. A line with an ID_GRADE records that grade's stock, yet both the product and the
            // grade are increased.
            const QVariant estoque =
                grade.isEmpty()
                    ? loja_.scalar(QStringLiteral("select ESTOQUE from PRODUTOS where ID = :ID"), P({{"ID", produto}}))
                    : loja_.scalar(QStringLiteral("select ESTOQUE from PRODUTOS_GRADE where ID_PRODUTO = :ID and "
                                                  "ID_GRADE = :ID_GRADE"),
                                   P({{"ID", produto}, {"ID_GRADE", grade}}));
            loja_.execute(QStringLiteral("UPDATE PRODUTOS SET ESTOQUE=COALESCE(ESTOQUE,0)+:QTD WHERE ID=:ID"),
                          P({{"QTD", qtd}, {"ID", produto}}));
            if (!grade.isEmpty())
                loja_.execute(QStringLiteral("UPDATE PRODUTOS_GRADE SET ESTOQUE=COALESCE(ESTOQUE,0)+:QTD WHERE "
                                             "ID_PRODUTO=:ID and ID_GRADE=:ID_GRADE"),
                              P({{"QTD", qtd}, {"ID", produto}, {"ID_GRADE", grade}}));

            // A line from the order search that carries a COO also takes this branch, so the
            // coupon line is the one that decides whether the return is allowed.
            if (coo >= 1) {
                // The sold line must still hold what is taken back: another
                // station may have returned part of it since the search. The
                // test is part of the update, so two stations cannot both pass.
                if (registrarDevolucao(QStringLiteral("CF_CUPOM_ITEM"),
                                       QStringLiteral("COO = :COO and SERIAL = :SERIAL and ID_PRODUTO = :ID and "
                                                      "ITEM = :ITEM") +
                                           kSobra,
                                       P({{"COO", coo}, {"SERIAL", serial}, {"ID", produto}, {"ITEM", itemNum}}), qtd,
                                       total, idUsuario, estoque) != 1)
                    jaDevolvido();
                // Mirrors the return on the order behind the coupon. The count is ignored because
                // a coupon need not have an order, and then zero rows is normal.
                registrarDevolucao(
                    QStringLiteral("CC_PEDIDO_ITEM"),
                    QStringLiteral("ID_PRODUTO = :ID and ITEM = :ITEM and exists (select 1 from CC_PEDIDO C where "
                                   "C.ID = CC_PEDIDO_ITEM.ID and C.TIPO_PEDIDO = CC_PEDIDO_ITEM.TIPO_PEDIDO and "
                                   "C.COO = :COO and C.SERIAL = :SERIAL)"),
                    P({{"COO", coo}, {"SERIAL", serial}, {"ID", produto}, {"ITEM", itemNum}}), qtd, total, idUsuario,
                    estoque);
            } else if (pedido > 0) {
                if (registrarDevolucao(
                        QStringLiteral("CC_PEDIDO_ITEM"),
                        QStringLiteral("ID = :PEDIDO and TIPO_PEDIDO = :TIPO and ID_PRODUTO = :ID and ITEM = :ITEM") +
                            kSobra,
                        P({{"PEDIDO", pedido}, {"TIPO", tipo}, {"ID", produto}, {"ITEM", itemNum}}), qtd, total,
                        idUsuario, estoque) != 1)
                    jaDevolvido();
            }
        }
    }
    t.commit();

    // Done after the commit, so rows carry a note number only once the note is really stored.
    for (item_.first(); !item_.eof(); item_.next()) {
        item_.edit();
        item_.setValue(QStringLiteral("ID"), idNota);
        item_.post();
    }
    return idNota;
}

QStringList TTrocaMercadoria::Comprovante(const QStringList& cabecalho, int idNota, int idCliente)
{
    const QVariant saldo =
        loja_.scalar(QStringLiteral(" Select SALDO from NOTA_CREDITO  where ID = :ID "), P({{"ID", idNota}}));
    // Time comes from the database rather than the station, in line with the dates written by the
    // booking.
    QDateTime agora = loja_.scalar(QStringLiteral("select ") + loja_.sqlNow()).toDateTime();

    QStringList rel = cabecalho;
    rel << QString() << kD48 << QStringLiteral("<n>              NOTA DE TROCA</n>")
        << QStringLiteral("<n>               VIA CLIENTE</n>") << kD48 << QString();
    rel << QStringLiteral("Emissão: ") + agora.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) << QString();
    if (idCliente > 0) {
        const auto c = loja_.rows(QStringLiteral("select RAZAOSOCIAL, CPF_CNPJ from CLIENTES where ID = :ID"),
                                  P({{"ID", idCliente}}));
        if (!c.empty()) {
            rel << QStringLiteral("Cliente: ") + E(c.front().value(0).toString())
                << QStringLiteral("CPF: ") + E(c.front().value(1).toString()) << QString();
        }
    }
    rel << QStringLiteral("<e><n>Valor: ") + kv::formatMoney(saldo.toDouble())
               + QStringLiteral("</e></n>")
        << QStringLiteral("<e><n>Nº Nota: ") + QString::number(idNota) + QStringLiteral("</e></n>") << QString();
    rel << kD48 << QStringLiteral("               ITENS DEVOLVIDOS                 ") << kD48 << kD48
        << QStringLiteral("CODIGO            DESCRICAO                     ")
        << QStringLiteral("QTD               PRECO                    TOTAL") << kD48;
    // Skips rows with nothing to return, matching the quantity test used when booking.
    for (item_.first(); !item_.eof(); item_.next()) {
        if (item_.asFloat(QStringLiteral("QTD")) <= 0 || item_.asString(QStringLiteral("CANCELADO")) == u"S")
            continue;
        // Code 6, space and 41 characters of description make the 48 columns of the rulers. The
        // cut comes before the escaping, so an escape sequence is never split.
        rel << TExec::AjustaEsquerda(item_.asString(QStringLiteral("ID_PRODUTO")), 6, u' ') + QLatin1Char(' ') +
                   E(item_.asString(QStringLiteral("DESCRICAO")).left(41));
        const QString adic = item_.asString(QStringLiteral("DESCRICAO_ADIC")).trimmed();
        if (!adic.isEmpty())
            rel << QStringLiteral("  ") + E(adic);
        // 17 + 1 + 15 + 1 + 14 also gives 48 columns, so changing one width means adjusting
        // another.
        rel << TExec::AjustaDireita(kv::formatFloat(kv::kMascaraValor, item_.asFloat(QStringLiteral("QTD"))), 17, u' ')
                   + QLatin1Char(' ')
                   + TExec::AjustaDireita(kv::formatMoney(item_.asFloat(QStringLiteral("VALOR"))),
                                          15, u' ')
                   + QLatin1Char(' ')
                   + TExec::AjustaEsquerda(kv::formatMoney(item_.asFloat(QStringLiteral("TOTAL"))),
                                           14, u' ');
    }
    rel << QString() << kD48 << QString() << QString();
    return rel;
}
