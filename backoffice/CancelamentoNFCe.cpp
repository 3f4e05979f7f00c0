/*
 * Cancels a coupon through its CF_CUPOM row, found by COO and the station's SERIAL. Pedir puts the
 * request and its checked reason on that row, and Resposta reads what the service wrote back.
 * Desfazer is a separate step that takes back the sale's local effects, and CarteiraCancelada
 * later settles each wallet payment that Desfazer left pending. AbastecimentoInvalido applies the
 * same test that makes Desfazer throw, so a caller can find a bad item before anything is written.
 */
#include "backoffice/CancelamentoNFCe.h"

#include "platform/Database.h"
#include "platform/RowStatement.h"
#include "platform/Texto.h"
#include "sale/CancelamentoVenda.h"

#include <QSqlRecord>
#include <stdexcept>

namespace {

QString campoTexto(const QSqlRecord& r, const char* c)
{
    return r.value(QString::fromLatin1(c)).toString();
}
// A null of string type, so the column is set to null and not to an empty text.
QVariant nulo() { return QVariant(QMetaType(QMetaType::QString)); }

struct Item {
    int item = 0;
    QString seq;
    bool afericao = false;
};

// Both the check and the undo read their items here, so they judge the same rows: not cancelled,
// SEQ_ABAST not blank, in ITEM order. A null CANCELADO counts as live. Once the items are marked
// cancelled this returns nothing.
std::vector<Item> itensComAbastecimento(kv::db::Connection& c, const kv::db::Params& chave)
{
    std::vector<Item> r;
    for (const QSqlRecord& x : c.rows(S("select ITEM, SEQ_ABAST, FLAG_AFERICAO from CF_CUPOM_ITEM where COO = :coo "
                                        "and SERIAL = :serial and coalesce(CANCELADO, 'N') <> 'S' order by ITEM"),
                                      chave))
        if (!campoTexto(x, "SEQ_ABAST").trimmed().isEmpty())
            r.push_back({x.value(S("ITEM")).toInt(), campoTexto(x, "SEQ_ABAST").trimmed(),
                         campoTexto(x, "FLAG_AFERICAO").trimmed() == QLatin1String("S")});
    return r;
}

} // namespace

TCancelamentoNFCe::TCancelamentoNFCe(kv::db::Connection& conexao, const QString& serial)
    : conexao_(conexao), serial_(serial)
{
}

QString TCancelamentoNFCe::AbastecimentoInvalido(int coo)
{
    for (const Item& i : itensComAbastecimento(conexao_, {{S("coo"), coo}, {S("serial"), serial_}}))
        if (!i.afericao && !TCancelamentoVenda::IdAbastecimento(i.seq))
            return S("O item %1 do cupom %2 tem o abastecimento \"%3\", que não é um número: o cancelamento não "
                     "foi feito.")
                .arg(i.item)
                .arg(coo)
                .arg(i.seq);
    return {};
}

const QString TCancelamentoNFCe::JustificativaPadrao = S("CANCELAMENTO SOLICITADO PELO ESTABELECIMENTO");

QString TCancelamentoNFCe::ConferirJustificativa(const QString& justificativa)
{
    // The length is taken after trimming and both bounds are accepted: 15 characters pass, 14
    // followed by spaces do not. JustificativaPadrao has 44 and fits.
    const qsizetype n = justificativa.trimmed().size();
    if (n >= JustificativaMinima && n <= JustificativaMaxima)
        return {};
    return S("A justificativa do cancelamento deve ter de %1 a %2 caracteres.")
        .arg(JustificativaMinima)
        .arg(JustificativaMaxima);
}

bool TCancelamentoNFCe::Pedir(int coo, const QString& justificativa)
{
    // Trimmed once here, so the text that is checked is the text that is stored.
    const QString j = justificativa.trimmed();
    const QString recusa = ConferirJustificativa(j);
    if (!recusa.isEmpty())
        throw std::runtime_error(recusa.toStdString());
    kv::db::RowStatement u(S("CF_CUPOM"));
    // Clearing FLAG_RETORNO drops the answer to an earlier request, which Resposta would otherwise
    // return as the answer to this one. The other answer columns are not touched, so the flag has
    // to be looked at before them.
    u.set(S("FLAG_ENVIAR"), S("S"))
        .set(S("JUSTIFICATIVA_CANCELAMENTO"), j)
        .set(S("FLAG_CANCELAR"), S("S"))
        .set(S("FLAG_RETORNO"), nulo())
        .where(S("COO"), coo)
        .where(S("SERIAL"), serial_);
    return u.update(conexao_) > 0;
}

TRespostaCancelamento TCancelamentoNFCe::Resposta(int coo)
{
    // The service writes this row; the read takes no lock.
    const auto rows = conexao_.rows(S("select FLAG_RETORNO, MSG_RETORNO, XML_RETORNO, XML_CANCELAMENTO, PROTOCOLONFCE, "
                                      "PROTOCOLONFCECANCEL from CF_CUPOM %1 where COO = :coo and SERIAL = :serial")
                                        .arg(conexao_.sqlNoLock()),
                                    {{S("coo"), coo}, {S("serial"), serial_}});
    TRespostaCancelamento r;
    // Existe stays false here. Without it a missing row would look like a pending request, as both
    // have an empty Flag.
    if (rows.empty())
        return r;
    const QSqlRecord& x = rows.front();
    r.Existe = true;
    r.Flag = campoTexto(x, "FLAG_RETORNO").trimmed();
    r.Mensagem = campoTexto(x, "MSG_RETORNO");
    r.XmlRetorno = campoTexto(x, "XML_RETORNO");
    r.XmlCancelamento = campoTexto(x, "XML_CANCELAMENTO");
    r.Protocolo = campoTexto(x, "PROTOCOLONFCE");
    r.ProtocoloCancelamento = campoTexto(x, "PROTOCOLONFCECANCEL");
    return r;
}

