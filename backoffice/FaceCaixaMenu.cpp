#include "backoffice/FaceCaixaMenu.h"

#include "backoffice/FaceCaixa.h"
#include "backoffice/FechamentoTurno.h"
#include "backoffice/RelatorioCaixa.h"
#include "backoffice/RelatorioDetalhado.h"
#include "backoffice/uFormConsultaNFCE.h"
#include "backoffice/uFormMenu.h"
#include "core/ActionManager.h"
#include "core/uFormWait.h"
#include "core/udmPrincipal.h"
#include "platform/StationPaths.h"
#include "printing/KvNFeDANFeESCPOS.h"
#include "sale/ServicosVenda.h"
#include "sale/uFormPrincipal.h"
#include "services/KvMail.h"

#include <QPlainTextEdit>
#include <QStackedWidget>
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
        Tdm& d = *menu.Servicos().dm;
        d.AtualizaDataHora();
        d.vDataECF = d.DataHoje();
        d.SalvarEstoque();
        d.SalvarEstoqueCombustivel();
    }
    void btnVendasClick(TFormMenu& menu) override { mostrarPagina(menu, "TabVendas"); }
    void btnFechaTurnoClick(TFormMenu& menu) override
    {
        TFormVenda* fv = ::FormVenda;
        Tdm* d = menu.Servicos().dm;
        if (!fv || !d)
            return kv::venda::avisarNaoDisponivel();
        TVisaoMenu visao(menu);
        const auto rel = relatorio(menu, *fv, *d, visao);
        TKvMail mail;
        TFormWait espera(&menu);
        TFechamentoTurno f(*d, fv->Parametros, *rel, visao, mail, &espera);
        f.Conta = TContaEmail::Ler(kv::stationPath(QStringLiteral("ConfigGeral.ini")));
        f.AbrirConsultaNFCe = [] { AbrirConsultaNFCE(true); };
        f.btnFechaTurnoClick();
    }
    void btnBuscaNotasClick(TFormMenu&) override { AbrirConsultaNFCE(); }
    void btnCaixaFisicoClick(TFormMenu& menu) override { mostrarPagina(menu, "TabCaixaFisico"); }
    void btnSalvaCaixaFisicoClick(TFormMenu& menu) override
    {
        conferir(menu);
        mostrarPagina(menu, "TabVendas");
    }
    void btnSangriaClick(TFormMenu& menu) override
    {
        if (::FormVenda && ::FormVenda->acSangria)
            ::FormVenda->acSangria->Execute();
        conferir(menu);
    }
    void btnRelDetClick(TFormMenu& menu) override
    {
        if (Tdm* d = menu.Servicos().dm)
            TRelatorioDetalhado(*d).btnRelDetClick();
    }
    // The totalizer and tank pages come with the forecourt closing.
    void btnTEncerranteClick(TFormMenu&) override { kv::venda::avisarNaoDisponivel(); }
    void btnEncerranteAntClick(TFormMenu&) override { kv::venda::avisarNaoDisponivel(); }
    void btnEncerranteClick(TFormMenu&) override { kv::venda::avisarNaoDisponivel(); }
    void btnSugestaoENCERRANTEClick(TFormMenu&) override { kv::venda::avisarNaoDisponivel(); }
    void btnImprimirENCClick(TFormMenu&) override { kv::venda::avisarNaoDisponivel(); }
    void btnTanquesClick(TFormMenu&) override { kv::venda::avisarNaoDisponivel(); }

private:
    static std::unique_ptr<TRelatorioCaixa> relatorio(TFormMenu& menu, TFormVenda& fv, Tdm& d,
                                                      TVisaoConferencia& visao)
    {
        TImpressoraRelatorio imp;
        imp.ImprimirCabecalho = [&fv](QStringList& l) { fv.ImprimirCabecalho(l); };
        imp.ImprimirRelatorio = [&fv](const QStringList& l) {
            if (!fv.KvECF1)
                throw std::runtime_error("Impressora não configurada");
            fv.KvECF1->ImprimirRelatorio(l, 1, true, true);
        };
        auto rel = std::make_unique<TRelatorioCaixa>(d, fv.Parametros, std::move(imp), visao);
        rel->vIDUsuario = menu.IDUsuario();
        rel->FNomeUsuario = fv.FNomeUsuario;
        return rel;
    }
    // Builds the conference report on the memo; false when there is no
    // sale screen to take the station's settings from.
    static bool conferir(TFormMenu& menu)
    {
        TFormVenda* fv = ::FormVenda;
        Tdm* d = menu.Servicos().dm;
        if (!fv || !d)
            return false;
        TVisaoMenu visao(menu);
        relatorio(menu, *fv, *d, visao)->GerarRelatorioCaixa(false);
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
