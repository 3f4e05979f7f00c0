/*
 * Puts an object in front of the sale screen's registered back office. It answers the lookups and
 * the non-fiscal sales list itself, and forwards the menu calls and the fiscal list to the
 * registration it wraps, or warns that they are not available when there was none. Each screen it
 * opens asks the source for the station afresh, stops unless it is ready, fills the form's
 * services from it and runs the form modally.
 */
#include "backoffice/Consultas.h"
#include "backoffice/EstacaoRetaguarda.h"

#include "backoffice/uFormConsultaCliente.h"
#include "backoffice/uFormConsultaMedicamentos.h"
#include "backoffice/uFormConsultaVendaNF.h"
#include "backoffice/uformconsultapreco.h"
#include "core/OperatorSeam.h"
#include "core/Permissoes.h"
#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"
#include "sale/ParametrosVenda.h"
#include "sale/ServicosVenda.h"
#include "sale/VendaTela.h"

#include <QDir>
#include <memory>

namespace {

using kv::retaguarda::TEstacaoRetaguarda;
using kv::retaguarda::TFonteEstacao;

// The previous registration is held by plain pointer and never deleted here, so its owner must
// keep it alive as long as this object is in use.
class TConsultasRetaguarda : public IRetaguardaVenda {
public:
    TConsultasRetaguarda(IRetaguardaVenda* anterior, TFonteEstacao estacao)
        : anterior_(anterior)
        , estacao_(std::move(estacao))
    {
    }

    void AbrirMenu(int idUsuario, const QString& operacao) override
    {
        if (anterior_)
            anterior_->AbrirMenu(idUsuario, operacao);
        else
            kv::venda::avisarNaoDisponivel();
    }

    // The forecourt's totalizer capture and simplified closing press the
    // menu's buttons through the registration this one wraps.
    void ExecutarMenu(int idUsuario, const QString& operacao, const QStringList& botoes) override
    {
        if (anterior_)
            anterior_->ExecutarMenu(idUsuario, operacao, botoes);
        else
            kv::venda::avisarNaoDisponivel();
    }

    void AbrirVendas(bool naoFiscal, int largura, int altura) override
    {
        if (!naoFiscal) {
            if (anterior_)
                anterior_->AbrirVendas(naoFiscal, largura, altura);
            else
                kv::venda::avisarNaoDisponivel();
            return;
        }
        const TEstacaoRetaguarda e = estacao();
        // Must come before the station's pointers are used: valores is dereferenced right after
        // without a test of its own.
        if (!e.Pronta())
            return;
        const TValoresEstacao& v = *e.valores;
        TServicosLoja* servicos = e.servicos;
        IVendaTela* venda = e.Venda;
        TServicosVendaNF s;
        s.Loja = e.loja;
        s.Serie = v.FSerie;
        s.Pasta = v.vCaminho.isEmpty() ? QDir::currentPath() : v.vCaminho;
        // There may be no sale screen. The printer and CaixaCego then keep the defaults of the
        // services structure.
        if (venda) {
            s.Impressora = venda->ImpressoraCaixa();
            s.CaixaCego = venda->ParametrosVenda().CaixaCego;
        }
        // The pointers are captured by value, so the function does not depend on the local station
        // copy. The operator is read at each call, not when the form opens, and is 0 without a
        // sale screen.
        s.CaixaAbertoDia = [servicos, venda] { return servicos->GetCaixaAbertoDia(venda ? venda->IdOperador() : 0); };
        // AtualizaDataHora runs on every call before sqlHoraHoje is read, so the form does not get
        // a value left from an earlier call.
        s.HoraServidor = [servicos] {
            servicos->AtualizaDataHora();
            return servicos->sqlHoraHoje;
        };
        s.Perfil = v.xPerfil;
        s.CorBase = v.vCorBase;
        s.CorTexto = v.vCorTexto;
        // The form is owned here and deleted once the modal run returns; nothing may keep a
        // pointer to it.
        const auto f = std::make_unique<TFormConsultaVendaNF>(s);
        f->DefinirPermissoes(e.permissoes, e.servicos);
        kv::execModal(f.get());
    }

    void ConsultaPreco(bool ocultarEstoque) override
    {
        const TEstacaoRetaguarda e = estacao();
        if (!e.Pronta())
            return;
        const auto f =
            std::make_unique<TFormconsultapreco>(*e.loja, e.IdEmpresa(), *e.permissoes, e.valores->xPerfil);
        // Colours and the hidden stock are set before the modal run, which does not return until
        // the form is done.
        f->CorBase = e.valores->vCorBase;
        f->CorTexto = e.valores->vCorTexto;
        f->OcultarEstoque(ocultarEstoque);
        kv::execModal(f.get());
    }

    void ConsultaMedicamentos() override
    {
        const TEstacaoRetaguarda e = estacao();
        if (!e.Pronta())
            return;
        TServicosLoja* servicos = e.servicos;
        IVendaTela* venda = e.Venda;
        TServicosMedicamentos s;
        s.Loja = e.loja;
        s.Empresa = e.IdEmpresa();
        s.CaixaAbertoDia = [servicos, venda] { return servicos->GetCaixaAbertoDia(venda ? venda->IdOperador() : 0); };
        // The form wants a date and time, so the day is given at midnight.
        s.DataServidor = [servicos] { return QDateTime(servicos->DataHoje(), QTime(0, 0)); };
        const auto f = std::make_unique<TFormConsultaMedicamentos>(s);
        f->setWindowState(Qt::WindowMaximized);
        kv::execModal(f.get());
    }

    void ConsultaClientes() override
    {
        const TEstacaoRetaguarda e = estacao();
        if (!e.Pronta())
            return;
        const auto f =
            std::make_unique<TFormConsultaCliente>(*e.loja, e.IdEmpresa(), e.valores->vCorBase, e.valores->vCorTexto);
        kv::execModal(f.get());
    }

    IRetaguardaVenda* Anterior() const { return anterior_; }

private:
    // Calling an empty std::function would throw; an empty source gives a default station instead,
    // which the callers test with Pronta.
    TEstacaoRetaguarda estacao() const { return estacao_ ? estacao_() : TEstacaoRetaguarda{}; }

    IRetaguardaVenda* anterior_;
    TFonteEstacao estacao_;
};

} // namespace

namespace kv::retaguarda {

void registrarConsultas(TFonteEstacao estacao)
{
    // Static because the registration below is handed a plain pointer: the object has to outlive
    // this call.
    static std::unique_ptr<TConsultasRetaguarda> consultas;
    // Registered again: chain to what came before the last registration,
    // not to the object being replaced.
    IRetaguardaVenda* anterior = kv::venda::retaguarda();
    if (consultas && anterior == consultas.get())
        anterior = consultas->Anterior();
    // The assignment deletes the former object, so its Anterior() had to be read above, and the
    // registration must follow at once to replace the old pointer.
    consultas = std::make_unique<TConsultasRetaguarda>(anterior, std::move(estacao));
    kv::venda::registrarRetaguarda(consultas.get());
}

} // namespace kv::retaguarda
