#include "sale/Venda.h"

#include "core/uFuncoes.h"
#include "platform/BrNumbers.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

using DefCampo = kv::FieldDef;
using TipoCampo = kv::FieldType;

const QString TVenda::ArqItens = QStringLiteral("it_cupom.cds");
const QString TVenda::ArqForma = QStringLiteral("fpg_cupom.cds");
const QString TVenda::ArqPagos = QStringLiteral("fpg_pagos.cds");
const QString TVenda::ArqBandeiras = QStringLiteral("bandeira_cupom.cds");
const QString TVenda::ArqCarteiras = QStringLiteral("carteira_cupom.cds");

namespace {

constexpr TipoCampo I = TipoCampo::Integer;
constexpr TipoCampo F = TipoCampo::Float;
constexpr TipoCampo C = TipoCampo::Currency;
constexpr TipoCampo S = TipoCampo::String;
constexpr TipoCampo D = TipoCampo::Date;
constexpr TipoCampo DT = TipoCampo::DateTime;

DefCampo c(const char* nome, TipoCampo t, int tamanho = 0) { return DefCampo(nome, t, tamanho); }

// The item fields from ID to ID_CAIXA, shared by the item list and its copy.
QVector<DefCampo> camposItemBase()
{
    return {c("ID", I),           c("EAN", S, 20),        c("NCM", S, 10),           c("DESCRICAO", S, 200),
            c("UNIDADE", S, 6),   c("VALOR", F),          c("ALIQUOTA", F),          c("STB", S, 1),
            c("ITEM", I),         c("QTD", F),            c("DESCONTO", F),          c("ACRESCIMO", F),
            c("VALOR_LIQ", F),    c("IAT", S, 1),         c("IPPT", S, 1),           c("ECF_CAIXA", I),
            c("ECF_LOJA", S, 20), c("TANQUE", S, 3),      c("BOMBA", S, 3),          c("BICO", S, 3),
            c("EI", F),           c("EF", F),             c("IDF_CLIENTE", S, 50),   c("IDF_VENDEDOR", S, 50),
            c("DESCRICAO_ADIC", S, 100), c("DATA_ABAST", D), c("HORA_ABAST", DT),   c("SEQ_ABAST", S, 10),
            c("ID_VENDEDOR", I),  c("SERIAL_PRODUTO", S, 100), c("CANCELADO", S, 1), c("ID_CAIXA", I)};
}

QVector<DefCampo> camposItem()
{
    QVector<DefCampo> v = camposItemBase();
    v += {c("FLAG_AFERICAO", S, 1), c("DAVOS", S, 20),     c("DAV", S, 20),       c("PREVENDA", S, 20),
          c("DESCONTO_RAT", F),     c("ACRESCIMO_RAT", F), c("ID_GRADE", S, 20),  c("QTD_I", F),
          c("QTD_F", F),            c("ID_DEPOSITO", I),   c("IDMESA", I),        c("MESA_ECF", I),
          c("MESA_CER", I),         c("MESA_COO", I),      c("MESA", S, 50),      c("COD_SAC", S, 20),
          c("VL_CUSTO", F),         c("CUPOM", I),         c("SERIE", I),         c("FLAG_COZINHA", S, 1),
          c("VL_TOTAL_PROD", C)};
    return v;
}

QVector<DefCampo> camposForma()
{
    return {c("COO", I),      c("SERIAL", S, 50),    c("ITEM", I),     c("VALOR", F),        c("INDICE", S, 10),
            c("DESCRICAO", S, 50), c("CANCELADO", S, 1), c("ID_CAIXA", I), c("TIPO_CART", I)};
}

QVector<DefCampo> camposPagos()
{
    return {c("COO", I),       c("SERIAL", S, 50), c("ITEM", I),      c("VALOR", F),    c("INDICE", S, 10),
            c("DESCRICAO", S, 50), c("CANCELADO", S, 1), c("ID_CAIXA", I), c("DESCONTO", F), c("SAQUE", F),
            c("VALOR_OK", F),  c("TROCO", F),      c("TIPO_CART", I)};
}

QVector<DefCampo> camposBandeiras()
{
    return {c("COO", I),          c("SERIAL", S, 50), c("ID_BANDEIRA", I),     c("NOME_BANDEIRA", S, 50),
            c("NSU", S, 50),      c("REDE", S, 50),   c("HOST", S, 50),        c("DTHORA_TEF", DT),
            c("Valor", F),        c("Desconto", F),   c("QTD", I),             c("PRAZO", I),
            c("TIPO_CART", I),    c("COMPROVANTE1", S, 5000), c("COMPROVANTE2", S, 5000)};
}

QVector<DefCampo> camposCarteiras()
{
    return {c("COO", I),          c("SERIAL", S, 50),  c("NOME_CARTEIRA", S, 50), c("ID_VENDA", S, 50),
            c("TIPO_PG", S, 50),  c("DTHORA", DT),     c("Valor", F),             c("PENDENTE", S, 20),
            c("TIPO_PEND", S, 20), c("ENDTOEND", S, 200), c("IDDEV", S, 200)};
}

QVector<DefCampo> camposDuplicatas()
{
    return {c("CNUMERO", S, 60),  c("DVENCIMENTO", D),  c("NVALOR", F),     c("TBANCO", I),
            c("IMPRESSAO", S, 1), c("CONTA", S, 20),    c("FK_CLIENTE", I), c("COD_FORMA", S, 10),
            c("FORMA_RETAGUARDA", S, 20), c("COD_PLANO", I), c("DIA", I),  c("VALE", S, 20),
            c("COO", I),          c("SERIAL", S, 60)};
}

QVector<DefCampo> camposAliquota()
{
    return {c("Aliquota", S, 10), c("Percentual", F), c("Valor", F), c("TIPO", I), c("STB", S, 20)};
}

} // namespace

