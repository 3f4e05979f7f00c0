/*
 * Builds the observation text of a receipt, writes a sale's account charges as receivables and
 * passes the events of a closing on to registered payment writers. TGravaDuplicatas draws its keys
 * from a callback and runs its inserts on the connection it was given without opening or ending a
 * transaction, so the caller must hold one for the rows to stand or fall together. The writers sit
 * in one list shared by the whole process and are told in order of registration. FinalizaVenda
 * leaves the sequence itself to the controller's Fechar.
 */
#include "sale/FinalizaVenda.h"

#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/Texto.h"
#include "sale/ControladorVenda.h"
#include "sale/PagamentoSeams.h"
#include "sale/Venda.h"

#include <algorithm>

namespace {
const QString kCRLF = QStringLiteral("\r\n");
} // namespace

// Chooses one layout by which parts are filled and joins them with CRLF, the document reference
// last. With observacao "Obs", vendedor "Ana", dav "12" and the rest empty, the result is the
// three lines "Obs", " VEND.: Ana" and "DAV: 12".
QString MontarObs(const TObsVenda& o)
{
    // The label is put before an empty name too, so this string is never empty; a test for a
    // salesperson has to look at o.vendedor.
    const QString vendedor = S(" VEND.: ") + o.vendedor;
    QString referencia;
    // At most one reference is printed: davos wins over dav, and dav over prevenda.
    if (!o.davos.isEmpty())
        referencia = S("DAV-OS: ") + o.davos;
    else if (!o.dav.isEmpty())
        referencia = S("DAV: ") + o.dav;
    else if (!o.prevenda.isEmpty())
        referencia = S("PEDIDO: ") + o.prevenda;
    if (!o.observacao.trimmed().isEmpty()) {
        if (!o.obsPosto.isEmpty() || o.placa.isEmpty())
            return o.observacao + kCRLF + vendedor + kCRLF + referencia;
        return o.placa + kCRLF + o.observacao + kCRLF + vendedor + kCRLF + referencia;
    }
    if (!o.obsPosto.isEmpty()) {
        if (!o.placa.isEmpty())
            return o.placa + kCRLF + o.obsPosto + kCRLF + vendedor + kCRLF + referencia;
        return o.obsPosto + kCRLF + vendedor + kCRLF + referencia;
    }
    if (!o.vendedor.trimmed().isEmpty())
        return vendedor + kCRLF + referencia;
    // With nothing to say the result is an empty string, which AcrescentarComanda takes as no
    // observation.
    return referencia.trimmed().isEmpty() ? QString() : referencia;
}

// Three digits is a minimum width: 7 becomes "007", while 1234 stays "1234". A blank xObs is
// dropped, so the text then starts with the label and not with an empty line.
QString AcrescentarComanda(const QString& xObs, int numero)
{
    const QString n = QStringLiteral("%1").arg(numero, 3, 10, QLatin1Char('0'));
    if (!xObs.trimmed().isEmpty())
        return xObs + kCRLF + S(" C O M A N D A: ") + n;
    return S("C O M A N D A: ") + n;
}

