/*
 * Takes one card payment on an open sale, from the choice of brand to the payment line and the
 * card row in cdsBandeiras. PagarCartao builds a TPagamentoCartao per call, feeds it two local
 * amounts through callbacks and runs btnCartaoCreditoClick. That checks the amounts, asks for the
 * brand, may apply a price table and lets rotear choose between a card recorded by hand, the
 * PinTef dialogue and a TEF exchange. The TEF path shares the controller's pending list with the
 * earlier cards of the sale, so its outcome is judged from that list and the rows already
 * recorded.
 */
#include "payment/PagamentoCartao.h"

#include "core/OperatorSeam.h"
#include "core/uFuncoes.h"
#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"
#include "payment/uFormConfirmaPG.h"
#include "platform/DataSet.h"
#include "payment/uFormBandeira.h"
#include "payment/uFormCadBandeiras.h"
#include "payment/uFormPinTef.h"
#include "platform/Database.h"
#include "sale/Pagamento.h"
#include "sale/CupomVenda.h"
#include "sale/ServicosVenda.h"
#include "sale/ParametrosVenda.h"
#include "sale/TefVenda.h"
#include "platform/BrNumbers.h"
#include "platform/Clock.h"
#include "tef/KvTEFDCliSiTef.h"
#include "tef/KvTEFDPayGoWeb.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <memory>

using namespace kv::tef;

// ---- the real controller -----------------------------------------------------

void TTefCartaoKvTEFD::SetGPAtual(int gp) { t_.setGPAtual(static_cast<TKvTEFDTipo>(gp)); }

// Does nothing when the controller has no CliSiTef client to give. Both fields are assigned on
// each call, so no setting of the previous brand remains.
void TTefCartaoKvTEFD::ConfigurarCliSiTef(const QString& restricoes, int operacaoCRT)
{
    if (TKvTEFDCliSiTef* si = t_.TEFCliSiTef()) {
        si->Restricoes = restricoes;
        si->OperacaoCRT = operacaoCRT;
    }
}

void TTefCartaoKvTEFD::ConfigurarPayGoWeb(const QString& tipoCartao)
{
    if (TKvTEFDPayGoWeb* pgw = t_.TEFPayGoWeb()) {
        // Cleared first, or the kind of an earlier card would go along with a brand that has none;
        // an empty kind leaves parameter 41 out.
        pgw->ParametrosAdicionais().clear();
        if (!tipoCartao.isEmpty())
            pgw->ParametrosAdicionais().setValueInfo(41, tipoCartao);
    }
}

kv::ExclusiveWait::Allow TTefCartaoKvTEFD::entrada() const
{
    // Without a sale screen the default Allow is used.
    return tela_ ? tela_->EntradaNaEspera() : kv::ExclusiveWait::Allow();
}

bool TTefCartaoKvTEFD::CRT(double valor, const QString& indiceFPG, const QString& documento, int moeda)
{
    // The wait lasts as long as this object, so it ends when the call returns and also when CRT
    // throws.
    const kv::ExclusiveWait espera(entrada());
    return t_.CRT(valor, indiceFPG, documento, moeda);
}

void TTefCartaoKvTEFD::CancelarTransacoesPendentes()
{
    const kv::ExclusiveWait espera(entrada());
    t_.CancelarTransacoesPendentes();
}

void TTefCartaoKvTEFD::DesfazerUltima()
{
    TKvTEFDRespostasPendentes& p = t_.RespostasPendentes();
    // With an empty list Count() - 1 would be -1, so there is nothing to undo.
    if (p.Count() == 0)
        return;
    const kv::ExclusiveWait espera(entrada());
    TKvTEFDResp* r = p.Item(p.Count() - 1);
    // The undo message goes first: if it throws, the backup file and the pending entry are both
    // still there.
    t_.NCN(r->Rede, r->NSU, r->Finalizacao, r->ValorTotal, r->DocumentoVinculado);
    if (!r->ArqBackup().isEmpty() && QFile::exists(r->ArqBackup()))
        TKvTEFDClass::ApagaEVerifica(r->ArqBackup());
    // Deleted last, because r points to this entry and is read up to here.
    p.Delete(p.Count() - 1);
}

