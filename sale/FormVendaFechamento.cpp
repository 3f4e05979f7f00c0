// The sale form's side of closing the sale: the action "Receber", the sale
// controller wired to the form's printer, wait box and labels, and the
// coupon closing handed to it.
#include "sale/uFormPrincipal.h"

#include "core/ActionManager.h"
#include "core/ValoresEstacao.h"
#include "core/uFormWait.h"
#include "core/uFuncoes.h"
#include "fiscal/dfNotasFiscais.h"
#include "platform/DataSet.h"
#include "platform/Texto.h"
#include "printing/KvNFeDANFeESCPOS.h"
#include "printing/KvPosPrinter.h"
#include "sale/ControladorVenda.h"
#include "sale/CupomVenda.h"
#include "sale/EnvioNFCe.h"
#include "sale/FechamentoVenda.h"
#include "sale/ServicosVenda.h"
#include "sale/TimerForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The receipt printer of the form, as the sale prints on it.
class ImpressaoForm : public IImpressaoVenda {
public:
    explicit ImpressaoForm(TFormVenda& f) : f_(f) {}
    void ImprimirTexto(const QStringList& linhas) override { f_.ImprimirTexto(linhas); }
    // Without a printer the drawer request is dropped silently, whereas ImprimirTexto throws in
    // that case.
    void AbrirGaveta() override
    {
        if (f_.KvPosPrinter1)
            f_.KvPosPrinter1->AbrirGaveta(1);
    }
    TComprovantesVenda& Comprovantes() override { return f_.Comprovantes(); }

private:
    TFormVenda& f_;
};

// Child object of the form that keeps the printer adapter and the wait box alive with it. It has
// no Q_OBJECT macro, so findChild sees a plain QObject and the object name alone picks it out; no
// other direct child may carry that name.
class DonoFechamento : public QObject {
public:
    using QObject::QObject;
    std::unique_ptr<ImpressaoForm> impressao;
    // Stays null until the first call of Esperar creates it.
    TFormWait* espera = nullptr;
};

void mensagem(const QString& texto, const QString& titulo)
{
    TExec::ShowMess(texto, titulo, {S("OK")}, TExec::MessAviso);
}
} // namespace

// If one of the required services is missing, it returns before creating anything, which is why
// the form's other methods test Controlador before using it.
void TFormVenda::CriarControlador()
{
    const TServicosFormVenda& sv = servicos_;
    if (!sv.loja || !sv.servicos || !sv.permissoes || !sv.valores || !sv.contribuinte || !sv.ecf)
        return;
    auto* dono = new DonoFechamento(this);
    dono->setObjectName(QStringLiteral("DonoFechamento"));
    // Must exist before the controller, which is given a reference to it.
    dono->impressao = std::make_unique<ImpressaoForm>(*this);
    TEstacaoVenda e = EstacaoVenda(sv);
    // These callbacks read the form's fields at the moment of the call, so a change of operator is
    // seen without building the controller again.
    e.Usuario = [this] { return FIDUsuario; };
    e.NomeUsuario = [this] { return FNomeUsuario; };
    e.NaoFiscal = [this] { return NAOFISCAL; };
    Controlador = new TControladorVenda(*Venda, Parametros, std::move(e), *dono->impressao,
                                        TControladorVenda::OperadorPrograma(), this);
    Controlador->setObjectName(QStringLiteral("ControladorVenda"));
    // A Pix charge a stop left open is asked of the company's provider; the
    // start waits at most this long for each answer.
    Controlador->ProvedorPix = [loja = sv.loja, valores = sv.valores](int psp) {
        return CobrancaPixDaEstacao(*loja, valores->vCaminho, psp, 15000);
    };
    // Both point at objects obtained from the controller, so they must not be used once it is
    // gone.
    Cupom = &Controlador->Cupom();
    Entrada = &Controlador->Entrada();

    TControladorVenda* c = Controlador;
    connect(c, &TControladorVenda::totaisAlterados, this, [this] { MostrarTotais(); });
    connect(c, &TControladorVenda::itemAdicionado, this, [this] { MostrarItem(false); });
    connect(c, &TControladorVenda::itemCancelado, this, [this] { MostrarItem(true); });
    connect(c, &TControladorVenda::display, this, [this](const QString& t) { LabelDisplay->setText(t); });
    connect(c, &TControladorVenda::vendedor, this, [this](const QString& t) { LabelVendedor->setText(t); });
    connect(c, &TControladorVenda::aguarde, this, [this](const QString& t) { Esperar(t); });
    connect(c, &TControladorVenda::limpa, this, [this] {
        if (LimparMemo)
            LimparMemo();
        LimparTela();
    });
    connect(c, &TControladorVenda::livre, this, [this] { Timer1->SetInterval(10000); });
    connect(c, &TControladorVenda::nfceReimprimir, this, [this] {
        if (TEnvioNFCe* e = EnvioNFCe())
            e->KvNFe1.NotasFiscais().Imprimir();
    });
    // The toggled signal reports changes only, so the current state of the box is also copied once
    // below.
    connect(chkNaoImprime, &QCheckBox::toggled, c, [c](bool on) { c->NaoImprimir = on; });
    c->NaoImprimir = chkNaoImprime->isChecked();
    // The signal fires for the button going off as well as the one going on, so the checked id is
    // read from the group. It is -1 when no button is checked, and qMax turns that into mode 0.
    connect(OpPrecoGrupo, &QButtonGroup::idToggled, c, [this, c] { c->ModoPreco = qMax(0, OpPrecoGrupo->checkedId()); });
    // The hand-off polls on the timers; an empty hook sends nothing.
    c->EnviarNFCe = [this](int coo, bool imprimir, const QString&, TControladorVenda::FimNFCe fim) {
        // Returning false tells the controller that nothing was handed over; fim is then not
        // called from here. Otherwise it is moved into the hook, which becomes responsible for it.
        if (!EnviarNFCE)
            return false;
        EnviarNFCE(coo, imprimir, false, std::move(fim));
        return true;
    };
}