// The log function is called without a test, so it must hold a target; an empty std::function
// throws when called. DepoisDoPasso, by contrast, may be left empty.
QStringList TCancelamentoNFCe::Desfazer(int coo, bool carteiras, const Log& log)
{
    const kv::db::Params chave{{S("coo"), coo}, {S("serial"), serial_}};
    const auto passo = [this](Passo p) {
        if (DepoisDoPasso)
            DepoisDoPasso(p);
    };
    QStringList pendentes;
    kv::db::Transaction t(conexao_);

    // 1 fuelings (calibration deliveries are never released)
    const auto itens = itensComAbastecimento(conexao_, chave);
    log(S("- Selecionando Itens"));
    for (const Item& i : itens) {
        if (i.afericao)
            continue;
        const std::optional<int> id = TCancelamentoVenda::IdAbastecimento(i.seq);
        // The message comes from running the check again, which stops at the same item. Throwing
        // here leaves before the commit, so fuelings released for earlier items are taken back
        // too.
        if (!id)
            throw std::runtime_error(AbastecimentoInvalido(coo).toStdString());
        log(S("- Voltando abastecimento antes"));
        TCancelamentoVenda::LiberarAbastecimentoDoCupom(conexao_, *id, coo, serial_);
        log(S("- Voltando abastecimento Depois"));
    }
    passo(Abastecimentos);

    // 2 wallet payments: pending cancellation until the gateway confirms it
    if (carteiras) {
        // Several rows may share one ID_VENDA; distinct hands the caller each payment once. Two
        // rows of sale A and one of sale B give two entries.
        for (const QSqlRecord& x : conexao_.rows(S("select distinct ID_VENDA from CF_CARTEIRAS_FPG where COO = :coo "
                                                   "and SERIAL = :serial and coalesce(CANCELADO, 'N') = 'N'"),
                                                 chave))
            pendentes << campoTexto(x, "ID_VENDA");
        // CANCELADO is left as it is: the rows are only marked pending, and CarteiraCancelada sets
        // the final state once the payment is cancelled.
        conexao_.execute(S("update CF_CARTEIRAS_FPG set PENDENTE = 'S', TIPO_PEND = 'CANCELAR' where COO = :coo and "
                           "SERIAL = :serial and coalesce(CANCELADO, 'N') = 'N'"),
                         chave);
        passo(Carteiras);
    }

    // 3 coupon
    log(S("- Cancelando cupom antes"));
    conexao_.execute(S("update CF_CUPOM set CANCELADO = 'S' where COO = :coo and SERIAL = :serial"), chave);
    log(S("- Cancelando cupom Depois"));
    passo(Cupom);

    // 4 items
    log(S("- Selecionado itens"));
    if (conexao_.execute(S("update CF_CUPOM_ITEM set CANCELADO = 'S' where COO = :coo and SERIAL = :serial and "
                           "coalesce(CANCELADO, 'N') = 'N'"),
                         chave) > 0)
        log(S("- Depois cancelando itens"));
    passo(Itens);

    // 5 payment lines
    conexao_.execute(S("update CF_CUPOM_FPG set CANCELADO = 'S' where COO = :coo and SERIAL = :serial"), chave);
    log(S("- Depois cancelando forma pag"));
    passo(Pagamentos);

    // 6 receivables
    conexao_.execute(S("delete from TNOTADUPLICATA where N_CUPOM = :coo and SERIAL = :serial"), chave);
    log(S("- Depois cancelando Vales"));
    passo(Vales);

    // 7 the order this coupon closed becomes open again
    const auto pedidos = conexao_.rows(
        S("select ID, TIPO_PEDIDO from CC_PEDIDO where COO = :coo and SERIAL = :serial order by ID"), chave);
    log(S("- Selecionado pedido"));
    if (!pedidos.empty()) {
        conexao_.execute(S("update CC_PEDIDO set DATA_PAG = null, DATA_EMISSAO = null, COO = null, SERIAL = null "
                           "where COO = :coo and SERIAL = :serial"),
                         chave);
        log(S("- Cancelando pedido depois"));
        passo(Pedido);
        // The payment lines are found by the order's own ID and TIPO_PEDIDO, taken from the row
        // read earlier, as the order no longer carries the coupon's key.
        conexao_.execute(
            S("delete from cc_pedido_fpg where ID = :id and TIPO_PEDIDO = :tipo"),
            {{S("id"), pedidos.front().value(S("ID"))}, {S("tipo"), campoTexto(pedidos.front(), "TIPO_PEDIDO")}});
        log(S("- Excluindo forma pag pedido"));
        passo(PagamentosPedido);
    }
    // The pending payments are returned after the commit, so a caller gets no ID_VENDA from an
    // undo that failed.
    t.commit();
    log(S("- Fim dos updates"));
    return pendentes;
}

// ID_VENDA is part of the condition, so the coupon's other wallet payments stay pending until
// their own call.
void TCancelamentoNFCe::CarteiraCancelada(int coo, const QString& idVenda)
{
    // The Pix refund marks its row cancelled itself: the pending mark goes
    // all the same, or the minute check would refund it again.
    conexao_.execute(S("update CF_CARTEIRAS_FPG set CANCELADO = 'S', PENDENTE = 'N', TIPO_PEND = null where COO = :coo "
                       "and SERIAL = :serial and ID_VENDA = :id"),
                     {{S("coo"), coo}, {S("serial"), serial_}, {S("id"), idVenda}});
}