TVenda::TVenda(const QString& pasta, QObject* parent) : QObject(parent), pasta_(pasta) {}

TVenda::~TVenda() = default;

QString TVenda::Arquivo(const QString& nome) const { return QDir(pasta_).filePath(nome); }

void TVenda::CriarDataSetsVenda()
{
    if (cdsItem)
        return;
    const auto criar = [this](const char* nome, const QVector<DefCampo>& campos) {
        auto* ds = new kv::DataSet(QString::fromLatin1(nome), this);
        ds->setObjectName(ds->name());
        ds->createDataSet(campos);
        return ds;
    };
    cdsItem = criar("cdsItem", camposItem());
    cdsItem->setIndexFieldNames(QStringLiteral("ITEM"));
    QVector<DefCampo> lista = camposItemBase();
    lista.append(c("ID_GRADE", S, 20));
    cdsLista = criar("cdsLista", lista);
    cdsForma = criar("cdsForma", camposForma());
    cdspagos = criar("cdspagos", camposPagos());
    cdsAliquotaCalc = criar("cdsAliquotaCalc", camposAliquota());
    cdsAliquotaCalc->setIndexFieldNames(QStringLiteral("STB;Aliquota"));
    cdsBandeiras = criar("cdsBandeiras", camposBandeiras());
    cdsCarteiras = criar("cdsCarteiras", camposCarteiras());
    cdsDuplicatas = criar("cdsDuplicatas", camposDuplicatas());

    cdsItem->afterInsert = [this](kv::DataSet& ds) { cdsItemAfterInsert(ds); };
    cdsItem->beforePost = [this](kv::DataSet& ds) {
        if (cdsItemBeforePost)
            cdsItemBeforePost(ds);
    };
    cdsItem->afterPost = [this](kv::DataSet& ds) { cdsItemAfterPost(ds); };
    cdspagos->beforePost = [this](kv::DataSet& ds) { cdspagosBeforePost(ds); };
    cdspagos->afterPost = [this](kv::DataSet& ds) { cdspagosAfterPost(ds); };
    cdsForma->afterPost = [this](kv::DataSet& ds) { cdsFormaAfterPost(ds); };
    cdsBandeiras->afterPost = [this](kv::DataSet& ds) { cdsBandeirasAfterPost(ds); };
    cdsCarteiras->afterPost = [this](kv::DataSet& ds) { cdsCarteirasAfterPost(ds); };
}

void TVenda::Espelhar(const kv::DataSet& ds, const QString& arquivo) const { ds.saveToFile(Arquivo(arquivo)); }

void TVenda::EspelhoAdiado::Concluir()
{
    if (concluido_)
        return;
    concluido_ = true;
    if (--v_.adiarEspelho_ > 0 || !v_.itensPendentes_)
        return;
    v_.itensPendentes_ = false;
    v_.AtualizarTotais();
    v_.Espelhar(*v_.cdsItem, ArqItens);
}

TVenda::EspelhoAdiado::~EspelhoAdiado()
{
    try {
        Concluir();
    } catch (const std::exception&) {
        // Left by an error already on its way; the next change writes the mirror.
        v_.itensPendentes_ = true;
    }
}

