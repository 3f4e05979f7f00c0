#include "backoffice/RetaguardaMenu.h"

#include "backoffice/uFormMenu.h"
#include "core/ActionManager.h"
#include "core/OperatorSeam.h"
#include "core/udmPrincipal.h"
#include "forecourt/uFormPosto.h"
#include "sale/ServicosVenda.h"
#include "sale/TefVenda.h"
#include "sale/TimerForm.h"
#include "sale/uFormPrincipal.h"
#include "tef/KvTEFD.h"

#include <QFileDialog>
#include <QPushButton>
#include <QSqlRecord>
#include <memory>
#include <stdexcept>

namespace kv::retaguarda {
namespace {

QString S(const char* t) { return QString::fromUtf8(t); }

// At a fuel station the pending fuelings belong to the till before the
// settings open, unless the till already has its final readings.
void vincularAbastecimentos(Tdm& d, int usuario, bool abastecPendente)
{
    const int caixa = d.GetCaixaAberto(usuario);
    const auto rs = d.Conexao.rows(S("select EF from CAIXA_BICOS where ID_CAIXA = :c"), {{S("c"), caixa}});
    const bool semFinal = rs.empty() || rs.front().value(0).isNull() || rs.front().value(0).toString().isEmpty();
    if (semFinal && !abastecPendente)
        d.AtualizaCaixaPost(0);
}

class TRetaguardaMenu : public IRetaguardaVenda {
public:
    explicit TRetaguardaMenu(IFaceCaixa* face) : face_(face) {}

    void AbrirMenu(int idUsuario, const QString& operacao) override
    {
        TServicosMenu s = ServicosMenu();
        if (operacao == QLatin1String("M") && s.dm && s.tipoAtividade == 2 && ::FormVenda)
            vincularAbastecimentos(*s.dm, idUsuario, ::FormVenda->Parametros.AbastecPendente);
        auto f = std::make_unique<TFormMenu>(std::move(s), face_, ::FormVenda);
        f->vIDUsuario = idUsuario;
        f->vOperacao = operacao;
        if (dm && dm->vLoginWidth > 0 && dm->vLoginHeight > 0)
            f->resize(dm->vLoginWidth, dm->vLoginHeight);
        kv::execModal(f.get());
    }
    void ExecutarMenu(int idUsuario, const QString& operacao, const QStringList& botoes) override
    {
        auto f = std::make_unique<TFormMenu>(ServicosMenu(), face_, ::FormVenda);
        f->vIDUsuario = idUsuario;
        f->vOperacao = operacao;
        for (const QString& nome : botoes) {
            auto* b = f->findChild<QPushButton*>(nome);
            if (!b)
                throw std::logic_error("botão do menu inexistente: " + nome.toStdString());
            b->click();
        }
    }
    void AbrirVendas(bool, int, int) override { kv::venda::avisarNaoDisponivel(); }
    void ConsultaPreco(bool) override { kv::venda::avisarNaoDisponivel(); }
    void ConsultaMedicamentos() override { kv::venda::avisarNaoDisponivel(); }

private:
    IFaceCaixa* face_;
};

} // namespace

void AdministrarTef(kv::tef::TKvTEFD* tefd, int gateway)
{
    if (!tefd)
        throw std::runtime_error("TEF não configurado");
    const auto gp = kv::tef::TKvTEFDTipo(gateway);
    tefd->setGPAtual(gp);
    tefd->ADM(gp);
}

TServicosMenu ServicosMenu()
{
    TServicosMenu s;
    s.dm = ::dm;
    s.escolherArquivo = [](QWidget* pai, const QString& titulo, const QString& filtro) {
        return QFileDialog::getOpenFileName(pai, titulo, QString(), filtro);
    };
    if (::dm) {
        s.assinarEAD = [](const QString& arquivo) {
            QString ead;
            ::dm->assinatura_digital(arquivo, 0, ead);
        };
        s.tipoPSP = [] {
            const QVariant v =
                ::dm->Conexao.scalar(::dm->Conexao.top(S("select PIX_TIPOPSP from CONTRIBUINTE order by ID"), 1));
            return v.toInt();
        };
    }
    TFormVenda* fv = ::FormVenda;
    if (!fv)
        return s;
    s.tipoAtividade = fv->Parametros.TipoAtividade;
    s.autoCF = fv->Parametros.AutoCF;
    s.pinTef = fv->Tef && fv->Tef->TEF_PinTef;
    s.nomeUsuario = fv->FNomeUsuario;
    s.idUsuario = fv->FIDUsuario;
    s.timerAbastec = [fv](int ms) { fv->TimerAbastec->SetInterval(ms); };
    s.estadoLivre = [fv] {
        if (fv->Venda)
            fv->Venda->estadoSimuladoEcf = tpsLivre;
    };
    s.admTef = [fv](int gateway) { AdministrarTef(fv->KvTEFD1, gateway); };
    s.fecharMensagemTef = [fv] { fv->MensagemTEF(QString(), QString(), S("F")); };
    s.alterarPreco = [fv](QWidget* pai) {
        // The forecourt screen is only the host of its price change here.
        auto posto = std::make_unique<TFormPosto>(::dm ? kv::posto::ServicosDoModulo(*::dm, fv) : TServicosPosto{}, pai);
        posto->acAlteraPreco->Execute();
    };
    return s;
}

void registrarMenu(IFaceCaixa* face)
{
    static std::unique_ptr<TRetaguardaMenu> menu;
    menu = std::make_unique<TRetaguardaMenu>(face);
    kv::venda::registrarRetaguarda(menu.get());
}

} // namespace kv::retaguarda
