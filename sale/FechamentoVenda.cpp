/*
 * Runs the closing of a sale so that the store and the sale in memory change together or not at
 * all. Iniciar copies the sale and opens a transaction, the writing methods add the payment, card,
 * wallet and coupon data, and Confirmar commits while Desfazer rolls back and restores the copy.
 * The card, wallet and payment rows are each written in a nested transaction of their own. Also
 * here are the lookup of the payment screen, the sharing of a discount or surcharge among the
 * items, and the mapping of payment kinds to the station's ECF row.
 */
#include "sale/FechamentoVenda.h"

#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/RowStatement.h"
#include "platform/Texto.h"
#include "sale/Venda.h"
#include "tef/KvTEFD.h"

#include <cmath>

namespace {
ITelaPagamento* g_tela = nullptr;
std::function<ITelaPagamento*()> g_criar;

} // namespace

void kv::venda::registrarTelaPagamento(ITelaPagamento* t) { g_tela = t; }
void kv::venda::registrarCriadorTelaPagamento(std::function<ITelaPagamento*()> criar) { g_criar = std::move(criar); }
ITelaPagamento* kv::venda::telaPagamento()
{
    // The creator runs on the first request that finds no screen, and its result is kept. If it
    // returns null, or if a null screen is registered later, the next request calls it again.
    if (!g_tela && g_criar)
        g_tela = g_criar();
    return g_tela;
}

// The sale as it was when the closing started.
struct TFechamentoVenda::Copia {
    QByteArray itens, formas;
    double subTotal = 0, desconto = 0, acrescimo = 0, qtdItens = 0, totalPago = 0, troco = 0;
    QString obs, placa;
};

TFechamentoVenda::TFechamentoVenda(TVenda& venda, kv::db::Connection& loja) : venda_(venda), loja_(loja) {}

// A closing left without Confirmar, for instance because an exception unwinds its owner, is undone
// here.
TFechamentoVenda::~TFechamentoVenda()
{
    if (Aberto())
        Desfazer();
}

void TFechamentoVenda::Iniciar()
{
    // A second start would replace the copy with a sale already changed by the closing, so it is
    // refused before anything is touched.
    if (Aberto())
        throw std::logic_error("fechamento já iniciado");
    // The copy stays local until the transaction is open; if anything before that throws, copia_
    // is not set.
    auto c = std::make_unique<Copia>();
    c->itens = venda_.cdsItem->saveToBytes();
    c->formas = venda_.cdsForma->saveToBytes();
    c->subTotal = venda_.FSubTotal;
    c->desconto = venda_.FDesconto;
    c->acrescimo = venda_.FAcrescimo;
    c->qtdItens = venda_.FQtdItens;
    c->totalPago = venda_.FTotalPago;
    c->troco = venda_.vTroco;
    c->obs = venda_.FOBS;
    c->placa = venda_.vplaca;
    // Marked before the transaction opens: a stop after the commit always
    // finds the mark and asks the store.
    venda_.IniciarFechamento();
    try {
        transacao_ = std::make_unique<kv::db::Transaction>(loja_);
    } catch (...) {
        // No transaction was opened, so the mark made above is taken back before the error goes on
        // to the caller.
        venda_.FechamentoDesfeito();
        throw;
    }
    copia_ = std::move(c);
}

void TFechamentoVenda::Confirmar()
{
    if (!Aberto())
        return;
    // If the commit throws, nothing below runs: the sale is not told that it was recorded, and the
    // copy is still there for Desfazer.
    transacao_->commit();
    transacao_.reset();
    copia_.reset();
    venda_.FechamentoGravado(ObsNFCe, ImprimeNFCe);
    // Both go back to their defaults so that the next closing does not inherit this one's note or
    // print choice.
    ObsNFCe.clear();
    ImprimeNFCe = true;
}

void TFechamentoVenda::Desfazer()
{
    if (!Aberto())
        return;
    // Leaving the transaction without commit rolls it back.
    transacao_.reset();
    // The copy is moved out first, so copia_ is already empty while the sale is being restored.
    const std::unique_ptr<Copia> c = std::move(copia_);
    kv::DataSet& itens = *venda_.cdsItem;
    itens.setFiltered(false);
    itens.loadFromBytes(c->itens);
    venda_.cdsForma->loadFromBytes(c->formas);
    venda_.FSubTotal = c->subTotal;
    venda_.FDesconto = c->desconto;
    venda_.FAcrescimo = c->acrescimo;
    venda_.FQtdItens = c->qtdItens;
    venda_.FTotalPago = c->totalPago;
    venda_.vTroco = c->troco;
    venda_.FOBS = c->obs;
    venda_.vplaca = c->placa;
    venda_.FechamentoDesfeito();
    // Called once the rows are back, so Espelhar gets the restored sets and not those of the
    // abandoned closing.
    venda_.Espelhar(itens, TVenda::ArqItens);
    venda_.Espelhar(*venda_.cdsForma, TVenda::ArqForma);
    if (venda_.OnTotais)
        venda_.OnTotais();
}

