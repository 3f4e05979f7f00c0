/*
 * Takes a wallet or Pix tender from the typed amount to an accepted payment, or to nothing when
 * the sale gets no payment line. PagarCarteira checks the amount, prepares the services, runs the
 * screen and then sorts its outcome into given up, left pending or paid. A Pix charge opened
 * meanwhile is closed in the sale's journal on the first two outcomes and kept on the third.
 * RegistrarCarteiraVenda fills the hooks from the station's services and makes the tender
 * available to the sale.
 */
#include "payment/CarteiraVenda.h"

#include "core/CarteiraDigital.h"
#include "core/OperatorSeam.h"
#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"
#include "core/uFuncoes.h"
#include "payment/CarteiraHooks.h"
#include "payment/CarteiraStore.h"
#include "payment/CobrancaPix.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "platform/IniFile.h"
#include "platform/Texto.h"
#include "sale/ImpressoraVenda.h"
#include "sale/Venda.h"
#include "sale/VendaTela.h"

#include <QLocale>

namespace {
QString Mascara(double v) { return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(v, 'f', 2); }
} // namespace

std::optional<TPagamentoAceito> TCarteiraVenda::PagarCarteira(const TContextoPagamento& ctx)
{
    // The 0.001 absorbs floating-point residue but stays below one cent: 50.00 against a balance
    // of 49.9999 passes, 50.01 against 50.00 is refused.
    if (ctx.valor > ctx.saldo + 0.001) {
        if (Aviso)
            Aviso(S("Venda em Carteira Não Gera Troco, Por Favor Informe o Valor Menor ou Igual ao Saldo Restante"));
        return std::nullopt;
    }
    const TConfigCarteira cfg = Config ? Config() : TConfigCarteira{};
    TServicosCartPG servicos = Servicos ? Servicos() : TServicosCartPG{};
    // An item source already supplied is kept. Otherwise the lambda reads the sale's item data set
    // when the screen calls it, so the data set must outlive the screen.
    if (ctx.venda && ctx.venda->cdsItem && !servicos.itensVenda) {
        kv::DataSet* itens = ctx.venda->cdsItem;
        servicos.itensVenda = [itens] {
            std::vector<TItemCarteira> r;
            for (int i = 0; i < itens->recordCount(); ++i) {
                auto v = [&](const char* c) { return itens->value(i, S(c)); };
                r.push_back({v("DESCRICAO").toString(), v("VALOR").toDouble(), v("QTD").toDouble(),
                             v("VALOR_LIQ").toDouble(), v("BICO").toString(), v("BOMBA").toString()});
            }
            return r;
        };
    }
    // A Pix charge is kept in the sale's journal while the screen waits for
    // it, so a stop does not lose it.
    TVenda* venda = ctx.venda;
    // Captured by reference in the callback given to the screen, so it is declared before the form
    // and outlives it.
    bool cobrancaAberta = false;
    if (venda && !servicos.cobrancaCriada)
        servicos.cobrancaCriada = [venda, &cobrancaAberta, valor = ctx.valor](const QString& txid, int psp) {
            // The flag is set only after the journal call returns; if that throws, there is no
            // open charge for encerrarCobranca to close.
            venda->AbrirCobrancaPix({psp, txid, valor, venda->FCupom, kv::clock().now(), S("PIX")});
            cobrancaAberta = true;
        };
    // Does nothing for a tender that opened no charge. A failed write is logged and not passed on,
    // so the screen's outcome still reaches the caller.
    const auto encerrarCobranca = [&] {
        if (!cobrancaAberta)
            return;
        try {
            venda->EncerrarCobrancaPix();
        } catch (const std::exception& e) {
            // Left in the journal: the next start asks the provider and finds it ended.
            qWarning("Carteira: fim da cobrança Pix não gravado: %s", e.what());
        }
    };
    TFormCartPG f(std::move(servicos), ctx.tela);
    f.vIntegrado = cfg.ativo ? S("S") : S("N");
    // An active integration without a Shipay key is "Carteira", with one it is "Shipay"; an
    // inactive one leaves the type empty.
    f.vTipoInt = cfg.ativo ? (cfg.chaveShipay.isEmpty() ? S("Carteira") : S("Shipay")) : QString();
    f.SetValor(ctx.valor);
    f.nVenda = ctx.venda ? QString::number(ctx.venda->FCupom) : QString();
    // Compared as text with two decimals, so amounts that differ by less than the display shows
    // count as the full total: 10.001 and 10.00 both read "10,00".
    f.pTotal = Mascara(ctx.valor) == Mascara(ctx.total) ? S("S") : S("N");
    const int r = Executar ? Executar(f) : kv::execModal(&f);
    if (r != 1) {
        encerrarCobranca();
        return std::nullopt;
    }
    // Either field being filled is enough to withhold the payment, even with result 1. Only the
    // two known follow-up kinds are stored.
    if (!f.vPendente.isEmpty() || !f.vTipoPend.isEmpty()) {
        encerrarCobranca();
        // No payment line: the sale is paid only on the gateway's word. The
        // order is kept for the minute check to cancel or confirm.
        if (GravarPendente && (f.vTipoPend == u"CANCELAR" || f.vTipoPend == u"CONSULTA"))
            GravarPendente(ctx.venda ? ctx.venda->FCupom : 0, f.FCarteira.toUpper(), f.FID, ctx.valor, f.vTipoPend);
        return std::nullopt;
    }
    // A paid charge stays in the journal until its wallet row is posted.
    return PagamentoCarteira(f.FCarteira, f.FID, ctx.valor, ctx.saldo, f.vEndToEnd, f.vIDDev);
}

