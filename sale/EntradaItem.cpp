/*
 * Turns what the operator types into priced item rows of the sale. Vender parses the text, finds
 * the product, settles price, quantity and discount, checks the limits and stock, then posts a row
 * to the sale's cdsItem. cdsItemBeforePost rounds a row and opens the coupon for a new one; when
 * it refuses, its EItemRecusado reaches Vender, which drops the row. A typed quantity, total,
 * discount or surcharge waits in Qtd or in the shared TVenda until an item uses it, so it has to
 * be entered before the product code.
 */
#include "sale/EntradaItem.h"

#include "platform/DataSet.h"
#include "core/OperatorSeam.h"
#include "core/uFormPesquisaPadrao.h"
#include "core/uFormSenha.h"
#include "core/uFuncoes.h"
#include "platform/BrNumbers.h"
#include "platform/IniFile.h"
#include "platform/RemoteSqlClient.h"
#include "sale/CupomVenda.h"
#include "sale/PesquisasVenda.h"
#include "sale/Venda.h"

#include <QThread>
#include <cmath>
#include <memory>

namespace {

const QString kAviso = QStringLiteral("Aviso");
const QString kErro = QStringLiteral("Erro");

void avisoItem(const QString& texto)
{
    TExec::ShowMess(texto, kAviso, {QStringLiteral("OK")}, TExec::MessAviso);
}
void erroItem(const QString& texto)
{
    TExec::ShowMess(texto, kErro, {QStringLiteral("OK")}, TExec::MessError);
}

// Rounds by formatting as money and reading the text back, so two amounts compare equal when they
// would print the same.
double r2Item(double v)
{
    return kv::strToFloatBrDef(kv::formatMoney(v), 0);
}

QString naoNumero(const QString& t) { return QStringLiteral("'%1' não é um valor numérico válido.").arg(t); }

const QString kQtdInvalida = QStringLiteral("Quantidade informada inválida.");

// What the store's columns hold: quantities NUMERIC(15,3), amounts NUMERIC(15,2).
constexpr double kQtdMaximaItem = 999999999999.999;
constexpr double kValorMaximoItem = 9999999999999.99;

} // namespace

TEntradaItem::TEntradaItem(TVenda& venda, TCupomVenda& cupom, kv::db::Connection& loja, const TParametrosVenda& p,
                           int empresa, TEstacaoVenda estacao)
    : venda_(venda), cupom_(cupom), loja_(loja), p_(p), estacao_(std::move(estacao)), busca_(loja, empresa)
{
    // Default choosers that open dialogs. They are replaceable callables, and Vender and
    // validarVendedor treat an empty one as no choice made.
    EscolherGrade = [this](int id) { return gradePorDialogo(id); };
    EscolherVendedor = [this] { return vendedorPorDialogo(); };
}

// ---- grammar -------------------------------------------------------------------

TEntradaItem::TDigitacao TEntradaItem::LerDigitacao(const QString& texto)
{
    TDigitacao d;
    if (texto.trimmed().isEmpty())
        return d;
    // Only a lone sign is a command; a sign followed by other characters falls through to the
    // quantity or search cases.
    if (texto == QLatin1String("-")) {
        d.tipo = TDigitacao::Desconto;
        return d;
    }
    if (texto == QLatin1String("+")) {
        d.tipo = TDigitacao::Acrescimo;
        return d;
    }
    // Text before the first asterisk is the quantity, so "2,5*" gives 2.5. What follows the
    // asterisk is ignored here.
    const int asterisco = texto.indexOf(u'*');
    if (asterisco < 0) {
        d.tipo = TDigitacao::Pesquisa;
        return d;
    }
    d.tipo = TDigitacao::Quantidade;
    bool ok = false;
    const double q = kv::strToFloatBr(texto.left(asterisco), &ok);
    if (!ok) {
        d.quantidade = 1;
        d.erro = kQtdInvalida;
        // Told apart from a number out of range because DefinirQuantidade shows this one as an
        // error and the other as a warning.
        d.erroConversao = true;
    } else if (!(q > 0) || q > kQtdMaximaItem) {
        // The test is written as not above zero so that NaN is refused too. The quantity falls
        // back to 1 in both failing cases.
        d.quantidade = 1;
        d.erro = kQtdInvalida;
    } else {
        d.quantidade = q;
    }
    return d;
}