// Rows are read by index, not through the current row. A row of 50.00 marked ENTRADA is stored as
// already paid, with SALDO 0 and VALOR_PAG_ULT 50.00, and gets a payment and a receipt row as
// well; any other row of 50.00 keeps SALDO 50.00 and null payment fields.
void TGravaDuplicatas::Gravar(const kv::DataSet& duplicatas)
{
    const QString insertDup =
        S("insert into TNOTADUPLICATA (HANDLE, TNOTA, CNUMERO, DVENCIMENTO, NVALOR, TBANCO, IMPRESSAO, SEQ_REMESSA, "
          "FK_CLIENTE, TIPO, IDUSUARIO, NOMEUSUARIO, NUMEROCAIXA, N_CUPOM, SERIAL, SALDO, DATA_PAG_ULT, VALOR_PAG_ULT, "
          "FLAG_ENTRADA, COD_PLANO, DATA_VENDA, JUROS, MULTA, VALE, ID_CONTRIBUINTE) values (:HANDLE, null, :CNUMERO, "
          ":DVENCIMENTO, :NVALOR, :TBANCO, :IMPRESSAO, null, :FK_CLIENTE, 'V', :IDUSUARIO, :NOMEUSUARIO, :NUMEROCAIXA, "
          ":N_CUPOM, :SERIAL, :SALDO, :DATA_PAG_ULT, :VALOR_PAG_ULT, :FLAG_ENTRADA, :COD_PLANO, :DATA_VENDA, 0, 0, "
          ":VALE, :ID_CONTRIBUINTE)");
    const QDateTime diaVenda(dataVenda, QTime(0, 0));
    // A key below 1 counts as a missing counter and throws before the row is inserted; rows
    // written earlier in the loop are left to the caller's rollback.
    const auto chave = [this](const QString& tabela) {
        const int k = CreateID(tabela);
        if (k < 1)
            throw std::runtime_error(QStringLiteral("Numerador %1 não cadastrado").arg(tabela).toStdString());
        return k;
    };
    for (int i = 0; i < duplicatas.recordCount(); ++i) {
        const auto v = [&](const char* f) { return duplicatas.value(i, S(f)); };
        const int handle = chave(S("TNOTADUPLICATA"));
        const bool entrada = v("CNUMERO").toString() == QLatin1String("ENTRADA");
        const double valor = v("NVALOR").toDouble();
        // A missing or unreadable due date is stored as null.
        const QDate venc = v("DVENCIMENTO").toDate();
        kv::db::Params p{{S("HANDLE"), handle},
                         {S("CNUMERO"), v("CNUMERO").toString()},
                         {S("DVENCIMENTO"), venc.isValid() ? QVariant(QDateTime(venc, QTime(0, 0))) : QVariant()},
                         {S("NVALOR"), valor},
                         {S("TBANCO"), v("TBANCO")},
                         {S("IMPRESSAO"), v("IMPRESSAO").toString()},
                         {S("FK_CLIENTE"), v("FK_CLIENTE")},
                         {S("IDUSUARIO"), idUsuario},
                         {S("NOMEUSUARIO"), nomeUsuario},
                         {S("NUMEROCAIXA"), caixa},
                         {S("N_CUPOM"), cupom},
                         {S("SERIAL"), serial},
                         {S("SALDO"), entrada ? 0.0 : valor},
                         {S("DATA_PAG_ULT"), entrada ? QVariant(diaVenda) : QVariant()},
                         {S("VALOR_PAG_ULT"), entrada ? QVariant(valor) : QVariant()},
                         {S("FLAG_ENTRADA"), entrada ? S("S") : S("N")},
                         {S("COD_PLANO"), v("COD_PLANO")},
                         {S("DATA_VENDA"), diaVenda},
                         {S("VALE"), v("VALE").toString()},
                         {S("ID_CONTRIBUINTE"), empresa}};
        if (!entrada) {
            loja.execute(insertDup, p);
            continue;
        }
        // This number ties the payment row to the receipt row of the same down payment. It is
        // drawn before the receivable is inserted, so a missing counter stops this row before
        // anything of it is written.
        const int seq = chave(S("TRECEBIMENTO_SEQ"));
        loja.execute(insertDup, p);
        loja.execute(S("insert into TNOTADUPLICATA_PAG (ID_CLIENTE, ID_FORMA, FORMA_RETAGUARDA, VALOR, DATA_PAG, HORA_PAG, "
                       "COO, SERIAL, IDUSUARIO, NOMEUSUARIO, NUMEROCAIXA, JUROS, MULTA, DESCONTO, VALOR_PAG, SEQUENCIAL) "
                       "values (:cli, :forma, :ret, :valor, :data, :hora, :coo, :serial, :u, :nome, :caixa, 0, 0, 0, "
                       ":valor, :seq)"),
                     {{S("cli"), v("FK_CLIENTE")},
                      {S("forma"), v("COD_FORMA").toString()},
                      {S("ret"), v("FORMA_RETAGUARDA").toString()},
                      {S("valor"), valor},
                      {S("data"), dataVenda},
                      {S("hora"), agora},
                      {S("coo"), cupom},
                      {S("serial"), serial},
                      {S("u"), idUsuario},
                      {S("nome"), nomeUsuario},
                      {S("caixa"), caixa},
                      {S("seq"), seq}});
        // The receipt row reuses the receivable's values, HANDLE included. Its statement has no
        // VALE or ID_CONTRIBUINTE placeholder but does have SEQUENCIAL, so the map is adjusted to
        // match.
        p.remove(S("VALE"));
        p.remove(S("ID_CONTRIBUINTE"));
        p.insert(S("SEQUENCIAL"), seq);
        loja.execute(S("insert into TNOTADUPLICATA_REC (HANDLE, TNOTA, CNUMERO, DVENCIMENTO, NVALOR, TBANCO, IMPRESSAO, "
                       "SEQ_REMESSA, FK_CLIENTE, TIPO, IDUSUARIO, NOMEUSUARIO, NUMEROCAIXA, N_CUPOM, SERIAL, SALDO, "
                       "DATA_PAG_ULT, VALOR_PAG_ULT, FLAG_ENTRADA, COD_PLANO, DATA_VENDA, JUROS, MULTA, SEQUENCIAL) values "
                       "(:HANDLE, null, :CNUMERO, :DVENCIMENTO, :NVALOR, :TBANCO, :IMPRESSAO, null, :FK_CLIENTE, 'V', "
                       ":IDUSUARIO, :NOMEUSUARIO, :NUMEROCAIXA, :N_CUPOM, :SERIAL, :SALDO, :DATA_PAG_ULT, :VALOR_PAG_ULT, "
                       ":FLAG_ENTRADA, :COD_PLANO, :DATA_VENDA, 0, 0, :SEQUENCIAL)"),
                     p);
    }
}

