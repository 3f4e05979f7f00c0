// The sale form's till actions: opening a shift, the hand-over to the shift
// closing and the cash movements. The rules live in TCaixaVenda.
#include "sale/uFormPrincipal.h"

#include "core/ActionManager.h"
#include "platform/DataSet.h"
#include "core/OperatorSeam.h"
#include "core/PostoDados.h"
#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"
#include "core/uFormPesquisaPadrao.h"
#include "core/uFormSenha.h"
#include "core/uFuncoes.h"
#include "sale/CaixaVenda.h"
#include "sale/ImpressoraVenda.h"
#include "sale/ServicosVenda.h"
#include "sale/TimerForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <stdexcept>

namespace {

// Runs f when the scope ends, however it ends.
template <class F>
struct AoSair {
    // Must not let an exception out: it runs in a destructor, which is noexcept, so a throw there
    // would end the program.
    F f;
    ~AoSair() { f(); }
};
// Lets a guard be written as AoSair x{lambda} with the lambda's type deduced, since that type has
// no name to spell out.
template <class F>
AoSair(F) -> AoSair<F>;

void aviso(const QString& texto, const QString& titulo = QStringLiteral("Aviso"))
{
    TExec::ShowMess(texto, titulo, {QStringLiteral("OK")}, TExec::MessAviso);
}

} // namespace

void TFormVenda::CriarAcoesCaixa()
{
    const auto ligar = [this](TAction* a, void (TFormVenda::*m)(QObject*)) {
        // The handler outlives this function, so it takes the member pointer by value. Going
        // through Proteger sends a handler's exception to TratarExcecao, after the guards inside
        // the handler have run.
        a->OnExecute = [this, m](QObject* s) { Proteger([&] { (this->*m)(s); }); };
    };
    ligar(acAbrirCaixa, &TFormVenda::acAbrirCaixaExecute);
    ligar(acFecharCaixa, &TFormVenda::acFecharCaixaExecute);
    ligar(acFechaTurno, &TFormVenda::acFechaTurnoExecute);
    ligar(acSangria, &TFormVenda::acSangriaExecute);
}

TCaixaVenda& TFormVenda::Caixa()
{
    const TServicosFormVenda& s = servicos_;
    // Checked on every call, not just the first, so callers get either a usable till or an
    // exception.
    if (!s.loja || !s.servicos || !s.valores || !s.contribuinte)
        throw std::runtime_error("Banco de dados não conectado");
    if (!caixa_)
        caixa_ = std::make_shared<TCaixaVenda>(*s.loja, *s.servicos, *s.valores, *s.contribuinte, Parametros);
    return *caixa_;
}

// Built anew for each use, so KvECF1 is the printer of the moment. The callbacks hold this form's
// pointer, so the result must not outlive the form.
TImpressoraCaixa TFormVenda::ImpressoraCaixa()
{
    TImpressoraCaixa i;
    i.StatusImpressora = [this] { return StatusImpressora(); };
    i.ImprimirCabecalho = [this](QStringList& rel) { ImprimirCabecalho(rel); };
    i.KvECF1 = KvECF1;
    return i;
}

void TFormVenda::ImprimirRelatorio(const QStringList& linhas) { ImpressoraCaixa().Imprimir(linhas); }

void TFormVenda::acAbrirCaixaExecute(QObject*)
{
    acAbrirCaixa->setEnabled(false);
    // Re-enables the action on every way out, including an exception from AbrirCaixa.
    AoSair reabilitar{[this] { acAbrirCaixa->setEnabled(true); }};
    AbrirCaixa(FIDUsuario);
    // The first setting decides: with vChaveShipay filled, vCaminhoPix is not looked at and the
    // label is not touched here.
    if (!Parametros.vChaveShipay.isEmpty()) {
        if (servicos_.AutenticarCarteira)
            servicos_.AutenticarCarteira();
    } else if (!Parametros.vCaminhoPix.isEmpty()) {
        LabelCarteira->setText(QStringLiteral("CARTEIRA ATIVA"));
        LabelCarteira->setVisible(true);
    }
    EstadoECF();
}