// Writes the current record of f. Coupon and serial come from that record, not from venda_ and
// Serial as in the card and wallet methods.
void TFechamentoVenda::GravarForma(const kv::DataSet& f)
{
    kv::db::Transaction t(loja_); // a savepoint inside the closing
    kv::db::RowStatement(S("CF_CUPOM_FPG"))
        .set({{S("COO"), f.value(S("COO"))},
              {S("SERIAL"), f.value(S("SERIAL")).toString()},
              {S("ITEM"), f.value(S("ITEM"))},
              {S("VALOR"), TVenda::Centavos(f.asFloat(S("VALOR")))},
              {S("CANCELADO"), f.asString(S("CANCELADO"))},
              {S("ID_CAIXA"), f.value(S("ID_CAIXA"))},
              {S("INDICE"), f.asString(S("INDICE"))},
              {S("DESCRICAO"), f.asString(S("DESCRICAO"))},
              {S("ID_CONTRIBUINTE"), Empresa},
              {S("TIPO_CART"), f.value(S("TIPO_CART")).toInt()}})
        .insert(loja_);
    t.commit();
}

// Writes one row per installment of the current card record, plus one row for its receipts. An
// error on any of them leaves t without commit, so the installments already inserted go too.
void TFechamentoVenda::GravarBandeira(const kv::DataSet& b)
{
    kv::db::Transaction t(loja_);
    const int qtd = b.value(S("QTD")).toInt();
    const int prazo = b.value(S("PRAZO")).toInt();
    const double total = b.asFloat(S("Valor"));
    const int idBandeira = b.value(S("ID_BANDEIRA")).toInt();
    // With QTD at 0 the rate is not read and the loop below, which divides by QTD, does not run. A
    // card brand without a row gives a rate of 0.
    const double taxa =
        qtd > 0 ? loja_.scalar(S("select TAXA from CF_BANDEIRA where ID = :id"), {{S("id"), idBandeira}}).toDouble() : 0;
    // The first installment falls due PRAZO days after the fiscal date and each later one PRAZO
    // days after the one before: 30 gives 30, 60 and 90 days.
    QDate vencimento = DataECF.addDays(prazo);
    for (int parcela = 1; parcela <= qtd; ++parcela) {
        const int id = CreateID ? CreateID(S("CF_BANDEIRAS_FPG")) : 0;
        if (id < 1)
            throw std::runtime_error("Numerador CF_BANDEIRAS_FPG não cadastrado");
        // Installments in cents; the cent left over goes on the first one.
        const double parte = TVenda::Centavos(total / qtd);
        // 100.00 in 3 gives parte = 33.33, and the first installment takes 100.00 - 66.66 = 33.34,
        // so the rows add up to the total.
        const double valor = parcela == 1 ? TVenda::Centavos(total - parte * (qtd - 1)) : parte;
        // The fee is worked out on each installment, not on the total: a rate of 2.5 on 40.00
        // gives DESC_TAXA 1.00 and SALDO_TAXA 39.00.
        const double descTaxa = TVenda::Centavos(valor * taxa / 100.0);
        kv::db::RowStatement(S("CF_BANDEIRAS_FPG"))
            .set({{S("ID"), id},
                       {S("COO"), venda_.FCupom},
                       {S("SERIAL"), Serial},
                       {S("ID_BANDEIRA"), idBandeira},
                       {S("NOME_BANDEIRA"), b.asString(S("NOME_BANDEIRA"))},
                       {S("NSU"), b.asString(S("NSU"))},
                       {S("REDE"), b.asString(S("REDE"))},
                       {S("HOST"), b.asString(S("HOST"))},
                       {S("DTHORA_TEF"), b.value(S("DTHORA_TEF"))},
                       {S("VALOR"), valor},
                       {S("PARCELA"), parcela},
                       {S("VENCIMENTO"), QDateTime(vencimento, QTime(0, 0))},
                       {S("VALOR_ORIG"), TVenda::Centavos(total)},
                       {S("TAXA"), taxa},
                       {S("DESC_TAXA"), descTaxa},
                       {S("SALDO_TAXA"), valor - descTaxa},
                       {S("ID_CONTRIBUINTE"), Empresa}})
            .insert(loja_);
        vencimento = vencimento.addDays(prazo);
    }
    // COMPROVANTE1 alone decides whether the row is written. Both texts are masked before they
    // reach the store.
    if (!b.asString(S("COMPROVANTE1")).trimmed().isEmpty())
        kv::db::RowStatement(S("CF_BANDEIRAS_COMP"))
            .set({{S("COO"), venda_.FCupom},
                  {S("SERIAL"), Serial},
                  {S("COMPROVANTE1"), MascararCartao(b.asString(S("COMPROVANTE1")))},
                  {S("COMPROVANTE2"), MascararCartao(b.asString(S("COMPROVANTE2")))}})
            .insert(loja_);
    t.commit();
}