TEntradaItem::TEnter TEntradaItem::LerEnter(const QString& texto, const TParametrosVenda& p)
{
    TEnter e;
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return e;
    // The comma alone decides: "12,50" is the total the next item should cost, while "1250" is a
    // product code.
    if (t.contains(u',')) {
        bool ok = false;
        e.preco = kv::strToFloatBr(t, &ok);
        if (!ok) {
            e.tipo = TEnter::Erro;
            e.erro = naoNumero(t);
            return e;
        }
        e.tipo = TEnter::PrecoTotal;
        return e;
    }
    e.tipo = TEnter::Codigo;
    e.codigo = t;
    // A scale label is told by its leading 2 and a length of at least 13; shorter codes starting
    // with 2 stay ordinary codes.
    if (!p.NaoLerEtqBalanca && t.startsWith(u'2') && t.size() >= 13) {
        // Without its positions a label cannot be read: name what is missing.
        QStringList faltam;
        const std::pair<const char*, int> posicoes[] = {{"POSI_CODIGO", p.PosICodigo},
                                                        {"POSF_CODIGO", p.posFCodigo},
                                                        {"POSI_PESO", p.PosIPeso},
                                                        {"POSF_PESO", p.PosFPeso}};
        // Positions count from 1, so anything lower means not configured. All missing keys are
        // gathered so that one message names them together.
        for (const auto& [chave, valor] : posicoes)
            if (valor < 1)
                faltam << QString::fromLatin1(chave);
        if (!faltam.isEmpty()) {
            e.tipo = TEnter::Erro;
            e.erro = QStringLiteral("Etiqueta de balança sem configuração: defina ") + faltam.join(QStringLiteral(", ")) +
                     QStringLiteral(" na seção [CONFIG] do params.ini.");
            return e;
        }
        // The first setting is a position counted from 1, the second a length. With 2 and 6, the
        // label 2001234012507 gives "001234".
        const QString codigo = t.mid(p.PosICodigo - 1, p.posFCodigo);
        bool ok = false;
        const qint64 n = codigo.toLongLong(&ok);
        if (p.PosICodigo < 1 || !ok) {
            e.tipo = TEnter::Erro;
            e.erro = naoNumero(codigo);
            return e;
        }
        // The whole label is kept because Vender reads the weight or price from it later.
        e.etiqueta = t;
        // Going through a number drops the leading zeros, so "001234" is looked up as "1234".
        e.codigo = QString::number(n);
    }
    return e;
}

// Rounds to the three decimals a quantity has in the store, by way of formatted text.
double TEntradaItem::R3(double v)
{
    return kv::strToFloatBrDef(kv::formatFloat(QStringLiteral("###,###,####0.000"), v), 0);
}

double TEntradaItem::QuantidadePorTotal(double total, double valor)
{
    // The price must be above zero; Vender checks that before calling.
    double qtd = R3(total) / valor;
    // Adds the missing amount while the rounded quantity still charges less than the total, for at
    // most 200 rounds. For 10.00 at 3.00 the quotient 3.3333 rounds to 3.333 and charges 9.999;
    // adding 0.001 gives 3.3343, which rounds to 3.334 and charges 10.002, so the loop ends. The
    // result itself is not rounded.
    for (int i = 0; i < 200 && R3(qtd) * valor < total; ++i)
        qtd += total - R3(qtd) * valor;
    return qtd;
}

std::optional<double> TEntradaItem::NumeroEtiqueta(const QString& etiqueta, const TParametrosVenda& p)
{
    const int inicio = p.PosIPeso - 1;
    // PosFPeso digits go before the comma and DecimalPeso digits after it. With PosIPeso 8, two
    // digits and three decimals, 2001234012507 gives "01,250", that is 1.25.
    const QString texto = etiqueta.mid(inicio, p.PosFPeso) + u',' + etiqueta.mid(inicio + p.PosFPeso, p.DecimalPeso);
    bool ok = false;
    const double n = kv::strToFloatBr(texto, &ok);
    // An unset position gives a negative start, which mid() would accept, so it is refused here.
    if (!ok || inicio < 0)
        return std::nullopt;
    return n;
}

std::optional<double> TEntradaItem::QuantidadeEtiqueta(const QString& etiqueta, const TParametrosVenda& p, double valorVenda)
{
    const std::optional<double> n = NumeroEtiqueta(etiqueta, p);
    if (!n)
        return std::nullopt;
    // With type "P" the printed number is the quantity itself; with other types it is a price and
    // has to be divided.
    if (p.vTipoBarras == QLatin1String("P"))
        return n;
    // Guards the division; without a price the label gives no quantity and Vender reports it as
    // invalid.
    if (!(valorVenda > 0))
        return std::nullopt;
    // A label of 12.50 for a product at 5.00 gives 2.500.
    return kv::strToFloatBrDef(kv::formatFloat(QStringLiteral("###,###,###0.000"), *n / valorVenda), 0);
}

std::optional<double> TEntradaItem::ValorEtiqueta(const QString& etiqueta, const TParametrosVenda& p)
{
    // A label that carries the quantity has no price to match, so AjusteEtiqueta returns 0 for it.
    if (p.vTipoBarras == QLatin1String("P"))
        return std::nullopt;
    return NumeroEtiqueta(etiqueta, p);
}

