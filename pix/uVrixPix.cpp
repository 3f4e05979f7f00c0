/*
 * Checks and stores what a Pix operation needs, and turns the JSON that comes back into plain
 * structures. Choosing a provider or an environment rebuilds the URLs from a table of named hosts,
 * so a replaced host must be in the table before that choice is made. Request setters that refuse
 * a value throw EVrixPix before storing it, and an amount is kept both as a number and as
 * ready-made text. A reply body is first parsed as one JSON object, then nested Ler methods copy
 * its members, reading an absent one as empty or zero. The remaining functions keep no state
 * between calls and format, validate or explain single values.
 */
#include "pix/uVrixPix.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>

// ---------------------------------------------------------------- settings

void TDadosTitularPix::SetNomeTitularConta(const QString& v)
{
    // The check comes before the assignment, so a refused name leaves the previous one in place.
    // Ten characters are accepted, nine are not, and there is no upper limit here.
    if (v.size() < 10)
        throw EVrixPix(QStringLiteral("Nome Informado Para o Titular é Muito Curto, Informe o Nome Completo do Títular da Conta"));
    fNome = v;
}

// Accepts 3 to 15 characters, counted on the text as given: neither trimming nor accent removal
// happens first. A refused city leaves the stored one unchanged.
void TDadosTitularPix::SetCidadeTitularConta(const QString& v)
{
    if (v.size() >= 16)
        throw EVrixPix(QStringLiteral("O Nome da Cidade Não Pode Ultrapassar 15 Caracteres"));
    if (v.size() <= 2)
        throw EVrixPix(QStringLiteral("Nome Para Cidade Informado é muito Curto"));
    fCidade = v;
}

TTPSP::TTPSP()
{
    // Montar asks for these entries by literal name, and Host gives an empty string for a name it
    // does not find. A key renamed here but not there would therefore produce a URL without a host
    // and raise no error.
    fHosts = {
        {"sicredi.homologacao", "https://api-pix-h.sicredi.com.br"},
        {"sicredi.producao", "https://api-pix.sicredi.com.br"},
        {"bb.oauth.sandbox", "https://oauth.sandbox.bb.com.br"},
        {"bb.api.sandbox", "https://api.sandbox.bb.com.br"},
        {"bb.oauth.homologacao", "https://oauth.hm.bb.com.br"},
        {"bb.api.homologacao", "https://api.hm.bb.com.br"},
        {"bb.oauth.producao", "https://oauth.bb.com.br"},
        {"bb.api.producao", "https://api.bb.com.br"},
        {"bradesco.homologacao", "https://qrpix-h.bradesco.com.br"},
        {"bradesco.producao", "https://qrpix.bradesco.com.br"},
        {"santander.sandbox", "https://trust-sandbox.api.santander.com.br"},
        {"santander.homologacao", "https://trust-pix-h.santander.com.br"},
        {"santander.producao", "https://trust-pix.santander.com.br"},
        {"sicoob.homologacao", "https://sandbox.sicoob.com.br"},
        {"sicoob.autenticacao", "https://auth.sicoob.com.br"},
        {"sicoob.producao", "https://api.sicoob.com.br"},
        {"gerencianet.homologacao", "https://api-pix-h.gerencianet.com.br"},
        {"gerencianet.producao", "https://api-pix.gerencianet.com.br"},
        {"pagseguro.sandbox", "https://sandbox.api.pagseguro.com"},
        {"pagseguro.producao", "https://secure.api.pagseguro.com"},
    };
}

// Rebuilds the URLs at once, using the environment already stored. Type and environment can thus
// be set in either order, and the second call leaves the final result.
void TTPSP::SetTipoPsp(TTipoPSP v)
{
    fTipo = v;
    Montar();
}

void TTPSP::SetTipoPspAmbiente(TTipoAmbiente v)
{
    fAmbiente = v;
    Montar();
}

