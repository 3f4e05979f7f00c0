/*
 * Connects the sale screen to the operations menu. The registered object asks its source for the
 * station at each call, ServicosMenu turns that station into a bundle of values and callbacks, and
 * a menu form is built on the bundle. Several callbacks hold plain pointers to the station's
 * connection and sale screen, so both must outlive the form.
 */
#include "backoffice/RetaguardaMenu.h"

#include "backoffice/uFormMenu.h"
#include "core/ActionManager.h"
#include "core/AssinaturaEAD.h"
#include "core/OperatorSeam.h"
#include "core/PostoDados.h"
#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"
#include "forecourt/uFormPosto.h"
#include "platform/Database.h"
#include "platform/Texto.h"
#include "sale/ParametrosVenda.h"
#include "sale/ServicosVenda.h"
#include "sale/VendaTela.h"
#include "tef/KvTEFD.h"

#include <QFileDialog>
#include <QPushButton>
#include <QSqlRecord>
#include <memory>
#include <stdexcept>

namespace kv::retaguarda {
namespace {

// At a fuel station the pending fuelings belong to the till before the
// settings open, unless the till already has its final readings.
void vincularAbastecimentos(const TEstacaoRetaguarda& e, int usuario, bool abastecPendente)
{
    const int caixa = e.servicos->GetCaixaAberto(usuario);
    const auto rs = e.loja->rows(S("select EF from CAIXA_BICOS where ID_CAIXA = :c"), {{S("c"), caixa}});
    // No row, a null and an empty text all mean that no final reading exists; a stored 0 counts as
    // a reading. Only the first row returned is looked at.
    const bool semFinal = rs.empty() || rs.front().value(0).isNull() || rs.front().value(0).toString().isEmpty();
    if (semFinal && !abastecPendente)
        e.posto->AtualizaCaixaPost(0);
}

class TRetaguardaMenu : public IRetaguardaVenda {
public:
    TRetaguardaMenu(IFaceCaixa* face, TFonteEstacao estacao)
        : face_(face)
        , estacao_(std::move(estacao))
    {
    }

    // The form lives only until execModal returns, and the next call builds a new one from the
    // station as it is then.
    void AbrirMenu(int idUsuario, const QString& operacao) override
    {
        const TEstacaoRetaguarda e = estacao();
        IVendaTela* venda = e.Venda;
        TServicosMenu s = ServicosMenu(e);
        // This has to stay ahead of the form's construction, which moves s away. It also lets the
        // fuelings be linked before the menu appears.
        if (operacao == QLatin1String("M") && e.Pronta() && e.posto && s.tipoAtividade == 2 && venda)
            vincularAbastecimentos(e, idUsuario, venda->ParametrosVenda().AbastecPendente);
        auto f = std::make_unique<TFormMenu>(std::move(s), face_, venda ? venda->Janela() : nullptr);
        f->vIDUsuario = idUsuario;
        f->vOperacao = operacao;
        // Unless both sizes are positive, the form keeps its own size.
        if (e.valores && e.valores->vLoginWidth > 0 && e.valores->vLoginHeight > 0)
            f->resize(e.valores->vLoginWidth, e.valores->vLoginHeight);
        kv::execModal(f.get());
    }
    // Runs menu actions without showing the menu: buttons are found by Qt object name and clicked
    // in list order. An unknown name throws, but the buttons before it have already run. Qt
    // ignores click() on a disabled button, so such an action is skipped silently.
    void ExecutarMenu(int idUsuario, const QString& operacao, const QStringList& botoes) override
    {
        const TEstacaoRetaguarda e = estacao();
        auto f = std::make_unique<TFormMenu>(ServicosMenu(e), face_, e.Venda ? e.Venda->Janela() : nullptr);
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
    // Without a source the callers get a default station, which is why they test its pointers.
    TEstacaoRetaguarda estacao() const { return estacao_ ? estacao_() : TEstacaoRetaguarda{}; }

    IFaceCaixa* face_;
    TFonteEstacao estacao_;
};

} // namespace

// The gateway is made current before ADM runs, and nothing here puts the previous one back.
void AdministrarTef(kv::tef::TKvTEFD* tefd, int gateway)
{
    if (!tefd)
        throw std::runtime_error("TEF não configurado");
    const auto gp = kv::tef::TKvTEFDTipo(gateway);
    tefd->setGPAtual(gp);
    tefd->ADM(gp);
}

// Filled in two stages: first what works without a sale screen, then what needs one. With no sale
// screen the early return leaves the later members at their defaults.
TServicosMenu ServicosMenu(const TEstacaoRetaguarda& estacao)
{
    TServicosMenu s;
    s.estacao = estacao;
    s.escolherArquivo = [](QWidget* pai, const QString& titulo, const QString& filtro) {
        return QFileDialog::getOpenFileName(pai, titulo, QString(), filtro);
    };
    s.assinarEAD = estacao.AssinarEAD;
    s.chavePrivadaEAD = [] {
        QByteArray chave;
        TAssinaturaEAD::KvEAD1GetChavePrivada(chave);
        return chave;
    };
    // Set only when there is a connection. The callback queries at each call, and a null column
    // becomes 0 through toInt.
    if (kv::db::Connection* loja = estacao.loja)
        s.tipoPSP = [loja] {
            const QVariant v = loja->scalar(loja->top(S("select PIX_TIPOPSP from CONTRIBUINTE order by ID"), 1));
            return v.toInt();
        };
    IVendaTela* fv = estacao.Venda;
    if (!fv)
        return s;
    // These values are copied now and do not follow later changes on the screen; the callbacks
    // below ask the screen when they run.
    s.tipoAtividade = fv->ParametrosVenda().TipoAtividade;
    s.autoCF = fv->ParametrosVenda().AutoCF;
    s.pinTef = fv->PinTef();
    s.nomeUsuario = fv->NomeOperador();
    s.idUsuario = fv->IdOperador();
    // Only the sign of ms matters: 500 turns the automatic coupon on, 0 turns it off.
    s.timerAbastec = [fv](int ms) { fv->CupomAutomatico(ms > 0); };
    s.estadoLivre = [fv] { fv->LiberarEstadoEcf(); };
    s.admTef = [fv](int gateway) { AdministrarTef(fv->ControladorTef(), gateway); };
    s.fecharMensagemTef = [fv] { fv->FecharMensagemTef(); };
    TServicosPosto sp{estacao, fv};
    // sp is captured by value because the callback runs after this function has returned.
    s.alterarPreco = [sp](QWidget* pai) {
        // The forecourt screen is only the host of its price change here.
        auto posto = std::make_unique<TFormPosto>(sp, pai);
        posto->acAlteraPreco->Execute();
    };
    return s;
}

// The static pointer owns the menu, since the registry receives only a raw pointer. A second call
// destroys the earlier menu and registers its replacement.
void registrarMenu(IFaceCaixa* face, TFonteEstacao estacao)
{
    static std::unique_ptr<TRetaguardaMenu> menu;
    menu = std::make_unique<TRetaguardaMenu>(face, std::move(estacao));
    kv::venda::registrarRetaguarda(menu.get());
}

} // namespace kv::retaguarda