double TEntradaItem::AjusteEtiqueta(const QString& etiqueta, const TParametrosVenda& p, double qtd, double valorVenda)
{
    // Finds the cents lost when the quantity was rounded. A label of 10.00 at 2.99 gives 3.344,
    // whose gross is 9.9986, cut to 9.99; the adjustment is 0.01. A positive result is added as a
    // surcharge, a negative one as a discount.
    const std::optional<double> preco = ValorEtiqueta(etiqueta, p);
    if (!preco)
        return 0;
    // Gross value as the posted row cuts it: quantity x price to four
    // decimals, then to cents.
    const double bruto = TVenda::Trunk(std::round(qtd * valorVenda * 10000.0) / 10000.0, 2);
    return TVenda::Centavos(*preco - bruto);
}

// ---- commands --------------------------------------------------------------------

void TEntradaItem::PedirDescontoAcrescimo(bool desconto)
{
    const int tipo = TExec::ShowMess(QStringLiteral("Informe o Tipo"), QStringLiteral("Tipo"),
                                     {QStringLiteral("&1 PERCENTUAL"), QStringLiteral("&2 VALOR")}, TExec::MessPergunta);
    // Vender tests only for "%", so any answer other than the first button makes the value an
    // amount.
    venda_.vSinal = tipo == 0 ? QStringLiteral("%") : QStringLiteral("R$");
    // Both are cleared before asking, so a new entry replaces one of either kind and cancelling
    // leaves none.
    venda_.vDescontoItem = 0;
    venda_.vAcrescimoItem = 0;
    const QString& s = venda_.vSinal;
    const QString titulo = desconto ? QStringLiteral("Informe o ") + s + QStringLiteral(" do Desconto")
                                    : QStringLiteral("Informe o ") + s + QStringLiteral(" do Acrescimo");
    const QString rotulo = desconto ? QStringLiteral("(-)") + s + QStringLiteral(" de Desconto")
                                    : QStringLiteral("(+)") + s + QStringLiteral(" do Acrescimo");
    QString valor = QStringLiteral("0,00");
    if (!TExec::InputQueryEspecial(titulo, rotulo, valor))
        return;
    corPreco = PrecoEsperando;
    bool ok = false;
    const double v = kv::strToFloatBr(valor, &ok);
    if (!ok) {
        erroItem(naoNumero(valor));
        return;
    }
    (desconto ? venda_.vDescontoItem : venda_.vAcrescimoItem) = v;
}

bool TEntradaItem::DefinirQuantidade(const QString& texto)
{
    const TDigitacao d = LerDigitacao(texto);
    // Stored even when the text is refused; LerDigitacao then gives 1, so a bad entry also wipes
    // an earlier quantity.
    Qtd = d.quantidade;
    if (!d.erro.isEmpty()) {
        TExec::ShowMess(d.erro, kErro, {QStringLiteral("OK")}, d.erroConversao ? TExec::MessError : TExec::MessAviso);
        return false;
    }
    return true;
}

double TEntradaItem::PrecoItem(const TProduto& p)
{
    const double varejo = p.numero("VALOR_VENDA");
    // The order is fixed: a grid price, then the deposit's, then wholesale. A grid item never
    // reaches the later two, and a special price that is not above zero falls back to retail.
    if (p.porGrade) {
        const double grade = p.numero("VALOR_GRADE");
        return grade > 0 ? grade : varejo;
    }
    // With a deposit set, the wholesale switch has no effect on the price.
    if (p_.FDeposito >= 1) {
        const double deposito = busca_.PrecoDeposito(p.id(), p_.FDeposito);
        return deposito > 0 ? deposito : varejo;
    }
    if (!Atacado)
        return varejo;
    const double atacado = p.numero("VL_ATACADO");
    return atacado > 0 ? atacado : varejo;
}

