#include "backoffice/Consultas.h"

#include "backoffice/uFormConsultaCliente.h"
#include "backoffice/uFormConsultaMedicamentos.h"
#include "backoffice/uFormConsultaVendaNF.h"
#include "backoffice/uformconsultapreco.h"
#include "core/OperatorSeam.h"
#include "core/Permissoes.h"
#include "core/udmPrincipal.h"
#include "sale/ServicosVenda.h"
#include "sale/uFormPrincipal.h"

#include <QDir>
#include <memory>

namespace {

int empresa()
{
    if (!dm || dm->CONTRIBUINTE.isEmpty())
        return 0;
    return dm->CONTRIBUINTE.value(0, QStringLiteral("ID")).toInt();
}

int usuario() { return ::FormVenda ? ::FormVenda->FIDUsuario : 0; }

class TConsultasRetaguarda : public IRetaguardaVenda {
public:
    explicit TConsultasRetaguarda(IRetaguardaVenda* anterior) : anterior_(anterior) {}

    void AbrirMenu(int idUsuario, const QString& operacao) override
    {
        if (anterior_)
            anterior_->AbrirMenu(idUsuario, operacao);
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
        if (!dm)
            return;
        TServicosVendaNF s;
        s.Loja = &dm->Conexao;
        s.Serie = dm->FSerie;
        s.Pasta = dm->vCaminho.isEmpty() ? QDir::currentPath() : dm->vCaminho;
        if (::FormVenda) {
            s.Impressora = ::FormVenda->ImpressoraCaixa();
            s.CaixaCego = ::FormVenda->Parametros.CaixaCego;
        }
        s.CaixaAbertoDia = [] { return dm->GetCaixaAbertoDia(usuario()); };
        s.HoraServidor = [] {
            dm->AtualizaDataHora();
            return dm->sqlHoraHoje;
        };
        s.Perfil = dm->xPerfil;
        s.CorBase = dm->vCorBase;
        s.CorTexto = dm->vCorTexto;
        const auto f = std::make_unique<TFormConsultaVendaNF>(s);
        kv::execModal(f.get());
    }

    void ConsultaPreco(bool ocultarEstoque) override
    {
        if (!dm)
            return;
        TPermissoes permissoes(dm->Conexao);
        const auto f = std::make_unique<TFormconsultapreco>(dm->Conexao, empresa(), permissoes, dm->xPerfil);
        f->CorBase = dm->vCorBase;
        f->CorTexto = dm->vCorTexto;
        f->OcultarEstoque(ocultarEstoque);
        kv::execModal(f.get());
    }

    void ConsultaMedicamentos() override
    {
        if (!dm)
            return;
        TServicosMedicamentos s;
        s.Loja = &dm->Conexao;
        s.Empresa = empresa();
        s.CaixaAbertoDia = [] { return dm->GetCaixaAbertoDia(usuario()); };
        s.DataServidor = [] { return QDateTime(dm->DataHoje(), QTime(0, 0)); };
        const auto f = std::make_unique<TFormConsultaMedicamentos>(s);
        f->setWindowState(Qt::WindowMaximized);
        kv::execModal(f.get());
    }

    void ConsultaClientes() override
    {
        if (!dm)
            return;
        const auto f = std::make_unique<TFormConsultaCliente>(dm->Conexao, empresa(), dm->vCorBase, dm->vCorTexto);
        kv::execModal(f.get());
    }

private:
    IRetaguardaVenda* anterior_;
};

} // namespace

namespace kv::retaguarda {

void registrarConsultas()
{
    static TConsultasRetaguarda consultas(kv::venda::retaguarda());
    kv::venda::registrarRetaguarda(&consultas);
}

} // namespace kv::retaguarda