void TFormVenda::AbrirCaixa(int idUsuario)
{
    // Taken first because it throws when servicos or valores is null, and both are dereferenced
    // right after.
    TCaixaVenda& caixa = Caixa();
    servicos_.servicos->AtualizaDataHora();
    servicos_.valores->vDataECF = servicos_.servicos->DataHoje();
    int u = idUsuario;
    // An id below 1 means no operator yet. Login sets FIDUsuario and FNomeUsuario, which is why u
    // is read again afterwards.
    if (u < 1) {
        if (!Login()) {
            aviso(QStringLiteral("Favor informar Usuário e senha!"));
            return;
        }
        LabelUsuario->setText(FNomeUsuario);
        EstadoECF();
        u = FIDUsuario;
    }
    // Asked before the balance so a refused operator is not made to type one. GravarAbertura
    // reports its own result later, because the answer may have changed while the dialog was open.
    const TCaixaVenda::TAbertura a = caixa.PodeAbrir(u);
    if (a != TCaixaVenda::caPermitida) {
        aviso(TCaixaVenda::MensagemAbertura(a));
        EstadoECF();
        return;
    }
    servicos_.servicos->SalvarEstoque();
    servicos_.posto->SalvarEstoqueCombustivel();

    QString texto = QStringLiteral("0,00");
    TExec::InputQueryEspecial(QStringLiteral("Informe o saldo inicial do caixa"), QStringLiteral("saldo inicial do caixa"),
                              texto);
    const double saldo = TCaixaVenda::LerSaldoInicial(texto);
    // Zero is accepted: "0,00" goes on to open the shift, while a balance of -5 stops here with
    // nothing recorded by GravarAbertura.
    if (saldo < 0) {
        aviso(QStringLiteral("O saldo inicial do caixa não pode ser negativo."));
        return;
    }

    TimePiscar->SetInterval(700);
    // Declared only after the refusals above, so those leave the sale on screen alone. From here
    // on the blinking stops and the sale is cleared whether the opening is recorded, refused or
    // throws, and only after the result message has returned.
    AoSair limpar{[this] {
        TimePiscar->SetInterval(0);
        LimparVenda();
        if (LimparMemo)
            LimparMemo();
    }};
    const auto [resultado, id] = caixa.GravarAbertura(u, saldo);
    if (resultado != TCaixaVenda::caPermitida) {
        // Another station of this operator opened first.
        aviso(TCaixaVenda::MensagemAbertura(resultado));
        return;
    }
    aviso(QStringLiteral("Caixa aberto com sucesso"));
}

void TFormVenda::acFecharCaixaExecute(QObject*)
{
    TimerAbastec->SetInterval(0);
    // AutoCF is read on the way out, so a change made while the menu was open counts. With it on,
    // the timer resumes at 20000 ms; otherwise it stays at 0.
    AoSair retomar{[this] {
        if (Parametros.AutoCF)
            TimerAbastec->SetInterval(20000);
    }};
    if (IRetaguardaVenda* r = kv::venda::retaguarda())
        r->AbrirMenu(FIDUsuario, QStringLiteral("C"));
    else
        kv::venda::avisarNaoDisponivel();
    EstadoECF();
}

void TFormVenda::acFechaTurnoExecute(QObject*)
{
    // Without services the shift is treated like a closed one. The null test must come first, as
    // the second half dereferences the pointer.
    if (!servicos_.servicos || servicos_.servicos->GetCaixaAbertoDia(FIDUsuario) <= 0) {
        TExec::ShowMess(QStringLiteral("Caixa deste operador já está fechado"), QStringLiteral("AVISO"),
                        {QStringLiteral("OK")}, TExec::MessAviso);
        return;
    }
    if (IRetaguardaVenda* r = kv::venda::retaguarda())
        r->AbrirMenu(FIDUsuario, QStringLiteral("C"));
    else
        kv::venda::avisarNaoDisponivel();
    if (LimparMemo)
        LimparMemo();
    EstadoECF();
}