TEntradaItem::Resultado TEntradaItem::Vender(const QString& texto)
{
    if (texto.trimmed().isEmpty())
        return Resultado::Manter;
    if (venda_.ValidaVendaAberta())
        return Resultado::Manter;
    const TEnter e = LerEnter(texto, p_);
    if (e.tipo == TEnter::Erro) {
        erroItem(e.erro);
        return Resultado::Manter;
    }
    // Nothing is sold yet; the total waits in FPreco for the next product code.
    if (e.tipo == TEnter::PrecoTotal) {
        venda_.FPreco = e.preco;
        corPreco = PrecoEsperando;
        return Resultado::Limpar;
    }

    std::optional<TProduto> achado = busca_.Buscar(e.codigo);
    if (!achado) {
        avisoItem(QStringLiteral("Produto não encontrado"));
        return Resultado::Limpar;
    }
    TProduto prod = *achado;
    if (prod.tipo() == 2) {
        avisoItem(QStringLiteral("Não é pertida a venda manual de combustíveis."));
        return Resultado::Limpar;
    }
    // A type 6 product needs one of its grid entries chosen, unless the lookup already returned
    // one.
    if (prod.tipo() == 6 && !prod.porGrade) {
        const std::optional<QString> grade = EscolherGrade ? EscolherGrade(prod.id()) : std::nullopt;
        if (!grade)
            return Resultado::Selecionar;
        if (std::optional<TProduto> g = busca_.BuscarGrade(*grade))
            prod = *g;
    }

    // Price and quantity first: a discount is judged against what is charged.
    const double valor = PrecoItem(prod);
    std::optional<double> qtdEtiqueta;
    if (!e.etiqueta.isEmpty()) {
        qtdEtiqueta = QuantidadeEtiqueta(e.etiqueta, p_, prod.numero("VALOR_VENDA"));
        if (!qtdEtiqueta) {
            erroItem(QStringLiteral("Etiqueta da balança inválida: ") + e.etiqueta);
            return Resultado::Manter;
        }
    }
    // A label's quantity wins over the one typed before it.
    double qtd = qtdEtiqueta ? *qtdEtiqueta : Qtd;
    double ajusteEtiqueta = qtdEtiqueta ? AjusteEtiqueta(e.etiqueta, p_, *qtdEtiqueta, prod.numero("VALOR_VENDA")) : 0;
    // A typed total wins over both. The label's cents were worked out for the label's quantity, so
    // they no longer apply.
    if (venda_.FPreco > 0 && valor > 0) {
        qtd = QuantidadePorTotal(venda_.FPreco, valor);
        ajusteEtiqueta = 0;
    }
    // Whatever path gave it (typed, a label, a typed total), a line the
    // store cannot hold is refused before anything is written.
    if (qtd > kQtdMaximaItem) {
        // Reset so that the refused quantity does not carry over to the next item.
        Qtd = 1;
        avisoItem(kQtdInvalida);
        return Resultado::Manter;
    }
    if (std::fabs(qtd * valor) > kValorMaximoItem) {
        Qtd = 1;
        avisoItem(QStringLiteral("Valor do item acima do limite permitido: R$ ")
                  + kv::formatFloat(QStringLiteral("###,###,##0.00"), kValorMaximoItem) + QStringLiteral("."));
        return Resultado::Manter;
    }

    double descontoItem = 0;
    if (venda_.vDescontoItem > 0) {
        // A percentage is taken of the whole line: 10% on 2 units at 15.00 is 3.00.
        descontoItem = venda_.vSinal == QLatin1String("%") ? valor * qtd * venda_.vDescontoItem / 100
                                                          : venda_.vDescontoItem;
        // Without a Liberacao function the limit is 0, and any discount is refused.
        const double limite = estacao_.Liberacao ? estacao_.Liberacao(QStringLiteral("DESCONTOCF"), FIDUsuario) : 0;
        if (!(limite > 0)) {
            venda_.vDescontoItem = 0;
            avisoItem(QStringLiteral("Acesso não autorizado."));
            return Resultado::Limpar;
        }
        // The limit is a percentage but is compared in money. At 5% a line of 30.00 allows 1.50,
        // so a discount of 3.00 is refused; both sides are rounded first so that fractions of a
        // cent do not decide.
        if (r2Item(valor * qtd * limite / 100) < r2Item(descontoItem)) {
            // The refused discount is dropped, so trying the item again charges the full price.
            venda_.vDescontoItem = 0;
            avisoItem(QStringLiteral("Desconto máximo autorizado=")
                      + kv::formatFloat(QStringLiteral("###,###,##0.00%"), limite) + QStringLiteral("."));
            return Resultado::Limpar;
        }
    }

    const double estoque = prod.numero("ESTOQUE");
    // Selling exactly what is left passes, since 3 - 3 is not below zero.
    if (p_.ValidaEstoque && estoque - qtd < 0) {
        avisoItem(QStringLiteral("Estoque esgotado!."));
        return Resultado::Limpar;
    }
    // Asked after the discount and stock checks, so no dialog opens for an item they refuse.
    if (!validarVendedor())
        return Resultado::Manter;
    if (qtdEtiqueta)
        Qtd = *qtdEtiqueta;
    const double minimo = prod.numero("ESTOQUE_MIN");
    // Only a warning, judged on the stock before this item; the sale goes on.
    if (minimo > 0 && estoque < minimo)
        avisoItem(QStringLiteral("O Produto ") + prod.texto("DESCRICAO")
                  + QStringLiteral(" está com o estoque baixo, quantidade mínima é ") + kv::floatToStrBr(minimo));

    kv::DataSet& ds = *venda_.cdsItem;
    // From here on the dataset is in insert state, so each way out has to post or cancel the row.
    ds.append();
    const auto set = [&ds](const char* campo, const QVariant& v) { ds.setValue(QString::fromLatin1(campo), v); };
    set("ID_DEPOSITO", p_.FDeposito);
    set("VL_CUSTO", prod.numero("VALOR_CUSTO"));
    // These columns have the same name in the product and in the item row.
    for (const char* c : {"COD_SAC", "ID", "EAN", "NCM", "DESCRICAO", "UNIDADE"})
        set(c, prod.valor(c));
    if (prod.texto("TIPO").trimmed() == QLatin1String("8"))
        set("FLAG_COZINHA", QStringLiteral("S"));
    set("VALOR", valor);
    // The tax code picks the rate: "T" takes the ICMS rate, "S" the ISS rate, and others get 0.
    const QString stb = prod.texto("ICMS_STB");
    set("STB", stb);
    set("ALIQUOTA", stb == QLatin1String("T") ? prod.numero("ICMS_ALIQ") : stb == QLatin1String("S") ? prod.numero("ISS_ALIQ") : 0.0);
    // The typed total serves one item and is cleared once its quantity has been worked out.
    if (venda_.FPreco > 0 && valor > 0) {
        venda_.FPreco = 0;
        corPreco = PrecoUsado;
    }
    set("QTD", qtd);
    double desconto = 0, acrescimo = 0;
    if (venda_.vDescontoItem > 0) {
        desconto = descontoItem;
        corPreco = PrecoUsado;
    }
    // Unlike a discount, a surcharge is not checked against an authorised limit.
    if (venda_.vAcrescimoItem > 0) {
        acrescimo = venda_.vSinal == QLatin1String("%") ? valor * qtd * venda_.vAcrescimoItem / 100 : venda_.vAcrescimoItem;
        corPreco = PrecoUsado;
    }
    // The price label's cents ride on the item's own adjustment, beside any
    // the operator gave.
    (ajusteEtiqueta < 0 ? desconto : acrescimo) += std::fabs(ajusteEtiqueta);
    // Left empty when there is none; cdsItemBeforePost rounds only filled columns.
    if (desconto > 0)
        set("DESCONTO", desconto);
    if (acrescimo > 0)
        set("ACRESCIMO", acrescimo);
    set("IAT", prod.valor("ICMS_IAT"));
    set("IPPT", prod.valor("ICMS_IPPT"));
    set("ID_VENDEDOR", venda_.FIDVendedor);
    const QVariant tag = TPesquisasVenda(loja_).CartaoVendedor(venda_.FIDVendedor);
    if (tag.isValid())
        set("IDF_VENDEDOR", tag);
    set("CANCELADO", QStringLiteral("N"));
    set("ID_CAIXA", estacao_.CaixaAberto ? estacao_.CaixaAberto(FIDUsuario) : 0);
    if (prod.porGrade) {
        set("DESCRICAO_ADIC", prod.valor("DESC_GRADE"));
        set("ID_GRADE", prod.valor("ID_GRADE"));
    }
    // The row is already open by now, so it must be cancelled before the message.
    if (!(valor > 0)) {
        ds.cancel();
        erroItem(QStringLiteral("Produto sem preço!"));
        return Resultado::Manter;
    }
    // Compared in the error path to tell whether the failed post had already stored the row.
    const int antes = ds.recordCount();
    try {
        // A taxed item whose rate is 0 is recorded under code "I" instead of "T".
        if (stb == QLatin1String("T") && !(ds.asFloat(QStringLiteral("ALIQUOTA")) > 0))
            set("STB", QStringLiteral("I"));
        set("VALOR_LIQ", qtd * valor);
        set("VL_TOTAL_PROD", std::round(qtd * valor * 10000.0) / 10000.0);
        set("QTD_I", estoque);
        set("QTD_F", estoque - qtd);
        ds.post();
    } catch (const EItemRecusado&) {
        // Told already; the row stays out.
        if (ds.state() != kv::DataSet::State::Browse)
            ds.cancel();
        return Resultado::Manter;
    } catch (const std::exception& ex) {
        // A row still open failed before it was stored and is only cancelled. Back in browse with
        // one row more, it was stored and then something after that failed, so it has to be
        // removed.
        if (ds.state() != kv::DataSet::State::Browse) {
            ds.cancel();
        } else if (ds.recordCount() > antes) {
            // Posted but not mirrored: the sale must not hold what the mirror lacks.
            ds.last();
            ds.remove();
            // The removed row may already be in the totals.
            venda_.AtualizarTotais();
        }
        erroItem(QStringLiteral("Erro ao VenderItem: ") + QString::fromUtf8(ex.what()));
        return Resultado::Manter;
    }
    // Only a completed sale gets here; the next item starts from one unit again.
    Qtd = 1;
    return Resultado::Adicionado;
}

