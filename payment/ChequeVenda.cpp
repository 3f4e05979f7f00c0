/*
 * Handles a cheque from the typed amount to its database rows, including change given in several
 * parts. PagarCheque starts the change state and runs the dialog; Dinheiro and Cheque then feed
 * each part through Parte, which collects till expenses in memory. GravarCheque writes those
 * expenses and the cheque together. What was written is remembered per sale and coupon in
 * gravados_, until GravarFechamento forgets it or VendaAbandonada deletes it from the database.
 */
#include "payment/ChequeVenda.h"

#include "core/OperatorSeam.h"
#include "payment/uFormCheque.h"
#include "platform/BrNumbers.h"
#include "platform/Database.h"
#include "platform/Texto.h"
#include "sale/Pagamento.h"
#include "sale/Venda.h"

#include <QRegularExpression>

// Clears what an earlier cheque left behind and decides the mode in whole cents. A cheque of
// 100.00 for 80.00 due gives FTroco true and 20.00 to hand out; one of 50.00 for 80.00 gives no
// change and a zero balance.
void TChequeTroco::Iniciar(double cheque, double devido)
{
    FTotalCheque = cheque;
    FTroco = TPagamento::Centavos(devido) < TPagamento::Centavos(cheque);
    FSaldo = FTroco ? TPagamento::Centavos(cheque - devido) : 0;
    FXSaldo = FSaldo;
    FPago = 0;
    Despesas.clear();
    FormaTroco.clear();
    NumeroCheque.clear();
}

// The checks come before the first change of state, so a refused part can simply be typed again.
// With 20.00 to give, a part of 12.00 leaves 8.00 and returns Parcial; a further 8.00 returns
// Concluido, while 9.00 would be refused.
TChequeTroco::Passo TChequeTroco::Parte(double parte, Origem origem, const QString& historico, const QString& forma)
{
    Mensagem.clear();
    // The amount is checked only in change mode; the origin is required in both.
    if (FTroco) {
        if (parte <= 0) {
            Mensagem = S("Favor informar o valor do documento!");
            return Passo::Recusado;
        }
        if (TPagamento::Centavos(parte) > TPagamento::Centavos(FSaldo)) {
            Mensagem = S("Valor não pode ser maior que o troco!");
            return Passo::Recusado;
        }
    }
    if (origem == Origem::Nenhuma) {
        Mensagem = S("Favor informar a Origem do troco!");
        return Passo::Recusado;
    }
    // Only change taken from the till becomes an expense; change from Escritorio lowers the
    // balance without one.
    if (origem == Origem::PDV)
        Despesas.push_back({parte, historico});
    FSaldo -= parte;
    FPago += parte;
    FormaTroco = forma;
    // Rounded before the test, since repeated subtraction of doubles can leave a tiny remainder
    // that would keep finished change at Parcial.
    return TPagamento::Centavos(FSaldo) <= 0 ? Passo::Concluido : Passo::Parcial;
}

TChequeTroco::Passo TChequeTroco::Dinheiro(double parte, Origem origem)
{
    const Passo p = Parte(parte, origem, S("TROCO DE CHEQUE EM DINHEIRO"), S("Dinheiro"));
    // A cash part after a store cheque drops that cheque's number, keeping it in step with
    // FormaTroco. A refused part leaves the number alone.
    if (p != Passo::Recusado)
        NumeroCheque.clear();
    return p;
}

TChequeTroco::Passo TChequeTroco::Cheque(const QString& numero, double parte, Origem origem)
{
    // Checked here because Parte knows nothing of the number; a blank one is refused before amount
    // and origin are looked at.
    if (numero.trimmed().isEmpty()) {
        Mensagem = S("Favor informar o numero do documento!");
        return Passo::Recusado;
    }
    const Passo p = Parte(parte, origem, S("CHEQUE TROCO Nº: ") + numero.trimmed(), S("Cheque"));
    if (p != Passo::Recusado)
        NumeroCheque = numero.trimmed();
    return p;
}

double ValorChequeDigitado(const QString& texto)
{
    QString t = texto.trimmed();
    // Exactly one or two digits must follow the point: "10.5" becomes "10,5", while "1.234" goes
    // to the Brazilian parser as typed.
    static const QRegularExpression pontoDecimal(QStringLiteral("^-?\\d*\\.\\d{1,2}$"));
    if (pontoDecimal.match(t).hasMatch())
        t.replace(QLatin1Char('.'), QLatin1Char(','));
    return kv::strToFloatBrDef(t, 0);
}

std::optional<TPagamentoAceito> TChequeVenda::PagarCheque(const TContextoPagamento& ctx)
{
    const double valor = TPagamento::Centavos(ctx.valor);
    const double saldo = TPagamento::Centavos(ctx.saldo);
    TFormCheque f(Servicos, ctx.tela);
    f.FCupom = ctx.venda ? ctx.venda->FCupom : 0;
    f.FIdUsuario = ctx.idUsuario;
    f.FValor = valor;
    f.Troco.Iniciar(valor, saldo);
    // Any result other than 1 gives no payment and records nothing in gravados_.
    if (kv::execModal(&f) != 1)
        return std::nullopt;
    gravados_.push_back({ctx.venda, f.FCupom, f.SerialGravado, f.DespesasGravadas});
    TPagamentoAceito a;
    // For a cheque of 100.00 with 80.00 due, valor is 100.00 and valorOK 80.00; without change
    // both are the cheque's amount.
    a.valor = valor;
    // With change the cheque settles what was due; the rest is the change.
    a.valorOK = f.Troco.FTroco ? saldo : valor;
    return a;
}

