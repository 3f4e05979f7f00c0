/*
 * Reads and changes one station's coupon rows in CF_CUPOM and the tables that hang from them. The
 * pair from chave() ties each per-coupon read to the station, since a COO by itself does not
 * identify a coupon. Requests to the emission service are flags on the coupon row: PedirConsulta
 * and PedirRecuperacao set them and clear the old answer, after which Resposta can be polled for
 * the new one. The list comes from SqlPesquisa, while the XML is fetched one coupon at a time by
 * Xml and Cupom.
 */
#include "backoffice/NotasNFCe.h"

#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/RowStatement.h"
#include "platform/Texto.h"

#include <QSqlRecord>
#include <stdexcept>

namespace {

// A NULL column comes back as an empty string, so callers of this helper cannot tell NULL from ''.
QString txt(const QSqlRecord& r, const char* c) { return r.value(QString::fromLatin1(c)).toString(); }

// The list's columns. The XML columns are read per coupon when needed: a
// day of a busy station carries megabytes of them.
const char* const kLista =
    "select C.COO, C.SERIAL, C.NUMERONFCE, C.SERIENFCE, C.CANCELADO, C.MSG_RETORNO, C.INFADICIONALNFCE, "
    "C.DATAHORA, C.DATA_MOVIMENTO, C.ID_CAIXA, C.CHAVENFCE, C.PROTOCOLONFCE, C.PROTOCOLONFCECANCEL, "
    "C.ID_CLIENTE, C.CPF_CNPJ, C.NOME, C.ENDERECO, C.NUMERO, C.BAIRRO, C.CEP, C.COMPLEMENTO, C.UF, C.CIDADE, "
    "C.CODMUN, "
    "case when C.XML_RETORNO is null or trim(C.XML_RETORNO) = '' then 'N' else 'S' end as TEM_XML, "
    "(select coalesce(sum(I.VALOR_LIQ), 0) from CF_CUPOM_ITEM I where I.COO = C.COO and I.SERIAL = C.SERIAL "
    "and coalesce(I.CANCELADO, 'N') <> 'S') as TOTALCUPOM, "
    "(select min(P.ID) from CC_PEDIDO P where P.COO = C.COO and P.SERIAL = C.SERIAL) as PEDIDO "
    "from CF_CUPOM C %1 "
    "where C.SERIAL = :serial and C.DATA_MOVIMENTO between :DataI and :DataF "
    "and exists (select 1 from CF_CUPOM_ITEM X where X.COO = C.COO and X.SERIAL = C.SERIAL) "
    "and coalesce(C.NAOFISCAL, 'N') <> 'S'";

// Blank text gives 0 and " 42 " gives 42; "12a", or a number too large for an int, throws with the
// trimmed text in the message.
int numero(const QString& texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const int n = t.toInt(&ok);
    if (!ok)
        throw std::invalid_argument(
            (QStringLiteral("'") + t + QStringLiteral("' não é um número válido")).toStdString());
    return n;
}

} // namespace

TNotasNFCe::TNotasNFCe(kv::db::Connection& conexao, const QString& serial) : conexao_(conexao), serial_(serial) {}

// The keys must match the :coo and :serial placeholders of the statements they are bound to.
// ExcluirPagamento adds its own :item to the returned map.
QVariantMap TNotasNFCe::chave(int coo) const { return {{S("coo"), coo}, {S("serial"), serial_}}; }

