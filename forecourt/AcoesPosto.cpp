/*
 * Runs the forecourt's operator dialogs: price changes, calibration, tanks, nozzle choice, pump
 * maintenance and automation setup. Price changes build a TPrecoPosto from what Ambiente reads,
 * send one nozzle or a list through it, and show what came back. Calibration passes a chain of
 * checks, then records the fuelings and only afterwards prints the receipt. The price, calibration
 * and tank entries throw when the services are not ready, while the pump maintenance and
 * automation dialogs just return.
 */
#include "forecourt/AcoesPosto.h"

#include "core/OperatorSeam.h"
#include "core/PostoDados.h"
#include "core/ServicosLoja.h"
#include "core/uFormPesquisaPadrao.h"
#include "core/uFormWait.h"
#include "core/uFuncoes.h"
#include "forecourt/Abastecimentos.h"
#include "forecourt/AfericaoPosto.h"
#include "forecourt/AoSair.h"
#include "forecourt/PostoVenda.h"
#include "forecourt/PrecoPosto.h"
#include "forecourt/uFormAlteracaoValorPosto.h"
#include "forecourt/uFormCadAutomacao.h"
#include "forecourt/uFormCadMntBombas.h"
#include "forecourt/uFormEBico.h"
#include "forecourt/uFormTanques.h"
#include "platform/BrNumbers.h"
#include "platform/DataSet.h"
#include "printing/KvPosPrinter.h"
#include "sale/CaixaVenda.h"
#include "sale/ParametrosVenda.h"
#include "sale/VendaTela.h"

#include <QLabel>
#include <QPushButton>
#include <memory>
#include <stdexcept>