// Runs the checks from the form's state down to the amount due, and the first that applies
// decides; the tender screen opens only when all of them let the sale through.
void TFormVenda::acFecharCupomExecute(QObject*)
{
    if (!btnEstado->isHidden()) {
        mensagem(LabelDisplay->text(), S("AVISO"));
        return;
    }
    ValidaConexao(S("A"));
    if (!vBancoAtivo)
        return;
    IPostoVenda* posto = kv::venda::posto();
    if (posto)
        posto->PausarAtualizacao();
    // Runs on every way out from here on, exceptions included, so the paused updates are resumed
    // and the focus returns to the barcode field. It must stay declared at function level: the
    // updates then stay paused for as long as Receber is running.
    struct Limpeza {
        TFormVenda* f;
        IPostoVenda* posto;
        ~Limpeza()
        {
            // A disabled field cannot take the focus.
            if (f->editBarras->isEnabled())
                f->editBarras->setFocus();
            if (posto)
                posto->RetomarAtualizacao();
        }
    } limpeza{this, posto};
    if (!editBarras->isEnabled()) {
        mensagem(LabelDisplay->text(), S("AVISO"));
    } else if (Venda->cdsItem->isEmpty()) {
        mensagem(S("FAVOR INSERIR OS PRODUTOS!"), S("AVISO"));
    } else if (Controlador && Controlador->Ocupado()) {
        // The last sale is still printing; it clears itself when done.
    } else if (!Venda->cdsForma->isEmpty() && ValidaVendaAberta()) {
        // A paid sale whose closing was recorded but not cleared; one whose
        // closing was undone (no saved forms) may be received again.
    } else if (Venda->FSubTotal > 0) {
        if (ITelaPagamento* tela = kv::venda::telaPagamento())
            tela->Receber();
        else
            kv::venda::avisarNaoDisponivel();
    } else {
        // Reached when there are items but FSubTotal is zero or negative.
        mensagem(S("Não há Venda a Receber"), S("Aviso"));
    }
}

// An empty text hides the box and any other text shows it. Without the holder made by
// CriarControlador the call does nothing.
void TFormVenda::Esperar(const QString& texto)
{
    auto* dono = findChild<DonoFechamento*>(QStringLiteral("DonoFechamento"), Qt::FindDirectChildrenOnly);
    if (!dono)
        return;
    if (!dono->espera) {
        dono->espera = new TFormWait(this);
        if (servicos_.valores)
            dono->espera->SetCorBase(servicos_.valores->vCorBase);
    }
    if (texto.isEmpty())
        dono->espera->Esconder();
    else
        dono->espera->Mostrar(texto);
}

// Throws rather than returning quietly, so the caller learns that the text was not printed.
void TFormVenda::ImprimirTexto(const QStringList& linhas)
{
    if (!KvECF1)
        throw std::runtime_error("Impressora não configurada");
    KvECF1->ImprimirRelatorio(linhas, 1, true, true);
}

// Only passes the closing on; without a controller nothing is closed and no error is raised.
void TFormVenda::FecharCupomNFCE(const QString& xObs, bool xImprime)
{
    if (Controlador)
        Controlador->ConcluirFechamento(xObs, xImprime);
}