bool TEntradaItem::validarVendedor()
{
    // With SenhaVendedor on, an item cannot go in without a chosen salesperson. With it off, the
    // one linked to the user is taken silently, and having none does not block the sale.
    if (p_.SenhaVendedor && venda_.FIDVendedor == 0) {
        const auto escolhido = EscolherVendedor ? EscolherVendedor() : std::nullopt;
        if (!escolhido) {
            avisoItem(QStringLiteral("Favor informar o vendedor."));
            return false;
        }
        venda_.FIDVendedor = escolhido->first;
        venda_.FNomeVendedor = escolhido->second;
        if (OnVendedor)
            OnVendedor(QStringLiteral("(F4) VENDEDOR: ") + escolhido->second);
        // Checked after the assignment, on the salesperson just chosen.
        if (venda_.ValidaCupomFrentista(p_.FrentistaCupom, venda_.FIDVendedor)) {
            avisoItem(QStringLiteral("Não é possível realizar uma venda com mais de um vendedor."));
            return false;
        }
    } else if (!p_.SenhaVendedor && venda_.FIDVendedor == 0 && venda_.FNomeVendedor.isEmpty() && estacao_.VendedorVinculado) {
        const auto [id, nome] = estacao_.VendedorVinculado(FIDUsuario);
        // An empty name means the user has no linked salesperson.
        if (!nome.isEmpty()) {
            venda_.FIDVendedor = id;
            venda_.FNomeVendedor = nome;
            if (OnVendedor)
                OnVendedor(QStringLiteral("(F4) VENDEDOR: ") + nome);
        }
    }
    return true;
}

