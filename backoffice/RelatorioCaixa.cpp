/*
 * Builds the till report as text lines and, on a final run, prints them and closes the till.
 * GerarRelatorioCaixa finds the operator's open till, lets Montar build and collect everything,
 * and shows the result; a conference ends there, while a final run goes on to fechar. Montar must
 * run before fechar, because it sets the closing date, the count of header lines and, at a fuel
 * station, the nozzle and tank rows that fechar has written. Along with the printed lines, Montar
 * fills cdsvendas_, the summary rows other code can read after the run.
 */
#include "backoffice/RelatorioCaixa.h"

#include "backoffice/DadosFechamento.h"
#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"
#include "core/uFuncoes.h"
#include "platform/BrNumbers.h"
#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/Texto.h"
#include "printing/KvPosPrinter.h"
#include "sale/ParametrosVenda.h"

#include <map>
#include <stdexcept>

namespace {

const QString kRegua(40, u'-');
// Group of the product and adjustment rows in the summary; tender and result rows carry an empty
// group.
const QString kGrupos = QStringLiteral("2. CUPONS EMITIDOS");

// Labels go through esq and amounts through dir; each wraps the TExec helper with the opposite
// name.
QString esq(const QString& t, int n) { return TExec::AjustaDireita(t, n, u' '); }
QString dir(const QString& t, int n) { return TExec::AjustaEsquerda(t, n, u' '); }

// 18 + 1 + 10 + 1 + 10 fills the 40 columns of the ruler.
QString linhaProduto(const QString& nome, double qtd, double valor)
{
    return esq(nome.left(18), 18) + u' ' + dir(kv::formatMoney(qtd), 10) + u' ' + dir(kv::formatMoney(valor), 10);
}

// A total line without a quantity.
QString linhaTotal(const QString& rotulo, double valor)
{
    // The label is not cut here, so it must fit 18 characters; TOTAL COMBUSTIVEIS uses exactly 18.
    return esq(rotulo, 18) + u' ' + dir(QString(), 10) + u' ' + dir(kv::formatMoney(valor), 10);
}

QString linhaValor(const QString& rotulo, double valor)
{
    // 29 + 1 + 10 = 40 columns, with a long label cut so that the amount stays in place.
    return esq(rotulo.left(29), 29) + u' ' + dir(kv::formatMoney(valor), 10);
}

QString linhaInformada(const QString& rotulo, double valor)
{
    return esq(rotulo, 26) + u' ' + dir(kv::formatMoney(valor), 10);
}

QString comZeros(const QString& t, int n) { return t.rightJustified(n, u'0'); }

} // namespace

// The settings and the screen are held by reference and posto as a plain pointer, so all three
// must outlive this object. A null posto means no fuel sections.
TRelatorioCaixa::TRelatorioCaixa(const TPecasEstacao& pecas, const TParametrosVenda& p, TImpressoraRelatorio impressora,
                                 TVisaoConferencia& visao, TSecoesPosto* posto)
    : pecas_(pecas)
    , p_(p)
    , impressora_(std::move(impressora))
    , visao_(visao)
    , posto_(posto)
    , dados_(std::make_unique<TDadosFechamento>(*pecas.loja))
{
}

// Defined here because the header only forward-declares TDadosFechamento, and unique_ptr needs the
// complete type to delete it.
TRelatorioCaixa::~TRelatorioCaixa() = default;

void TRelatorioCaixa::resumo(const QString& descricao, double valor, const QString& grupo, double qtd,
                             const QString& vendedor)
{
    TLinhaResumo r;
    // Numbers rows from 1 in the order they are added; the count restarts when Montar clears the
    // list.
    r.ORDEM = int(cdsvendas_.size()) + 1;
    r.DESCRICAO = descricao;
    r.VALOR = valor;
    r.grupo = grupo;
    r.QTD = qtd;
    r.VENDEDOR = vendedor;
    cdsvendas_.push_back(r);
}

