/*
 * Turns typed text into one product, or into a list of matches while the user is still typing.
 * Buscar trims the text, picks an order of lookups from its length and stops at the first one that
 * answers; the lookups differ in their SQL and meet in primeira, which copies the row into a
 * TProduto. A lookup through the company's row is followed by a plain one because its inner join
 * finds nothing for a product without such a row. Pesquisar fills a dataset whose fields
 * CriarPesquisa must have created beforehand.
 */
#include "sale/BuscaProduto.h"

#include "platform/DataSet.h"
#include "platform/Database.h"

#include <QSqlField>
#include <QSqlRecord>

namespace {

// Stops before the from clause so that other statements can add columns. It has to stay above
// kEmpresa and kGrade, which copy it while the constants are initialised from top to bottom.
const QString kProduto = QStringLiteral(
    "select P.ID, P.EAN, P.NCM, P.DESCRICAO, P.UNIDADE, P.TIPO, P.VALOR_VENDA, P.VL_ATACADO, P.VALOR_CUSTO, "
    "P.COD_SAC, P.ESTOQUE, P.ESTOQUE_MIN, P.ICMS_STB, P.ICMS_ALIQ, P.ISS_ALIQ, P.ICMS_IAT, P.ICMS_IPPT, P.INATIVO");

// The company's own row wins for price and stock.
const QString kEmpresa = kProduto + QStringLiteral(
    ", E.VALOR_VENDA as VALOR_VENDA_EMP, E.ESTOQUE as ESTOQUE_EMP from PRODUTOS P "
    "join PRODUTOS_EMPRESA E on E.ID_PRODUTO = P.ID and E.ID_CONTRIBUINTE = :empresa ");

// VALOR_VENDA stays the product's price here and the variant's own price arrives as VALOR_GRADE.
// The join to PRODUTOS also lets kAtivo hide the variants of an inactive product.
const QString kGrade = kProduto + QStringLiteral(
    ", G.ID_GRADE, G.DESCRICAO as DESC_GRADE, G.VALOR as VALOR_GRADE from PRODUTOS_GRADE G "
    "join PRODUTOS P on P.ID = G.ID_PRODUTO ");

// Begins with "and", so it must follow a where condition. A null INATIVO counts as 'N' and keeps
// the product in.
const QString kAtivo = QStringLiteral(" and coalesce(P.INATIVO, 'N') <> 'S'");

// A product identifier: a whole number that fits the column.
std::optional<qint64> comoId(const QString& texto)
{
    bool ok = false;
    const qint64 v = texto.toLongLong(&ok);
    // A bar code such as 7890000000000 converts but exceeds 2147483647, so it gives no ID; "12A"
    // already fails in the conversion, while "00012" gives 12.
    if (!ok || v < INT32_MIN || v > INT32_MAX)
        return std::nullopt;
    return v;
}

} // namespace

std::optional<TProduto> TBuscaProduto::primeira(const QString& sql, const kv::db::Params& p, bool empresa, bool grade)
{
    const auto linhas = loja_.rows(loja_.top(sql, 1), p);
    if (linhas.empty())
        return std::nullopt;
    const QSqlRecord& r = linhas.front();
    TProduto prod;
    // Keys are matched by exact case in the map, so names are raised to upper case whatever case
    // the database reports.
    for (int i = 0; i < r.count(); ++i)
        prod.colunas.insert(r.fieldName(i).toUpper(), r.value(i));
    // take removes the alias and its value replaces the product's. On a statement without these
    // aliases it would return an invalid value and wipe the price, so empresa may be true only
    // with SQL built on kEmpresa.
    if (empresa) {
        prod.colunas.insert(QStringLiteral("VALOR_VENDA"), prod.colunas.take(QStringLiteral("VALOR_VENDA_EMP")));
        prod.colunas.insert(QStringLiteral("ESTOQUE"), prod.colunas.take(QStringLiteral("ESTOQUE_EMP")));
    }
    prod.porGrade = grade;
    return prod;
}

std::optional<TProduto> TBuscaProduto::PorIdEmpresa(qint64 id)
{
    return primeira(kEmpresa + QStringLiteral("where P.ID = :id") + kAtivo,
                    {{QStringLiteral("empresa"), empresa_}, {QStringLiteral("id"), id}}, true, false);
}

