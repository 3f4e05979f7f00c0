/*
 * Loads the station's registers from the store database into data sets, writes card brands back,
 * and asks an HTTP service for address, company and person data. Creation only keeps references
 * and reads settings; DataModuleCreate then opens the general tables, while the forecourt ones
 * wait for AbrirPosto. Company-bound queries and the BeforePost steps take the company from the
 * same row through idEmpresa. A lookup goes from HubDevConsulta through CarregarJson, which turns
 * the JSON answer into rows of cdsHUBDEV and cdsHUBDEVIE for the screens to read.
 */
#include "core/udmCadastro.h"

#include "core/EmpresaStore.h"
#include "platform/Database.h"

#include "platform/HttpTransport.h"
#include "platform/IniFile.h"
#include "platform/RowStatement.h"
#include "services/KvHTTP.h"
#include "platform/StationPaths.h"
#include "core/uFuncoes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

// Encodes one query value as UTF-8 percent escapes, so that a space, "&" or "=" in the typed text
// cannot break up the query string.
QString pct(const QString& s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

} // namespace

// Both loja and empresa are kept by reference, so they must outlive this object. No table is
// opened here.
TdmCadastros::TdmCadastros(kv::db::Connection& loja, const kv::DataSet& empresa, QObject* parent)
    : QObject(parent)
    , loja_(loja)
    , empresa_(empresa)
{
    setObjectName(QStringLiteral("dmCadastros"));
    KvValidador1 = new TKvValidador(this);
    KvValidador1->setIgnorarChar(QStringLiteral("./-"));

    kv::IniFile ini(kv::stationPath(QStringLiteral("ConfigGeral.ini")));
    HubDevURL = ini.readString(QStringLiteral("HUBDEV"), QStringLiteral("URL")).trimmed();
    // The file holds seconds and the HTTP options take milliseconds: a missing TIMEOUT gives 30 *
    // 1000 = 30000.
    HubDevTimeoutMs = ini.readInteger(QStringLiteral("HUBDEV"), QStringLiteral("TIMEOUT"), 30) * 1000;
    const QString cifrado = ini.readString(QStringLiteral("HUBDEV"), QStringLiteral("TOKEN"));
    try {
        hubDevToken_ = cifrado.isEmpty() ? QString() : TExec::Crypt(QStringLiteral("D"), cifrado);
    } catch (const EConvertError&) {
        hubDevToken_.clear(); // a damaged value is no token; the service answers so
    }
}

TdmCadastros::~TdmCadastros() = default;

// Reads the company row afresh on each call, so a change of company reaches the next query or
// write; data sets already open keep their old rows until reopened.
int TdmCadastros::idEmpresa() const
{
    return IdEmpresa(empresa_);
}