// ---- the tender ----------------------------------------------------------------

namespace {

double centavos(double v) { return kv::roundBr(v, 2); }

void aviso(const QString& texto, const QString& titulo = QStringLiteral("Aviso"), int tipo = TExec::MessAviso)
{
    TExec::ShowMess(texto, titulo, {QStringLiteral("OK")}, TExec::TipoMensagem(tipo));
}

} // namespace

TPagamentoCartao::TPagamentoCartao(TVenda& venda, const TServicosPagamento& s) : venda_(venda)
{
    // The services are captured by copy, since the lambda outlives the constructor's argument;
    // what their pointers refer to must live as long as this tender. Without a store connection
    // the picker answers false and the click ends with nothing recorded.
    EscolherBandeira = [s](int& gp, QSqlRecord& bandeira) {
        if (!s.loja)
            return false;
        TFormBandeira f(TBandeiraStore(*s.loja), QApplication::activeWindow(), s.valores ? s.valores->vCorBase : QString());
        if (f.Selecionar() != 1)
            return false;
        gp = f.Tag;
        bandeira = f.Bandeira;
        return true;
    };
    ExecutarPinTef = [](TFormPinTef& f) { return kv::execModal(&f); };
    CreateID = [servicos = s.servicos](const QString& t) { return servicos ? servicos->CreateID(t) : 0; };
    // An empty text means no table: the click then leaves the prices as they are.
    DescricaoTabela = [loja = s.loja](int id) {
        if (!loja || id == 0)
            return QString();
        return loja->scalar(QStringLiteral("select DESCRICAO from TABELA_PRECO where ID = :ID"), {{QStringLiteral("ID"), id}})
            .toString();
    };
    // The first row is the one used; without rows the index stays empty.
    if (s.ecf && !s.ecf->isEmpty())
        IndiceCartao = s.ecf->value(0, QStringLiteral("IND_CARTAO")).toString();
}

QString TPagamentoCartao::ValorEmCentavos(double v)
{
    // Both marks are removed, so it does not matter which one is the decimal. The two fixed
    // decimals keep the scale: 1234.5 gives "123450" and 0.05 gives "005".
    return kv::formatFloat(QStringLiteral("#,##0.00"), v).remove(QLatin1Char(',')).remove(QLatin1Char('.'));
}

double TPagamentoCartao::Montante() const
{
    // Both sides are rounded to cents before the comparison, and an unset callback counts as 0. A
    // box of 50.00 with 30.00 due gives 30.00; a box of 20.00 gives 20.00.
    const double caixa = centavos(Valor ? Valor() : 0);
    const double saldo = centavos(Saldo ? Saldo() : 0);
    return caixa > saldo ? saldo : caixa;
}

void TPagamentoCartao::fecharMensagem()
{
    if (!Tef || !MensagemTEF)
        return;
    // The closing call goes out for these two managers alone; with any other one the message
    // callback is left untouched.
    const TKvTEFDTipo g = Tef->GPAtual();
    if (g == TKvTEFDTipo::gpCliSiTef || g == TKvTEFDTipo::gpPayGoWeb)
        MensagemTEF({}, {}, QStringLiteral("F"));
}