std::optional<TProduto> TBuscaProduto::PorId(qint64 id)
{
    return primeira(kProduto + QStringLiteral(" from PRODUTOS P where P.ID = :id") + kAtivo, {{QStringLiteral("id"), id}},
                    false, false);
}

std::optional<TProduto> TBuscaProduto::PorEanEmpresa(const QString& ean)
{
    return primeira(kEmpresa + QStringLiteral("where P.EAN = :ean") + kAtivo,
                    {{QStringLiteral("empresa"), empresa_}, {QStringLiteral("ean"), ean}}, true, false);
}

std::optional<TProduto> TBuscaProduto::PorEan(const QString& ean)
{
    return primeira(kProduto + QStringLiteral(" from PRODUTOS P where P.EAN = :ean") + kAtivo,
                    {{QStringLiteral("ean"), ean}}, false, false);
}

std::optional<TProduto> TBuscaProduto::PorBarrasGrade(const QString& barras)
{
    return primeira(kGrade + QStringLiteral("where G.GRADE_BARRAS = :b") + kAtivo, {{QStringLiteral("b"), barras}}, false,
                    true);
}

std::optional<TProduto> TBuscaProduto::PorIdGrade(const QString& idGrade)
{
    return primeira(kGrade + QStringLiteral("where G.ID_GRADE = :g") + kAtivo, {{QStringLiteral("g"), idGrade}}, false,
                    true);
}

std::optional<TProduto> TBuscaProduto::Buscar(const QString& textoDigitado)
{
    const QString t = textoDigitado.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    const std::optional<qint64> id = comoId(t);
    std::optional<TProduto> p;
    // Text under 13 characters is tried as an ID first, so "789" finds product 789 before a
    // product whose EAN is 789. From 13 characters on the EAN goes first, and "0000000000012"
    // reaches ID 12 only when no EAN matches.
    if (t.size() < 13) {
        if (id && (p = PorIdEmpresa(*id)))
            return p;
        if (id && (p = PorId(*id)))
            return p;
        if ((p = PorEanEmpresa(t)))
            return p;
        if ((p = PorEan(t)))
            return p;
    } else {
        if ((p = PorEanEmpresa(t)))
            return p;
        if ((p = PorEan(t)))
            return p;
        if (id && (p = PorIdEmpresa(*id)))
            return p;
        if (id && (p = PorId(*id)))
            return p;
    }
    // Variants come last, so a product's own ID or EAN wins over an equal variant code.
    if ((p = PorBarrasGrade(t)))
        return p;
    return PorIdGrade(t);
}

std::optional<TProduto> TBuscaProduto::BuscarGrade(const QString& idGrade) { return PorIdGrade(idGrade.trimmed()); }

double TBuscaProduto::PrecoDeposito(int idProduto, int deposito)
{
    return loja_
        .scalar(QStringLiteral("select VALOR from PRODUTOS_DEPOSITO where ID_PRODUTO = :p and ID_DEPOSITO = :d"),
                {{QStringLiteral("p"), idProduto}, {QStringLiteral("d"), deposito}})
        .toDouble();
}

// Reads PRODUTOS alone: the company's price is not considered and an inactive product still
// answers. An unknown product gives zero for both prices.
std::pair<double, double> TBuscaProduto::PrecosVarejoAtacado(int idProduto)
{
    const auto r = loja_.rows(QStringLiteral("select VALOR_VENDA, VL_ATACADO from PRODUTOS where ID = :id"),
                              {{QStringLiteral("id"), idProduto}});
    if (r.empty())
        return {0, 0};
    return {r.front().value(0).toDouble(), r.front().value(1).toDouble()};
}

// Pesquisar appends its values in this same order, so a field added or moved here must be added or
// moved there too.
void TBuscaProduto::CriarPesquisa(kv::DataSet& destino)
{
    destino.createDataSet({kv::FieldDef(QStringLiteral("ID"), kv::FieldType::Integer),
                           kv::FieldDef(QStringLiteral("ID_GRADE"), kv::FieldType::String, 20),
                           kv::FieldDef(QStringLiteral("nome"), kv::FieldType::String, 250),
                           kv::FieldDef(QStringLiteral("valor_venda"), kv::FieldType::Float),
                           kv::FieldDef(QStringLiteral("estoque"), kv::FieldType::Float),
                           kv::FieldDef(QStringLiteral("INATIVO"), kv::FieldType::String, 1)});
    const std::pair<const char*, const char*> rotulos[] = {
        {"ID", "Código"}, {"nome", "Descrição"}, {"valor_venda", "Preço"}, {"estoque", "Estoque"}};
    for (const auto& [campo, rotulo] : rotulos)
        destino.fieldByName(QString::fromLatin1(campo)).displayLabel = QString::fromUtf8(rotulo);
}

