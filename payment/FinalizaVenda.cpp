/*
 * Closes a sale as one transaction and builds the text that goes with its coupon. FinalizaVenda
 * writes the instalments, payment forms, cards and wallets, lets each registered service add its
 * own records, then saves the items and hands over to the coupon closing, which commits. A failure
 * before the commit rolls back, tells the same services to take their state back and returns
 * false; a later one is thrown on. The list of services is shared by the whole process and also
 * carries the notice of an abandoned sale.
 */
#include "payment/FinalizaVenda.h"

#include "core/udmPrincipal.h"
#include "core/uFuncoes.h"
#include "payment/PagamentoSeams.h"
#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/DataSet.h"
#include "sale/ComprovantesVenda.h"
#include "sale/CupomVenda.h"
#include "sale/FechamentoVenda.h"
#include "sale/Venda.h"
#include "sale/uFormPrincipal.h"

#include <QApplication>
#include <QCheckBox>

namespace {
QString S(const char* s) { return QString::fromUtf8(s); }
const QString kCRLF = QStringLiteral("\r\n");

// The forecourt screen's "mark all" box, when that screen exists and it is ticked.
bool marcaTodosPosto()
{
    // The box is found by its object name, so renaming it in the form would silently make this
    // return false.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = w->findChild<QCheckBox*>(QStringLiteral("ckMarcaTodos")))
            if (c->isChecked())
                return true;
    return false;
}
} // namespace