void RegistrarCarteiraVenda(const TServicosPagamento& sp)
{
    // Static because its address is registered below and used long after this function returns. A
    // second call refills the hooks of the same object.
    static TCarteiraVenda carteira;
    const QString pasta = sp.valores ? sp.valores->vCaminho : QString();
    // Settings are read again for each payment, so a change in the station folder takes effect
    // without a new registration.
    carteira.Config = [pasta] { return TConfigCarteira::Ler(pasta); };
    carteira.Servicos = [sp, pasta] {
        TServicosCartPG s;
        s.loja = sp.loja;
        s.pasta = pasta;
        if (TImpressoraVenda* i = sp.venda ? sp.venda->ImpressoraVenda() : nullptr)
            s.impressora = &i->KvPosPrinter1;
        kv::IniFile geral(pasta + S("/ConfigGeral.ini"));
        const QString url = geral.readString(S("CARTEIRA"), S("URLAUTH")).trimmed();
        // The setting is in seconds and the client takes milliseconds: the default 30 becomes
        // 30000.
        const int tempo = geral.readInteger(S("CARTEIRA"), S("TIMEOUT"), 30) * 1000;
        s.emailComprador = geral.readString(S("CARTEIRA"), S("EMAIL"), S("cliente@korvi.com.br"));
        s.urlRetorno = geral.readString(S("CARTEIRA"), S("CALLBACK"));
        s.enderecoFabricante = geral.readString(S("CARTEIRA"), S("SITE"), S("www.korvi.com.br"));
        // The token is read when the order client is made, not at registration, so one renewed in
        // between is picked up.
        s.criarPedidos = [url, tempo, carteira = sp.carteira] {
            return std::make_unique<TPedidosCarteira>(url, carteira ? carteira->FToken_Ace : QString(), tempo);
        };
        s.internet = [] { return TExec::VerificaInternet(); };
        s.novoIdPicPay = [servicos = sp.servicos] { return servicos ? servicos->CreateID(S("VENDA_PIC")) : 0; };
        return s;
    };
    carteira.GravarPendente = [sp](int coo, const QString& nome, const QString& id, double valor, const QString& tipo) {
        if (!sp.ok())
            return;
        TCarteiraStore(*sp.loja, sp.valores->FSerie).InserirPendente(coo, nome, id, valor, tipo, sp.IdEmpresa());
    };
    carteira.Aviso = [](const QString& m) { TExec::ShowMess(m, S("Aviso"), {S("OK")}, TExec::MessAviso); };
    kv::pagamento::registrarCarteira(&carteira);
    // Hooks that already exist are kept, along with the state they hold.
    if (!CarteiraHooks())
        RegistrarCarteiraHooks(sp);
}
