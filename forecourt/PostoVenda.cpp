// The sale form's fuel hooks: opening the forecourt screen, the manual
// nozzle sale, and the pending fuelings turned into cash coupons.
#include "forecourt/PostoVenda.h"
#include "core/PostoDados.h"
#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"
#include "core/uFormWait.h"
#include "core/uFuncoes.h"
#include "forecourt/AcoesPosto.h"
#include "forecourt/AoSair.h"
#include "forecourt/CupomAbastecimento.h"
#include "forecourt/uFormPosto.h"
#include "platform/DataSet.h"
#include "platform/Texto.h"
#include "sale/ControladorVenda.h"
#include "sale/ParametrosVenda.h"
#include "sale/ServicosVenda.h"
#include "sale/TimerForm.h"
#include "sale/Venda.h"
#include "sale/VendaTela.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QPointer>
#include <QPushButton>

namespace {

// The object behind the sale form's fuel hooks. It asks for the services again at each hook and
// forwards to the functions of kv::posto below; without usable services the opening and selling
// hooks do nothing.
class PostoVenda : public IPostoVenda {
public:
    std::function<TServicosPosto()> servicos;
    // Becomes null by itself when Qt destroys the screen, for example together with its parent
    // window.
    QPointer<TFormPosto> tela;

    // A screen that was closed but not yet destroyed counts as no screen.
    TFormPosto* Tela() const { return tela && !tela->Fechada() ? tela.data() : nullptr; }

    void AbrirPosto() override
    {
        if (const TServicosPosto s = Servicos(); s.venda)
            kv::posto::AbrirPostoVenda(s);
    }
    void VendaManualBico() override
    {
        if (const TServicosPosto s = Servicos(); s.venda)
            kv::posto::VendaManualBico(s);
    }
    void CupomAutomatico() override
    {
        if (const TServicosPosto s = Servicos(); s.venda)
            kv::posto::CupomAutomatico(s);
    }
    void PausarAtualizacao() override
    {
        if (TFormPosto* f = Tela())
            f->Timer1->SetInterval(0);
    }
    void RetomarAtualizacao() override
    {
        // A checked chkTimer keeps the interval at 0, the value the pause sets, so resuming does
        // not override the operator's choice.
        if (TFormPosto* f = Tela())
            f->Timer1->SetInterval(f->chkTimer->isChecked() ? 0 : 1000);
    }
    bool MarcaTodos() const override { return Tela() && Tela()->ckMarcaTodos->isChecked(); }
    TServicosPosto Servicos() const
    {
        // Incomplete services are returned as an empty set, which lets callers test s.venda alone.
        TServicosPosto s = servicos ? servicos() : TServicosPosto{};
        return s.ok() ? s : TServicosPosto{};
    }
    void AbastecimentosPendentes(bool automatico, const QString& bico, std::function<void()> fim) override
    {
        // fim has to run even without services, because the caller may be waiting for it to enable
        // its controls again.
        if (const TServicosPosto s = Servicos(); s.venda)
            kv::posto::AbastecimentosPendentes(s, automatico, bico, std::move(fim));
        else if (fim)
            fim();
    }
};

PostoVenda& registro()
{
    // Lives until the program ends, so the pointer given to kv::venda::registrarPosto stays valid.
    static PostoVenda posto;
    return posto;
}
} // namespace

