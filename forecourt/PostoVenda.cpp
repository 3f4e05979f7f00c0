// The sale form's fuel hooks: opening the forecourt screen, the manual
// nozzle sale, and the pending fuelings turned into cash coupons.
#include "core/udmPrincipal.h"
#include "core/uFormWait.h"
#include "core/uFuncoes.h"
#include "forecourt/PostoVenda.h"
#include "forecourt/AcoesPosto.h"
#include "forecourt/CupomAbastecimento.h"
#include "forecourt/uFormPosto.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "sale/ControladorVenda.h"
#include "sale/ServicosVenda.h"
#include "sale/TimerForm.h"
#include "sale/Venda.h"
#include "sale/uFormPrincipal.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QPointer>
#include <QPushButton>

namespace {
QString S(const char* s) { return QString::fromUtf8(s); }

struct AoSair {
    std::function<void()> f;
    ~AoSair()
    {
        if (f)
            f();
    }
};

class PostoVenda : public IPostoVenda {
public:
    void AbrirPosto() override
    {
        if (::FormVenda)
            kv::posto::AbrirPostoVenda(::FormVenda);
    }
    void VendaManualBico() override
    {
        if (::FormVenda)
            kv::posto::VendaManualBico(::FormVenda);
    }
    void CupomAutomatico() override
    {
        if (::FormVenda)
            kv::posto::CupomAutomatico(::FormVenda);
    }
    void PausarAtualizacao() override
    {
        if (FormPosto)
            FormPosto->Timer1->SetInterval(0);
    }
    void RetomarAtualizacao() override
    {
        if (FormPosto)
            FormPosto->Timer1->SetInterval(FormPosto->chkTimer->isChecked() ? 0 : 1000);
    }
    bool MarcaTodos() const override { return FormPosto && FormPosto->ckMarcaTodos->isChecked(); }
    void AbastecimentosPendentes(bool automatico, const QString& bico, std::function<void()> fim) override
    {
        if (::FormVenda)
            kv::posto::AbastecimentosPendentes(::FormVenda, automatico, bico, std::move(fim));
        else if (fim)
            fim();
    }
};
} // namespace