// Used for both the full report and the blind sheet. FNomeUsuario must be set by the caller, and
// the closing date and hour by Montar, before this runs.
void TRelatorioCaixa::cabecalhoCaixa(QStringList& l, const TCaixaRelatorio& cx, const QString& titulo) const
{
    l << titulo;
    l << kRegua;
    l << S("DATA ABERTURA: ") + cx.DATA.toString(S("dd/MM/yyyy"));
    l << S("HORA ABERTURA: ") + cx.HORA.time().toString(S("hh:mm:ss"));
    l << S("OPERADOR: ") + FNomeUsuario;
    l << kRegua;
    l << S("DATA FECHAMENTO: ") + pecas_.valores->vDataECF.toString(S("dd/MM/yyyy"));
    l << S("HORA FECHAMENTO: ") + horaFechamento_;
    l << kRegua;
}

// Rebuilds the whole report, emptying cdsvendas_ first, so rows of an earlier run never mix with
// the new ones.
QStringList TRelatorioCaixa::Montar(int idCaixa, bool final)
{
    // The service's clock is refreshed before DataHoje is read, so the report carries the current
    // date.
    pecas_.servicos->AtualizaDataHora();
    pecas_.valores->vDataECF = pecas_.servicos->DataHoje();
    horaFechamento_ = kv::clock().now().time().toString(S("hh:mm:ss"));
    TCaixaRelatorio cx;
    cx.ID = idCaixa;
    // A till that is not found still gives a report, with only its number filled in.
    if (const auto lido = dados_->Caixa(idCaixa))
        cx = *lido;
    cdsvendas_.clear();

    // Both the activity type and the sections are needed. With either missing, A and M stay 0 and
    // the fuel sections are skipped.
    const bool posto = p_.TipoAtividade == 2 && posto_;
    const bool farmacia = p_.TipoAtividade == 5;
    TContextoRelatorio ctx;
    ctx.idCaixa = idCaixa;
    ctx.final = final;
    ctx.cdsvendas = &cdsvendas_;

    QStringList l;
    if (impressora_.ImprimirCabecalho)
        impressora_.ImprimirCabecalho(l);
    // Marks where the already escaped company header ends; fechar escapes only the lines after
    // this point.
    linhasCabecalho_ = int(l.size());
    l << kRegua;
    cabecalhoCaixa(l, cx, S("    FECHAMENTO DO CAIXA Nº ") + QString::number(idCaixa));

    if (posto)
        posto_->Vendas(ctx, l);
    // Read only after Vendas has set them, as every later total builds on these two values.
    const double A = ctx.A, M = ctx.M;

    double P = 0;
    const QString cabProdutos = S("PRODUTO            QTD        TOTAL     ");
    // P is captured by reference, so the lines show its value at the time of the call. At a fuel
    // station with A = 1000, M = 200 and P = 50 they give 50, 1200 and 1250.
    const auto totaisProdutos = [&] {
        l << linhaTotal(S("TOTAL PRODUTOS"), P);
        if (p_.TipoAtividade == 2) {
            l << linhaTotal(S("TOTAL COMBUSTIVEIS"), A + M);
            l << linhaTotal(S("TOTAL GERAL"), A + M + P);
        }
    };
    if (!p_.NaoImprimeProdutos && !farmacia) {
        l << QString() << QString() << S("[CUPONS]") << cabProdutos << kRegua;
        bool anteriorSemGrupo = true;
        QString anterior;
        bool grupoAberto = false;
        double totalGrupo = 0;
        const auto fecharGrupo
            = [&] { l << kRegua << S("TOTAL POR GRUPO               ") + dir(kv::formatMoney(totalGrupo), 10); };
        for (const TProdutoGrupo& r : dados_->ProdutosPorGrupo(idCaixa)) {
            // Control break: a change of group prints the total of the open one and starts the
            // next. Rows of a group must therefore arrive together, or it would be printed twice.
            // The semGrupo flag is compared apart from the name, so a group with an empty name is
            // not taken for no group.
            if (r.semGrupo != anteriorSemGrupo || r.grupo != anterior) {
                if (grupoAberto)
                    fecharGrupo();
                // Rows without a group get neither a heading nor a group total, though they still
                // count in P.
                grupoAberto = !r.semGrupo;
                totalGrupo = 0;
                if (grupoAberto)
                    l << QString() << S("GRUPO: ") + r.grupo << QString(40, u'=');
                anteriorSemGrupo = r.semGrupo;
                anterior = r.grupo;
            }
            resumo(r.descricao, r.valor, kGrupos, r.qtd);
            P += r.valor;
            totalGrupo += r.valor;
            l << linhaProduto(r.descricao, r.qtd, r.valor);
        }
        if (P > 0) {
            // The loop closes a group only when another begins, so the last one is closed here.
            if (grupoAberto) {
                fecharGrupo();
                l << QString();
            }
            l << kRegua;
            totaisProdutos();
        }
    } else if (!p_.NaoImprimeProdutos) {
        l << QString() << QString() << S("[CUPONS]") << cabProdutos << kRegua;
        // One row per item sold, without grouping. The time and dash take 6 of the 23 characters,
        // leaving 17 for the description.
        for (const TItemFarmacia& r : dados_->ItensFarmacia(idCaixa)) {
            resumo(r.descricao, r.valorLiq, kGrupos, r.qtd);
            P += r.valorLiq;
            const QString nome = (r.dataHora.time().toString(S("hh:mm")) + u'-' + r.descricao).left(23);
            l << esq(nome, 23) + u' ' + dir(kv::formatMoney(r.qtd), 7) + u' ' + dir(kv::formatMoney(r.valorLiq), 7);
        }
        if (P > 0) {
            l << kRegua;
            totaisProdutos();
        }
    }

    const TAjustesCupons aj = dados_->Ajustes(idCaixa);
    const std::pair<QString, double> ajustes[] = {{S("CANCELAMENTOS CF"), aj.cancelamentos},
                                                  {S("DESCONTOS CF"), aj.descontos},
                                                  {S("ACRESCIMOS CF"), aj.acrescimos}};
    // Printed even when zero, and for information only: none of the three changes P or the result.
    for (const auto& [rotulo, valor] : ajustes) {
        l << QString() << linhaValor(rotulo, valor);
        // The summary row carries the accented label while the paper does not, so code looking up
        // DESCRICAO must use the accented one.
        resumo(rotulo == S("ACRESCIMOS CF") ? S("ACRÉSCIMOS CF") : rotulo, valor, kGrupos);
    }

    if (farmacia) {
        l << QString(40, u'*') << QString() << QString() << S("[FALTAS/REPOSIÇÃO]") << cabProdutos << kRegua;
        // This sum stays local: shortages enter neither P nor the summary rows.
        double soma = 0;
        for (const TValorDescrito& f : dados_->Faltas(idCaixa)) {
            l << esq(f.descricao.left(19), 19) + u' ' + dir(kv::formatMoney(f.qtd), 7) + u' '
                     + dir(kv::formatMoney(f.valor), 7);
            soma += f.valor;
        }
        l << kRegua << linhaTotal(S("TOTAL PRODUTOS"), soma);
    }

    // Goes into the VENDEDOR field of the tender, card brand and wallet summary rows, not onto the
    // paper.
    const QString marcaFisico = p_.CaixaFisico ? S("C") : QString();
    // Title and column heading appear even for an empty list; the total appears only when the sum
    // is above zero.
    const auto secaoValores = [&](const QString& titulo, const QString& cabecalho,
                                  const std::vector<TValorDescrito>& linhas, bool noResumo) {
        l << QString() << titulo << cabecalho << kRegua;
        double soma = 0;
        for (const TValorDescrito& v : linhas) {
            if (noResumo)
                resumo(v.descricao, v.valor, {}, 0, marcaFisico);
            l << linhaValor(v.descricao, v.valor);
            soma += v.valor;
        }
        if (soma > 0)
            l << kRegua << linhaValor(S("TOTAL"), soma);
    };
    const QString cabDescricao = S("DESCRICAO                     TOTAL     ");
    secaoValores(S("[CUPONS FORMA PAGTO]"), S("FORMA                         TOTAL     "),
                 dados_->FormasPagamento(idCaixa), true);
    secaoValores(S("[BANDEIRAS CARTÕES]"), cabDescricao, dados_->Bandeiras(idCaixa), true);
    secaoValores(S("[CARTEIRAS DIGITAIS]"), cabDescricao, dados_->Carteiras(idCaixa), true);

    const auto cheques = dados_->Cheques(idCaixa);
    // Unlike the tender sections, this one disappears altogether when there is nothing to list.
    if (!cheques.empty()) {
        l << QString() << QString() << S("[CHEQUES]") << S("CLIENTE  CHQ  ORIGEM  CHQ  TROCO  VALOR ") << kRegua;
        double soma = 0;
        for (const TChequeCaixa& c : cheques) {
            // 1 + 1 + 7 + 1 + 10 + 1 + 10 + 9 = 40 columns; the amount has no separating space, as
            // nothing is left for one.
            l << dir(c.tipo, 1) + u' ' + comZeros(QString::number(c.idCliente), 7) + u' ' + comZeros(c.chequeOrig, 10)
                     + u' ' + comZeros(c.cheque, 10) + dir(kv::formatMoney(c.valor), 9);
            if (c.valorTroco > 0)
                l << S("   TROCO EM ") + c.formaTroco + S(" - R$ ") + kv::formatMoney(c.valorTroco);
            soma += c.valor;
        }
        if (soma > 0)
            l << kRegua << linhaValor(S("TOTAL"), soma);
    }

    if (p_.SangriaVEndedor) {
        const auto despesas = dados_->DespesasPorVendedor(idCaixa);
        // The outer loop has no increment because the inner one moves i past all rows of the
        // salesperson. It always takes at least the row v refers to, so the loop ends. Rows must
        // come together by idVendedor, or a salesperson gets two sections.
        for (size_t i = 0; i < despesas.size();) {
            const TDespesaVendedor& v = despesas[i];
            l << QString() << S("[CAIXA FISICO ") + v.nome + u']' << S("DESCRICAO                  TOTAL        ")
              << kRegua;
            double soma = 0;
            for (; i < despesas.size() && despesas[i].idVendedor == v.idVendedor; ++i) {
                l << linhaInformada(despesas[i].historico, despesas[i].valor);
                soma += despesas[i].valor;
            }
            l << kRegua << linhaInformada(S("TOTAL INFORMADO"), soma);
        }
    }

    // Shown for information; the opening balance is not part of the result below.
    l << QString() << QString() << S(" [SALDO INFORMADO NA ABERTURA DO TURNO] ") << kRegua
      << linhaValor(S("VALOR      "), cx.SALDO_INICIAL);

    l << QString() << QString() << S("[RESUMO]") << kRegua;
    l << linhaValor(S("TOTAL CAIXA"), A + M + P);
    // Prints a figure and stores the same one in the summary, keeping paper and cdsvendas_ in
    // step. TOTAL CAIXA above is printed only.
    const auto linhaResumo = [&](const char* rotulo, double valor) {
        l << linhaValor(S(rotulo), valor);
        resumo(S(rotulo), valor);
    };
    const double suprimento = dados_->SomaDespesas(idCaixa, S("SUPRIMENTO"));
    linhaResumo("(+)SUPRIMENTO", suprimento);
    double deducoes = 0;
    // Also adds the value to deducoes, so every deduction must be called before the result line.
    const auto deducao = [&](const char* rotulo, double valor) {
        linhaResumo(rotulo, valor);
        deducoes += valor;
    };
    deducao("(-)SANGRIA", dados_->SomaDespesas(idCaixa, S("SANGRIA")));
    // Every tender description a pattern matches counts, not only the first.
    deducao("(-)CARTOES", dados_->SomaFormas(idCaixa, S("CARTA")));
    // CARTA and CARTEI part at the fifth letter; a shorter pattern such as CART would fit both and
    // deduct the same tender twice.
    deducao("(-)CARTEIRA", dados_->SomaFormas(idCaixa, S("CARTEI")));
    deducao("(-)VALE", dados_->SomaFormas(idCaixa, S("VALE")));
    deducao("(-)CHEQUE", dados_->SomaFormas(idCaixa, S("CHEQUE")));
    deducao("(-)DESPESA", dados_->SomaDespesas(idCaixa, S("DESPESA")));
    deducao("(-)TROCO", dados_->SomaDespesas(idCaixa, S("TROCO")));
    // With sales of 1250, a supply of 100 and deductions of 300 and 400, the result is 1250 + 100
    // - 700 = 650.
    linhaResumo("(=)RESULTADO", A + M + P + suprimento - deducoes);

    if (posto) {
        posto_->Fechamentos(ctx, l);
        // Even a conference writes to the store here, blind closing included, since this comes
        // before the blind sheet is chosen.
        if (!final)
            posto_->GravarLeituras(*pecas_.loja, ctx);
    }

    // The full report is built even under blind closing, because its sections fill cdsvendas_ and
    // compute the nozzle and tank rows; only the returned lines differ.
    if (!p_.CaixaCego)
        return l;
    QStringList cega;
    // The blind sheet has no company header, so fechar must escape it from its first line.
    linhasCabecalho_ = 0;
    cabecalhoCaixa(cega, cx, S("FECHAMENTO CEGO DO CAIXA Nº ") + QString::number(idCaixa));
    if (posto)
        posto_->FolhaCega(ctx, cega);
    return cega;
}