namespace kv::posto {

void RegistrarPostoVenda(std::function<TServicosPosto()> servicos)
{
    // The supplier of services is stored before the object is made known to the sale form.
    registro().servicos = std::move(servicos);
    kv::venda::registrarPosto(&registro());
}

TFormPosto* TelaPosto() { return registro().Tela(); }

TServicosPosto ServicosRegistrados() { return registro().Servicos(); }

// All refusals come before the old screen is deleted, so an opening that is turned down leaves the
// current one as it was.
void AbrirPostoVenda(const TServicosPosto& s)
{
    IVendaTela* self = s.venda;
    s.servicos->AtualizaDataHora();
    if (const QString estado = self->AvisoEstado(); !estado.isEmpty()) {
        TExec::ShowMess(estado, S("AVISO"), {S("OK")}, TExec::MessAviso);
        return;
    }
    if (!self->AutoPosto()) {
        // conectaPosto is optional: when it is not set, the error stays empty and the opening goes
        // on.
        const QString erro = s.conectaPosto ? s.conectaPosto(true) : QString();
        if (!erro.isEmpty()) {
            TExec::ShowMess(S("Erro ao Acessar o Serviço de Posto: ") + erro, S("Erro"), {S("OK")}, TExec::MessAviso);
            return;
        }
    }
    if (s.servicos->GetCaixaAbertoDia(self->IdOperador()) <= 0) {
        TExec::ShowMess(S("Favor Abrir um caixa"), S("AVISO"), {S("OK")}, TExec::MessAviso);
        return;
    }
    // Uses the raw pointer and not Tela(), so a screen already closed but still in memory is
    // deleted too.
    delete registro().tela; // a second opening replaces the first
    auto* f = new TFormPosto(s, self->Janela());
    registro().tela = f;
    if (s.valores->vLoginWidth > 0 && s.valores->vLoginHeight > 0)
        f->resize(s.valores->vLoginWidth, s.valores->vLoginHeight);
    const IVendaTela::Cabecalho c = self->CabecalhoTela();
    f->LabelEmpresa->setText(c.empresa);
    f->LabelUsuario->setText(c.usuario);
    f->LabelPerfil->setText(c.perfil);
    f->LabelModoUso->setText(c.modoUso);
    f->LabelCarteira->setText(c.carteira);
    f->LabelCarteira->setVisible(c.carteiraVisivel);
    f->show();
}

// Sells fuel from a nozzle chosen by hand. No recorded fueling is involved, so the readings and
// the stock pictures are worked out here and nothing is marked as sold.
void VendaManualBico(const TServicosPosto& s)
{
    IVendaTela* self = s.venda;
    TControladorVenda* venda = self->Controle();
    kv::posto::BicoEscolhido escolha;
    if (!venda || !kv::posto::EscolherBicoVenda(self->Janela(), s, escolha))
        return;
    // Brings the typed number to the three-digit form: "7" becomes "007".
    const QString bico = QStringLiteral("%1").arg(escolha.nrbico.trimmed().toInt(), 3, 10, QLatin1Char('0'));
    TCupomAbastecimento cupons(*s.loja, s.Terminal());
    const QSqlRecord produto = cupons.ProdutoDoBico(bico);
    const QSqlRecord registro = cupons.Bico(bico);
    const int caixa = s.servicos->GetCaixaAbertoDia(self->IdOperador());
    const double valor = s.posto->GetPrecoBico(bico);
    double qtd = 0;
    // The amount wins when both amount and litres are given. Here valor is the price per litre,
    // while escolha.valor is the amount of money.
    if (escolha.valor > 0)
        qtd = kv::posto::QuantidadePorValor(escolha.valor, valor);
    else if (escolha.litros > 0)
        qtd = escolha.litros;
    const QVariant ei = cupons.EncerranteInicial(bico, caixa);

    const int deposito = self->ParametrosVenda().FDeposito;
    const auto pr = [&](const char* c) { return produto.value(QString::fromLatin1(c)); };
    try {
        // The callback appends and fills the row but does not post it.
        venda->LancarItem([&](kv::DataSet& it) {
            const auto set = [&](const char* c, const QVariant& v) { it.setValue(QString::fromLatin1(c), v); };
            it.append();
            set("ID_DEPOSITO", deposito);
            set("VL_CUSTO", pr("VALOR_CUSTO").toDouble());
            set("ID", pr("ID").toInt());
            for (const char* c : {"COD_SAC", "EAN", "NCM", "DESCRICAO", "UNIDADE"})
                set(c, pr(c).toString());
            set("VALOR", valor);
            set("QTD", qtd);
            // With an amount given, the total is that amount and not litres times price, since
            // QuantidadePorValor may raise the litres: 50.00 at 5.99 needs 8.348 litres, worth
            // 50.0045.
            const double total = escolha.valor > 0 ? escolha.valor : qtd * valor;
            set("VALOR_LIQ", total);
            set("VL_TOTAL_PROD", total);
            set("STB", pr("ICMS_STB").toString().left(1));
            set("ALIQUOTA", kv::posto::Aliquota(produto));
            set("DESCONTO", 0.0);
            set("ACRESCIMO", 0.0);
            set("IAT", pr("ICMS_IAT").toString());
            set("IPPT", pr("ICMS_IPPT").toString());
            set("ID_VENDEDOR", 0);
            set("IDF_VENDEDOR", QString());
            set("CANCELADO", S("N"));
            set("ID_CAIXA", caixa);
            set("TANQUE", registro.value(S("NRTANQUE")).toString());
            set("BOMBA", registro.value(S("NRBOMBA")).toString());
            set("BICO", bico);
            set("EI", ei.toDouble());
            set("EF", ei.toDouble() + qtd);
            set("DATA_ABAST", s.valores->vDataECF);
            set("QTD_I", pr("ESTOQUE").toDouble());
            set("QTD_F", pr("ESTOQUE").toDouble() - qtd);
        });
    } catch (const std::exception& e) {
        TExec::ShowMess(S("Erro ao VenderItem: ") + QString::fromUtf8(e.what()), S("Erro"), {S("OK")}, TExec::MessError);
    }
}

// Turns each pending fueling into its own cash coupon. The work is queued as tasks on the sale
// controller, so the function can return before the coupons are done; fim reports the end in every
// case, including when there is nothing to do.
void AbastecimentosPendentes(const TServicosPosto& s, bool automatico, const QString& bico, std::function<void()> fim)
{
    IVendaTela* self = s.venda;
    // Calls fim on each early return below. It is disarmed once the queue takes over that duty.
    AoSair semLote{[&] {
        if (fim)
            fim();
    }};
    TControladorVenda* venda = self->Controle();
    if (!venda)
        return;
    // Comes before Pendentes, which judges the age of a fueling by vDataECF and sqlHoraHoje.
    s.servicos->AtualizaDataHora();
    const TParametrosVenda& par = self->ParametrosVenda();
    if (par.AbastecPendente || par.TipoAtividade != 2)
        return;
    // Shared because each task keeps its own hold on it and may run after this function has
    // returned.
    auto cupons = std::make_shared<TCupomAbastecimento>(*s.loja, s.Terminal());
    // Only this station's reservations: another station may be filling a coupon with its own.
    cupons->LiberarReservas();
    const std::vector<TAbastecimento> fs = cupons->Pendentes(bico, automatico, s.valores->vDataECF, s.servicos->sqlHoraHoje,
                                                             kv::posto::LerTempo(par.Tempo), par.ValidaValorCupom);
    if (fs.empty())
        return;
    // The window belongs to the sale form and may be destroyed with it, so the tasks test this
    // pointer before each use.
    QPointer<TFormWait> espera = new TFormWait(self->Janela());
    espera->SetCorBase(s.valores->vCorBase);
    // No refresh or clean-up of the forecourt between an item and its closing.
    IPostoVenda* posto = kv::venda::posto();
    if (posto)
        posto->PausarAtualizacao();
    // Till and deposit are read once, so all coupons of the batch carry the same ones.
    const int caixa = s.servicos->GetCaixaAbertoDia(self->IdOperador());
    const int deposito = par.FDeposito;
    // One cash coupon per fueling, each once the one before has finished.
    std::vector<std::function<void()>> tarefas;
    // The fueling is captured by value because fs is gone by the time a later task runs. venda is
    // a plain pointer and must outlive the queue.
    for (const TAbastecimento& a : fs)
        tarefas.push_back([venda, a, cupons, caixa, deposito, espera, renovarDia = s.renovarDia] {
            if (espera)
                espera->Mostrar(S("Processando itens..."));
            TCupomAbastecimento::TDadosItem d;
            d.idCaixa = caixa;
            d.deposito = deposito;
            d.automatico = true;
            // Without a card, or with one that no attendant has, idVendedor stays 0.
            if (!a.cartao.isEmpty())
                if (const auto v = cupons->VendedorDoCartao(a.cartao))
                    d.idVendedor = v->id;
            try {
                // When the item is refused or an exception is caught, the task ends before
                // MarcarVendido, so the fueling is not recorded as sold.
                if (!venda->LancarItem([&](kv::DataSet& itens) {
                        TCupomAbastecimento::PreencherItem(itens, a, cupons->ProdutoDoBico(a.nrbico), cupons->Bico(a.nrbico), d);
                    }))
                    return;
            } catch (const std::exception& e) {
                TExec::ShowMess(S("Erro ao VenderItem: ") + QString::fromUtf8(e.what()), S("Erro"), {S("OK")},
                                TExec::MessError);
                return;
            }
            // Marked after the item has entered the sale and before the coupon is closed.
            cupons->MarcarVendido(a.id, caixa);
            if (espera)
                espera->Mostrar(S("Fechando Cupom..."));
            if (!kv::posto::FecharEmDinheiro(*venda, true, renovarDia)) {
                // A coupon the cash tender will not close (over the limit
                // without a customer) is undone, so it does not take in the
                // fuelings that follow; its fueling stays pending.
                venda->Desistir();
            }
        });
    // Must happen before fim is moved into the final step; otherwise the guard would also call it
    // when this function returns.
    semLote.f = {};
    // Final step: the refresh resumes, then the open screen's grid is reloaded or, with no screen,
    // the sale form's copy of the pending fuelings. fim comes last, when the wait window is
    // already hidden.
    venda->EmSequencia(std::move(tarefas), [s, posto, espera, fim = std::move(fim)] {
        if (posto)
            posto->RetomarAtualizacao();
        if (TFormPosto* f = TelaPosto())
            f->AtualizarGrade();
        else if (s.abastecimentos)
            TCupomAbastecimento(*s.loja, s.Terminal()).AbrirPendentes(*s.abastecimentos);
        if (espera) {
            espera->Mostrar(S("Aguardando..."));
            espera->Esconder();
            espera->deleteLater();
        }
        if (fim)
            fim();
    });
}

// Starts the automatic batch only when the sale is empty, the controller is idle and a till is
// open, so that no fueling is added to a sale in progress.
void CupomAutomatico(const TServicosPosto& s)
{
    IVendaTela* self = s.venda;
    TControladorVenda* venda = self->Controle();
    const TParametrosVenda& par = self->ParametrosVenda();
    // venda is tested before it is dereferenced, so the order of these conditions matters.
    if (par.TipoAtividade != 2 || par.AUTOROBO || !venda || !venda->Venda().cdsItem->isEmpty() ||
        s.servicos->GetCaixaAbertoDia(self->IdOperador()) <= 0 || venda->Ocupado())
        return;
    const auto habilitar = [](bool on) {
        // The screen is looked up at each call because it may be closed or replaced while the
        // batch runs.
        if (TFormPosto* f = TelaPosto()) {
            f->btnEmitirCupom->setEnabled(on);
            f->cxGrid1->setEnabled(on);
        }
    };
    habilitar(false);
    self->CupomAutomatico(false);
    // The batch also calls this function when it finds nothing to do, so the button, the grid and
    // the automatic coupon are always turned back on after such a run.
    AbastecimentosPendentes(s, true, {}, [self, habilitar] {
        self->CupomAutomatico(true);
        habilitar(true);
    });
}

} // namespace kv::posto