void TPagamentoCartao::btnCartaoCreditoClick()
{
    // Starts from one instalment, so a count typed for an earlier card is not carried into this
    // one.
    Parcelas = QStringLiteral("1");
    const double caixa = centavos(Valor ? Valor() : 0);
    if (caixa <= 0) {
        aviso(QStringLiteral("Favor informar o Valor!"));
        if (FocarValor)
            FocarValor();
        return;
    }
    if (IdentificacaoCliente && !IdentificacaoCliente()) {
        if (FocarValor)
            FocarValor();
        return;
    }
    // Compared in cents, so a binary remainder cannot refuse an exact payment: 30.00 against 30.00
    // due passes, 30.01 is refused.
    if (caixa > centavos(Saldo ? Saldo() : 0)) {
        aviso(QStringLiteral("Venda em Cartão Não Gera Troco, Por Favor Informe o Valor Menor ou Igual ao Saldo Restante"));
        if (FocarValor)
            FocarValor();
        return;
    }

    // No events are served from here to the end: a click or timer queued
    // meanwhile would start a second card inside this one. The screen waits
    // disabled and the caller's event loop serves what came once it returns.
    if (HabilitarTela)
        HabilitarTela(false);
    venda_.estadoSimuladoEcf = tpsPagamento;
    // The destructor enables the screen again on each return below and also when a step throws, so
    // no exit has to remember it.
    struct Reabilita {
        const TPagamentoCartao& p;
        ~Reabilita()
        {
            if (p.HabilitarTela)
                p.HabilitarTela(true);
        }
    } reabilita{*this};

    int gp = 0;
    QSqlRecord bandeira;
    if (!EscolherBandeira || !EscolherBandeira(gp, bandeira))
        return;

    // Must come before the routing: the callback may change what Valor and Saldo return, which is
    // why the amount is asked again afterwards instead of reusing caixa. A blank or non-numeric
    // ID_TABELA becomes 0, which has no table.
    if (PRECODIFCART && AplicarTabelaCartao) {
        bool ok = false;
        const int idTabela = bandeira.value(QStringLiteral("ID_TABELA")).toString().trimmed().toInt(&ok);
        const QString tabela = DescricaoTabela ? DescricaoTabela(ok ? idTabela : 0) : QString();
        if (!tabela.isEmpty())
            AplicarTabelaCartao(tabela);
    }
    // A table discount may leave nothing due: no card is charged for that.
    if (centavos(Valor ? Valor() : 0) <= 0) {
        if (AtualizaSaldo)
            AtualizaSaldo();
        return;
    }
    // False comes back when the instalment question is cancelled; the balance is then not
    // refreshed.
    if (!rotear(gp, bandeira))
        return;
    if (AtualizaSaldo)
        AtualizaSaldo();
}

// A code below 1 is recorded by hand, GPPinTef opens the dialogue and the rest go to the TEF
// controller. True means that the attempt has ended, not that the card was paid: refusals and
// errors also answer true.
bool TPagamentoCartao::rotear(int gp, const QSqlRecord& b)
{
    const QDateTime agora = kv::clock().now();
    if (gp < 1) {
        // Taken once, so the payment line and the card row carry the same amount even if recording
        // the payment changes what Saldo returns.
        const double v = Montante();
        GravarPagamento(QStringLiteral("3"), centavos(Valor()), v);
        // A card recorded by hand has no NSU from a host, so one is composed from the coupon
        // number and the count of card rows before this one: coupon 1520 with 2 rows gives
        // "15202".
        gravarCartao(b, QString::number(venda_.FCupom) + QString::number(venda_.cdsBandeiras->recordCount()),
                     QStringLiteral("RMANUAL"), b.value(QStringLiteral("DESCRICAO")).toString(), agora, v, 1, {}, {});
        return true;
    }
    if (gp == kv::cartao::GPPinTef) {
        if (!TEF_PinTef) {
            aviso(QStringLiteral("Gerenciador PinTef Não Habilitado"), QStringLiteral("Erro"), TExec::MessError);
            return true;
        }
        TFormPinTef f(QApplication::activeWindow());
        f.vModo = QStringLiteral("TRA");
        f.pValor = ValorEmCentavos(centavos(Valor()));
        f.pCupomFiscal = QString::number(venda_.FCupom);
        f.LabelTitulo->setText(f.LabelTitulo->text() + QStringLiteral(" - ((Valor: ") + f.pValor
                               + QStringLiteral(" - Cupom: ") + f.pCupomFiscal + QStringLiteral("))"));
        // Any result other than 1 records nothing. The row's time is the one read before the
        // dialogue opened.
        if (ExecutarPinTef(f) == 1) {
            const double v = Montante();
            GravarPagamento(QStringLiteral("3"), centavos(Valor()), v);
            gravarCartao(b, QString::number(venda_.FCupom), QStringLiteral("PinTEF"),
                         b.value(QStringLiteral("DESCRICAO")).toString(), agora, v, 1, f.Comprovante1, f.Comprovante2);
        }
        return true;
    }
    return pagarTEF(gp, b);
}