namespace {
// Inside the caller's transaction when one is open, else in one of its own.
template <class F>
void naTransacao(kv::db::Connection& loja, F&& f)
{
    // Joining an open transaction leaves the commit to whoever opened it, so these rows stand or
    // fall with the caller's work. Otherwise the commit is reached only if f returns without
    // throwing.
    if (loja.inTransaction()) {
        f();
        return;
    }
    kv::db::Transaction t(loja);
    f();
    t.commit();
}
} // namespace

// Only the memory of the cheques is dropped, not their rows, so a later VendaAbandonada for this
// coupon finds nothing to delete.
void TChequeVenda::GravarFechamento(TVenda& venda, kv::db::Connection&)
{
    // Closed: its cheques belong to the sale for good.
    std::erase_if(gravados_, [&](const Gravado& g) { return g.venda == &venda && g.coo == venda.FCupom; });
}

void TChequeVenda::VendaAbandonada(TVenda& venda)
{
    std::vector<Gravado> resto;
    for (Gravado& g : gravados_) {
        // Entries of another sale or coupon are kept, and so is everything while there is no
        // database connection, leaving the deletion possible later.
        if (g.venda != &venda || g.coo != venda.FCupom || !Servicos.loja) {
            resto.push_back(std::move(g));
            continue;
        }
        kv::db::Connection& loja = *Servicos.loja;
        naTransacao(loja, [&] {
            // Removes every cheque of the coupon at that station, so with two cheques the first
            // entry already deletes both rows. Expenses go by id, which is why each entry carries
            // its own list.
            loja.execute(S("delete from CF_CHEQUE where COO = :coo and SERIAL = :serial"),
                         {{S("coo"), g.coo}, {S("serial"), g.serial}});
            for (int id : g.despesas)
                loja.execute(S("delete from CF_DESPESAS where ID = :id"), {{S("id"), id}});
        });
    }
    gravados_ = std::move(resto);
}

// The whole text must be a number that fits an int: "12a" gives 0, not 12.
int CodigoClienteCheque(const QString& texto)
{
    bool ok = false;
    const int v = texto.trimmed().toInt(&ok);
    return ok ? v : 0;
}

void GravarCheque(kv::db::Connection& loja, const TDadosCheque& d, const std::vector<TChequeTroco::Despesa>& despesas,
                  const std::function<int(const QString&)>& criarID)
{
    naTransacao(loja, [&] {
        for (const TChequeTroco::Despesa& e : despesas) {
            loja.execute(S("insert into CF_DESPESAS (ID, ID_CAIXA, DATA, VALOR, HISTORICO, TIPO, ID_CONTRIBUINTE, "
                           "ID_VENDEDOR) values (:id, :caixa, :data, :valor, :hist, 'TROCO', :empresa, :vend)"),
                         {{S("id"), criarID ? criarID(S("CF_DESPESAS")) : 0},
                          {S("caixa"), d.idCaixa},
                          {S("data"), d.dataVenda},
                          {S("valor"), e.valor},
                          {S("hist"), e.historico},
                          {S("empresa"), d.empresa},
                          {S("vend"), QVariant()}});
        }
        // The origin is stored as P or E, and as null when no change origin was chosen.
        const QVariant tipo = d.origem == TChequeTroco::Origem::PDV          ? QVariant(S("P"))
                              : d.origem == TChequeTroco::Origem::Escritorio ? QVariant(S("E"))
                                                                             : QVariant();
        // %1 and %2 are filled with the connection's own SQL expressions for date and time, which
        // cannot be bound as values. An absent valorTroco is stored as null, distinct from a
        // change of zero.
        loja.execute(S("insert into CF_CHEQUE (COO, SERIAL, BANCO, AGENCIA, CONTA, CHEQUE, CHEQUE_ORIG, VALOR, "
                       "ID_CAIXA, ID_CLIENTE, NOME, DATA, HORA, DESCRICAO, TIPO, VALOR_TROCO, FORMA_TROCO, "
                       "ID_CONTRIBUINTE) values (:coo, :serial, :banco, :agencia, :conta, :cheque, :orig, :valor, "
                       ":caixa, :cliente, :nome, %1, %2, '', :tipo, :vtroco, :ftroco, :empresa)")
                         .arg(loja.sqlToday(), loja.sqlNow()),
                     {{S("coo"), d.coo},
                      {S("serial"), d.serial},
                      {S("banco"), d.banco},
                      {S("agencia"), d.agencia},
                      {S("conta"), d.conta},
                      {S("cheque"), d.numero},
                      {S("orig"), d.chequeOrig},
                      {S("valor"), d.valor},
                      {S("caixa"), d.idCaixa},
                      {S("cliente"), d.idCliente},
                      {S("nome"), d.nome},
                      {S("tipo"), tipo},
                      {S("vtroco"), d.valorTroco ? QVariant(*d.valorTroco) : QVariant()},
                      {S("ftroco"), d.formaTroco.isEmpty() ? QVariant() : QVariant(d.formaTroco)},
                      {S("empresa"), d.empresa}});
    });
}