// Derives the three base URLs and the endpoint paths from the current type, environment and host
// table. It overwrites the public fields, so a URL adjusted by hand lasts only until the next type
// or environment change.
void TTPSP::Montar()
{
    const bool prod = fAmbiente == taProducao;
    const auto h = [this](const char* n) { return Host(QLatin1String(n)); };
    // Covers the providers whose token and API addresses share one host and differ only in path.
    // Only taProducao picks the second host name; taSandBox and taHomologacao both fall to the
    // first.
    const auto par = [&](const char* homolog, const char* producao, const QString& token, const QString& api, bool cert = true) {
        const QString host = prod ? h(producao) : h(homolog);
        UrlToken = host + token;
        UrlApi = host + api;
        UrlHostCert = cert ? host : QString();
    };
    switch (fTipo) {
    case pspSicredi:
        par("sicredi.homologacao", "sicredi.producao", QStringLiteral("/oauth/token"), QStringLiteral("/api/v2"));
        break;
    case pspBancoDoBrasil: {
        // This provider has separate hosts for token and API, and a distinct pair for each of the
        // three environments, so par does not fit. With taHomologacao the names become
        // bb.oauth.homologacao and bb.api.homologacao.
        const char* amb = fAmbiente == taSandBox ? "sandbox" : (prod ? "producao" : "homologacao");
        UrlToken = Host(QStringLiteral("bb.oauth.") + QLatin1String(amb)) + QStringLiteral("/oauth/token");
        UrlApi = Host(QStringLiteral("bb.api.") + QLatin1String(amb)) + QStringLiteral("/pix/v1");
        // Must be cleared explicitly, otherwise the certificate host of a previously selected
        // provider would remain.
        UrlHostCert.clear();
        break;
    }
    case pspBradesco:
        par("bradesco.homologacao", "bradesco.producao", QStringLiteral("/oauth/token"), QStringLiteral("/v2"));
        break;
    case pspSantander:
        if (fAmbiente == taSandBox) {
            UrlToken = h("santander.sandbox") + QStringLiteral("/sandbox/oauth/token");
            UrlApi = h("santander.sandbox") + QStringLiteral("/api/v1/sandbox");
            UrlHostCert = h("santander.homologacao");
        } else {
            par("santander.homologacao", "santander.producao", QStringLiteral("/oauth/token"), QStringLiteral("/api/v1"));
        }
        break;
    case pspSicoob:
        // In production the token comes from a different host than the API, while the other
        // environments use one host for both and go through par.
        if (prod) {
            UrlToken = h("sicoob.autenticacao") + QStringLiteral("/auth/realms/cooperado/protocol/openid-connect/token");
            UrlApi = h("sicoob.producao") + QStringLiteral("/cooperado/pix/api/v2");
            UrlHostCert = h("sicoob.producao");
        } else {
            par("sicoob.homologacao", "sicoob.producao", QStringLiteral("/cooperado/pix/token"),
                QStringLiteral("/cooperado/pix/api/v2"));
        }
        break;
    case pspGerencianet:
        par("gerencianet.homologacao", "gerencianet.producao", QStringLiteral("/oauth/token"), QStringLiteral("/v2"));
        break;
    case pspPagSeguro:
        par("pagseguro.sandbox", "pagseguro.producao", QStringLiteral("/pix/oauth2"), QStringLiteral("/instant-payments"));
        break;
    }
    // The paths are templates: {txid}, {e2eid}, {id} and {locId} are still in them after Montar
    // and have to be replaced before a request is sent. Creating a charge is the one path here
    // that differs by provider.
    EndPoints.CobPut = fTipo == pspBancoDoBrasil ? QStringLiteral("/cobqrcode/{txid}") : QStringLiteral("/cob/{txid}");
    EndPoints.CobPatch = EndPoints.CobGet = QStringLiteral("/cob/{txid}");
    EndPoints.PixGetCP = QStringLiteral("/pix/{e2eid}");
    EndPoints.PixGetCPR = QStringLiteral("/pix");
    // Two members share one refund path, which needs both the end-to-end id of the received Pix
    // and the id of the refund.
    EndPoints.PixGetCD = EndPoints.PixPut = QStringLiteral("/pix/{e2eid}/devolucao/{id}");
    if (fTipo == pspBradesco || fTipo == pspGerencianet || fTipo == pspPagSeguro) {
        EndPoints.LocPostCLP = EndPoints.LocGetCLC = QStringLiteral("/loc");
        EndPoints.LocGetRLP = QStringLiteral("/loc/{locId}");
        EndPoints.LocGetGQL = QStringLiteral("/loc/{locId}/qrcode");
        EndPoints.LocDeleteDTL = QStringLiteral("/loc/{locId}/{txid}");
    }
}