void TdmCadastros::DataModuleCreate()
{
    kv::db::Connection& c = loja_;
    PERFIL.open(c, QStringLiteral("select * from PERFIL"));
    USUARIO.open(c, QStringLiteral("select ID, PASSWORD, ADMINISTRADOR, BLOQUEADO, NOMEUSUARIO, NOMECOMPLETO, "
                                    "ID_PERFIL from USUARIO"));
    VENDEDOR.close();
    VENDEDOR.open(c,
                   QStringLiteral("select VENDEDOR.* from VENDEDOR, VENDEDOR_EMPRESA "
                                  "where VENDEDOR_EMPRESA.ID_VENDEDOR = VENDEDOR.ID "
                                  "and VENDEDOR_EMPRESA.ID_CONTRIBUINTE = :ID "
                                  "and coalesce(VENDEDOR.INATIVO, 'N') <> 'S' order by VENDEDOR.NOME"),
                   {{"ID", idEmpresa()}});
    // The cards follow the first salesperson by name, so VENDEDOR must be open by now. With no
    // salesperson, 0 is bound and CARTAO_ID is still opened.
    AbrirCartoes(VENDEDOR.isEmpty() ? 0 : VENDEDOR.value(0, QStringLiteral("ID")).toInt());

    // Kept as a lambda because the brands are read a second time when the default rows below have
    // just been inserted.
    const auto abrirBandeiras = [&] {
        CF_BANDEIRA.open(c, QStringLiteral("select ID, DESCRICAO, GP, ID_CLIENTE, PRAZO, TIPO_CART, TAXA, ID_CONTA, "
                                            "ID_CONTRIBUINTE, TAB_SEFAZ, ID_TABELA from CF_BANDEIRA order by ID"));
    };
    abrirBandeiras();
    DEPOSITO.open(c, QStringLiteral("select ID, DESCRICAO, TIPO from DEPOSITO"));

    if (CF_BANDEIRA.isEmpty()) {
        // Tied to the first acquirer: a brand without one is never offered
        // at the till nor listed in the register.
        const QVariant adquirente = c.scalar(QStringLiteral(
            "select min(ID) from CLIENTES where TIPO_CAD = 2 and INSTPAG = 'S' and coalesce(INATIVO, 'N') <> 'S'"));
        const QString sql = QStringLiteral("insert into CF_BANDEIRA (DESCRICAO, GP, ID_CLIENTE) "
                                           "values (:DESCRICAO, :GP, :ID_CLIENTE)");
        // Both default brands are committed together. If only the first were saved, the next start
        // would find the table not empty and would not add the second.
        kv::db::Transaction t(c);
        c.execute(sql, {{"DESCRICAO", QStringLiteral("CARTÃO CRÉDITO")}, {"GP", 1}, {"ID_CLIENTE", adquirente}});
        c.execute(sql, {{"DESCRICAO", QStringLiteral("*CARTÃO DÉBITO")}, {"GP", 1}, {"ID_CLIENTE", adquirente}});
        t.commit();
        abrirBandeiras();
    }
}

void TdmCadastros::AbrirCartoes(int idVendedor)
{
    CARTAO_ID.open(loja_,
                    QStringLiteral("select ID_VENDEDOR, IDENTFID, DATA_CANC, MOTIVO from CARTAO_ID "
                                   "where ID_VENDEDOR = :ID_VENDEDOR and DATA_CANC is null"),
                    {{"ID_VENDEDOR", idVendedor}});
}

// Not part of DataModuleCreate: the tanks, pumps and nozzles stay closed until this is called, and
// calling it again rereads them for the current company.
void TdmCadastros::AbrirPosto()
{
    const kv::db::Params p{{"ID_CONTRIBUINTE", idEmpresa()}};
    TANQUES.open(loja_, QStringLiteral("select * from TANQUES where ID_CONTRIBUINTE = :ID_CONTRIBUINTE"), p);
    BOMBAS.open(loja_, QStringLiteral("select * from BOMBAS where ID_CONTRIBUINTE = :ID_CONTRIBUINTE"), p);
    BICOS.open(loja_, QStringLiteral("select * from BICOS where ID_CONTRIBUINTE = :ID_CONTRIBUINTE"), p);
}

// Uses the same company ID that AbrirPosto filters by, so a saved row turns up when the register
// is next opened.
void TdmCadastros::TANQUESBeforePost(kv::db::Params& linha)
{
    linha.insert(QStringLiteral("ID_CONTRIBUINTE"), idEmpresa());
}

void TdmCadastros::BOMBASBeforePost(kv::db::Params& linha)
{
    linha.insert(QStringLiteral("ID_CONTRIBUINTE"), idEmpresa());
}

void TdmCadastros::BICOSBeforePost(kv::db::Params& linha)
{
    linha.insert(QStringLiteral("ID_CONTRIBUINTE"), idEmpresa());
}

// Left joins keep brands that have no acquirer or price table; NOMEFANTASIA or NOMETABELA is then
// null.
std::vector<QSqlRecord> TdmCadastros::SqlCFBandeira()
{
    return loja_.rows(QStringLiteral(
        "select B.*, C.NOMEFANTASIA, T.DESCRICAO as NOMETABELA from CF_BANDEIRA B "
        "left join CLIENTES C on C.ID = B.ID_CLIENTE left join TABELA_PRECO T on T.ID = B.ID_TABELA order by B.DESCRICAO"));
}