void TVenda::CarregarEspelho(kv::DataSet& ds, const QString& arquivo) { ds.loadRowsFromFile(Arquivo(arquivo)); }

void TVenda::cdsItemAfterInsert(kv::DataSet& ds) { ds.setValue(QStringLiteral("FLAG_AFERICAO"), QStringLiteral("N")); }

void TVenda::cdsItemAfterPost(kv::DataSet& ds)
{
    if (adiarEspelho_ > 0) {
        // Totals and mirror once, when the change to many items ends.
        itensPendentes_ = true;
        return;
    }
    const bool cancelado = ds.asString(QStringLiteral("CANCELADO")) == QLatin1String("S");
    if (OnItemPostado)
        OnItemPostado(cancelado);
    const double sinal = cancelado ? -1.0 : 1.0;
    FDesconto = Trunk(FDesconto + sinal * ds.asFloat(QStringLiteral("DESCONTO")), 2);
    FAcrescimo = Trunk(FAcrescimo + sinal * ds.asFloat(QStringLiteral("ACRESCIMO")), 2);
    FSubTotal = Trunk(FSubTotal + sinal * ds.asFloat(QStringLiteral("VALOR_LIQ")), 2);
    FQtdItens += sinal;
    if (OnTotais)
        OnTotais();
    Espelhar(ds, ArqItens);
    if (OnPiscarTotal)
        OnPiscarTotal(800);
    if (cancelado)
        ds.last();
    AtualizarTotais();
}

void TVenda::cdspagosBeforePost(kv::DataSet& ds)
{
    if (ds.isEmpty())
        FTotalPago = 0;
}

void TVenda::cdspagosAfterPost(kv::DataSet& ds)
{
    FTotalPago += ds.asFloat(QStringLiteral("VALOR"));
    Espelhar(ds, ArqPagos);
}

void TVenda::cdsFormaAfterPost(kv::DataSet& ds)
{
    // The mirror is written whatever the store write did: the line is in
    // memory and must survive a stop.
    try {
        if (OnGravarForma)
            OnGravarForma(ds);
    } catch (...) {
        Espelhar(ds, ArqForma);
        throw;
    }
    Espelhar(ds, ArqForma);
}

void TVenda::cdsBandeirasAfterPost(kv::DataSet& ds)
{
    if (OnGravarBandeira)
        OnGravarBandeira(ds);
    Espelhar(ds, ArqBandeiras);
}

void TVenda::cdsCarteirasAfterPost(kv::DataSet& ds)
{
    if (OnGravarCarteira)
        OnGravarCarteira(ds);
    Espelhar(ds, ArqCarteiras);
}

void TVenda::AtualizarTotais()
{
    double sub = 0, desc = 0, acr = 0, qtd = 0;
    for (int i = 0; i < cdsItem->recordCount(); ++i) {
        if (cdsItem->value(i, QStringLiteral("CANCELADO")).toString() != QLatin1String("N"))
            continue;
        sub += cdsItem->value(i, QStringLiteral("VALOR_LIQ")).toDouble();
        desc += cdsItem->value(i, QStringLiteral("DESCONTO")).toDouble() +
                cdsItem->value(i, QStringLiteral("DESCONTO_RAT")).toDouble();
        acr += cdsItem->value(i, QStringLiteral("ACRESCIMO")).toDouble() +
               cdsItem->value(i, QStringLiteral("ACRESCIMO_RAT")).toDouble();
        qtd += 1;
    }
    FSubTotal = sub;
    FQtdItens = qtd;
    FDesconto = desc;
    FAcrescimo = acr;
    if (!cdsItem->isEmpty()) {
        cdsItem->last();
        cdsItem->next();
    }
    if (OnTotais)
        OnTotais();
}

void TVenda::LimparVenda()
{
    FSubTotal = FTotalPago = vTroco = FQtdItens = FDesconto = FAcrescimo = 0;
    const std::pair<kv::DataSet*, const QString*> espelhados[] = {
        {cdsItem, &ArqItens}, {cdsForma, &ArqForma}, {cdsBandeiras, &ArqBandeiras},
        {cdsCarteiras, &ArqCarteiras}, {cdspagos, &ArqPagos}};
    for (const auto& [ds, arquivo] : espelhados) {
        ds->emptyDataSet();
        Espelhar(*ds, *arquivo);
    }
    cdsLista->emptyDataSet();
    cdsDuplicatas->emptyDataSet();
    FOBS.clear();
    vplaca.clear();
    FIDVendedor = 0;
    FNomeVendedor.clear();
    FCupom = 0;
    estadoSimuladoEcf = tpsLivre;
    if (OnPiscarTotal)
        OnPiscarTotal(0);
}