QString TNotasNFCe::SqlPesquisa(const TFiltroNFCe& f, QVariantMap& p) const
{
    // Only the no-lock text is substituted into the statement; dates and search values are bound.
    // The substitution comes before the search clauses are appended, so nothing in those is taken
    // for a place marker.
    QString sql = QString::fromLatin1(kLista).arg(conexao_.sqlNoLock());
    p.insert(S("serial"), serial_);
    // Both ends inclusive: the movement date is a date, the pickers give days.
    p.insert(S("DataI"), f.Inicio);
    p.insert(S("DataF"), f.Fim);
    // Case does not matter here but the accent does: "Sequêncial" matches the first branch,
    // "Sequencial" matches none.
    const QString pesquisa = f.Pesquisa.trimmed().toUpper();
    if (pesquisa == S("SEQUÊNCIAL")) {
        sql += S(" and C.COO = :busca");
        p.insert(S("busca"), numero(f.Texto));
    } else if (pesquisa == S("NUMERO NFCE")) {
        sql += S(" and C.NUMERONFCE = :busca");
        p.insert(S("busca"), numero(f.Texto));
    } else if (pesquisa == S("CHAVE NFCE")) {
        // A prefix match on the key as stored.
        sql += S(" and C.CHAVENFCE like :busca");
        QString t = f.Texto;
        // The backslash must be doubled first; done last, it would also double those just put
        // before % and _. A typed 35_1 is bound as 35\_1%, which matches keys beginning with
        // exactly 35_1.
        t.replace(u'\\', S("\\\\")).replace(u'%', S("\\%")).replace(u'_', S("\\_"));
        p.insert(S("busca"), t + u'%');
        // Declares the backslash as the escape character of the like above. It has to follow that
        // operand directly, so it is added before any status clause.
        sql += S(" escape '\\'");
    }
    const QString situacao = f.Situacao.trimmed().toUpper();
    // The three states do not overlap: a cancelled coupon that still has its protocol is listed
    // under CANCELADO and not under AUTORIZADO. A NULL protocol counts as an empty one, and a NULL
    // CANCELADO as not cancelled.
    if (situacao == S("AUTORIZADO"))
        sql += S(" and coalesce(C.PROTOCOLONFCE, '') <> '' and coalesce(C.CANCELADO, 'N') <> 'S'");
    else if (situacao == S("PENDENTE"))
        sql += S(" and coalesce(C.PROTOCOLONFCE, '') = '' and coalesce(C.CANCELADO, 'N') <> 'S'");
    else if (situacao == S("CANCELADO"))
        sql += S(" and C.CANCELADO = 'S'");
    sql += S(" order by C.COO desc");
    return sql;
}

void TNotasNFCe::Pesquisar(kv::DataSet& lista, const TFiltroNFCe& filtro)
{
    QVariantMap p;
    // Built before the list is closed: when a search number is refused, the exception leaves the
    // rows already shown in place.
    const QString sql = SqlPesquisa(filtro, p);
    lista.close();
    lista.open(conexao_, sql, p);
}

// The seller's name is a subquery with min rather than a join, so a card tied to several sellers
// gives one name and does not repeat the item line.
void TNotasNFCe::Itens(kv::DataSet& ds, int coo)
{
    ds.close();
    ds.open(conexao_,
            S("select I.*, (select min(V.NOME) from VENDEDOR V join CARTAO_ID K on K.ID_VENDEDOR = V.ID "
              "where K.IDENTFID = I.IDF_VENDEDOR) as nomevendedor "
              "from CF_CUPOM_ITEM I %1 where I.COO = :coo and I.SERIAL = :serial order by I.ITEM")
                .arg(conexao_.sqlNoLock()),
            chave(coo));
}

void TNotasNFCe::Pagamentos(kv::DataSet& ds, int coo)
{
    ds.close();
    ds.open(conexao_,
            S("select * from CF_CUPOM_FPG %1 where COO = :coo and SERIAL = :serial order by ITEM, ID")
                .arg(conexao_.sqlNoLock()),
            chave(coo));
}

void TNotasNFCe::Cliente(kv::DataSet& ds, int coo)
{
    ds.close();
    ds.open(conexao_,
            S("select ID_CLIENTE, CPF_CNPJ, NOME, ENDERECO, NUMERO, BAIRRO, CEP, COMPLEMENTO, UF, CIDADE, CODMUN, "
              "PLACA, HODOMETRO from CF_CUPOM %1 where COO = :coo and SERIAL = :serial")
                .arg(conexao_.sqlNoLock()),
            chave(coo));
}

QString TNotasNFCe::Xml(int coo)
{
    return conexao_
        .scalar(S("select XML_RETORNO from CF_CUPOM %1 where COO = :coo and SERIAL = :serial").arg(conexao_.sqlNoLock()),
                chave(coo))
        .toString();
}

TRespostaNFCe TNotasNFCe::Resposta(int coo)
{
    // The service writes this row; the read takes no lock. It is polled: the
    // XML stays out of it.
    const auto rows = conexao_.rows(S("select FLAG_RETORNO, MSG_RETORNO, PROTOCOLONFCE from CF_CUPOM %1 "
                                      "where COO = :coo and SERIAL = :serial")
                                        .arg(conexao_.sqlNoLock()),
                                    chave(coo));
    TRespostaNFCe r;
    // Existe stays false here, which tells a missing row from one still waiting for its answer:
    // both have an empty Flag.
    if (rows.empty())
        return r;
    const QSqlRecord& x = rows.front();
    r.Existe = true;
    r.Flag = txt(x, "FLAG_RETORNO").trimmed();
    r.Mensagem = txt(x, "MSG_RETORNO");
    r.Protocolo = txt(x, "PROTOCOLONFCE");
    return r;
}