// Compares the exact text with the rows of the whole sale, including those recorded by hand or
// through PinTef. Rows are read by index.
bool TPagamentoCartao::nsuExiste(const QString& nsu) const
{
    kv::DataSet& ds = *venda_.cdsBandeiras;
    for (int i = 0; i < ds.recordCount(); ++i)
        if (ds.value(i, QStringLiteral("NSU")).toString() == nsu)
            return true;
    return false;
}

void TPagamentoCartao::gravarCartao(const QSqlRecord& b, const QString& nsu, const QString& rede, const QString& host,
                                    const QDateTime& quando, double valor, int qtd, const QString& comp1,
                                    const QString& comp2)
{
    kv::DataSet& ds = *venda_.cdsBandeiras;
    ds.append();
    // A failure in a field or in the post must not leave a half-filled row behind, so the new row
    // is dropped before the error goes on.
    try {
        ds.setValue(QStringLiteral("COO"), venda_.FCupom);
        ds.setValue(QStringLiteral("ID_BANDEIRA"), b.value(QStringLiteral("ID")).toInt());
        ds.setValue(QStringLiteral("NOME_BANDEIRA"), b.value(QStringLiteral("DESCRICAO")).toString());
        ds.setValue(QStringLiteral("TIPO_CART"), b.value(QStringLiteral("TIPO_CART")).toInt());
        ds.setValue(QStringLiteral("NSU"), nsu);
        ds.setValue(QStringLiteral("REDE"), rede);
        ds.setValue(QStringLiteral("HOST"), host);
        ds.setValue(QStringLiteral("DTHORA_TEF"), quando);
        ds.setValue(QStringLiteral("Valor"), valor);
        ds.setValue(QStringLiteral("QTD"), qtd);
        ds.setValue(QStringLiteral("PRAZO"), b.value(QStringLiteral("PRAZO")).toInt());
        // Receipts are kept with the card number masked.
        if (!comp1.isNull())
            ds.setValue(QStringLiteral("COMPROVANTE1"), MascararCartao(comp1));
        // Null and empty differ here: the path by hand passes null receipts, so both columns stay
        // unset.
        if (!comp2.isNull())
            ds.setValue(QStringLiteral("COMPROVANTE2"), MascararCartao(comp2));
        ds.post();
    } catch (...) {
        if (ds.editing())
            ds.cancel();
        // Callers need the exception: pagarTEF answers it by undoing the transaction that has no
        // row.
        throw;
    }
}

void TPagamentoCartao::gravarLinhaTEF(const TKvTEFDResp& r, const QSqlRecord& b)
{
    // Times before this limit count as not filled in, even when valid. The host's time is
    // preferred, then the local one, then the clock: a host time in 1999 with a current local time
    // gives the local one.
    static const QDateTime limite(QDate(2000, 1, 1), QTime(0, 0));
    QDateTime quando = kv::clock().now();
    if (r.DataHoraTransacaoHost.isValid() && r.DataHoraTransacaoHost >= limite)
        quando = r.DataHoraTransacaoHost;
    else if (r.DataHoraTransacaoLocal.isValid() && r.DataHoraTransacaoLocal >= limite)
        quando = r.DataHoraTransacaoLocal;
    GravarPagamento(QStringLiteral("3"), centavos(Valor()), Montante());
    gravarCartao(b, r.NSU, r.Rede, r.NomeAdministradora, quando, r.ValorTotal, Parcelas.toInt(),
                 r.ImagemComprovante1aVia.join(QStringLiteral("\r\n")), r.ImagemComprovante2aVia.join(QStringLiteral("\r\n")));
}