bool TVenda::RecarregarEspelho()
{
    bool achou = false;
    if (QFileInfo::exists(Arquivo(ArqItens))) {
        CarregarEspelho(*cdsItem, ArqItens);
        FSubTotal = FQtdItens = FDesconto = FAcrescimo = 0;
        for (int i = 0; i < cdsItem->recordCount(); ++i) {
            if (cdsItem->value(i, QStringLiteral("CANCELADO")).toString() == QLatin1String("S"))
                continue;
            const auto v = [&](const char* f) { return cdsItem->value(i, QString::fromLatin1(f)).toDouble(); };
            FSubTotal = Trunk(v("VALOR_LIQ") + FSubTotal, 2);
            FDesconto = Trunk(v("DESCONTO") + v("DESCONTO_RAT") + FDesconto, 2);
            FAcrescimo = Trunk(v("ACRESCIMO") + v("ACRESCIMO_RAT") + FAcrescimo, 2);
            FQtdItens += 1;
        }
        FCupom = cdsItem->isEmpty() ? 0 : cdsItem->value(cdsItem->recordCount() - 1, QStringLiteral("CUPOM")).toInt();
        achou = !cdsItem->isEmpty();
        if (OnTotais)
            OnTotais();
    }
    if (QFileInfo::exists(Arquivo(ArqForma))) {
        FTotalPago = 0;
        CarregarEspelho(*cdsForma, ArqForma);
        for (int i = 0; i < cdsForma->recordCount(); ++i)
            FTotalPago += cdsForma->value(i, QStringLiteral("VALOR")).toDouble();
    }
    if (QFileInfo::exists(Arquivo(ArqPagos)))
        CarregarEspelho(*cdspagos, ArqPagos);
    // The card and wallet lines come back too: without them a sale paid by
    // card before the stop would lose its transactions.
    if (QFileInfo::exists(Arquivo(ArqBandeiras)))
        CarregarEspelho(*cdsBandeiras, ArqBandeiras);
    if (QFileInfo::exists(Arquivo(ArqCarteiras)))
        CarregarEspelho(*cdsCarteiras, ArqCarteiras);
    return achou;
}

bool TVenda::ValidaVendaAberta()
{
    for (int i = 0; i < cdsItem->recordCount(); ++i) {
        if (cdsItem->value(i, QStringLiteral("CANCELADO")).toString() == QLatin1String("S"))
            continue;
        const double falta = kv::strToFloatBrDef(kv::formatFloat(QStringLiteral("###,###,##0.00"), FSubTotal - FTotalPago), 0);
        if (!(falta > 0)) {
            TExec::ShowMess(QStringLiteral("Existe uma venda finalizada em cache, Favor contactar o suporte"),
                            QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso);
            return true;
        }
    }
    return false;
}

bool TVenda::ValidaCupomFrentista(bool frentistaCupom, int pID) const
{
    if (!frentistaCupom || cdsItem->isEmpty())
        return false;
    for (int i = 0; i < cdsItem->recordCount(); ++i)
        if (cdsItem->value(i, QStringLiteral("ID_VENDEDOR")).toInt() != pID)
            return true;
    return false;
}

double TVenda::Centavos(double Valor) { return kv::roundBr(Valor, 2); }

double TVenda::Trunk(double Valor, int Decimais)
{
    QString texto = QString::number(Valor, 'g', 15);
    if (texto.contains(u'e', Qt::CaseInsensitive)) {
        // Exponent notation: cut the number itself.
        const double f = std::pow(10.0, Decimais);
        return std::trunc(Valor * f) / f;
    }
    texto.replace(u'.', u',');
    QString copia;
    int contados = 0;
    bool depoisVirgula = false;
    for (const QChar ch : texto) {
        if (ch == u',')
            depoisVirgula = true;
        copia += ch;
        if (depoisVirgula && ++contados > Decimais)
            break;
    }
    if (copia.endsWith(u','))
        copia.chop(1);
    return kv::strToFloatBrDef(copia, 0);
}

QString TVenda::FormatarDecimal(const QString& texto, int casas)
{
    QString t = texto;
    t.remove(u'.');
    const int virgula = t.indexOf(u',');
    if (virgula < 0)
        return t + u',' + QString(casas, u'0');
    return t.left(virgula) + u',' + t.mid(virgula + 1, casas);
}