// ---------------------------------------------------------------- requests

QString VrixValorParaTexto(double v)
{
    // Zero is singled out because the general format would give "0.00". Other values get two
    // decimals and a point in any locale, so 12.5 becomes "12.50".
    if (v == 0)
        return QStringLiteral("0");
    return QString::number(v, 'f', 2);
}

namespace {

// Refuses negative amounts and rounds the rest to four decimals, halves away from zero. For
// example 10.12346 is scaled to 101234.6, rounded to 101235 and returned as 10.1235. Zero passes,
// so a caller that needs a positive amount must check that itself.
double validarValor(double v)
{
    if (v < 0)
        throw EVrixPix(QStringLiteral("Somente Valores Positivos são válidos!"));
    return std::round(v * 10000) / 10000;
}

} // namespace

void TTPixCobranca::SetValor(double v)
{
    // The rounded number is stored first because the text is made from it. The text has only two
    // decimals, so it can be coarser than the number: 10.1235 is kept next to "10.12".
    fValor = validarValor(v);
    fValorTexto = VrixValorParaTexto(fValor);
}

void TTPixCobranca::SetMensagem(const QString& v)
{
    // The length is counted in UTF-16 units, so a character outside the basic plane, such as most
    // emoji, counts as two. Exactly 140 is accepted, and so is an empty message.
    if (v.size() > 140)
        throw EVrixPix(QStringLiteral("O Texto da Mensagem deve ter até 140 caracteres!"));
    fMensagem = v;
}

void TTPixCobranca::SetTXID(const QString& v)
{
    if (v.isEmpty())
        throw EVrixPix(QStringLiteral("O TXID deve ser informado!"));
    // Both ends are included: 26 and 38 pass, 25 and 39 do not. Only the length is tested, not
    // which characters are used. The empty case is handled before this to give it a message of its
    // own.
    if (v.size() < 26 || v.size() > 38)
        throw EVrixPix(QStringLiteral("O TXID deve ter entre 26 á 38 caracteres!"));
    fTXID = v;
}

// Uses the same rounding and text rule as a charge amount. Zero is accepted at this point and
// refused later by ValidaDaddos.
void TPIXParams::Setvalor(double v)
{
    fValor = validarValor(v);
    fValorTexto = VrixValorParaTexto(fValor);
}

// Collects the failures instead of stopping at the first, so the user sees all of them together.
// It never returns false: the outcome is either true or an exception, and a caller has to be ready
// for the latter.
bool TPIXParams::ValidaDaddos() const
{
    QStringList erros;
    if (fValor <= 0)
        erros << QStringLiteral("O valor deve ser maior que Zero!");
    if (endToEndId.isEmpty())
        erros << QStringLiteral("O E2eid deve ser informado!");
    if (TXIDDev.isEmpty())
        erros << QStringLiteral("O TXIDDev deve ser informado!");
    if (!erros.isEmpty())
        throw EVrixPix(erros.join(QLatin1Char('\r')));
    return true;
}

// Picks the date format by provider: UTC mark without milliseconds, UTC mark with milliseconds,
// the latter percent-encoded, or local time with its offset for the types not listed. The result
// depends on PSP at the moment of the call.
QString TPix_GetListPixsRecebPeriodo::Texto(const QDateTime& v) const
{
    switch (PSP) {
    case pspSantander:
        return DataHoraParaISO8601(false, true, v);
    case pspSicoob:
        return CodificarDataHoraURL(DataHoraParaISO8601(false, false, v));
    case pspBradesco:
    case pspPagSeguro:
        return DataHoraParaISO8601(false, false, v);
    default:
        return DataHoraParaISO8601(true, false, v);
    }
}

void TPix_GetListPixsRecebPeriodo::SetData_Hora_Ini(const QDateTime& v)
{
    // The text is fixed here and not recomputed when PSP changes later, so PSP must be assigned
    // before either date is set.
    fIni = v;
    fIniTexto = Texto(v);
}

void TPix_GetListPixsRecebPeriodo::SetData_Hora_Fim(const QDateTime& v)
{
    fFim = v;
    fFimTexto = Texto(v);
}

// ---------------------------------------------------------------- replies