// Inactive acquirers are listed too, unlike in the query that picks one for the default brands.
std::vector<QSqlRecord> TdmCadastros::sqlAdquirente()
{
    return loja_.rows(QStringLiteral("select ID, NOMEFANTASIA from CLIENTES where TIPO_CAD = 2 and INSTPAG = 'S' "
                                           "order by NOMEFANTASIA"));
}

// The one column list behind both the insert and the update, so a new brand column is added here.
// The names double as the keys looked up in valores. ID is left out because the insert does not
// supply it.
const QStringList& TdmCadastros::ColunasCFBandeira()
{
    static const QStringList c = QStringLiteral("DESCRICAO,GP,ID_CLIENTE,PRAZO,TIPO_CART,TAXA,ID_CONTA,"
                                                "ID_CONTRIBUINTE,TAB_SEFAZ,ID_TABELA").split(u',');
    return c;
}

// Every listed column is set, whether or not valores holds it, so the caller should pass the
// complete row.
void TdmCadastros::qryInsertCFBandeira(const kv::db::Params& valores)
{
    kv::db::RowStatement st(QStringLiteral("CF_BANDEIRA"), ColunasCFBandeira());
    for (const QString& col : ColunasCFBandeira())
        st.set(col, valores.value(col));
    st.insert(loja_);
}

void TdmCadastros::qryUpdateCFBandeira(const kv::db::Params& valores)
{
    // ID joins the statement's columns only to serve the where clause; the loop below does not set
    // it.
    kv::db::RowStatement st(QStringLiteral("CF_BANDEIRA"), ColunasCFBandeira() + QStringList{QStringLiteral("ID")});
    for (const QString& col : ColunasCFBandeira())
        st.set(col, valores.value(col));
    st.where(QStringLiteral("ID"), valores.value(QStringLiteral("ID"))).update(loja_);
}

std::vector<QSqlRecord> TdmCadastros::sqlValidaCliente(const QString& sql, const kv::db::Params& params)
{
    return loja_.rows(sql, params);
}

// Rebuilds tabela from a JSON object or array of objects. Blank input returns early and malformed
// input throws, both before tabela is touched, so its earlier rows survive either case.
void TdmCadastros::CarregarJson(kv::DataSet& tabela, const QByteArray& json)
{
    if (json.trimmed().isEmpty())
        return;
    QJsonParseError erro{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &erro);
    if (erro.error != QJsonParseError::NoError)
        throw kv::DataSetError(tabela.name() + QStringLiteral(": JSON inválido: ") + erro.errorString());
    // A lone object becomes an array of one, so the code below handles a single shape.
    QJsonArray objetos;
    if (doc.isObject())
        objetos.append(doc.object());
    else
        objetos = doc.array();

    // One text column per member of any object; nested values as their JSON.
    QVector<kv::FieldDef> campos;
    // nomes and campos grow in step, so index i means the same column in both. For
    // [{"a":1},{"b":2}] the columns are a and b, and the first row holds "1" and a null.
    QStringList nomes;
    for (const auto& o : objetos)
        for (const QString& k : o.toObject().keys())
            if (!nomes.contains(k)) {
                nomes << k;
                campos.append(kv::FieldDef(k));
            }
    tabela.createDataSet(campos);
    for (const auto& item : objetos) {
        const QJsonObject o = item.toObject();
        // Cells start as null and stay so when the member is missing or is JSON null, which keeps
        // those apart from an empty text.
        QVariantList linha(campos.size());
        for (int i = 0; i < nomes.size(); ++i) {
            // Numbers are written with up to 15 significant digits: 0.5 gives "0.5", but
            // 1000000000000000 gives "1e+15". Long codes keep their digits only if the service
            // sends them as strings.
            const QJsonValue v = o.value(nomes[i]);
            if (v.isObject())
                linha[i] = QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
            else if (v.isArray())
                linha[i] = QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
            else if (v.isDouble())
                linha[i] = QString::number(v.toDouble(), 'g', 15);
            else if (v.isBool())
                linha[i] = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
            else if (!v.isNull() && !v.isUndefined())
                linha[i] = v.toString();
        }
        tabela.appendRecord(linha);
    }
    tabela.first();
}