void TFechamentoVenda::GravarCarteira(const kv::DataSet& c)
{
    kv::db::Transaction t(loja_);
    const QString idVenda = c.asString(S("ID_VENDA"));
    // Coupon, serial and ID_VENDA identify a wallet payment. When the row is already there it is
    // left as it stands, so a repeated call adds no duplicate.
    const bool existe = loja_.scalar(S("select ID from CF_CARTEIRAS_FPG where COO = :coo and SERIAL = :serial and "
                                       "ID_VENDA = :id"),
                                     {{S("coo"), venda_.FCupom}, {S("serial"), Serial}, {S("id"), idVenda}})
                            .isValid();
    if (!existe)
        kv::db::RowStatement(S("CF_CARTEIRAS_FPG"))
            .set({{S("COO"), venda_.FCupom},
                       {S("SERIAL"), Serial},
                       {S("NOME_CARTEIRA"), c.asString(S("NOME_CARTEIRA"))},
                       {S("ID_VENDA"), idVenda},
                       {S("TIPO_PG"), c.asString(S("TIPO_PG"))},
                       {S("DTHORA"), c.value(S("DTHORA"))},
                       {S("VALOR"), TVenda::Centavos(c.asFloat(S("Valor")))},
                       {S("PENDENTE"), c.asString(S("PENDENTE"))},
                       {S("TIPO_PEND"), c.asString(S("TIPO_PEND"))},
                       {S("ENDTOEND"), c.asString(S("ENDTOEND"))},
                       {S("ID_CONTRIBUINTE"), Empresa},
                       {S("CANCELADO"), S("N")}})
            .insert(loja_);
    t.commit();
}

void TFechamentoVenda::GravarBandeirasECarteiras()
{
    for (kv::DataSet* ds : {venda_.cdsBandeiras, venda_.cdsCarteiras}) {
        // The two writing methods read the current record, so the loop has to move the cursor; the
        // position is noted here and put back afterwards, unless the set is empty.
        const int atual = ds->recNo();
        for (int i = 0; i < ds->recordCount(); ++i) {
            ds->setRecNo(i);
            if (ds == venda_.cdsBandeiras)
                GravarBandeira(*ds);
            else
                GravarCarteira(*ds);
        }
        if (atual >= 0 && atual < ds->recordCount())
            ds->setRecNo(atual);
    }
}

// Adds to the coupon row already in the store. xObs is appended to the text found there with no
// separator, so a second call would append it again.
void TFechamentoVenda::CompletarCupom(const QString& xObs, double troco, int modoPreco)
{
    const kv::db::Params chave{{S("coo"), venda_.FCupom}, {S("serial"), Serial}};
    const QString antes =
        loja_.scalar(S("select INFADICIONALNFCE from CF_CUPOM where COO = :coo and SERIAL = :serial"), chave).toString();
    // Exactly one row must be updated. A missing coupon raises an error instead of letting the
    // closing go on without it.
    if (kv::db::RowStatement(S("CF_CUPOM"))
            .set(S("INFADICIONALNFCE"), antes + xObs.trimmed())
            .set(S("VALOR"), TVenda::Centavos(troco))
            .set(S("FLAG_SIS"), QString::number(modoPreco))
            .where(S("COO"), venda_.FCupom)
            .where(S("SERIAL"), Serial)
            .update(loja_) != 1)
        throw std::runtime_error(QStringLiteral("Cupom %1 não encontrado").arg(venda_.FCupom).toStdString());
}