namespace kv::posto {

void RegistrarPostoVenda()
{
    static PostoVenda posto;
    kv::venda::registrarPosto(&posto);
}

void AbrirPostoVenda(TFormVenda* self)
{
    if (!dm)
        return;
    dm->AtualizaDataHora();
    if (!self->editBarras->isEnabled()) {
        TExec::ShowMess(self->LabelDisplay->text(), S("AVISO"), {S("OK")}, TExec::MessAviso);
        return;
    }
    if (!self->AUTOPOSTO) {
        QString erro;
        if (!dm->ConectaPosto(true, erro)) {
            TExec::ShowMess(S("Erro ao Acessar o Serviço de Posto: ") + erro, S("Erro"), {S("OK")}, TExec::MessAviso);
            return;
        }
    }
    if (dm->GetCaixaAbertoDia(self->FIDUsuario) <= 0) {
        TExec::ShowMess(S("Favor Abrir um caixa"), S("AVISO"), {S("OK")}, TExec::MessAviso);
        return;
    }
    delete FormPosto; // a second opening replaces the first
    auto* f = new TFormPosto(self);
    if (dm->vLoginWidth > 0 && dm->vLoginHeight > 0)
        f->resize(dm->vLoginWidth, dm->vLoginHeight);
    f->LabelEmpresa->setText(self->LabelEmpresa->text());
    f->LabelUsuario->setText(self->LabelUsuario->text());
    f->LabelPerfil->setText(self->LabelPerfil->text());
    f->LabelModoUso->setText(self->LabelModoUso->text());
    f->LabelCarteira->setText(self->LabelCarteira->text());
    f->LabelCarteira->setVisible(!self->LabelCarteira->isHidden());
    f->show();
}

void VendaManualBico(TFormVenda* self)
{
    if (!dm)
        return;
    kv::posto::BicoEscolhido escolha;
    const bool ok = kv::posto::EscolherBicoVenda(self, escolha);
    self->editBarras->clear();
    if (!ok)
        return;
    const QString bico = QStringLiteral("%1").arg(escolha.nrbico.trimmed().toInt(), 3, 10, QLatin1Char('0'));
    TCupomAbastecimento cupons(dm->Conexao, dm->GetTerminal());
    const QSqlRecord produto = cupons.ProdutoDoBico(bico);
    const QSqlRecord registro = cupons.Bico(bico);
    const int caixa = dm->GetCaixaAbertoDia(self->FIDUsuario);
    const double valor = dm->GetPrecoBico(bico);
    double qtd = 0;
    if (escolha.valor > 0)
        qtd = kv::posto::QuantidadePorValor(escolha.valor, valor);
    else if (escolha.litros > 0)
        qtd = escolha.litros;
    const QVariant ei = cupons.EncerranteInicial(bico, caixa);

    kv::DataSet& it = *self->Venda->cdsItem;
    const auto pr = [&](const char* c) { return produto.value(QString::fromLatin1(c)); };
    const auto set = [&](const char* c, const QVariant& v) { it.setValue(QString::fromLatin1(c), v); };
    try {
        it.append();
        set("ID_DEPOSITO", self->Parametros.FDeposito);
        set("VL_CUSTO", pr("VALOR_CUSTO").toDouble());
        set("ID", pr("ID").toInt());
        for (const char* c : {"COD_SAC", "EAN", "NCM", "DESCRICAO", "UNIDADE"})
            set(c, pr(c).toString());
        set("VALOR", valor);
        set("QTD", qtd);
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
        set("DATA_ABAST", dm->vDataECF);
        set("QTD_I", pr("ESTOQUE").toDouble());
        set("QTD_F", pr("ESTOQUE").toDouble() - qtd);
        it.post();
    } catch (const std::exception& e) {
        if (it.editing())
            it.cancel();
        TExec::ShowMess(S("Erro ao VenderItem: ") + QString::fromUtf8(e.what()), S("Erro"), {S("OK")}, TExec::MessError);
    }
    self->editBarras->clear();
}

void AbastecimentosPendentes(TFormVenda* self, bool automatico, const QString& bico, std::function<void()> fim)
{
    AoSair semLote{[&] {
        if (fim)
            fim();
    }};
    if (!dm || !self->Controlador)
        return;
    dm->AtualizaDataHora();
    if (self->Parametros.AbastecPendente || self->Parametros.TipoAtividade != 2)
        return;
    auto cupons = std::make_shared<TCupomAbastecimento>(dm->Conexao, dm->GetTerminal());
    // Only this station's reservations: another station may be filling a coupon with its own.
    cupons->LiberarReservas();
    const std::vector<TAbastecimento> fs = cupons->Pendentes(bico, automatico, dm->vDataECF, dm->sqlHoraHoje,
                                                             kv::posto::LerTempo(self->Parametros.Tempo), self->Parametros.ValidaValorCupom);
    if (fs.empty())
        return;
    QPointer<TFormWait> espera = new TFormWait(self);
    espera->SetCorBase(dm->vCorBase);
    // No refresh or clean-up of the forecourt between an item and its closing.
    IPostoVenda* posto = kv::venda::posto();
    if (posto)
        posto->PausarAtualizacao();
    const int caixa = dm->GetCaixaAbertoDia(self->FIDUsuario);
    // One cash coupon per fueling, each once the one before has finished.
    std::vector<std::function<void()>> tarefas;
    for (const TAbastecimento& a : fs)
        tarefas.push_back([self, a, cupons, caixa, espera] {
            if (espera)
                espera->Mostrar(S("Processando itens..."));
            kv::DataSet& itens = *self->Venda->cdsItem;
            TCupomAbastecimento::TDadosItem d;
            d.idCaixa = caixa;
            d.deposito = self->Parametros.FDeposito;
            d.automatico = true;
            if (!a.cartao.isEmpty())
                if (const auto v = cupons->VendedorDoCartao(a.cartao))
                    d.idVendedor = v->id;
            TCupomAbastecimento::PreencherItem(itens, a, cupons->ProdutoDoBico(a.nrbico), cupons->Bico(a.nrbico), d);
            try {
                itens.post();
            } catch (const std::exception& e) {
                if (itens.editing())
                    itens.cancel();
                TExec::ShowMess(S("Erro ao VenderItem: ") + QString::fromUtf8(e.what()), S("Erro"), {S("OK")},
                                TExec::MessError);
                return;
            }
            cupons->MarcarVendido(a.id, caixa);
            if (espera)
                espera->Mostrar(S("Fechando Cupom..."));
            if (!kv::posto::FecharEmDinheiro(*self->Controlador, true)) {
                // A coupon the cash tender will not close (over the limit
                // without a customer) is undone, so it does not take in the
                // fuelings that follow; its fueling stays pending.
                if (self->cancelar)
                    self->cancelar();
            }
        });
    semLote.f = {};
    self->Controlador->EmSequencia(std::move(tarefas), [self, posto, espera, fim = std::move(fim)] {
        if (posto)
            posto->RetomarAtualizacao();
        if (FormPosto)
            FormPosto->AtualizarGrade();
        else if (dm)
            TCupomAbastecimento(dm->Conexao, dm->GetTerminal()).AbrirPendentes(dm->sqlAbastec);
        if (espera) {
            espera->Mostrar(S("Aguardando..."));
            espera->Esconder();
            espera->deleteLater();
        }
        if (fim)
            fim();
    });
}

void CupomAutomatico(TFormVenda* self)
{
    if (self->Parametros.TipoAtividade != 2 || self->Parametros.AUTOROBO || !self->Venda->cdsItem->isEmpty() || !dm ||
        dm->GetCaixaAbertoDia(self->FIDUsuario) <= 0 || (self->Controlador && self->Controlador->Ocupado()))
        return;
    const auto habilitar = [](bool on) {
        if (FormPosto) {
            FormPosto->btnEmitirCupom->setEnabled(on);
            FormPosto->cxGrid1->setEnabled(on);
        }
    };
    habilitar(false);
    self->TimerAbastec->SetInterval(0);
    AbastecimentosPendentes(self, true, {}, [self, habilitar] {
        if (self->Parametros.AutoCF)
            self->TimerAbastec->SetInterval(20000);
        habilitar(true);
    });
}

} // namespace kv::posto