// The token argument is ignored; the one read at creation or given to SetHubDevToken is sent. Data
// matters only for a CPF. The data sets are replaced only after an "OK" answer, so after "Erro" or
// an exception they still hold the previous lookup and must not be read as the new result.
QString TdmCadastros::HubDevConsulta(const QString& Texto, const QString& Tipo, const QString& Data,
                                     const QString& /*Token*/)
{
    QString caminho;
    QStringList query;
    if (Tipo == QLatin1String("CEP")) {
        caminho = QStringLiteral("/v2/cep/");
        query << QStringLiteral("cep=") + pct(Texto);
    } else if (Tipo == QLatin1String("CNPJ")) {
        caminho = QStringLiteral("/v2/cnpj/");
        query << QStringLiteral("cnpj=") + pct(Texto) << QStringLiteral("ie=1");
    } else if (Tipo == QLatin1String("CPF")) {
        caminho = QStringLiteral("/v2/cpf/");
        query << QStringLiteral("cpf=") + pct(Texto) << QStringLiteral("data=") + pct(Data);
    } else {
        // An unknown kind leaves before the configuration check, so it gives an empty text even
        // when no service address is set.
        return {};
    }
    if (HubDevURL.isEmpty())
        throw EKvHTTPError(QStringLiteral("Serviço de consulta não configurado"));

    QString base = HubDevURL;
    // Each path starts with its own slash, so all trailing ones are dropped from the base.
    while (base.endsWith(u'/'))
        base.chop(1);
    kv::HttpRequest req;
    req.url = base + caminho + u'?' + query.join(u'&');
    // The token travels in a header, never in the address that proxies and
    // error texts may show.
    req.headers = {{"Accept", "application/json, text/plain; q=0.9, text/html;q=0.8,"},
                   {"Accept-Charset", "utf-8, *;q=0.8"},
                   {"Authorization", "Bearer " + hubDevToken_.toUtf8()}};
    kv::HttpOptions opt;
    opt.timeoutMs = HubDevTimeoutMs;
    const kv::HttpResponse resp = kv::httpPerform(req, opt);
    // Failures of the transport itself are told apart from answers with a status other than 200,
    // so the message shows which happened.
    if (!resp.ok())
        throw EKvHTTPError(QStringLiteral("Erro ao acessar o serviço de consulta: ") + resp.errorText);
    if (resp.status != 200)
        throw EKvHTTPError(QStringLiteral("Erro ao acessar o serviço de consulta: HTTP %1").arg(resp.status));

    const QJsonDocument doc = QJsonDocument::fromJson(resp.body);
    if (!doc.isObject())
        throw EKvHTTPError(QStringLiteral("Resposta inválida do serviço de consulta"));
    const QJsonObject raiz = doc.object();
    // An answer without a "return" text also ends here, since the missing value reads as an empty
    // string.
    if (raiz.value(QStringLiteral("return")).toString() != QLatin1String("OK"))
        return QStringLiteral("Erro");

    const QJsonObject result = raiz.value(QStringLiteral("result")).toObject();
    // Passing result as one object gives cdsHUBDEV a single row, with nested members such as the
    // registrations kept as JSON text.
    CarregarJson(cdsHUBDEV, QJsonDocument(result).toJson(QJsonDocument::Compact));
    // Only a CNPJ lookup touches cdsHUBDEVIE, which gets one row per registration; after a CEP or
    // CPF lookup it still holds those of the last company.
    if (Tipo == QLatin1String("CNPJ")) {
        const QJsonValue ies = result.value(QStringLiteral("inscricoes_estaduais"));
        if (ies.isArray() && !ies.toArray().isEmpty())
            CarregarJson(cdsHUBDEVIE, QJsonDocument(ies.toArray()).toJson(QJsonDocument::Compact));
        else
            cdsHUBDEVIE.emptyDataSet(); // never the registration of an earlier company
    }
    return QStringLiteral("OK");
}
