/*
 * Stores number voiding requests and finds them by a five-part key of year, model, series, first
 * and last number, not by an ID. Inserir() only records a request; Pedir() flags it for sending,
 * and the answer is read back from the same row by Lista() or Ler(). A row flagged 'P' is closed:
 * Alterar() tests that in code within a transaction, while Excluir() and Pedir() carry the test in
 * their where clause.
 */
#include "backoffice/InutilizacaoNFCe.h"

#include "platform/Database.h"
#include "platform/RowStatement.h"
#include "platform/Texto.h"

#include <QSqlRecord>
#include <stdexcept>

namespace {

// Lista() and Ler() share this list, and ler() picks the values by name: a column dropped here
// would reach the struct as zero or empty text.
const char* const kColunas = "ANO, MODELO, SERIE, NUMERO_INICIAL, NUMERO_FINAL, JUSTIFICATIVA, FLAG_RETORNO, "
                             "MSG_RETORNO, PROTOCOLO, XML_RETORNO, DATA_RECIBO";
// The placeholder names must match those bound by chave().
const char* const kChave = "ANO = :ano and MODELO = :modelo and SERIE = :serie and NUMERO_INICIAL = :ini and "
                           "NUMERO_FINAL = :fim";

kv::db::Params chave(const TInutilizacao& i)
{
    return {{S("ano"), i.Ano}, {S("modelo"), i.Modelo}, {S("serie"), i.Serie}, {S("ini"), i.NumeroInicial},
            {S("fim"), i.NumeroFinal}};
}

TInutilizacao ler(const QSqlRecord& r)
{
    TInutilizacao i;
    i.Ano = r.value(S("ANO")).toInt();
    i.Modelo = r.value(S("MODELO")).toInt();
    i.Serie = r.value(S("SERIE")).toInt();
    i.NumeroInicial = r.value(S("NUMERO_INICIAL")).toInt();
    i.NumeroFinal = r.value(S("NUMERO_FINAL")).toInt();
    i.Justificativa = r.value(S("JUSTIFICATIVA")).toString();
    // Concluida() compares with exactly "P", so padding from the column has to go; a null becomes
    // empty text.
    i.FlagRetorno = r.value(S("FLAG_RETORNO")).toString().trimmed();
    i.Mensagem = r.value(S("MSG_RETORNO")).toString();
    i.Protocolo = r.value(S("PROTOCOLO")).toString();
    i.XmlRetorno = r.value(S("XML_RETORNO")).toString();
    i.DataRecibo = r.value(S("DATA_RECIBO")).toDateTime();
    return i;
}

void chaveEm(kv::db::RowStatement& u, const TInutilizacao& i)
{
    u.where(S("ANO"), i.Ano)
        .where(S("MODELO"), i.Modelo)
        .where(S("SERIE"), i.Serie)
        .where(S("NUMERO_INICIAL"), i.NumeroInicial)
        .where(S("NUMERO_FINAL"), i.NumeroFinal);
}

} // namespace

// With no company given, the lowest CONTRIBUINTE ID is used. An empty table gives null, which
// becomes 0.
TInutilizacoesNFCe::TInutilizacoesNFCe(kv::db::Connection& conexao, int empresa)
    : conexao_(conexao),
      empresa_(empresa > 0 ? empresa : conexao.scalar(S("select min(ID) from CONTRIBUINTE")).toInt())
{
}

std::vector<TInutilizacao> TInutilizacoesNFCe::Lista()
{
    std::vector<TInutilizacao> r;
    for (const QSqlRecord& x : conexao_.rows(S("select %1 from INUTILIZAR_NFCE order by ANO, SERIE, NUMERO_INICIAL, "
                                               "NUMERO_FINAL, MODELO")
                                                 .arg(QLatin1String(kColunas))))
        r.push_back(ler(x));
    return r;
}

std::optional<TInutilizacao> TInutilizacoesNFCe::Ler(const TInutilizacao& i)
{
    const auto rows = conexao_.rows(S("select %1 from INUTILIZAR_NFCE %2 where %3")
                                        .arg(QLatin1String(kColunas), conexao_.sqlNoLock(), QLatin1String(kChave)),
                                    chave(i));
    if (rows.empty())
        return std::nullopt;
    return ler(rows.front());
}

int TInutilizacoesNFCe::SerieEmpresa()
{
    return conexao_.scalar(S("select SERIE_NFCE from CONTRIBUINTE where ID = :id"), {{S("id"), empresa_}}).toInt();
}