// vIDUsuario must be set first, since it selects the till.
TRelatorioCaixa::TResultado TRelatorioCaixa::GerarRelatorioCaixa(bool final)
{
    visao_.ColunasVendasTotalizador(!p_.CaixaCego);
    caixa_ = pecas_.servicos->GetCaixaAberto(vIDUsuario);
    const QStringList linhas = Montar(caixa_, final);
    visao_.MostrarRelatorio(linhas);
    if (!final)
        return TResultado::Conferido;

    // Checked after the report is on screen but before printing, so a missing final totalizer
    // stops the closing with the till still open. FechamentoSimples or AbastecPendente turns the
    // check off.
    if (p_.TipoAtividade == 2 && !p_.FechamentoSimples && !p_.AbastecPendente
        && dados_->EncerranteFinalPendente(caixa_)) {
        visao_.MostrarEncerrantes();
        TExec::ShowMess(S("Favor Informar o encerrante final."), S("Aviso"), {S("OK")}, TExec::MessAviso);
        return TResultado::Interrompido;
    }

    // A fresh context: A and M are 0 and cdsvendas is null, so GravarLeituras can rely only on the
    // till number and the final flag.
    TContextoRelatorio ctx;
    ctx.idCaixa = caixa_;
    ctx.final = true;
    if (!fechar(linhas, ctx))
        return TResultado::Interrompido;

    TExec::ShowMess(S("TURNO FECHADO COM SUCESSO!"), S("AVISO"), {S("OK")}, TExec::MessAviso);
    // Emptied only after a successful closing; a stopped one keeps its summary rows.
    cdsvendas_.clear();
    visao_.FecharTela();
    return TResultado::Fechado;
}