namespace {

// Members are found whatever their letter case.
QJsonValue membro(const QJsonObject& o, const char* nome)
{
    // The exact spelling is tried first, so it wins when an object holds two keys that differ only
    // in case. The full scan runs only if that lookup fails. A missing member comes back as a JSON
    // null, which the readers below turn into empty text, zero or an empty object.
    const QLatin1String n(nome);
    auto it = o.constFind(n);
    if (it != o.constEnd())
        return *it;
    for (auto i = o.constBegin(); i != o.constEnd(); ++i)
        if (i.key().compare(n, Qt::CaseInsensitive) == 0)
            return i.value();
    return {};
}

// Lets a field be read as text whether it was sent as a string, a number or a boolean. Null,
// arrays and objects give an empty string.
QString texto(const QJsonObject& o, const char* nome)
{
    const QJsonValue v = membro(o, nome);
    if (v.isString())
        return v.toString();
    // Fifteen significant digits keep whole numbers of up to 15 digits free of an exponent and
    // hide binary noise. Trailing zeros are lost, so the JSON number 12.50 reads as "12.5".
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// Accepts a JSON number or a number written as text. A JSON number that is not whole, such as 3.5,
// reads as 0, because toInt then returns its default.
int inteiro(const QJsonObject& o, const char* nome)
{
    const QJsonValue v = membro(o, nome);
    if (v.isDouble())
        return v.toInt();
    return v.toString().trimmed().toInt(); // an empty or odd text reads as 0
}

// Reads an amount sent as text or as a number and rounds it to four decimals like validarValor,
// but without refusing negatives. The text needs a decimal point: "10.50" gives 10.5, while
// "10,50" cannot be converted and gives 0.
double dinheiro(const QJsonObject& o, const char* nome)
{
    const QJsonValue v = membro(o, nome);
    const double d = v.isDouble() ? v.toDouble() : v.toString().trimmed().toDouble();
    return std::round(d * 10000) / 10000;
}

QJsonObject objeto(const QJsonObject& o, const char* nome) { return membro(o, nome).toObject(); }

// Replaces the vector's content, so reading into a used object does not mix old and new items. A
// missing member or one that is not an array leaves the vector empty. T needs a default
// constructor and a Ler method.
template <class T>
void lista(const QJsonObject& o, const char* nome, std::vector<T>& v)
{
    v.clear();
    for (const QJsonValue& e : membro(o, nome).toArray()) {
        v.emplace_back();
        v.back().Ler(e.toObject());
    }
}

} // namespace

// Separates three outcomes: no content, reported through vazio; a JSON object, returned; and
// anything else, which throws. An array at the top level counts as invalid. The vazio pointer is
// written without a test, so it must not be null.
QJsonObject VrixObjetoJSON(const QByteArray& corpo, bool* vazio)
{
    // Trimming first makes a body of mere whitespace, or null followed by a line break, count as
    // empty rather than as malformed JSON.
    const QByteArray t = corpo.trimmed();
    *vazio = t.isEmpty() || t == "null";
    if (*vazio)
        return {};
    QJsonParseError erro{};
    const QJsonDocument d = QJsonDocument::fromJson(t, &erro);
    if (erro.error != QJsonParseError::NoError || !d.isObject())
        throw EVrixPix(QStringLiteral("Resposta inválida: não é um objeto JSON"));
    return d.object();
}

void TTPagador::Ler(const QJsonObject& o)
{
    cpf = texto(o, "cpf");
    cnpj = texto(o, "cnpj");
    nome = texto(o, "nome");
    informacao = texto(o, "informacao");
}

// Used for the items of a received-Pix list, so the same class that carries a refund request also
// carries reply data.
void TPIXParams::Ler(const QJsonObject& o)
{
    endToEndId = texto(o, "endToEndId");
    TXIDDev = texto(o, "TXIDDev");
    // The amount fields are written directly, not through Setvalor, so a negative amount in a
    // reply is stored instead of throwing. The text must be refreshed right after to stay in step.
    fValor = dinheiro(o, "valor");
    fValorTexto = VrixValorParaTexto(fValor);
    horario = texto(o, "horario");
    pagador.Ler(objeto(o, "pagador"));
    infoPagador = texto(o, "infoPagador");
    TXID = texto(o, "txid");
}

void TTCalendario::Ler(const QJsonObject& o)
{
    criacao = texto(o, "criacao");
    expiracao = inteiro(o, "expiracao");
    dataDeVencimento = texto(o, "dataDeVencimento");
    validadeAposVencimento = inteiro(o, "validadeAposVencimento");
}

void TTRecebedor::Ler(const QJsonObject& o)
{
    cpf = texto(o, "cpf");
    cnpj = texto(o, "cnpj");
    nome = texto(o, "nome");
    logradouro = texto(o, "logradouro");
    cidade = texto(o, "cidade");
    UF = texto(o, "UF");
    CEP = texto(o, "CEP");
}

void TTValor::Ler(const QJsonObject& o)
{
    // Kept as text, unlike the amounts read by dinheiro, so a string such as "10.00" keeps its two
    // decimals.
    original = texto(o, "original");
    modalidadeAlteracao = inteiro(o, "modalidadeAlteracao");
}

void TInformacoesAdicionais::Ler(const QJsonObject& o)
{
    nome = texto(o, "nome");
    valor = texto(o, "valor");
}

void TDevolucaoHorario::Ler(const QJsonObject& o)
{
    Solicitacao = texto(o, "Solicitacao");
    Liquidacao = texto(o, "Liquidacao");
}

// The keys are written with capitals here, yet a reply using "id" or "rtrId" is read as well,
// through the case-insensitive pass of membro.
void TTDevolucao::Ler(const QJsonObject& o)
{
    Id = texto(o, "Id");
    RtrId = texto(o, "RtrId");
    Valor = dinheiro(o, "Valor");
    Horario.Ler(objeto(o, "Horario"));
    Status = texto(o, "Status");
}

void TPaginacaoPixs::Ler(const QJsonObject& o)
{
    quantidadeTotalDeItens = inteiro(o, "quantidadeTotalDeItens");
    quantidadeDePaginas = inteiro(o, "quantidadeDePaginas");
    paginaAtual = inteiro(o, "paginaAtual");
    itensPorPagina = inteiro(o, "itensPorPagina");
}

void TParametrosListaPixs::Ler(const QJsonObject& o)
{
    fim = texto(o, "fim");
    inicio = texto(o, "inicio");
    paginacao.Ler(objeto(o, "paginacao"));
}

void TTLoc::Ler(const QJsonObject& o)
{
    criacao = texto(o, "criacao");
    location = texto(o, "location");
    tipoCob = texto(o, "tipoCob");
    id = inteiro(o, "id");
}

void TTLocGet::Ler(const QJsonObject& o)
{
    // This Ler hides the base one, so the base fields are read only because of this explicit call.
    TTLoc::Ler(o);
    txid = texto(o, "txid");
    imagemQrcode = texto(o, "imagemQrcode");
    qrcode = texto(o, "qrcode");
}

// Reads one broad set of members for charge replies. Providers may send only part of it: an absent
// nested object is passed on as an empty one, so its fields are reset rather than left from an
// earlier read.
void TPix_Parametros::Ler(const QJsonObject& o)
{
    chave = texto(o, "chave");
    txid = texto(o, "txid");
    status = texto(o, "status");
    calendario.Ler(objeto(o, "calendario"));
    recebedor.Ler(objeto(o, "recebedor"));
    revisao = inteiro(o, "revisao");
    location = texto(o, "location");
    valor.Ler(objeto(o, "valor"));
    solicitacaoPagador = texto(o, "solicitacaoPagador");
    lista(o, "info_adicionais", info_adicionais);
    informacaopagador = texto(o, "informacaopagador");
    lista(o, "devolucao", devolucao);
    data_inicio_criacao = texto(o, "data_inicio_criacao");
    data_final_criacao = texto(o, "data_final_criacao");
    textoImagemQRcode = texto(o, "textoImagemQRcode");
    lista(o, "pix", pix);
    pagador.Ler(objeto(o, "pagador"));
    horario = texto(o, "horario");
    parametros.Ler(objeto(o, "parametros"));
    endToEndId = texto(o, "endToEndId");
    infoPagador = texto(o, "infoPagador");
    devedor.Ler(objeto(o, "devedor"));
    loc.Ler(objeto(o, "loc"));
    pixCopiaECola = texto(o, "pixCopiaECola");
}

// One reader serves a single Pix, a list with its paging data and a refund. The caller has to know
// which it asked for, since members that do not apply are simply empty or zero.
void TPix_Get::Ler(const QJsonObject& o)
{
    pagador.Ler(objeto(o, "pagador"));
    valor = dinheiro(o, "valor");
    endToEndId = texto(o, "endToEndId");
    infoPagador = texto(o, "infoPagador");
    txid = texto(o, "txid");
    parametros.Ler(objeto(o, "parametros"));
    lista(o, "pix", pix);
    status = texto(o, "status");
    motivo = texto(o, "motivo");
    id = texto(o, "id");
    rtrId = texto(o, "rtrId");
    devedor.Ler(objeto(o, "devedor"));
}

void TPix_Put::Ler(const QJsonObject& o)
{
    pagador.Ler(objeto(o, "pagador"));
    valor = dinheiro(o, "valor");
    endToEndId = texto(o, "endToEndId");
    infoPagador = texto(o, "infoPagador");
    txid = texto(o, "txid");
    horario = texto(o, "horario");
    motivo = texto(o, "motivo");
    id = texto(o, "id");
    status = texto(o, "status");
    rtrId = texto(o, "rtrId");
}

// The member names here are among those TPix_Parametros::Ler looks for, so this text can be read
// like a provider reply. Renaming a member in one place requires the same change in the other.
const char* const VrixModeloCobrancaEstatica =
    "{ \"status\": \"ATIVA\", \"calendario\": {\t\t\"criacao\": \"\",\t\t\"expiracao\": \"\"\t},\t\"location\": \"\","
    "\t\"textoImagemQRcode\": \"\",\t\"txid\": \"\",\t\"revisao\": 0,\t\"valor\": {\t\t\"original\": \"\"\t},"
    "\t\"chave\": \"\",\t\"solicitacaoPagador\": \"\"}";

// ---------------------------------------------------------------- helpers

QString CodificarDataHoraURL(const QString& s)
{
    // Only the colon and the hyphen are replaced, so "10:30" becomes "10%3A30". A plus sign stays
    // as it is; Texto encodes only the form ending in Z, which has none.
    QString r = s;
    r.replace(QLatin1Char(':'), QLatin1String("%3A"));
    r.replace(QLatin1Char('-'), QLatin1String("%2D"));
    return r;
}

QString DataHoraParaISO8601(bool local, bool semMilissegundos, const QDateTime& momento)
{
    QString s = momento.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (local) {
        // The sign is reversed on purpose: bias is the number of minutes to add to reach UTC. An
        // offset of three hours behind UTC is -10800 seconds, giving a bias of 180, and the
        // positive bias is then written as "-03:00".
        const int bias = -(momento.offsetFromUtc() / 60);
        if (bias != 0) {
            s.chop(1);
            const int a = std::abs(bias);
            s += (bias > 0 ? QLatin1Char('-') : QLatin1Char('+')) +
                 QStringLiteral("%1:%2").arg(a / 60, 2, 10, QLatin1Char('0')).arg(a % 60, 2, 10, QLatin1Char('0'));
        }
        return s;
    }
    // Removes the point and the three millisecond digits, four characters in all. The flag matters
    // only here, since the local form has already returned.
    if (semMilissegundos)
        s.chop(4);
    return s + QLatin1Char('Z');
}

// Keeps only ASCII 0 to 9. Digits of other scripts are dropped, so the validators can rely on
// plain decimal digits and on the length of the result.
QString SomenteNumeros(const QString& s)
{
    QString r;
    for (const QChar c : s)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            r += c;
    return r;
}

// Hashes the Latin-1 bytes, not UTF-8, so accented text gives a different digest than a UTF-8
// based tool would. The result is 32 upper-case hexadecimal characters.
QString GerarMD5Hex(const QString& s)
{
    return QString::fromLatin1(QCryptographicHash::hash(s.toLatin1(), QCryptographicHash::Md5).toHex().toUpper());
}

// CRC-16 with polynomial 0x1021 and start value 0xFFFF, highest bit first and no final inversion,
// known as CCITT-FALSE. The text "123456789" gives 0x29B1, and an empty text returns the start
// value.
quint16 CalcularCRC16(const QString& s)
{
    quint16 crc = 0xFFFF;
    for (const QChar c : s) {
        // Only the low byte of each UTF-16 unit enters the sum. Characters up to U+00FF count as
        // their Latin-1 byte; higher ones lose their upper half.
        const quint8 b = static_cast<quint8>(c.unicode() & 0xFF);
        for (int bit = 7; bit >= 0; --bit) {
            const bool topo = crc & 0x8000;
            crc = static_cast<quint16>(crc << 1);
            // The bit shifted out is compared with the incoming message bit, and the polynomial is
            // applied when they differ. This is why no extra zero bits have to be fed in at the
            // end.
            if (topo != bool((b >> bit) & 1))
                crc ^= 0x1021;
        }
    }
    return crc;
}

// Pads on the left and never cuts: "5" with size 2 gives "05", while "123" with size 2 stays
// "123".
QString CompletarComZeros(const QString& s, int tamanho) { return s.size() >= tamanho ? s : s.rightJustified(tamanho, QLatin1Char('0')); }

// Replaces characters one for one, so the length changes only through the final trim. "São Luís"
// becomes "Sao Luis", and an ampersand becomes a capital E. Characters outside the table, such as
// ñ, pass through unchanged.
QString RemoverAcentos(const QString& s)
{
    // The two strings are matched by position and must keep the same length. The trailing spaces
    // of the second one are the replacements for the last six characters of the first, so trimming
    // them would make the index run past the end.
    static const QString de = QStringLiteral("àáâãäèéêëìíîïòóôõöùúûüçÀÁÂÃÄÈÉÊËÌÍÎÏÒÓÔÕÖÙÚÛÜÇ&ª°º`´,<>'");
    static const QString para = QStringLiteral("aaaaaeeeeiiiiooooouuuucAAAAAEEEEIIIIOOOOOUUUUCEaoo      ");
    QString r = s;
    for (QChar& c : r) {
        const int i = de.indexOf(c);
        if (i >= 0)
            c = para[i];
    }
    return r.trimmed();
}

namespace {

// Needed because some numbers made of one repeated digit satisfy the check-digit formula: eleven
// ones pass the CPF calculation. The empty test protects the access to the first character.
bool todosIguais(const QString& d)
{
    return !d.isEmpty() && d.count(d[0]) == d.size();
}

} // namespace

// Punctuation is ignored, and exactly 11 digits must remain. Both check digits are recomputed, the
// second one over the first nine digits plus the first check digit.
bool CPFValido(const QString& s)
{
    const QString d = SomenteNumeros(s);
    if (d.size() != 11 || todosIguais(d))
        return false;
    // Weights run from n + 1 down to 2. For 111444777 the sum is 162, the remainder by 11 is 8 and
    // the digit is 3. With that 3 appended the sum is 204, the remainder 6 and the digit 5.
    // Results of 10 or 11 become 0.
    const auto digito = [&](int n) {
        int soma = 0;
        for (int i = 0; i < n; ++i)
            soma += d[i].digitValue() * (n + 1 - i);
        const int r = 11 - soma % 11;
        return r >= 10 ? 0 : r;
    };
    return digito(9) == d[9].digitValue() && digito(10) == d[10].digitValue();
}

// Works like the CPF check on 14 digits, but with weights that repeat. Punctuation is dropped
// before counting.
bool CNPJValido(const QString& s)
{
    const QString d = SomenteNumeros(s);
    if (d.size() != 14 || todosIguais(d))
        return false;
    // Weights start at 2 on the rightmost digit, rise to 9 and start again at 2. For 112223330001
    // the sum is 102, the remainder 3 and the digit 8; with the 8 appended the sum is 120, the
    // remainder 10 and the digit 1. Remainders 0 and 1 give 0.
    const auto digito = [&](int n) {
        int soma = 0, peso = 2;
        for (int i = n - 1; i >= 0; --i) {
            soma += d[i].digitValue() * peso;
            peso = peso == 9 ? 2 : peso + 1;
        }
        const int r = soma % 11;
        return r < 2 ? 0 : 11 - r;
    };
    return digito(12) == d[12].digitValue() && digito(13) == d[13].digitValue();
}

bool TelefonePixValido(const QString& s)
{
    if (s.isEmpty())
        return false;
    // After the plus sign come two country digits and two area digits, none of them zero. The
    // number itself has eight digits starting with 6 to 9, or nine digits starting with 9 and a
    // non-zero digit.
    static const QRegularExpression re(QStringLiteral("^\\+[1-9]{2}[1-9]{2}(?:[6-9]|9[1-9])[0-9]{3}[0-9]{4}$"));
    // The first character is kept as it is and only the rest is reduced to digits. Spaces,
    // brackets and hyphens inside the number are therefore tolerated, but a leading space or a
    // missing plus sign makes the match fail.
    return re.match(s.left(1) + SomenteNumeros(s.mid(1))).hasMatch();
}

// A shape check only: there must be text before the first @ and a domain after it.
bool EmailValido(const QString& s)
{
    const QString t = s.toUpper().trimmed();
    const int arroba = t.indexOf(QLatin1Char('@'));
    if (arroba <= 0)
        return false;
    const QString dominio = t.mid(arroba + 1);
    // The first dot must have at least two characters before it, so a domain with a single
    // character there gives index 1 and is refused. A domain without a dot gives -1 and is refused
    // too.
    return !dominio.isEmpty() && dominio.indexOf(QLatin1Char('.')) >= 2;
}

namespace {

// Texts shared by the operations. A status not listed yields an empty string, which formatar
// passes on as empty instead of building a message with only a number.
QString comum(int status)
{
    switch (status) {
    case 400: return QStringLiteral("Requisição inválida, há algo de errado com os dados informados.");
    case 401: return QStringLiteral("Não autorizado.");
    case 403: return QStringLiteral("Requisição de participante autenticado que viola alguma regra de permissão.");
    case 404: return QStringLiteral("Entidade não encontrada.");
    case 405: return QStringLiteral("Método não permitido.");
    case 410: return QStringLiteral("Indica que a entidade existia, mas foi permanentemente removida.");
    case 429: return QStringLiteral("Muitos pedidos, Tente novamente em instantes");
    case 500: return QStringLiteral("Erro Interno do Servidor, Condição inesperada ao processar requisição.");
    case 503:
        return QStringLiteral("Serviço não está disponível no momento. Serviço solicitado pode estar em manutenção ou para a "
                              "janela de funcionamento.");
    case 504: return QStringLiteral("Indica que o serviço demorou além do esperado para retornar.");
    default: return {};
    }
}

// Puts the code on the first line and the explanation after a carriage return, the same separator
// ValidaDaddos uses.
QString formatar(int status, const QString& texto)
{
    return texto.isEmpty() ? QString() : QStringLiteral("Cód. Erro: %1\r%2").arg(status).arg(texto);
}

} // namespace

QString ErroHTTPToken(int status) { return formatar(status, comum(status)); }

// Replaces only the text for 400; other statuses fall through to the shared texts. The functions
// below follow the same pattern for the statuses they word differently.
QString ErroHTTPCobranca(int status)
{
    if (status == 400)
        return formatar(status, QStringLiteral("A requisição que busca alterar ou criar uma cobrança para pagamento imediato não "
                                               "respeita o esquema ou está semanticamente errado."));
    return ErroHTTPToken(status);
}

// Here 404 has its own wording as well, since it means that no charge has the given txid.
QString ErroHTTPConsultaCobranca(int status)
{
    if (status == 400)
        return formatar(status, QStringLiteral("Os parâmetros de consulta à lista de cobranças para pagamento imediato não "
                                               "respeitam o esquema ou não fazem sentido semanticamente."));
    if (status == 404)
        return formatar(status, QStringLiteral("Cobrança não encontrada para o txid."));
    return ErroHTTPToken(status);
}

QString ErroHTTPConsultaPix(int status)
{
    if (status == 403)
        return formatar(status, QStringLiteral("Os parâmetros de consulta à lista de pix recebidos não respeitam o esquema ou "
                                               "não fazem sentido semanticamente."));
    return ErroHTTPToken(status);
}

QString ErroHTTPDevolucao(int status)
{
    if (status == 400)
        return formatar(status, QStringLiteral("A presente requisição de devolução não respeita o esquema ou não faz sentido "
                                               "semanticamente."));
    return ErroHTTPToken(status);
}