std::optional<TEntradaItem::TVendedor> TEntradaItem::PesquisarVendedor(kv::db::Connection& loja, int empresa)
{
    // Declared before the form, which keeps a pointer to it, so that it is destroyed after the
    // form.
    kv::DataSet ds;
    TPesquisasVenda(loja).AbrirVendedores(ds, empresa);
    const std::unique_ptr<TFormPesquisaPadrao> f(new TFormPesquisaPadrao(nullptr));
    f->setWindowTitle(QStringLiteral("Pesquisa de Vendedores"));
    f->dsPesquisa = &ds;
    f->ListaField().Add(ds.findField(QStringLiteral("NOME")));
    f->ListaField().Add(ds.findField(QStringLiteral("ID")));
    kv::execModal(f.get());
    // The dialog leaves its choice as the dataset's current row, so an empty list counts as no
    // choice.
    if (!f->Confirma() || ds.eof())
        return std::nullopt;
    return TVendedor{int(ds.findField(QStringLiteral("ID"))->asInteger()), ds.findField(QStringLiteral("NOME"))->asString(),
                     ds.findField(QStringLiteral("SENHA"))->asString()};
}

std::optional<std::pair<int, QString>> TEntradaItem::vendedorPorDialogo()
{
    const std::optional<TVendedor> v = PesquisarVendedor(loja_, busca_.Empresa());
    if (!v)
        return std::nullopt;
    // A salesperson without a password is accepted straight away.
    if (!v->senha.trimmed().isEmpty()) {
        TPasswordDlg* senha = TPasswordDlg::Entregue(estacao_.senhaVendedor);
        // With no password dialog available the choice is refused, not accepted unchecked.
        if (!senha)
            return std::nullopt;
        // The dialog needs the id before it runs.
        senha->FVendedor = v->id;
        if (kv::execModal(senha) != QDialog::Accepted)
            return std::nullopt;
    }
    return std::make_pair(v->id, v->nome);
}

std::optional<QString> TEntradaItem::gradePorDialogo(int idProduto)
{
    kv::DataSet ds;
    TPesquisasVenda(loja_).AbrirGrades(ds, idProduto);
    const std::unique_ptr<TFormPesquisaPadrao> f(new TFormPesquisaPadrao(nullptr));
    f->setWindowTitle(QStringLiteral("Pesquisa de Produtos"));
    f->dsPesquisa = &ds;
    if (kv::Field* d = ds.findField(QStringLiteral("DESCRICAO")))
        d->displayLabel = QStringLiteral("Descrição");
    if (kv::Field* v = ds.findField(QStringLiteral("VALOR"))) {
        v->setType(kv::FieldType::Float);
        v->displayLabel = QStringLiteral("Preço Venda");
        v->displayFormat = QStringLiteral("###,###,##0.00");
    }
    // The list shows the columns in this order and leaves out those the query did not return.
    for (const char* c : {"DESCRICAO", "ID_GRADE", "VALOR", "ESTOQUE"})
        if (kv::Field* fld = ds.findField(QString::fromLatin1(c)))
            f->ListaField().Add(fld);
    kv::execModal(f.get());
    if (!f->Confirma() || ds.eof())
        return std::nullopt;
    return ds.findField(QStringLiteral("ID_GRADE"))->asString();
}

// ---- every posted item row ----------------------------------------------------------

