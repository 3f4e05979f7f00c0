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
#include "core/ActionManager.h"
#include "core/uFormWait.h"
#include "core/udmPrincipal.h"
#include "platform/StationPaths.h"
#include "platform/TcpLineClient.h"
#include "printing/KvNFeDANFeESCPOS.h"
#include "printing/KvPosPrinter.h"
#include "sale/ServicosVenda.h"
#include "sale/uFormPrincipal.h"
#include "services/KvMail.h"

#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTableView>
#include <memory>

namespace kv::retaguarda {
namespace {

// The report's view of the menu: its memo, its pages, its closing.
class TVisaoMenu : public TVisaoConferencia {
public:
    explicit TVisaoMenu(TFormMenu& menu) : menu_(menu) {}
    void MostrarRelatorio(const QStringList& linhas) override { menu_.Memo()->setPlainText(linhas.join(u'\n')); }
    QStringList LinhasRelatorio() const override { return menu_.Memo()->toPlainText().split(u'\n'); }
    void MostrarEncerrantes() override { menu_.PaginasCaixa()->setCurrentIndex(1); }
    void FecharTela() override { menu_.Fechar(); }

private:
    TFormMenu& menu_;
};

void mostrarPagina(TFormMenu& menu, const char* nome)
{
    if (auto* p = menu.findChild<QWidget*>(QString::fromLatin1(nome)))
        menu.PaginasCaixa()->setCurrentWidget(p);
}

class TFaceCaixaMenu : public IFaceCaixa {
public:
    void Conferir(TFormMenu& menu) override
    {
        if (!conferir(menu))
            return;
        Tdm& d = *menu.Servicos().estacao.Modulo;
        d.AtualizaDataHora();
        d.vDataECF = d.DataHoje();
        d.SalvarEstoque();
        d.SalvarEstoqueCombustivel();
    }
    void btnVendasClick(TFormMenu& menu) override { mostrarPagina(menu, "TabVendas"); }
    void btnFechaTurnoClick(TFormMenu& menu) override
    {
        TFormVenda* fv = menu.Servicos().estacao.Venda;
        Tdm* d = menu.Servicos().estacao.Modulo;
        if (!fv || !d)
            return kv::venda::avisarNaoDisponivel();
        TVisaoMenu visao(menu);
        const auto rel = relatorio(menu, *fv, *d, visao);
        TKvMail mail;
        TFormWait espera(&menu);
        TFechamentoTurno f(*d, fv->Parametros, *rel->rel, visao, mail, &espera);
        f.Conta = TContaEmail::Ler(kv::stationPath(QStringLiteral("ConfigGeral.ini")));
        const TEstacaoRetaguarda& estacao = menu.Servicos().estacao;
        f.AbrirConsultaNFCe = [&estacao] { AbrirConsultaNFCE(estacao, true); };
        f.btnFechaTurnoClick();
    }
    void btnBuscaNotasClick(TFormMenu& menu) override { AbrirConsultaNFCE(menu.Servicos().estacao); }
    void btnCaixaFisicoClick(TFormMenu& menu) override { mostrarPagina(menu, "TabCaixaFisico"); }
    void btnSalvaCaixaFisicoClick(TFormMenu& menu) override
    {
        conferir(menu);
        mostrarPagina(menu, "TabVendas");
    }
    void btnSangriaClick(TFormMenu& menu) override
    {
        TFormVenda* fv = menu.Servicos().estacao.Venda;
        if (fv && fv->acSangria)
            fv->acSangria->Execute();
        conferir(menu);
    }
    void btnRelDetClick(TFormMenu& menu) override
    {
        if (Tdm* d = menu.Servicos().estacao.Modulo)
            TRelatorioDetalhado(*d).btnRelDetClick();
    }
    void btnTEncerranteClick(TFormMenu& menu) override { mostrarEncerrantes(menu); }
    void btnEncerranteAntClick(TFormMenu& menu) override
    {
        comEncerrantes(menu, [](TEncerrantesCaixa& e, TFormVenda&) { e.LerInicial(); });
    }
    void btnEncerranteClick(TFormMenu& menu) override
    {
        comEncerrantes(menu, [](TEncerrantesCaixa& e, TFormVenda& fv) {
            e.ConferirEncerrantes(fv.ENCERRANTEABAST ? QStringLiteral("S") : QStringLiteral("C"));
        });
    }
    void btnSugestaoENCERRANTEClick(TFormMenu& menu) override
    {
        comEncerrantes(menu, [](TEncerrantesCaixa& e, TFormVenda&) { e.ConferirEncerrantes(QStringLiteral("S")); });
    }
    void btnImprimirENCClick(TFormMenu& menu) override
    {
        comEncerrantes(menu, [](TEncerrantesCaixa& e, TFormVenda&) { e.Imprimir(); });
    }
    // The tank-reading page with the till's tank rows, read afresh.
    void btnTanquesClick(TFormMenu& menu) override
    {
        mostrarPagina(menu, "TabTanques");
        Tdm* d = menu.Servicos().estacao.Modulo;
        auto* grade = menu.findChild<QTableView*>(QStringLiteral("GridTanques"));
        if (!d || !grade)
            return;
        trocarModelo(grade, new TGradeTanques(d->Conexao, empresa(*d), d->GetCaixaAberto(menu.IDUsuario()), grade));
    }

private:
    // The report and the fuel sections it calls.
    struct TRelatorioMenu {
        std::unique_ptr<TSecoesPostoCaixa> posto;
        std::unique_ptr<TRelatorioCaixa> rel;
    };
    static std::unique_ptr<TRelatorioMenu> relatorio(TFormMenu& menu, TFormVenda& fv, Tdm& d,
                                                      TVisaoConferencia& visao)
    {
        TImpressoraRelatorio imp;
        imp.ImprimirCabecalho = [&fv](QStringList& l) { fv.ImprimirCabecalho(l); };
        imp.ImprimirRelatorio = [&fv](const QStringList& l) {
            if (!fv.KvECF1)
                throw std::runtime_error("Impressora não configurada");
            fv.KvECF1->ImprimirRelatorio(l, 1, true, true);
        };
        auto rel = std::make_unique<TRelatorioMenu>();
        if (fv.Parametros.TipoAtividade == 2) {
            TParametrosPosto pp;
            pp.FaltaVenderCF = fv.Parametros.FaltaVenderCF;
            pp.ENCTOTBRUTO = fv.ENCTOTBRUTO;
            pp.EncerranteUsuario = fv.Parametros.EncerranteUsuario;
            Tdm* dp = &d;
            rel->posto = std::make_unique<TSecoesPostoCaixa>(
                d.Conexao, empresa(d), d.vDataECF, pp,
                [dp] {
                    QString erro;
                    dp->ConectaPosto(true, erro);
                    return erro;
                },
                [dp](const QString& b) { return dp->GetPrecoBico(b); });
            rel->posto->IdUsuarioCaixa = menu.IDUsuario();
        }
        rel->rel = std::make_unique<TRelatorioCaixa>(d, fv.Parametros, std::move(imp), visao, rel->posto.get());
        rel->rel->vIDUsuario = menu.IDUsuario();
        rel->rel->FNomeUsuario = fv.FNomeUsuario;
        return rel;
    }
    static int empresa(Tdm& d)
    {
        return d.CONTRIBUINTE.isEmpty() ? 1
                                                : d.CONTRIBUINTE.value(0, QStringLiteral("ID")).toInt();
    }
    static std::unique_ptr<TEncerrantesCaixa> encerrantes(TFormMenu& menu, TFormVenda& fv, Tdm& d, TFormWait* espera)
    {
        TServicosEncerrantes s;
        Tdm* dp = &d;
        TFormMenu* m = &menu;
        TFormVenda* v = &fv;
        s.Conectar = [dp] {
            QString erro;
            dp->ConectaPosto(false, erro);
            return erro;
        };
        s.Pedir = [dp](const QString& linha) { return dp->IdTCPClient1().request(linha); };
        s.GerarRelatorio = [m] { conferir(*m); };
        s.VincularAbastecimentos = [dp] { dp->AtualizaCaixaPost(0); };
        s.Espera = [espera](bool mostrar) {
            if (!espera)
                return;
            if (mostrar)
                espera->show();
            else
                espera->hide();
        };
        s.Cabecalho = [v](QStringList& l) { v->ImprimirCabecalho(l); };
        s.Imprimir = [v](const QStringList& l) {
            if (!v->KvECF1)
                throw std::runtime_error("Impressora não configurada");
            // A shorter feed for this slip; the receipts' own afterwards.
            if (v->KvPosPrinter1)
                v->KvPosPrinter1->LinhasEntreCupons = 3;
            struct Volta {
                TFormVenda* v;
                ~Volta()
                {
                    if (v->KvPosPrinter1)
                        v->KvPosPrinter1->LinhasEntreCupons = 5;
                }
            } volta{v};
            v->KvECF1->ImprimirRelatorio(l, 1, true, true);
        };
        auto e = std::make_unique<TEncerrantesCaixa>(d.Conexao, empresa(d), fv.Parametros, std::move(s));
        e->IdUsuario = menu.IDUsuario();
        e->IdCaixa = d.GetCaixaAberto(menu.IDUsuario());
        e->DataECF = d.vDataECF;
        e->Pasta = d.vCaminho.isEmpty() ? kv::stationPath(QString()) : d.vCaminho;
        return e;
    }
    template <class F>
    static void comEncerrantes(TFormMenu& menu, F&& f)
    {
        TFormVenda* fv = menu.Servicos().estacao.Venda;
        Tdm* d = menu.Servicos().estacao.Modulo;
        if (!fv || !d)
            return kv::venda::avisarNaoDisponivel();
        TFormWait espera(&menu);
        f(*encerrantes(menu, *fv, *d, &espera), *fv);
        mostrarEncerrantes(menu);
    }
    // The grid's model replaced, the one it owned let go.
    static void trocarModelo(QTableView* grade, QAbstractItemModel* modelo)
    {
        QAbstractItemModel* antigo = grade->model();
        grade->setModel(modelo);
        if (antigo && antigo->parent() == grade)
            antigo->deleteLater();
    }
    // The totalizer page with the till's nozzle rows, read afresh.
    static void mostrarEncerrantes(TFormMenu& menu)
    {
        mostrarPagina(menu, "TabEncerrante");
        Tdm* d = menu.Servicos().estacao.Modulo;
        auto* grade = menu.findChild<QTableView*>(QStringLiteral("GridEncerrante"));
        if (!d || !grade)
            return;
        trocarModelo(grade,
                     new TGradeEncerrantes(d->Conexao, empresa(*d), d->GetCaixaAberto(menu.IDUsuario()), grade));
        grade->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                               | QAbstractItemView::AnyKeyPressed);
    }
    // Builds the conference report on the memo; false when there is no
    // sale screen to take the station's settings from.
    static bool conferir(TFormMenu& menu)
    {
        TFormVenda* fv = menu.Servicos().estacao.Venda;
        Tdm* d = menu.Servicos().estacao.Modulo;
        if (!fv || !d)
            return false;
        TVisaoMenu visao(menu);
        relatorio(menu, *fv, *d, visao)->rel->GerarRelatorioCaixa(false);
        return true;
    }
};

} // namespace

IFaceCaixa* faceCaixa()
{
    static TFaceCaixaMenu face;
    return &face;
}

} // namespace kv::retaguarda