void TBuscaProduto::Pesquisar(kv::DataSet& destino, const QString& texto, int limite)
{
    // Emptied before the blank test, so that clearing the typed text also clears the list.
    destino.emptyDataSet();
    if (texto.trimmed().isEmpty())
        return;
    // "description variant" begins with the text when the description itself
    // does, or when the description is the part of the text before one of
    // its blanks: both are index lookups on the description.
    kv::db::Params p{{QStringLiteral("empresa"), empresa_}, {QStringLiteral("nome"), texto + QLatin1Char('%')}};
    // "CAMISA POLO AZUL" gives the prefixes "CAMISA" and "CAMISA POLO", and the second finds the
    // product "CAMISA POLO" with its variant "AZUL". The loop takes at most 8 prefixes and ends at
    // once when the text begins with a blank.
    QStringList prefixos;
    for (int i = texto.indexOf(u' '); i > 0 && prefixos.size() < 8; i = texto.indexOf(u' ', i + 1)) {
        const QString nome = QStringLiteral("pre%1").arg(prefixos.size());
        p.insert(nome, texto.left(i));
        prefixos << QLatin1Char(':') + nome;
    }
    QString onde = QStringLiteral("P.DESCRICAO like :nome");
    if (!prefixos.isEmpty())
        onde = QStringLiteral("(%1 or P.DESCRICAO in (%2))").arg(onde, prefixos.join(QStringLiteral(", ")));
    const QString sql = QStringLiteral(
        "select P.ID, G.ID_GRADE, P.DESCRICAO, G.DESCRICAO as DESC_GRADE, G.VALOR as VALOR_GRADE, G.ESTOQUE as ESTOQUE_GRADE, "
        "E.VALOR_VENDA as VALOR_EMP, E.ESTOQUE as ESTOQUE_EMP, P.VALOR_VENDA, P.ESTOQUE, P.INATIVO "
        "from PRODUTOS P left join PRODUTOS_GRADE G on G.ID_PRODUTO = P.ID "
        "left join PRODUTOS_EMPRESA E on E.ID_PRODUTO = P.ID and E.ID_CONTRIBUINTE = :empresa "
        "where %1 and coalesce(P.INATIVO, 'N') <> 'S'").arg(onde);
    // Read a little more than shown: rows of longer descriptions drop out below.
    const auto linhas = loja_.rows(loja_.top(sql, limite * 2), p);
    for (const QSqlRecord& r : linhas) {
        if (destino.recordCount() >= limite)
            break;
        const bool grade = !r.value(1).isNull();
        // Without a variant the name ends in a blank, so "CAMISA " typed with its trailing blank
        // still matches the product "CAMISA".
        const QString nome = r.value(2).toString() + QLatin1Char(' ') + r.value(3).toString();
        // The prefixes bring in too much: for "CAMISA P" the prefix "CAMISA" also reads the
        // variant "CAMISA AZUL", which is dropped here. A percent sign in the text, a wildcard to
        // the database, is compared literally here.
        if (!nome.startsWith(texto, Qt::CaseInsensitive))
            continue;
        const double empresa = r.value(6).toDouble();
        // The first price above zero wins, from variant to company to product: a variant at 0 with
        // 12.50 for the company and 10.00 on the product shows 12.50.
        const double valor = grade && r.value(4).toDouble() > 0 ? r.value(4).toDouble()
                             : empresa > 0                      ? empresa
                                                                : r.value(8).toDouble();
        // A variant shows its own stock even at zero, unlike its price, which then falls through
        // to the next source.
        const double estoque = grade ? r.value(5).toDouble() : empresa > 0 ? r.value(7).toDouble() : r.value(9).toDouble();
        destino.appendRecord({r.value(0), r.value(1), nome, valor, estoque, r.value(10)});
    }
    destino.first();
}