// After the exchange there are three outcomes: approved, not approved but with a single paid
// transaction pending, and the rest. Exceptions are shown to the operator and answer true, so the
// click still refreshes the balance.
bool TPagamentoCartao::pagarTEF(int gp, const QSqlRecord& b)
{
    if (!Tef) {
        aviso(QStringLiteral("TEF não disponível nesta estação."), QStringLiteral("Erro"), TExec::MessError);
        return true;
    }
    try {
        // The manager must be selected first, because GPAtual then decides which of the settings
        // below are made.
        Tef->SetGPAtual(gp);
        const int tipo = b.value(QStringLiteral("TIPO_CART")).toInt();
        if (Tef->GPAtual() == TKvTEFDTipo::gpCliSiTef) {
            // The match is on the first six characters and is case-sensitive: "TICKET X" goes
            // without the restriction, "Ticket X" goes with it. TIPO_CART 1 becomes operation 3, 2
            // stays 2 and any other kind becomes 0.
            const bool ticket = b.value(QStringLiteral("DESCRICAO")).toString().left(6) == QLatin1String("TICKET");
            Tef->ConfigurarCliSiTef(ticket ? QString() : QStringLiteral("{VendaNPTC=1}"),
                                    tipo == 1 ? 3 : tipo == 2 ? 2 : 0);
        }
        if (Tef->GPAtual() == TKvTEFDTipo::gpPayGoWeb)
            Tef->ConfigurarPayGoWeb(tipo == 1 ? QStringLiteral("01") : tipo == 2 ? QStringLiteral("02") : QString());
        if (Parcelado) {
            QString p = Parcelas;
            // Cancelling here leaves before CRT runs, so there is no transaction to undo.
            if (!TExec::InputQueryEspecial(QStringLiteral("Informe a quantidade de parcela"),
                                           QStringLiteral("Quantidade de parcelas"), p, false, false))
                return false;
            bool ok = false;
            // Text that is no whole number counts as one instalment: " 3 " gives 3, "abc" gives 1.
            // The count ends up in QTD of the card row.
            const int n = p.trimmed().toInt(&ok);
            Parcelas = QString::number(ok ? n : 1);
        }
        const QString documento = QString::number(CreateID(QStringLiteral("VENDA_CART")));
        // A reference to the controller's own list, so the counts below include what CRT adds.
        TKvTEFDRespostasPendentes& pend = Tef->Pendentes();
        if (Tef->CRT(centavos(Valor()), IndiceCartao, documento, 0)) {
            // The transaction just approved is taken to be the last entry. r refers into the list
            // and must not be read after DesfazerUltima, which deletes that entry.
            const TKvTEFDResp& r = *pend.Item(pend.Count() - 1);
            if (nsuExiste(r.NSU)) {
                aviso(QStringLiteral("NSU ") + r.NSU + QStringLiteral(" Já Existe no cds."));
                // Left pending it would be confirmed at the close and charged
                // with no payment line: undo it now.
                Tef->DesfazerUltima();
            } else {
                try {
                    gravarLinhaTEF(r, b);
                } catch (const std::exception& e) {
                    aviso(QStringLiteral("Falha ao gravar transação ") + QString::fromUtf8(e.what()));
                    Tef->DesfazerUltima();
                }
                fecharMensagem();
            }
            if (TrazerParaFrente)
                TrazerParaFrente();
        } else if (pend.TotalPago() > 0 && pend.Count() == 1 && venda_.cdsBandeiras->recordCount() == 0) {
            // A paid transaction can be pending although CRT answered false. It is recorded only
            // when it is alone and the sale has no card row; otherwise the pending entry could
            // belong to a card recorded before.
            try {
                gravarLinhaTEF(*pend.Item(0), b);
            } catch (const std::exception& e) {
                aviso(QStringLiteral("Falha ao gravar transação sem retorno ") + QString::fromUtf8(e.what()));
                Tef->DesfazerUltima();
            }
            fecharMensagem();
            if (TrazerParaFrente)
                TrazerParaFrente();
        } else {
            // Cards already recorded on this sale keep their transactions:
            // cancelling them would leave paid lines with nothing behind.
            bool algumGravado = false;
            // One recorded NSU spares the whole list. With a first card recorded and a second one
            // declined, the first is found here and nothing is cancelled.
            for (int i = 0; i < pend.Count(); ++i)
                algumGravado = algumGravado || nsuExiste(pend.Item(i)->NSU);
            if (!algumGravado)
                Tef->CancelarTransacoesPendentes();
            if (MensagemTEF)
                fecharMensagem();
            if (TrazerParaFrente)
                TrazerParaFrente();
        }
    } catch (const std::exception& e) {
        // The operator must know the card did not go through.
        aviso(QString::fromUtf8(e.what()), QStringLiteral("Erro"), TExec::MessError);
    }
    return true;
}