// Shares valor among the items not cancelled, in proportion to their net value. The sign picks the
// column, negative for the discount and positive for the surcharge, and the shares themselves are
// written without sign.
void TFechamentoVenda::RateioDescontoICMS(kv::DataSet& itens, bool trunca, double valor)
{
    if (valor == 0 || itens.isEmpty())
        return;
    const QString liq = S("VALOR_LIQ");
    // Live rows, in item order.
    std::vector<int> vivos;
    double soma = 0;
    for (int i = 0; i < itens.recordCount(); ++i) {
        if (itens.value(i, S("CANCELADO")).toString() != QLatin1String("N"))
            continue;
        vivos.push_back(i);
        soma += itens.value(i, liq).toDouble();
    }
    // Sorting by ITEM makes the front of the list the lowest item number, whatever the row order;
    // that item receives the remainder.
    std::stable_sort(vivos.begin(), vivos.end(), [&](int a, int b) {
        return itens.value(a, S("ITEM")).toInt() < itens.value(b, S("ITEM")).toInt();
    });
    // Guards the division by soma and the use of partes.front() below.
    if (vivos.empty() || soma == 0)
        return;
    const double a = std::fabs(valor);
    // Net values 10, 20 and 40 with valor -10 give a factor of 0.142857 and shares of 1.42, 2.85
    // and 5.71; the missing 0.02 makes the first 1.44. With trunca the factor is 0.14, the shares
    // are 1.40, 2.80 and 5.60, and the first becomes 1.60.
    double fator = a / soma;
    if (trunca)
        fator = TVenda::Trunk(fator, 2);
    const QString campo = valor < 0 ? S("DESCONTO_RAT") : S("ACRESCIMO_RAT");
    // Shares from the net values as they stand before any is changed.
    std::vector<double> partes;
    double distribuido = 0;
    for (int i : vivos) {
        const double parte = TVenda::Trunk(itens.value(i, liq).toDouble() * fator, 2);
        partes.push_back(parte);
        distribuido += parte;
    }
    // The remainder, in cents, on the first item.
    const double resto = TVenda::Centavos(a - distribuido);
    partes.front() = TVenda::Centavos(partes.front() + resto);
    for (std::size_t k = 0; k < vivos.size(); ++k) {
        // These are the row numbers collected at the start, so posting a share must not reorder or
        // remove rows of itens.
        itens.setRecNo(vivos[k]);
        itens.edit();
        itens.setValue(campo, partes[k]);
        itens.post();
    }
}

// Finds the payment kinds by the start of their upper-cased description and stores their IDs in
// the station's ECF row. Where several rows match one kind the highest ID wins, except for cards.
void TFechamentoVenda::MapearFormasPagamento(kv::db::Connection& loja, const QString& serial)
{
    QString din, cheque, cartao, vale, prazo;
    bool cartaoExato = false;
    bool algum = false;
    loja.forEach(S("select ID, DESCRICAO from TIPOS_PAG order by ID"), {}, [&](const kv::db::Cursor& r) {
        algum = true;
        const QString id = r.value(0).toString();
        const QString d = r.value(1).toString().toUpper();
        if (d.left(6) == QLatin1String("DINHEI"))
            din = id;
        if (d.left(3) == QLatin1String("CHE"))
            cheque = id;
        // An exact CARTAO beats the prefix match, whichever comes first: with ID 3 CARTAO and ID 7
        // CARTAO DEBITO, 3 is kept.
        if (d.trimmed() == QLatin1String("CARTAO")) {
            cartao = id;
            cartaoExato = true;
        } else if (d.left(4) == QLatin1String("CART") && !cartaoExato) {
            cartao = id;
        }
        if (d.left(4) == QLatin1String("VALE") || d.left(10) == QLatin1String("CORRENTIST") ||
            d == QLatin1String("NOTAS_A_COBRAR") || d.trimmed() == QLatin1String("NOTAS A PRAZO") ||
            d == QLatin1String("VENDA A PRAZO"))
            vale = id;
        if (d.left(6) == QLatin1String("NOTA C") || d.left(6) == QLatin1String("CARTEI"))
            prazo = id;
    });
    // An empty TIPOS_PAG leaves the ECF row untouched.
    if (!algum)
        return;
    // A kind not found keeps the station's value.
    const auto v = [](const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); };
    // A kind not found is bound as null, and coalesce then writes the column's present value back.
    loja.execute(S("update ECF set IND_DIN = coalesce(:din, IND_DIN), IND_CHEQUE = coalesce(:che, IND_CHEQUE), "
                   "IND_CARTAO = coalesce(:car, IND_CARTAO), IND_VALE = coalesce(:val, IND_VALE), "
                   "IND_PRAZO = coalesce(:pra, IND_PRAZO) where SERIAL = :serial"),
                 {{S("din"), v(din)},
                  {S("che"), v(cheque)},
                  {S("car"), v(cartao)},
                  {S("val"), v(vale)},
                  {S("pra"), v(prazo)},
                  {S("serial"), serial}});
}

QString TFechamentoVenda::MascararCartao(const QString& texto)
{
    // The masking rule is the TEF component's, so a change there also changes the receipts
    // GravarBandeira stores.
    return kv::tef::MascararCartao(texto);
}