void TEntradaItem::cdsItemBeforePost(kv::DataSet& ds)
{
    // An empty dataset means this is the first item, so tenders, lists and totals left from the
    // sale before are cleared.
    if (!ds.isEmpty()) {
        ds.setValue(QStringLiteral("CUPOM"), venda_.FCupom);
    } else {
        for (kv::DataSet* d : {venda_.cdsForma, venda_.cdsBandeiras, venda_.cdsCarteiras, venda_.cdspagos, venda_.cdsLista,
                               venda_.cdsDuplicatas})
            d->emptyDataSet();
        venda_.FSubTotal = venda_.FQtdItens = venda_.FDesconto = venda_.FAcrescimo = 0;
    }
    try {
        const auto f = [&ds](const char* c) { return ds.asFloat(QString::fromLatin1(c)); };
        // Every figure of the row in cents: the gross is what the item charges
        // (cut, as its net is), so the NFC-e declares exactly what was charged.
        if (!ds.value(QStringLiteral("VL_TOTAL_PROD")).isNull())
            ds.setValue(QStringLiteral("VL_TOTAL_PROD"), TVenda::Trunk(f("VL_TOTAL_PROD"), 2));
        for (const char* c : {"DESCONTO", "ACRESCIMO", "DESCONTO_RAT", "ACRESCIMO_RAT"})
            if (!ds.value(QString::fromLatin1(c)).isNull())
                ds.setValue(QString::fromLatin1(c), TVenda::Centavos(f(c)));
        // Net is gross plus surcharges less discounts, cut to cents: 30.00 with a discount of 3.00
        // gives 27.00. It replaces whatever net the caller had set.
        ds.setValue(QStringLiteral("VALOR_LIQ"),
                    TVenda::Trunk(f("VL_TOTAL_PROD") + f("ACRESCIMO") + f("ACRESCIMO_RAT") - f("DESCONTO") - f("DESCONTO_RAT"), 2));
        // An edited row needs only the rounding. The steps below run once, when the item is
        // inserted.
        if (ds.state() != kv::DataSet::State::Insert)
            return;
        // No coupon, no item: an item outside a coupon could never be written.
        if (!cupom_.AbreCupom(p_.IdentCliente, false))
            throw EItemRecusado("caixa fechado");
        // Written again because AbreCupom may just have changed the number set at the top.
        ds.setValue(QStringLiteral("CUPOM"), venda_.FCupom);
        // The row being inserted is not counted yet, so the third item gets 3. A number already
        // given is kept.
        if (ds.value(QStringLiteral("ITEM")).toInt() == 0)
            ds.setValue(QStringLiteral("ITEM"), ds.recordCount() + 1);
        for (const QString& c : {QStringLiteral("ECF_CAIXA"), QStringLiteral("ECF_LOJA")})
            ds.setValue(c, estacao_.ECF ? estacao_.ECF(c) : QVariant());
        // Discount and surcharge belong to one item, so they are cleared once the coupon has
        // accepted it.
        venda_.vDescontoItem = 0;
        venda_.vAcrescimoItem = 0;
        const QString seq = ds.asString(QStringLiteral("SEQ_ABAST"));
        // Only items that come from a fueling carry this value.
        if (!seq.trimmed().isEmpty())
            cupom_.MarcarAbastecimento(seq, f("DESCONTO") + f("DESCONTO_RAT"), f("ACRESCIMO") + f("ACRESCIMO_RAT"),
                                       ds.asFloat(QStringLiteral("VALOR_LIQ")));
    } catch (const EItemRecusado&) {
        // Passed on unchanged, so the handler below does not show a second message.
        throw;
    } catch (const std::exception& e) {
        erroItem(QStringLiteral("Erro ao vender Item: ") + QString::fromUtf8(e.what()));
        // Rethrown as a refusal, since the operator has now been told and Vender must only drop
        // the row.
        throw EItemRecusado(e.what());
    }
}

void TEntradaItem::AlternarPrecoAtacado()
{
    // Does not flip Atacado itself: the caller changes it first, and the live items are then
    // priced to match.
    kv::DataSet& ds = *venda_.cdsItem;
    // Walk by position: each post recomputes the totals, which moves the cursor.
    for (int i = 0; i < ds.recordCount(); ++i) {
        if (ds.value(i, QStringLiteral("CANCELADO")).toString() != QLatin1String("N"))
            continue;
        const auto [varejo, atacado] = busca_.PrecosVarejoAtacado(ds.value(i, QStringLiteral("ID")).toInt());
        ds.setRecNo(i);
        ds.edit();
        const double valor = !Atacado ? varejo : (atacado > 0 ? atacado : varejo);
        const double qtd = ds.asFloat(QStringLiteral("QTD"));
        ds.setValue(QStringLiteral("VALOR"), valor);
        // The full product goes in here; cdsItemBeforePost cuts it to cents and takes the row's
        // discounts and surcharges into account again.
        ds.setValue(QStringLiteral("VL_TOTAL_PROD"), qtd * valor);
        ds.setValue(QStringLiteral("VALOR_LIQ"), qtd * valor);
        ds.post();
    }
    venda_.AtualizarTotais();
}

