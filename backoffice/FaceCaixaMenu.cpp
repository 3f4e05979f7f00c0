/*
 * Carries out the cash-side buttons of the operations menu by building the needed report, closing
 * or totalizer object on each click. The handlers take the station and sale screen from the menu's
 * services, and most give a notice or do nothing when these are not ready. Shared helpers build
 * the report, wire the totalizer services and refill the grids. Most objects die with the click; a
 * shift closing lives on while its e-mail is being sent.
 */
#include "backoffice/FaceCaixaMenu.h"

#include "backoffice/FaceCaixa.h"
#include "backoffice/EncerrantesCaixa.h"
#include "backoffice/FechamentoTurno.h"
#include "backoffice/GradeEncerrantes.h"
#include "backoffice/RelatorioCaixa.h"
#include "backoffice/RelatorioDetalhado.h"
#include "backoffice/SecoesPosto.h"
#include "backoffice/uFormConsultaNFCE.h"
#include "backoffice/uFormMenu.h"
#include "core/uFormWait.h"
#include "core/PostoDados.h"
#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"
#include "platform/DataSet.h"
#include "platform/StationPaths.h"
#include "platform/TcpLineClient.h"
#include "printing/KvNFeDANFeESCPOS.h"
#include "printing/KvPosPrinter.h"
#include "sale/CaixaVenda.h"
#include "sale/ParametrosVenda.h"
#include "sale/ServicosVenda.h"
#include "sale/VendaTela.h"
#include "services/KvMail.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTableView>
#include <memory>