// When the company is not found, the three texts stay empty and no error is raised.
TEmpresaInutilizacao TInutilizacoesNFCe::Empresa()
{
    TEmpresaInutilizacao e;
    const auto rows =
        conexao_.rows(S("select RAZAOSOCIAL, CNPJ, IE from CONTRIBUINTE where ID = :id"), {{S("id"), empresa_}});
    if (!rows.empty()) {
        e.RazaoSocial = rows.front().value(0).toString();
        e.Cnpj = rows.front().value(1).toString();
        e.Ie = rows.front().value(2).toString();
    }
    return e;
}

// The flags and answer columns are not set here, so storing a row does not yet ask for its
// voiding.
void TInutilizacoesNFCe::Inserir(const TInutilizacao& i)
{
    kv::db::RowStatement u(S("INUTILIZAR_NFCE"));
    u.set(S("ANO"), i.Ano)
        .set(S("MODELO"), i.Modelo)
        .set(S("SERIE"), i.Serie)
        .set(S("NUMERO_INICIAL"), i.NumeroInicial)
        .set(S("NUMERO_FINAL"), i.NumeroFinal)
        .set(S("JUSTIFICATIVA"), i.Justificativa)
        .set(S("ID_CONTRIBUINTE"), empresa_);
    u.insert(conexao_);
}

void TInutilizacoesNFCe::Alterar(const TInutilizacao& antes, const TInutilizacao& depois)
{
    // The read, the check on the stored row and the update share one transaction. Both exceptions
    // leave before anything has been written.
    kv::db::Transaction t(conexao_);
    const auto atual = Ler(antes);
    if (!atual)
        throw std::runtime_error("A inutilização não existe mais.");
    if (atual->Concluida())
        throw std::runtime_error("A numeração já foi inutilizada e não pode ser alterada.");
    kv::db::RowStatement u(S("INUTILIZAR_NFCE"));
    u.set(S("ANO"), depois.Ano)
        .set(S("MODELO"), depois.Modelo)
        .set(S("SERIE"), depois.Serie)
        .set(S("NUMERO_INICIAL"), depois.NumeroInicial)
        .set(S("NUMERO_FINAL"), depois.NumeroFinal)
        .set(S("JUSTIFICATIVA"), depois.Justificativa);
    // The where clause takes the old key while the set values hold the new one, so the key itself
    // can be corrected: a row 10 to 20 changed to 10 to 25 is found as 10 to 20.
    chaveEm(u, antes);
    u.update(conexao_);
    t.commit();
}

void TInutilizacoesNFCe::Excluir(const TInutilizacao& i)
{
    // A row without an answer has a null flag, and null <> 'P' is not true in SQL; without
    // coalesce such a row could not be deleted. A voided row simply matches nothing, with no
    // message to the caller.
    QString sql = S("delete from INUTILIZAR_NFCE where %1 and coalesce(FLAG_RETORNO, '') <> 'P'").arg(QLatin1String(kChave));
    conexao_.execute(sql, chave(i));
}

std::vector<int> TInutilizacoesNFCe::NumerosAutorizados(const TInutilizacao& i)
{
    std::vector<int> r;
    // The query below reads the NFC-e columns of the coupons, so another model gets an empty list.
    if (i.Modelo != 65)
        return r;
    // Both ends of the range count. Coupons with no company recorded are taken as this company's,
    // and those without a protocol are left out.
    for (const QSqlRecord& x : conexao_.rows(
             S("select distinct NUMERONFCE from CF_CUPOM %1 where SERIENFCE = :serie and NUMERONFCE between :ini and "
               ":fim and coalesce(ID_CONTRIBUINTE, :emp) = :emp and coalesce(PROTOCOLONFCE, '') <> '' "
               "order by NUMERONFCE")
                 .arg(conexao_.sqlNoLock()),
             {{S("serie"), i.Serie}, {S("ini"), i.NumeroInicial}, {S("fim"), i.NumeroFinal}, {S("emp"), empresa_}}))
        r.push_back(x.value(0).toInt());
    return r;
}

bool TInutilizacoesNFCe::Pedir(const TInutilizacao& i)
{
    // Clearing the old flag lets a row answered with 'E' be asked for again, while the message and
    // XML of that answer stay in place. The number of rows changed tells the caller whether the
    // request was taken.
    return conexao_.execute(S("update INUTILIZAR_NFCE set FLAG_RETORNO = null, FLAG_ENVIAR = 'S' where %1 and "
                              "coalesce(FLAG_RETORNO, '') <> 'P'")
                                .arg(QLatin1String(kChave)),
                            chave(i)) > 0;
}