void TEntradaItem::TrocarVendedor(int id, const QString& nome)
{
    // Saved before the change, because it picks out the rows that must follow.
    const int anterior = venda_.FIDVendedor;
    venda_.FIDVendedor = id;
    venda_.FNomeVendedor = nome;
    kv::DataSet& ds = *venda_.cdsItem;
    // Looked up once, as the value is the same for each row.
    const QVariant tag = TPesquisasVenda(loja_).CartaoVendedor(id);
    {
        // The items rung for the sale's salesperson follow it (those of
        // another, an attendant's fuelings, keep theirs); mirrored once.
        TVenda::EspelhoAdiado adiado(venda_);
        for (int i = 0; i < ds.recordCount(); ++i) {
            if (ds.value(i, QStringLiteral("ID_VENDEDOR")).toInt() != anterior)
                continue;
            ds.setRecNo(i);
            ds.edit();
            ds.setValue(QStringLiteral("ID_VENDEDOR"), id);
            // Without a card the column is emptied, or it would keep the previous salesperson's.
            ds.setValue(QStringLiteral("IDF_VENDEDOR"), tag.isValid() ? tag : QVariant());
            ds.post();
        }
        // Called after the last post, while the deferral object still exists.
        adiado.Concluir();
    }
    venda_.EspelharCabecalho();
}

TEntradaItem::TPainelItem TEntradaItem::PainelItem(const kv::DataSet& itens, int linha)
{
    const QString mascara = QStringLiteral("###,###,##0.00");
    // Reads by row number, so filling the panel does not move the dataset's cursor.
    const auto v = [&](const char* c) { return itens.value(linha, QString::fromLatin1(c)); };
    TPainelItem p;
    p.cancelado = v("CANCELADO").toString() == QLatin1String("S");
    p.LabelSeq = v("ITEM").toString();
    p.LabelIDProd = v("ID").toString();
    p.LabelDescProd = (p.cancelado ? QStringLiteral("Canc. ") : QString()) + v("DESCRICAO").toString() + QLatin1Char(' ') +
                      v("DESCRICAO_ADIC").toString();
    p.LabelPUnitario = QStringLiteral("R$ ") + kv::formatFloat(mascara, v("VALOR").toDouble());
    p.LabelPQTD = kv::formatFloat(mascara, v("QTD").toDouble());
    p.LabelPTotal = QStringLiteral("R$ ") + kv::formatFloat(mascara, v("VALOR_LIQ").toDouble());
    return p;
}

// ---- station server probe -----------------------------------------------------------

bool TEntradaItem::ValidaConexao(kv::RemoteSqlClient& servidor, const QString& configGeral, bool* avisado)
{
    // Set to true only when a message was shown here. A connection that merely fails returns false
    // in silence, and the caller can use this to decide whether to tell the operator.
    if (avisado)
        *avisado = false;
    try {
        const kv::IniFile ini(configGeral);
        if (!ini.fileExists())
            throw std::runtime_error(QStringLiteral("arquivo %1 não encontrado").arg(configGeral).toStdString());
        const auto ler = [&ini](const char* chave) {
            return TExec::Crypt(QStringLiteral("D"), ini.readString(QStringLiteral("DADOS"), QString::fromLatin1(chave)));
        };
        const QString host = ler("SERVIDOR"), user = ler("API_U"), senha = ler("API_S");
        // A port that is not a number becomes 0.
        const int porta = ler("PORTA").trimmed().toInt();
        // An open connection to the same server is kept; it is made again
        // only when the settings changed or it dropped.
        const bool aberta = servidor.isConnected() && servidor.host == host && servidor.port == porta &&
                            servidor.user == user && servidor.password == senha;
        // Assigned after the comparison above, which needs the old settings to notice a change.
        servidor.host = host;
        servidor.port = porta;
        servidor.user = user;
        servidor.password = senha;
        // Being marked connected is not enough; a query has to be answered before the connection
        // is reused.
        if (aberta) {
            try {
                return TPesquisasVenda::ServidorResponde(servidor);
            } catch (const kv::RemoteSqlError&) {
                // Dropped since the last probe: connect again below.
            }
        }
        // Closed first, so that the new connection uses the settings just read.
        servidor.disconnect();
        if (!servidor.connect())
            return false;
        return TPesquisasVenda::ServidorResponde(servidor);
    } catch (const std::exception& e) {
        TExec::ShowMess(QStringLiteral("Servidor de dados não encontrado!\r\n") + QString::fromUtf8(e.what()),
                        QStringLiteral("Atenção"), {QStringLiteral("OK")}, TExec::MessAtencao);
        if (avisado)
            *avisado = true;
        return false;
    }
}