namespace kv::retaguarda {
namespace {

// The report's view of the menu: its memo, its pages, its closing.
class TVisaoMenu : public TVisaoConferencia {
public:
    // Keeps a reference to the menu, so whatever uses this view depends on the menu being alive.
    explicit TVisaoMenu(TFormMenu& menu) : menu_(menu) {}
    void MostrarRelatorio(const QStringList& linhas) override { menu_.Memo()->setPlainText(linhas.join(u'\n')); }
    QStringList LinhasRelatorio() const override { return menu_.Memo()->toPlainText().split(u'\n'); }
    // Chooses the page by position, unlike mostrarPagina, so reordering the menu's pages changes
    // what this shows.
    void MostrarEncerrantes() override { menu_.PaginasCaixa()->setCurrentIndex(1); }
    void FecharTela() override { menu_.Fechar(); }

private:
    TFormMenu& menu_;
};

// Finds the page by its object name. An unknown name leaves the current page showing, without an
// error, so a renamed page must be renamed here too.
void mostrarPagina(TFormMenu& menu, const char* nome)
{
    if (auto* p = menu.findChild<QWidget*>(QString::fromLatin1(nome)))
        menu.PaginasCaixa()->setCurrentWidget(p);
}

// Holds no data of its own: each handler works from the menu it is given, which lets one instance
// serve every menu.
class TFaceCaixaMenu : public IFaceCaixa {
public:
    // The day's renewal runs only after the report could be built, and only if the station
    // supplied it.
    void Conferir(TFormMenu& menu) override
    {
        if (!conferir(menu))
            return;
        if (const auto& renovar = menu.Servicos().estacao.renovarDia)
            renovar();
    }
    void btnVendasClick(TFormMenu& menu) override { mostrarPagina(menu, "TabVendas"); }
    // Builds all pieces of a shift closing, runs it, and then decides who frees them. They sit
    // together on the heap because the closing and the report refer to the view, mail and wait
    // box, whose addresses must stay the same if sending outlasts this call.
    void btnFechaTurnoClick(TFormMenu& menu) override
    {
        IVendaTela* fv = menu.Servicos().estacao.Venda;
        const TEstacaoRetaguarda& d = menu.Servicos().estacao;
        if (!fv || !d.Pronta())
            return kv::venda::avisarNaoDisponivel();
        auto c = std::make_unique<TFechamentoMenu>(menu);
        c->rel = relatorio(menu, *fv, d, c->visao);
        c->espera = new TFormWait(&menu);
        c->f = std::make_unique<TFechamentoTurno>(d, fv->ParametrosVenda(), *c->rel->rel, c->visao, c->mail, c->espera);
        c->f->Conta = TContaEmail::Ler(kv::stationPath(QStringLiteral("ConfigGeral.ini")));
        const TEstacaoRetaguarda& estacao = menu.Servicos().estacao;
        // Captures the menu's own station record by reference, not a local copy, so the reference
        // does not dangle when this handler returns.
        c->f->AbrirConsultaNFCe = [&estacao] { AbrirConsultaNFCE(estacao, true); };
        c->f->btnFechaTurnoClick();
        // Nothing is being sent, so the unique pointer frees all pieces on return.
        if (!c->f->Enviando())
            return;
        // The e-mail goes on after the menu may have closed: its pieces are
        // freed once it has ended, outside the mail's own signal.
        TFechamentoMenu* pendente = c.release();
        // AoTerminar belongs to the object being freed, so deleting at once would destroy the
        // callback while it runs. The queued call deletes from the event loop, after the callback
        // has returned.
        pendente->f->AoTerminar = [pendente] {
            QMetaObject::invokeMethod(
                qApp, [pendente] { delete pendente; }, Qt::QueuedConnection);
        };
    }
    void btnBuscaNotasClick(TFormMenu& menu) override { AbrirConsultaNFCE(menu.Servicos().estacao); }
    void btnCaixaFisicoClick(TFormMenu& menu) override { mostrarPagina(menu, "TabCaixaFisico"); }
    // The report is rebuilt first and the sales page shown afterwards; the page changes even if
    // the report could not be built.
    void btnSalvaCaixaFisicoClick(TFormMenu& menu) override
    {
        conferir(menu);
        mostrarPagina(menu, "TabVendas");
    }
    void btnSangriaClick(TFormMenu& menu) override
    {
        // The sale screen's withdrawal, behind its permission as there.
        if (IVendaTela* fv = menu.Servicos().estacao.Venda)
            fv->Abrir(IVendaTela::Tela::Sangria);
        // Rebuilt once the withdrawal screen call returns, so the report is read from the store
        // again. Without a sale screen conferir simply returns false.
        conferir(menu);
    }
    void btnRelDetClick(TFormMenu& menu) override
    {
        if (menu.Servicos().estacao.Pronta())
            TRelatorioDetalhado(menu.Servicos().estacao).btnRelDetClick();
    }
    void btnTEncerranteClick(TFormMenu& menu) override { mostrarEncerrantes(menu); }
    void btnEncerranteAntClick(TFormMenu& menu) override
    {
        comEncerrantes(menu, [](TEncerrantesCaixa& e, IVendaTela&) { e.LerInicial(); });
    }
    // The station's setting decides the source: "S" takes the final readings from recorded
    // fuelings, "C" asks the pump automation.
    void btnEncerranteClick(TFormMenu& menu) override
    {
        comEncerrantes(menu, [](TEncerrantesCaixa& e, IVendaTela& fv) {
            e.ConferirEncerrantes(fv.EncerranteAbast() ? QStringLiteral("S") : QStringLiteral("C"));
        });
    }
    // Suggests whatever the station's setting says, so the operator can do without the automation.
    void btnSugestaoENCERRANTEClick(TFormMenu& menu) override
    {
        comEncerrantes(menu, [](TEncerrantesCaixa& e, IVendaTela&) { e.ConferirEncerrantes(QStringLiteral("S")); });
    }
    void btnImprimirENCClick(TFormMenu& menu) override
    {
        comEncerrantes(menu, [](TEncerrantesCaixa& e, IVendaTela&) { e.Imprimir(); });
    }
    // The tank-reading page with the till's tank rows, read afresh.
    void btnTanquesClick(TFormMenu& menu) override
    {
        // The page is shown before the checks, so with the station not ready it still opens and
        // its grid keeps the model it had.
        mostrarPagina(menu, "TabTanques");
        const TEstacaoRetaguarda& d = menu.Servicos().estacao;
        auto* grade = menu.findChild<QTableView*>(QStringLiteral("GridTanques"));
        if (!d.Pronta() || !grade)
            return;
        trocarModelo(grade, new TGradeTanques(*d.loja, empresa(d), d.servicos->GetCaixaAberto(menu.IDUsuario()), grade));
    }

private:
    // The report and the fuel sections it calls.
    struct TRelatorioMenu {
        // The report keeps a raw pointer to these fuel sections. Members are destroyed in reverse
        // order, so declaring the sections first makes the report go before them.
        std::unique_ptr<TSecoesPostoCaixa> posto;
        std::unique_ptr<TRelatorioCaixa> rel;
    };
    // A shift closing's pieces.
    struct TFechamentoMenu {
        explicit TFechamentoMenu(TFormMenu& menu) : visao(menu) {}
        // The closing was given the wait box, so it must go before the box is deleted. The box is
        // also a child of the menu: if the menu destroyed it earlier, the QPointer is null and the
        // delete does nothing.
        ~TFechamentoMenu()
        {
            f.reset();
            delete espera.data();
        }
        TVisaoMenu visao;
        std::unique_ptr<TRelatorioMenu> rel;
        TKvMail mail;
        QPointer<TFormWait> espera;
        std::unique_ptr<TFechamentoTurno> f;
    };
    // Wires the report to the sale screen's header, printer and settings. The printing callbacks
    // hold the sale screen by reference, and the report is handed the caller's view, so both must
    // outlive the result.
    static std::unique_ptr<TRelatorioMenu> relatorio(TFormMenu& menu, IVendaTela& fv, const TEstacaoRetaguarda& d,
                                                     TVisaoConferencia& visao)
    {
        TImpressoraRelatorio imp;
        imp.ImprimirCabecalho = [&fv](QStringList& l) { fv.ImprimirCabecalho(l); };
        imp.ImprimirRelatorio = [&fv](const QStringList& l) {
            TKvNFeDANFeESCPOS* ecf = fv.ImpressoraCaixa().KvECF1;
            // Tested when printing and not when building, so a report can still be shown on screen
            // without a printer.
            if (!ecf)
                throw std::runtime_error("Impressora não configurada");
            ecf->ImprimirRelatorio(l, 1, true, true);
        };
        const TParametrosVenda& par = fv.ParametrosVenda();
        auto rel = std::make_unique<TRelatorioMenu>();
        // Only activity type 2 gets fuel sections; for other types the report receives a null
        // pointer in their place.
        if (par.TipoAtividade == 2) {
            TParametrosPosto pp;
            pp.FaltaVenderCF = par.FaltaVenderCF;
            pp.ENCTOTBRUTO = fv.EncerranteBruto();
            pp.EncerranteUsuario = par.EncerranteUsuario;
            // Copied to a local so that the price callback captures the pointer itself and does
            // not depend on the station reference.
            TPostoDados* posto = d.posto;
            rel->posto = std::make_unique<TSecoesPostoCaixa>(
                *d.loja, empresa(d), d.valores->vDataECF, pp, conectar(d, true),
                [posto](const QString& b) { return posto->GetPrecoBico(b); });
            rel->posto->IdUsuarioCaixa = menu.IDUsuario();
        }
        rel->rel = std::make_unique<TRelatorioCaixa>(d, par, std::move(imp), visao, rel->posto.get());
        rel->rel->vIDUsuario = menu.IDUsuario();
        rel->rel->FNomeUsuario = fv.NomeOperador();
        return rel;
    }
    // Takes the ID from the first company row and falls back to 1 when the row set is missing or
    // empty. TEstacaoRetaguarda::Empresa gives 0 for a missing one, so the two are not
    // interchangeable.
    static int empresa(const TEstacaoRetaguarda& d)
    {
        return !d.contribuinte || d.contribuinte->isEmpty() ? 1 : d.contribuinte->value(0, QStringLiteral("ID")).toInt();
    }
    // Captures the station pieces by value, so the callback stays usable after the caller's
    // reference is gone. The report asks for the connection test and the totalizers do not.
    static std::function<QString()> conectar(const TPecasEstacao& d, bool testar)
    {
        return [d, testar] { return d.ConectarPosto(testar); };
    }
    // Builds the totalizer object for the operator's open till. Its callbacks hold raw pointers to
    // the menu, sale screen, forecourt data and wait box, so it must not outlive them.
    static std::unique_ptr<TEncerrantesCaixa> encerrantes(TFormMenu& menu, IVendaTela& fv, const TEstacaoRetaguarda& d,
                                                          TFormWait* espera)
    {
        TServicosEncerrantes s;
        TPostoDados* posto = d.posto;
        TFormMenu* m = &menu;
        IVendaTela* v = &fv;
        s.Conectar = conectar(d, false);
        s.Pedir = [posto](const QString& linha) { return posto->IdTCPClient1.request(linha); };
        // Rebuilds the memo's report through the same helper as the other buttons; its result is
        // ignored here.
        s.GerarRelatorio = [m] { conferir(*m); };
        s.VincularAbastecimentos = [posto] { posto->AtualizaCaixaPost(0); };
        s.Espera = [espera](bool mostrar) {
            if (!espera)
                return;
            if (mostrar)
                espera->show();
            else
                espera->hide();
        };
        s.Cabecalho = [v](QStringList& l) { v->ImprimirCabecalho(l); };
        s.Avisar = [](const QString& texto, bool erro) {
            TExec::ShowMess(texto, erro ? QStringLiteral("Erro") : QStringLiteral("Aviso"), {QStringLiteral("OK")},
                            erro ? TExec::MessError : TExec::MessAviso);
        };
        s.Imprimir = [v](const QStringList& l) {
            TKvNFeDANFeESCPOS* ecf = v->ImpressoraCaixa().KvECF1;
            if (!ecf)
                throw std::runtime_error("Impressora não configurada");
            // A shorter feed for this slip; the receipts' own afterwards.
            TKvPosPrinter* pos = ecf->PosPrinter();
            // Changes a setting of the shared printer object, which is why it has to be put back
            // afterwards.
            if (pos)
                pos->LinhasEntreCupons = 3;
            // Restores the feed in a destructor, so it also happens when printing throws. It sets
            // the fixed value 5, not the value found before.
            struct Volta {
                TKvPosPrinter* pos;
                ~Volta()
                {
                    if (pos)
                        pos->LinhasEntreCupons = 5;
                }
            } volta{pos};
            ecf->ImprimirRelatorio(l, 1, true, true);
        };
        // The services are moved away here, so every callback must be set above this line.
        auto e = std::make_unique<TEncerrantesCaixa>(*d.loja, empresa(d), fv.ParametrosVenda(), std::move(s));
        e->IdUsuario = menu.IDUsuario();
        e->IdCaixa = d.servicos->GetCaixaAberto(menu.IDUsuario());
        e->DataECF = d.valores->vDataECF;
        // Without a configured folder the list of gaps goes to the station's own path.
        e->Pasta = d.valores->vCaminho.isEmpty() ? kv::stationPath(QString()) : d.valores->vCaminho;
        return e;
    }
    // Common frame of the totalizer buttons: checks the station, runs the action and reloads the
    // page. It also demands the forecourt data, because the callbacks use it. If the action
    // throws, the page is not reloaded.
    template <class F>
    static void comEncerrantes(TFormMenu& menu, F&& f)
    {
        IVendaTela* fv = menu.Servicos().estacao.Venda;
        const TEstacaoRetaguarda& d = menu.Servicos().estacao;
        if (!fv || !d.Pronta() || !d.posto)
            return kv::venda::avisarNaoDisponivel();
        // Declared ahead of the totalizer object, which is a temporary living until the action
        // returns, so the wait box outlasts the callbacks that point to it.
        TFormWait espera(&menu);
        f(*encerrantes(menu, *fv, d, &espera), *fv);
        mostrarEncerrantes(menu);
    }
    // The grid's model replaced, the one it owned let go.
    static void trocarModelo(QTableView* grade, QAbstractItemModel* modelo)
    {
        // A Qt view does not delete the model it is replaced on, so without this each refresh
        // would leave one behind. Only a model parented to the grid is freed, and later, from the
        // event loop, so pending events can still reach it.
        QAbstractItemModel* antigo = grade->model();
        grade->setModel(modelo);
        if (antigo && antigo->parent() == grade)
            antigo->deleteLater();
    }
    // The totalizer page with the till's nozzle rows, read afresh.
    static void mostrarEncerrantes(TFormMenu& menu)
    {
        // Always makes a new model, so readings just written by an action show up. As with the
        // tanks, the page opens even when the grid cannot be filled.
        mostrarPagina(menu, "TabEncerrante");
        const TEstacaoRetaguarda& d = menu.Servicos().estacao;
        auto* grade = menu.findChild<QTableView*>(QStringLiteral("GridEncerrante"));
        if (!d.Pronta() || !grade)
            return;
        trocarModelo(grade,
                     new TGradeEncerrantes(*d.loja, empresa(d), d.servicos->GetCaixaAberto(menu.IDUsuario()), grade));
        // Set on each refresh, so readings can be edited by double click, by the edit key or
        // simply by typing.
        grade->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                               | QAbstractItemView::AnyKeyPressed);
    }
    // Builds the conference report on the memo; false when there is no
    // sale screen to take the station's settings from.
    static bool conferir(TFormMenu& menu)
    {
        IVendaTela* fv = menu.Servicos().estacao.Venda;
        const TEstacaoRetaguarda& d = menu.Servicos().estacao;
        if (!fv || !d.Pronta())
            return false;
        // The view lives on the stack and the report is a temporary of the next statement, so the
        // report is gone before the view it writes to.
        TVisaoMenu visao(menu);
        relatorio(menu, *fv, d, visao)->rel->GerarRelatorioCaixa(false);
        return true;
    }
};

} // namespace

// The instance is created on the first call and lives until the program ends. Callers get a
// borrowed pointer and must not delete it.
IFaceCaixa* faceCaixa()
{
    static TFaceCaixaMenu face;
    return &face;
}

} // namespace kv::retaguarda