// Returns nullopt without a sale, and also when the click ends without calling GravarPagamento, as
// after a cancelled brand choice.
std::optional<TPagamentoAceito> TCartaoPagamento::PagarCartao(const TContextoPagamento& ctx)
{
    if (!ctx.venda)
        return std::nullopt;
    TVenda& venda = *ctx.venda;
    // The tender screen that asks holds the station's services.
    const auto* tela = qobject_cast<const TFormConfirmaPG*>(ctx.tela);
    // The cast gives null for a missing screen or one of another type; the services held by this
    // object are then used.
    TPagamentoCartao p(venda, tela ? tela->Servicos() : Servicos);
    std::optional<TPagamentoAceito> aceito;
    // Local copies that the lambdas below hold by reference, so a price table can change them
    // during the click. The lambdas run only inside btnCartaoCreditoClick, while these variables
    // exist.
    double valor = ctx.valor, saldo = ctx.saldo;
    p.Valor = [&valor] { return valor; };
    p.Saldo = [&saldo] { return saldo; };
    p.AplicarTabelaCartao = [&](const QString& tabela) {
        IPagamentoVenda* s = kv::venda::pagamento();
        if (!s)
            return;
        // The sign chooses the operation and the amount goes out positive: -5.00 becomes a
        // discount of 5.00, 5.00 a surcharge. Zero leaves both amounts as they were.
        const double dif = s->RetornaDescontoAcrescimoCart(tabela);
        if (dif > 0)
            s->GeraAcrescimo(kv::formatMoney(dif), QStringLiteral("$"), 1);
        else if (dif < 0)
            s->GeraDesconto(kv::formatMoney(-dif), QStringLiteral("$"), 1);
        else
            return;
        // The adjusted total is what the card now pays: the whole amount due.
        saldo = TPagamento::Centavos(venda.FSubTotal + venda.FDesconto - TPagamento(venda).SomaPagos());
        // The box follows the new balance: 40.00 typed with 95.00 due after the adjustment becomes
        // 95.00. At 0.00 the click stops before charging.
        valor = saldo;
    };
    // Keeps the payment for the return value instead of adding a line here; the payment code is
    // not passed on.
    p.GravarPagamento = [&aceito](const QString&, double valor, double valorOK) {
        TPagamentoAceito a;
        a.valor = valor;
        a.valorOK = valorOK;
        aceito = a;
    };
    p.MensagemTEF = MensagemTEF;
    // The pointer is not owned. When it is null, the TEF path warns the operator and records
    // nothing.
    p.Tef = Tef ? Tef() : nullptr;
    // The switches are asked anew for each payment, and an unset one counts as off.
    p.TEF_PinTef = TEF_PinTef && TEF_PinTef();
    p.Parcelado = Parcelado && Parcelado();
    p.PRECODIFCART = PRECODIFCART && PRECODIFCART();
    p.btnCartaoCreditoClick();
    return aceito;
}

void RegistrarCartaoVenda()
{
    kv::venda::registrarCriadorCartao([](TTefVenda& t, const TParametrosVenda& p) -> std::unique_ptr<ICartaoPagamento> {
        // The callbacks keep plain pointers to the TEF screen and the parameters, so both must
        // outlive the returned object.
        TTefVenda* fv = &t;
        const TParametrosVenda* par = &p;
        // Shared, because std::function needs a capture that can be copied; the controller then
        // lives as long as the Tef callback that holds it.
        auto tef = std::make_shared<TTefCartaoKvTEFD>(fv->KvTEFD1, fv);
        auto cartao = std::make_unique<TCartaoPagamento>();
        cartao->Tef = [tef] { return tef.get(); };
        cartao->TEF_PinTef = [fv] { return fv->TEF_PinTef; };
        cartao->Parcelado = [par] { return par->Parcelado; };
        cartao->PRECODIFCART = [par] { return par->PRECODIFCART; };
        cartao->MensagemTEF = [fv](const QString& a, const QString& b, const QString& c) { fv->MensagemTEF(a, b, c); };
        return cartao;
    });
}