// Prints first and writes afterwards, so the operator can still keep the till open when the paper
// fails. False means the till was not closed.
bool TRelatorioCaixa::fechar(const QStringList& linhas, const TContextoRelatorio& ctx)
{
    // Text of the store and the operator goes to the printer escaped; the
    // header comes escaped already.
    QStringList impressas = linhas.mid(0, linhasCabecalho_);
    for (int i = linhasCabecalho_; i < linhas.size(); ++i)
        impressas << TKvPosPrinter::EscaparTexto(linhas.at(i));
    try {
        // Raised as an exception so that a missing printer leads to the same question as a failed
        // print.
        if (!impressora_.ImprimirRelatorio)
            throw std::runtime_error("Impressora não configurada");
        impressora_.ImprimirRelatorio(impressas);
    } catch (const std::exception& e) {
        const int r = TExec::ShowMess(S("Erro ao Imprimir Caixa. Confirma fechamento do caixa?") + u'\n'
                                          + QString::fromUtf8(e.what()),
                                      S("Pergunta"), {S("SIM"), S("NÃO")}, TExec::MessPergunta);
        // 0 is the first button, SIM; any other answer leaves the till open.
        if (r != 0)
            return false;
    }

    // The till row and the nozzle and tank rows go together or not at all.
    try {
        // Printing and its question may have taken a while, so the clock is refreshed before
        // sqlHoraHoje is used.
        pecas_.servicos->AtualizaDataHora();
        kv::db::Transaction t(*pecas_.loja);
        // Runs inside the transaction, so an exception thrown here also prevents the commit.
        if (AntesDeGravar)
            AntesDeGravar();
        // Must match the condition in Montar, where Fechamentos computes the rows written here.
        if (p_.TipoAtividade == 2 && posto_)
            posto_->GravarLeituras(*pecas_.loja, ctx);
        dados_->FecharCaixa(ctx.idCaixa, pecas_.valores->vDataECF, pecas_.servicos->sqlHoraHoje);
        t.commit();
    } catch (const std::exception& e) {
        TExec::ShowMess(S("Erro ao fechar o caixa, o turno continua aberto: ") + QString::fromUtf8(e.what()), S("Erro"),
                        {S("OK")}, TExec::MessError);
        return false;
    }
    return true;
}