// FLAG_RETORNO is set to NULL in the same update as the request, so a later Resposta cannot take
// the previous answer for the new one. The typed null QVariant stands for a NULL of string type.
bool TNotasNFCe::PedirConsulta(int coo)
{
    kv::db::RowStatement u(S("CF_CUPOM"));
    u.set(S("FLAG_CONSULTA"), S("S"))
        .set(S("FLAG_CANCELAR"), QVariant(QMetaType(QMetaType::QString)))
        .set(S("FLAG_RETORNO"), QVariant(QMetaType(QMetaType::QString)))
        .where(S("COO"), coo)
        .where(S("SERIAL"), serial_);
    return u.update(conexao_) > 0;
}

// The flags, the key and the note number go in one update, so the request is not on the row before
// the data it refers to. The old answer is cleared as in PedirConsulta.
bool TNotasNFCe::PedirRecuperacao(int coo, const QString& chaveNFCe, const QString& nota)
{
    kv::db::RowStatement u(S("CF_CUPOM"));
    u.set(S("FLAG_ENVIAR"), S("S"))
        .set(S("FLAG_REC"), S("S"))
        .set(S("CHAVEREC"), chaveNFCe)
        .set(S("NOTAREC"), nota)
        .set(S("FLAG_CANCELAR"), QVariant(QMetaType(QMetaType::QString)))
        .set(S("FLAG_RETORNO"), QVariant(QMetaType(QMetaType::QString)))
        .where(S("COO"), coo)
        .where(S("SERIAL"), serial_);
    return u.update(conexao_) > 0;
}

TCupomNFCe TNotasNFCe::Cupom(int coo)
{
    const auto rows = conexao_.rows(
        S("select C.XML_RETORNO, C.XML_CANCELAMENTO, C.CANCELADO, C.PROTOCOLONFCE, C.CHAVENFCE, C.DATAHORA, "
          "C.ID_CAIXA, (select min(U.NOMEUSUARIO) from CAIXA X join USUARIO U on U.ID = X.ID_USUARIO "
          "where X.ID = C.ID_CAIXA) as NOMEUSUARIO "
          "from CF_CUPOM C %1 where C.COO = :coo and C.SERIAL = :serial")
            .arg(conexao_.sqlNoLock()),
        chave(coo));
    TCupomNFCe c;
    if (rows.empty())
        return c;
    const QSqlRecord& r = rows.front();
    c.Existe = true;
    c.XmlRetorno = txt(r, "XML_RETORNO");
    c.XmlCancelamento = txt(r, "XML_CANCELAMENTO");
    c.Cancelado = txt(r, "CANCELADO").trimmed();
    c.Protocolo = txt(r, "PROTOCOLONFCE");
    c.Chave = txt(r, "CHAVENFCE");
    // A NULL DATAHORA gives an invalid QDateTime, and a NULL ID_CAIXA on the next line gives 0.
    c.DataHora = r.value(S("DATAHORA")).toDateTime();
    c.IdCaixa = r.value(S("ID_CAIXA")).toInt();
    c.NomeUsuario = txt(r, "NOMEUSUARIO");
    return c;
}

// Takes type 'V' rows that have a balance, no last payment date and no SEQ_BOLETO. The left join
// keeps a receivable whose customer is not found, with an empty RazaoSocial.
std::vector<TReceberVale> TNotasNFCe::Vales(int coo)
{
    std::vector<TReceberVale> r;
    for (const QSqlRecord& x : conexao_.rows(
             S("select T.FK_CLIENTE, T.VALE, T.NVALOR, T.N_CUPOM, C.RAZAOSOCIAL from TNOTADUPLICATA T "
               "left join CLIENTES C on C.ID = T.FK_CLIENTE "
               "where T.N_CUPOM = :coo and T.SERIAL = :serial and T.TIPO = 'V' and T.SALDO > 0 "
               "and T.DATA_PAG_ULT is null and coalesce(T.SEQ_BOLETO, '') = '' order by T.DVENCIMENTO"),
             chave(coo)))
        r.push_back({txt(x, "FK_CLIENTE"), txt(x, "VALE"), x.value(S("NVALOR")).toDouble(),
                     x.value(S("N_CUPOM")).toInt(), txt(x, "RAZAOSOCIAL")});
    return r;
}