QString MontarObs(const TObsVenda& o)
{
    const QString vendedor = S(" VEND.: ") + o.vendedor;
    QString referencia;
    // One reference at most, in this order: an item with both a DAV-OS and a DAV shows the DAV-OS.
    if (!o.davos.isEmpty())
        referencia = S("DAV-OS: ") + o.davos;
    else if (!o.dav.isEmpty())
        referencia = S("DAV: ") + o.dav;
    else if (!o.prevenda.isEmpty())
        referencia = S("PEDIDO: ") + o.prevenda;
    if (!o.observacao.trimmed().isEmpty()) {
        // A typed observation takes the place of the forecourt text, and the plate leads when that
        // text is empty: plate ABC1D23, observation X, seller 12 and DAV 15 give four lines,
        // ABC1D23, X, VEND.: 12 and DAV: 15.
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
    return referencia.trimmed().isEmpty() ? QString() : referencia;
}

QString AcrescentarComanda(const QString& xObs, int numero)
{
    // Padded to three digits: 7 becomes 007, while 1234 keeps its four.
    const QString n = QStringLiteral("%1").arg(numero, 3, 10, QLatin1Char('0'));
    if (!xObs.trimmed().isEmpty())
        return xObs + kCRLF + S(" C O M A N D A: ") + n;
    return S("C O M A N D A: ") + n;
}

// Writes one TNOTADUPLICATA row per line. The caller fills the user, coupon and date fields first
// and holds the transaction, since an exception midway leaves earlier rows for it to roll back.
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
    const auto chave = [this](const QString& tabela) {
        // A number below 1 is no usable key; throwing here makes the closing fail instead of
        // saving a row under it.
        const int k = CreateID(tabela);
        if (k < 1)
            throw std::runtime_error(QStringLiteral("Numerador %1 não cadastrado").arg(tabela).toStdString());
        return k;
    };
    for (int i = 0; i < duplicatas.recordCount(); ++i) {
        const auto v = [&](const char* f) { return duplicatas.value(i, S(f)); };
        const int handle = chave(S("TNOTADUPLICATA"));
        // A down payment is recorded as already settled: for 100.00, SALDO is 0, VALOR_PAG_ULT
        // 100.00 and DATA_PAG_ULT the sale's day. An ordinary instalment of 100.00 gets SALDO
        // 100.00 and NULL in the other two.
        const bool entrada = v("CNUMERO").toString() == QLatin1String("ENTRADA");
        const double valor = v("NVALOR").toDouble();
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
        // The same number goes into the payment row and the receipt row, tying the two together.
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
        // The receipt insert has no placeholder for these two and one more for SEQUENCIAL, so the
        // first insert's values are reused with the set made to match.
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
std::vector<IGravacaoFechamento*>& gravacoes()
{
    // Created at first use, so a service may register at any point of start-up. The list does not
    // own its pointers: a service must be removed before it is destroyed, or the next closing
    // calls a dead object.
    static std::vector<IGravacaoFechamento*> v;
    return v;
}

// The saved payment forms, one per payment line.
void gravarFormas(TVenda& v, int caixa, const QString& serial)
{
    kv::DataSet& pagos = *v.cdspagos;
    kv::DataSet& formas = *v.cdsForma;
    const kv::DataSet& cartoes = *v.cdsBandeiras;
    for (int i = 0; i < pagos.recordCount(); ++i) {
        const auto p = [&](const char* f) { return pagos.value(i, S(f)); };
        const QString descricao = p("DESCRICAO").toString();
        const bool cartao = descricao.left(5).toUpper() == QLatin1String("CARTA");
        const int item = formas.recordCount() + 1;
        try {
            formas.append();
            formas.setValue(S("COO"), v.FCupom);
            formas.setValue(S("SERIAL"), serial);
            formas.setValue(S("ITEM"), item);
            formas.setValue(S("VALOR"), p("VALOR"));
            formas.setValue(S("INDICE"), p("INDICE"));
            formas.setValue(S("DESCRICAO"), descricao);
            formas.setValue(S("ID_CAIXA"), caixa);
            formas.setValue(S("CANCELADO"), S("N"));
            // 0 for a payment that is not by card, and for a card when cdsBandeiras has no current
            // row to read.
            formas.setValue(S("TIPO_CART"),
                            cartao && !cartoes.isEmpty() && cartoes.recNo() >= 0 ? cartoes.value(S("TIPO_CART")).toInt() : 0);
            formas.post();
        } catch (const std::exception& e) {
            // The half-filled row is dropped so the dataset does not stay in insert state after
            // the throw. append itself may have failed, hence the test.
            if (formas.editing())
                formas.cancel();
            // A sale must not be emitted without one of its payments.
            throw std::runtime_error((S("Erro ao gravar Pagamento ") + QString::fromUtf8(e.what())).toStdString());
        }
    }
}
} // namespace

void kv::pagamento::adicionarGravacaoFechamento(IGravacaoFechamento* g)
{
    auto& v = gravacoes();
    // A service listed twice would record its part of the sale twice. Services are called in the
    // order they were added.
    if (g && std::find(v.begin(), v.end(), g) == v.end())
        v.push_back(g);
}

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

// Returns true once the coupon closing has finished and false when the sale was rolled back and
// the operator told. An exception gets out when something fails before the try block or after the
// transaction has ended.
bool FinalizaVenda(TFormVenda& form, bool abastecAuto)
{
    TVenda& v = *form.Venda;
    TFechamentoVenda& fech = *form.Fechamento;
    kv::db::Connection& loja = dm->Conexao;
    const QString serial = dm->FSerie.isNull() ? S("") : dm->FSerie;
    fech.Serial = serial;
    fech.DataECF = dm->vDataECF.isValid() ? dm->vDataECF : kv::clock().now().date();
    fech.Empresa = dm->CONTRIBUINTE.registros.empty()
                       ? 0
                       : dm->CONTRIBUINTE.registros.front().value(S("ID")).toInt();
    const int caixa = dm->GetCaixaAbertoDia(form.FIDUsuario);

    // Outside the try: if no transaction could be opened, there is nothing for the handler to
    // undo.
    fech.Iniciar();
    try {
        TGravaDuplicatas dup(loja, [](const QString& t) { return dm->CreateID(t); });
        dup.idUsuario = form.FIDUsuario;
        dup.nomeUsuario = form.FNomeUsuario;
        dup.caixa = caixa;
        dup.cupom = v.FCupom;
        dup.serial = serial;
        dup.empresa = fech.Empresa;
        dup.dataVenda = fech.DataECF;
        dup.agora = kv::clock().now();
        dup.Gravar(*v.cdsDuplicatas);
        gravarFormas(v, caixa, serial);
        fech.GravarBandeirasECarteiras();
        // Called inside the transaction, so what they write through loja stands or falls with the
        // sale; an exception from one of them stops the closing.
        for (IGravacaoFechamento* g : gravacoes())
            g->GravarFechamento(v, loja);

        form.RateioDescontoICMS(false, v.FDesconto);
        form.SalvarItens();
        form.calculaImposto();
        TObsVenda o;
        o.observacao = v.FOBS;
        o.obsPosto = form.GetObsPosto();
        o.placa = v.vplaca;
        o.vendedor = v.FNomeVendedor;
        const kv::DataSet& itens = *v.cdsItem;
        // The references come from the item the dataset stands on; without a current row they stay
        // empty.
        if (!itens.isEmpty() && itens.recNo() >= 0) {
            o.davos = itens.asString(S("DAVOS"));
            o.dav = itens.asString(S("DAV"));
            o.prevenda = itens.asString(S("PREVENDA"));
        }
        QString xObs = MontarObs(o);
        if (form.Parametros.ImprimeComanda) {
            // The same number the kitchen ticket prints: this station's own count.
            xObs = AcrescentarComanda(xObs, form.Comprovantes().NumeroComanda());
        }
        v.FOBS.clear();
        // One of three is enough to suppress printing: the form's box, the forecourt's box or an
        // automatic fueling. A null chkNaoImprime counts as unticked.
        const bool xImprime = !(form.chkNaoImprime && form.chkNaoImprime->isChecked()) && !marcaTodosPosto() &&
                              !abastecAuto;
        // The coupon closing completes the coupon row and commits.
        form.FecharCupomNFCE(xObs, xImprime);
        return true;
    } catch (const std::exception& e) {
        // Rolling back and reporting that nothing was saved are right just while the transaction
        // is open.
        if (!fech.Aberto())
            throw; // recorded already: what failed after is the closing's own
        fech.Desfazer();
        // Runs after the rollback, so the services bring their state in line with a database that
        // is back as it was; chosen credit notes, for one, become pending again for the next try.
        for (IGravacaoFechamento* g : gravacoes())
            g->FechamentoDesfeito(v);
        TExec::ShowMess(S("Não foi possível fechar a venda, nada foi gravado: ") + QString::fromUtf8(e.what()),
                        S("Erro"), {S("OK")}, TExec::MessError);
        return false;
    }
}