namespace kv::posto {

namespace {

const QString kErroConexao = QStringLiteral("Erro ao conectar com automação: ");

void mensagem(const QString& texto, const QString& titulo, TExec::TipoMensagem tipo)
{
    TExec::ShowMess(texto, titulo, {QStringLiteral("OK")}, tipo);
}

// Callers may pass an empty function; calling one directly would throw std::bad_function_call.
void recarregar(const CarregaBicos& carregaBicos)
{
    if (carregaBicos)
        carregaBicos();
}

void mostrarLista(QWidget* parent, const std::vector<TBicoPreco>& linhas)
{
    const std::unique_ptr<TFormAlteracaoValorPosto> f(new TFormAlteracaoValorPosto(parent));
    // Emptied first so that the list holds nothing but the rows of this sending.
    f->cdsBicos->emptyDataSet();
    for (const TBicoPreco& b : linhas)
        f->Adicionar(b);
    kv::execModal(f.get());
}

// Sends one price to one nozzle. The tiles are reloaded only when the price was accepted; a
// refusal or a channel failure shows the text that came with the result.
void porBico(QWidget* parent, const TServicosPosto& s, TPrecoPosto& envio, const CarregaBicos& carregaBicos)
{
    const std::unique_ptr<TFormEBico> f(new TFormEBico(s, parent));
    f->SetPreco(true);
    if (kv::execModal(f.get()) != QDialog::Accepted)
        return;
    const TPrecoPosto::TEnvio e = envio.Enviar(f->NrBico(), f->Valor());
    switch (e.resultado) {
    case TPrecoPosto::Resultado::Falha:
        mensagem(kErroConexao + e.texto, QStringLiteral("Erro"), TExec::MessError);
        break;
    case TPrecoPosto::Resultado::Aceito:
        recarregar(carregaBicos);
        mensagem(QStringLiteral("Alteração enviada com sucesso"), QStringLiteral("aviso"), TExec::MessConfirma);
        break;
    case TPrecoPosto::Resultado::Recusado:
        mensagem(QStringLiteral("Preço não foi alterado! ") + e.texto, QStringLiteral("aviso"), TExec::MessAviso);
        break;
    }
}

// Asks the new price until it is a number; false when the operator cancels.
bool perguntarPreco(double atual, double& preco)
{
    // The text is declared outside the loop, so after a rejected entry the question comes back
    // with what the operator typed rather than the old price.
    QString texto = kv::formatFloat(QStringLiteral("###,###,###0.000"), atual);
    for (;;) {
        if (!TExec::InputQueryEspecial(QStringLiteral("Informe o novo preço"), QStringLiteral("Novo preço"), texto))
            return false;
        bool ok = false;
        // Only the conversion is judged here. Zero and negative numbers come back as true, and
        // porProduto filters them out.
        preco = kv::strToFloatBr(texto, &ok);
        if (ok)
            return true;
        mensagem(QStringLiteral("Preço inválido: \"%1\". Informe um número, como 5,499.").arg(texto.trimmed()),
                 QStringLiteral("Aviso"), TExec::MessAviso);
    }
}

// Shows what each pump answered; after a failure of the channel the list
// still comes, so the operator sees which pumps already took the price.
void concluirLista(QWidget* parent, TPrecoPosto& envio, const std::vector<TBicoPreco>& linhas)
{
    if (!envio.Falha().isEmpty())
        mensagem(kErroConexao + envio.Falha(), QStringLiteral("Erro"), TExec::MessError);
    mostrarLista(parent, linhas);
}

// Lets the operator pick a product, asks its new price and sends it to the nozzles of that
// product.
void porProduto(QWidget* parent, const TServicosPosto& s, TPrecoPosto& envio, const CarregaBicos& carregaBicos)
{
    // The data set is declared before the search form, which keeps a pointer to it, so it is
    // destroyed after the form.
    kv::DataSet ds;
    ds.open(*s.loja, QStringLiteral("select ID, DESCRICAO, VALOR_VENDA from PRODUTOS where TIPO = 2 order by DESCRICAO"));
    kv::Field* id = ds.findField(QStringLiteral("ID"));
    kv::Field* descricao = ds.findField(QStringLiteral("DESCRICAO"));
    kv::Field* valor = ds.findField(QStringLiteral("VALOR_VENDA"));
    descricao->displayLabel = QStringLiteral("Descrição");
    descricao->displayWidth = 50;
    valor->setType(kv::FieldType::Float);
    valor->displayLabel = QStringLiteral("Preço Venda");
    valor->displayFormat = QStringLiteral("###,###,##0.00");

    const std::unique_ptr<TFormPesquisaPadrao> f(new TFormPesquisaPadrao(parent, s.valores));
    f->setWindowTitle(QStringLiteral("Pesquisa de Produtos"));
    f->dsPesquisa = &ds;
    f->ListaField().Add(id);
    f->ListaField().Add(descricao);
    f->ListaField().Add(valor);
    kv::execModal(f.get());
    // The form works on ds itself, so its current row is the chosen product. At eof, as with an
    // empty product list, there is no row to read.
    if (!f->Confirma() || ds.eof())
        return;
    const int produto = id->asInteger();
    double preco = 0;
    // A price of 0 or less sends nothing and shows no message. The starting text comes from the
    // product's current sale price.
    if (perguntarPreco(valor->asFloat(), preco) && preco > 0)
        concluirLista(parent, envio, envio.EnviarTodos(TPrecoPosto::BicosDoProduto(s, produto, preco)));
    // Runs after a cancelled question too, and after a partly failed sending, since some nozzles
    // may already have the new price.
    recarregar(carregaBicos);
}

// Called before the services' pointers are used; the exception is left for the caller to handle.
void exigir(const TServicosPosto& s)
{
    if (!s.ok())
        throw std::logic_error("Módulo de dados não criado");
}

// Shared by both price entries: nivel 0 is the plain price, 1 or 2 the level price. envio lives
// through the whole dialog, so concluirLista can still read its Falha after the sending.
void alterar(QWidget* parent, const TServicosPosto& s, int nivel, const CarregaBicos& carregaBicos)
{
    exigir(s);
    const TAmbientePosto amb = Ambiente(s);
    TPrecoPosto envio(s, nivel, amb.decimais, amb.idUsuario, amb.nomeUsuario);
    const int forma = TExec::ShowMess(QStringLiteral("Forma de alteração"), QStringLiteral("Pergunta"),
                                      {QStringLiteral("POR BICO"), QStringLiteral("POR PRODUTO")}, TExec::MessPergunta);
    // The answer is the button's index, so 1 is POR PRODUTO. Any other value leads to the nozzle
    // dialog, which can still be cancelled.
    if (forma == 1)
        porProduto(parent, s, envio, carregaBicos);
    else
        porBico(parent, s, envio, carregaBicos);
}

} // namespace

// Collects operator, decimals and callbacks from the sale form when there is one. The callbacks
// hold its bare pointer, so the result must not outlive that form. Without it the user name stays
// empty, the decimals stay "3", and the callbacks other than imprimir stay unset, which Afericao
// tests before each call.
TAmbientePosto Ambiente(const TServicosPosto& s)
{
    TAmbientePosto a;
    if (IVendaTela* venda = s.venda) {
        a.idUsuario = venda->IdOperador();
        a.nomeUsuario = venda->NomeOperador();
        a.decimais = venda->ParametrosVenda().DECIMALPOSTO;
        a.bancoAtivo = [venda] { return venda->ConexaoAtiva(); };
        a.avisoEstado = [venda] { return venda->AvisoEstado(); };
        a.estadoECF = [venda] { venda->EstadoECF(); };
        a.cabecalho = [venda](QStringList& rel) { venda->ImprimirCabecalho(rel); };
        a.imprimir = [venda](const QStringList& rel) { venda->ImprimirRelatorio(rel); };
        return a;
    }
    if (s.posto && s.posto->OperadorAtual)
        a.idUsuario = s.posto->OperadorAtual();
    // Throws instead of doing nothing, so that Afericao tells the operator the receipt is missing.
    a.imprimir = [](const QStringList&) { throw std::runtime_error("Impressora não configurada"); };
    return a;
}

EscolhaPreco PerguntarAlteracaoPreco(QWidget*)
{
    const int r = TExec::ShowMess(QStringLiteral("Como deseja alterar o Preço?"), QStringLiteral("Pergunta"),
                                  {QStringLiteral("Manual"), QStringLiteral("Receber"), QStringLiteral("Nível")},
                                  TExec::MessPergunta);
    // Answers 0 and 1 decide at once; anything else goes on to the level question, where only 0
    // gives level 1.
    if (r == 0)
        return EscolhaPreco::Manual;
    if (r == 1)
        return EscolhaPreco::Receber;
    const int n = TExec::ShowMess(QStringLiteral("Que nível deseja alterar?"), QStringLiteral("Pergunta"),
                                  {QStringLiteral("Nível 1"), QStringLiteral("Nível 2")}, TExec::MessPergunta);
    return n == 0 ? EscolhaPreco::Nivel1 : EscolhaPreco::Nivel2;
}

void AlterarPreco(QWidget* parent, const TServicosPosto& s, const CarregaBicos& carregaBicos)
{
    alterar(parent, s, 0, carregaBicos);
}

void AlteraPrecoNivel(QWidget* parent, const TServicosPosto& s, const QString& nivel, const CarregaBicos& carregaBicos)
{
    // Blanks around the digit are ignored, so " 1 " is level 1; any other text, an empty one
    // included, means level 2.
    alterar(parent, s, nivel.trimmed() == QLatin1String("1") ? 1 : 2, carregaBicos);
}

void ReceberPrecos(QWidget* parent, const TServicosPosto& s, const CarregaBicos& carregaBicos)
{
    exigir(s);
    // The guard reloads the tiles on every way out, the early return and an exception included.
    AoSair recarrega{[&carregaBicos] { recarregar(carregaBicos); }};
    int total = 0;
    const std::vector<TBicoPreco> bicos = TPrecoPosto::PrecosDoCadastro(s, &total);
    // Judged by total, not by the list being empty.
    if (total == 0) {
        mensagem(QStringLiteral("Erro ao receber preços"), QStringLiteral("Erro"), TExec::MessError);
        return;
    }
    const TAmbientePosto amb = Ambiente(s);
    TPrecoPosto envio(s, 0, amb.decimais, amb.idUsuario, amb.nomeUsuario);
    std::vector<TBicoPreco> linhas;
    {
        // The inner block ends the wait window before concluirLista opens its own modal windows.
        // The hiding guard is declared after the window and so runs before the window is
        // destroyed.
        TFormWait espera(parent);
        AoSair esconde{[&espera] { espera.Esconder(); }};
        espera.Mostrar(QStringLiteral("AGUARDE..."));
        // The callback puts the number of the nozzle being handled in the wait window.
        linhas = envio.EnviarTodos(bicos, [&espera](const QString& nr) {
            espera.Mostrar(QStringLiteral("Atualizando Preço do Bico ") + nr);
        });
    }
    concluirLista(parent, envio, linhas);
}

// Without a TAbastecimentos the selection falls back to the rows marked with this station's
// address.
void Afericao(QWidget* parent, const TServicosPosto& s) { Afericao(parent, s, nullptr, Ambiente(s)); }

void Afericao(QWidget* parent, const TServicosPosto& s, TAbastecimentos* abastecimentos)
{
    Afericao(parent, s, abastecimentos, Ambiente(s));
}

// The checks run from database to till state, open till and confirmation, and each can end the
// method before anything is written. A callback that is not set counts as a passed check.
void Afericao(QWidget* parent, const TServicosPosto& s, TAbastecimentos* abastecimentos, const TAmbientePosto& amb)
{
    exigir(s);
    if (amb.bancoAtivo && !amb.bancoAtivo())
        return;
    if (const QString estado = amb.avisoEstado ? amb.avisoEstado() : QString(); !estado.isEmpty()) {
        mensagem(estado, QStringLiteral("AVISO"), TExec::MessAviso);
        return;
    }
    // Zero or less means this operator has no open till. The sale screen is then asked to refresh
    // its state, if it gave a callback for that.
    if (s.servicos->GetCaixaAbertoDia(amb.idUsuario) <= 0) {
        mensagem(QStringLiteral("Favor abrir um caixa!"), QStringLiteral("Aviso"), TExec::MessAviso);
        if (amb.estadoECF)
            amb.estadoECF();
        return;
    }
    // Index 1 is NÃO, the only answer that stops here.
    if (TExec::ShowMess(QStringLiteral("Confirma aferição para o(s) abastecimento(s) selecionado(s)?"),
                        QStringLiteral("Pergunta"), {QStringLiteral("SIM"), QStringLiteral("NÃO")}, TExec::MessPergunta)
        == 1)
        return;
    // Keeps the calling window from starting a second calibration while this one runs. The guard
    // below enables it again on every exit, exceptions included; a null parent is simply skipped.
    if (parent)
        parent->setEnabled(false);
    AoSair habilita{[parent] {
        if (parent)
            parent->setEnabled(true);
    }};
    // Read after the confirmation, so the list reflects the selections as they stand now.
    const std::vector<int> ids = TAfericaoPosto::Selecionados(s, abastecimentos);
    if (ids.empty()) {
        mensagem(QStringLiteral("Favor selecionar abastecimento(s)!"), QStringLiteral("Aviso"), TExec::MessAviso);
        return;
    }
    QStringList cabecalho;
    if (amb.cabecalho)
        amb.cabecalho(cabecalho);
    // Stands in when the caller gave no object. It has claimed nothing itself, which does not
    // matter to TAbastecimentos::Aferir, since that matches rows by ID alone.
    TAbastecimentos proprios(*s.loja, s.Terminal());
    // Outside the try below: a failure while recording goes up to the caller and nothing is
    // printed, whereas a printing failure is only reported.
    const QStringList rel = TAfericaoPosto(s, amb.idUsuario, amb.nomeUsuario)
                                .Aferir(ids, cabecalho, abastecimentos ? *abastecimentos : proprios);
    try {
        if (amb.imprimir)
            amb.imprimir(rel);
    } catch (const std::exception& e) {
        // The fuelings are calibrated already; only the receipt is missing.
        mensagem(QStringLiteral("Aferição registrada, mas o comprovante não foi impresso: ") + QString::fromUtf8(e.what()),
                 QStringLiteral("Erro"), TExec::MessError);
    }
}

void AbrirTanques(QWidget* parent, const TServicosPosto& s)
{
    exigir(s);
    const std::unique_ptr<TFormTanques> f(new TFormTanques(s, parent));
    f->Carregar();
    kv::execModal(f.get());
}

bool EscolherBicoVenda(QWidget* parent, const TServicosPosto& s, BicoEscolhido& escolha)
{
    const std::unique_ptr<TFormEBico> f(new TFormEBico(s, parent));
    // False chooses the manual-sale mode; porBico opens the same dialog with true to change a
    // price.
    f->SetPreco(false);
    if (kv::execModal(f.get()) != QDialog::Accepted)
        return false;
    // Written only after confirmation, so a cancelled dialog leaves the caller's escolha as it
    // was.
    escolha.nrbico = f->NrBico();
    escolha.valor = f->Valor();
    escolha.litros = f->Litros();
    return true;
}

void AbrirManutencaoBombas(QWidget* parent) { AbrirManutencaoBombas(parent, ServicosRegistrados()); }

void AbrirManutencaoBombas(QWidget* parent, const TServicosPosto& s)
{
    if (!s.ok())
        return;
    IVendaTela* venda = s.venda;
    // Throws when there is no sale form, so the maintenance form learns that the line was not
    // printed.
    const auto imprimir = [venda](const QString& linha) {
        if (!venda)
            throw std::runtime_error("Impressora não configurada");
        venda->ImprimirLinha(linha);
    };
    // Captures the services by value, so the callback does not depend on the caller's reference.
    // Without a sale form it does nothing.
    const auto pendentes = [s](const QString& bico) {
        if (s.venda)
            AbastecimentosPendentes(s, false, bico, {});
    };
    auto f = std::make_unique<TFormCadMntBombas>(s, imprimir, pendentes, parent);
    kv::execModal(f.get());
}

void AbrirAutomacao(QWidget* parent) { AbrirAutomacao(parent, ServicosRegistrados()); }

void AbrirAutomacao(QWidget* parent, const TServicosPosto& s)
{
    if (!s.ok())
        return;
    // When no Empresa function is set, the form is opened with 0.
    const int empresa = s.posto->Empresa ? s.posto->Empresa() : 0;
    auto f = std::make_unique<TFormCadAutomacao>(*s.loja, empresa, parent);
    kv::execModal(f.get());
}

} // namespace kv::posto