std::vector<TPagamentoCarteira> TNotasNFCe::Carteiras(int coo)
{
    std::vector<TPagamentoCarteira> r;
    for (const QSqlRecord& x :
         conexao_.rows(S("select NOME_CARTEIRA, VALOR from CF_CARTEIRAS_FPG where COO = :coo and SERIAL = :serial "
                         "and coalesce(CANCELADO, 'N') <> 'S' order by DTHORA, ID"),
                       chave(coo)))
        r.push_back({txt(x, "NOME_CARTEIRA"), x.value(S("VALOR")).toDouble()});
    return r;
}

std::vector<TComprovanteCartao> TNotasNFCe::ComprovantesCartao(int coo)
{
    std::vector<TComprovanteCartao> r;
    for (const QSqlRecord& x : conexao_.rows(S("select COMPROVANTE1, COMPROVANTE2 from CF_BANDEIRAS_COMP "
                                               "where COO = :coo and SERIAL = :serial order by ID"),
                                             chave(coo)))
        r.push_back({txt(x, "COMPROVANTE1"), txt(x, "COMPROVANTE2")});
    return r;
}

bool TNotasNFCe::IncluirDinheiro(int coo, double valor)
{
    kv::db::Transaction t(conexao_);
    // Cancelled payment lines count too, so a coupon whose one line is cancelled gets no cash
    // line. Leaving here without a commit loses nothing, as nothing has been written yet.
    if (conexao_.scalar(S("select count(*) from CF_CUPOM_FPG where COO = :coo and SERIAL = :serial"), chave(coo))
            .toInt() > 0)
        return false;
    // The payment line takes its company from the coupon's items. min reduces them to one value,
    // which is NULL for a coupon without items.
    const QVariant empresa = conexao_.scalar(
        S("select min(ID_CONTRIBUINTE) from CF_CUPOM_ITEM where COO = :coo and SERIAL = :serial"), chave(coo));
    kv::db::RowStatement i(S("CF_CUPOM_FPG"));
    i.set(S("COO"), coo)
        .set(S("SERIAL"), serial_)
        .set(S("ITEM"), 1)
        .set(S("DESCRICAO"), S("DINHEIRO"))
        .set(S("VALOR"), valor)
        .set(S("CANCELADO"), S("N"))
        .set(S("INDICE"), S("1"))
        .set(S("ID_CONTRIBUINTE"), empresa);
    i.insert(conexao_);
    t.commit();
    return true;
}

// Removes the line instead of marking it CANCELADO. Once a coupon's last line is gone,
// IncluirDinheiro can add its cash line again.
void TNotasNFCe::ExcluirPagamento(int coo, int item)
{
    QVariantMap p = chave(coo);
    p.insert(S("item"), item);
    conexao_.execute(S("delete from CF_CUPOM_FPG where COO = :coo and SERIAL = :serial and ITEM = :item"), p);
}

// Overwrites all of these columns, with empty text and 0 as well. To change one field, fill c from
// the stored row first; Cliente() reads the same columns.
void TNotasNFCe::AtualizarCliente(int coo, const TClienteCupom& c)
{
    kv::db::RowStatement u(S("CF_CUPOM"));
    u.set(S("ID_CLIENTE"), c.IdCliente)
        .set(S("CPF_CNPJ"), c.CpfCnpj)
        .set(S("NOME"), c.Nome)
        .set(S("ENDERECO"), c.Endereco)
        .set(S("NUMERO"), c.Numero)
        .set(S("COMPLEMENTO"), c.Complemento)
        .set(S("BAIRRO"), c.Bairro)
        .set(S("CEP"), c.Cep)
        .set(S("UF"), c.Uf)
        .set(S("CIDADE"), c.Cidade)
        .set(S("CODMUN"), c.CodMun)
        .set(S("PLACA"), c.Placa)
        .set(S("HODOMETRO"), c.Hodometro)
        .where(S("COO"), coo)
        .where(S("SERIAL"), serial_);
    u.update(conexao_);
}