void TFormVenda::acSangriaExecute(QObject*)
{
    if (TillFechado())
        return;
    // Refreshes vBancoAtivo, which the next line tests before anything is read from the database.
    ValidaConexao(QStringLiteral("A"));
    if (!vBancoAtivo || !servicos_.servicos)
        return;
    servicos_.servicos->AtualizaDataHora();
    // Copied before the dialogs open, so the slip carries the time the action started, not the
    // time the operator finished typing.
    const QDateTime emissao = servicos_.servicos->sqlHoraHoje;
    IPostoVenda* posto = kv::venda::posto();
    if (posto)
        posto->PausarAtualizacao();
    // Covers every later return, such as a cancelled search or a rejected password, so the paused
    // updating is resumed each time.
    AoSair retomar{[posto] {
        if (posto)
            posto->RetomarAtualizacao();
    }};

    // The answer is the button's index: 0 SANGRIA, 1 SUPRIMENTO, 2 DESPESA. Any other value
    // matches no branch below, so nothing is recorded.
    const int resposta = TExec::ShowMess(QStringLiteral("O que deseja?"), QStringLiteral("Pergunta"),
                                         {QStringLiteral("SANGRIA"), QStringLiteral("SUPRIMENTO"), QStringLiteral("DESPESA")},
                                         TExec::MessPergunta);
    TCaixaVenda& caixa = Caixa();
    int vendedor = 0;
    QString nomeVendedor;
    if (servicos_.valores->FIdentFID || Parametros.SangriaVEndedor) {
        kv::DataSet ds;
        caixa.AbrirVendedores(ds);
        // Declared after ds so that it is destroyed first, since it holds a pointer to that data
        // set.
        const std::unique_ptr<TFormPesquisaPadrao> f(new TFormPesquisaPadrao(nullptr, servicos_.valores));
        f->setWindowTitle(QStringLiteral("Pesquisa de Vendedores"));
        f->dsPesquisa = &ds;
        f->ListaField().Add(ds.findField(QStringLiteral("NOME")));
        f->ListaField().Add(ds.findField(QStringLiteral("ID")));
        kv::execModal(f.get());
        // The search form moves ds itself, so the chosen seller is read from its current row. The
        // eof test covers an empty list.
        if (!f->Confirma() || ds.eof())
            return;
        const int id = ds.findField(QStringLiteral("ID"))->asInteger();
        const QString nome = ds.findField(QStringLiteral("NOME"))->asString();
        // A seller whose SENHA is empty or only spaces is accepted without the password dialog.
        if (!ds.findField(QStringLiteral("SENHA"))->asString().trimmed().isEmpty()) {
            TPasswordDlg* senha = TPasswordDlg::Entregue(servicos_.senhaVendedor);
            if (!senha)
                return;
            senha->FVendedor = id;
            // The dialog is handed over rather than created here, so text left from an earlier use
            // must go.
            senha->Password->clear();
            if (kv::execModal(senha) != QDialog::Accepted) {
                aviso(QStringLiteral("Favor informar o vendedor."));
                return;
            }
        }
        // Reached only once the password, if any, was accepted. Until then vendedor stays 0 and
        // the label keeps its old text.
        LabelVendedor->setText(QStringLiteral("(F4) VENDEDOR: ") + nome);
        vendedor = id;
        nomeVendedor = nome;
    }
    const QString textoVendedor = nomeVendedor.isEmpty() ? QString() : QStringLiteral("VENDEDOR: ") + nomeVendedor;

    IMovimentosCaixa* dialogos = kv::venda::movimentosCaixa();
    if (resposta == 0) {
        if (!dialogos) {
            kv::venda::avisarNaoDisponivel();
            return;
        }
        // This branch records and prints nothing itself; the dialog receives the till, the printer
        // and the seller to work with.
        dialogos->Sangria(caixa, ImpressoraCaixa(), FIDUsuario, vendedor, textoVendedor);
    } else if (resposta == 1 || resposta == 2) {
        if (!dialogos) {
            kv::venda::avisarNaoDisponivel();
            return;
        }
        const QString tipo = resposta == 1 ? QStringLiteral("SUPRIMENTO") : QStringLiteral("DESPESA");
        TEntradaDespesa entrada;
        // Fills entrada. A false result leaves before GravarDespesa, so a cancelled entry makes no
        // movement and no slip.
        if (!dialogos->Despesa(resposta == 1 ? QStringLiteral("Lançar Suprimento") : QStringLiteral("Lançar Despesa"),
                               textoVendedor, caixa.ClientesDespesa(), entrada))
            return;
        // Recorded before printing: the slip is built from the returned movement, and a printing
        // failure does not undo the record.
        const TMovimentoCaixa m = caixa.GravarDespesa(tipo, entrada, vendedor, FIDUsuario, FNomeUsuario);
        QStringList cabecalho;
        ImprimirCabecalho(cabecalho);
        ImpressoraCaixa().Imprimir(TCaixaVenda::ComprovanteDespesa(cabecalho, m, emissao, textoVendedor, entrada.NomeCliente));
    }
}
