#include "payment/CarteiraVenda.h"

#include "core/OperatorSeam.h"
#include "core/udmPrincipal.h"
#include "core/uFuncoes.h"
#include "platform/Clock.h"
#include "sale/CarteiraHooks.h"
#include "sale/ImpressoraVenda.h"
#include "sale/Venda.h"
#include "sale/uFormPrincipal.h"

#include <QLocale>

namespace {
QString S(const char* s) { return QString::fromUtf8(s); }
QString Mascara(double v) { return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(v, 'f', 2); }
} // namespace

std::optional<TPagamentoAceito> TCarteiraVenda::PagarCarteira(const TContextoPagamento& ctx)
{
    if (ctx.valor > ctx.saldo + 0.001) {
        if (Aviso)
            Aviso(S("Venda em Carteira Não Gera Troco, Por Favor Informe o Valor Menor ou Igual ao Saldo Restante"));
        return std::nullopt;
    }
    const TConfigCarteira cfg = Config ? Config() : TConfigCarteira{};
    TFormCartPG f(Servicos ? Servicos() : TServicosCartPG{}, ctx.tela);
    f.vIntegrado = cfg.ativo ? S("S") : S("N");
    f.vTipoInt = cfg.ativo ? (cfg.chaveShipay.isEmpty() ? S("Carteira") : S("Shipay")) : QString();
    f.SetValor(ctx.valor);
    f.nVenda = ctx.venda ? QString::number(ctx.venda->FCupom) : QString();
    f.pTotal = Mascara(ctx.valor) == Mascara(ctx.total) ? S("S") : S("N");
    const int r = Executar ? Executar(f) : kv::execModal(&f);
    if (r != 1)
        return std::nullopt;
    if (!f.vPendente.isEmpty() || !f.vTipoPend.isEmpty())
        return std::nullopt; // pending answers come only from gateway orders, not taken here
    TPagamentoAceito a;
    a.valor = ctx.valor;
    a.valorOK = std::min(ctx.valor, ctx.saldo);
    a.registro = {{S("NOME_CARTEIRA"), f.FCarteira.toUpper()},
                  {S("ID_VENDA"), f.FID},
                  {S("TIPO_PG"), S("Carteira Digital")},
                  {S("DTHORA"), kv::clock().now()},
                  {S("Valor"), a.valorOK},
                  {S("PENDENTE"), QString()},
                  {S("TIPO_PEND"), QString()},
                  {S("ENDTOEND"), f.vEndToEnd},
                  {S("IDDEV"), f.vIDDev}};
    return a;
}

void RegistrarCarteiraVenda()
{
    static TCarteiraVenda carteira;
    carteira.Config = [] { return TConfigCarteira::Ler(dm ? dm->vCaminho : QString()); };
    carteira.Servicos = [] {
        TServicosCartPG s;
        if (dm) {
            s.loja = &dm->Conexao;
            s.pasta = dm->vCaminho;
        }
        if (::FormVenda && ::FormVenda->Impressora)
            s.impressora = &::FormVenda->Impressora->KvPosPrinter1;
        s.novoIdPicPay = [] { return dm ? dm->CreateID(S("VENDA_PIC")) : 0; };
        return s;
    };
    carteira.Aviso = [](const QString& m) { TExec::ShowMess(m, S("Aviso"), {S("OK")}, TExec::MessAviso); };
    kv::pagamento::registrarCarteira(&carteira);
    if (!CarteiraHooks())
        RegistrarCarteiraHooks();
}