namespace {
// Being local to the function, the list is built on first use, so registering works even while
// other static objects are still being initialized.
std::vector<IGravacaoFechamento*>& gravacoes()
{
    static std::vector<IGravacaoFechamento*> v;
    return v;
}

} // namespace

// Null and repeated pointers are ignored, so a writer is called once per event. The list does not
// own it: it must be removed before it is destroyed.
void kv::pagamento::adicionarGravacaoFechamento(IGravacaoFechamento* g)
{
    auto& v = gravacoes();
    if (g && std::find(v.begin(), v.end(), g) == v.end())
        v.push_back(g);
}

// An unknown pointer changes nothing. Writers must not call this from inside one of the
// notifications below, because those loops walk the same vector and erasing would invalidate their
// iterators.
void kv::pagamento::removerGravacaoFechamento(IGravacaoFechamento* g)
{
    auto& v = gravacoes();
    v.erase(std::remove(v.begin(), v.end(), g), v.end());
}

void kv::pagamento::vendaAbandonada(TVenda& venda)
{
    for (IGravacaoFechamento* g : gravacoes())
        g->VendaAbandonada(venda);
}

// An exception from one writer ends the loop and reaches the caller, so the writers after it are
// not called.
void kv::pagamento::gravarFechamento(TVenda& venda, kv::db::Connection& loja)
{
    for (IGravacaoFechamento* g : gravacoes())
        g->GravarFechamento(venda, loja);
}

// Goes to every registered writer, including those whose GravarFechamento was not reached, so an
// implementation must cope with having nothing to undo.
void kv::pagamento::fechamentoDesfeito(TVenda& venda)
{
    for (IGravacaoFechamento* g : gravacoes())
        g->FechamentoDesfeito(venda);
}

bool FinalizaVenda(TControladorVenda& venda, bool abastecAuto)
{
    return venda.Fechar(abastecAuto);
}
