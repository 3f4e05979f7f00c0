/*
 * Looks up Brazilian postal codes (CEP) and addresses through a choice of web services. TKvCEP
 * holds the credentials, the HTTP transport and the result list, while an adapter per service
 * builds the request, sends it through the owner and turns the answer into entries of that list.
 * SetWebService must pick a service before a search, since the starting adapter refuses both
 * kinds. Each search clears the list, hands the secrets to the HTTP layer, delegates to the
 * adapter and returns the count. An address that is not found leaves the list empty with some
 * services and raises an exception with others, so callers must handle both.
 */
#include "services/KvCEP.h"

#include "platform/Texto.h"
#include "services/KvIBGE.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <stdexcept>

namespace {

// Shared texts, so that the component and the adapters report the same missing input in the same
// words.
const QString kCEPObrigatorio = QStringLiteral("CEP é obrigatório e deve ser informado!");
const QString kLogradouroCidadeUF = QStringLiteral("Logradouro, Cidade e UF é obrigatório e deve ser informado!");

// Joins an answer into one line. The list reader then sets its own breaks, one per record, and
// must not meet those sent by the service.
QString semQuebras(QString s)
{
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    return s;
}

bool ehBranco(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// JSON answers: one object; absent or null members read as empty text.
QJsonObject lerObjeto(const QString& text)
{
    // Broken JSON and valid JSON that is not an object, such as "[]", both throw; only the reason
    // in the message differs.
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw EKvCEPException(QStringLiteral("Erro ao ler JSON: %1")
                                  .arg(err.error != QJsonParseError::NoError ? err.errorString()
                                                                             : QStringLiteral("não é um objeto")));
    return doc.object();
}

// Lets callers ignore whether a service sends a value as text or as a number.
QString texto(const QJsonObject& o, const QString& name)
{
    const QJsonValue v = o.value(name);
    if (v.isString())
        return v.toString();
    // Fifteen significant digits keep a city code whole: 3550308 stays "3550308", where the
    // default of six would give "3.55031e+06".
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    // Reached for null and for a missing member, since value() gives an undefined value there.
    return {};
}

// A missing member or one of another type gives an empty object, so nested reads can be chained
// and end in empty text.
QJsonObject objeto(const QJsonObject& o, const QString& name)
{
    return o.value(name).toObject();
}

// Cuts at "|" and line breaks, keeps quoted stretches whole, drops empty pieces.
QStringList cortarBarras(const QString& s)
{
    // Example: OK|a,b||"x|y" gives three pieces: OK, then a,b, then "x|y" with its quotes. Because
    // empty pieces vanish, the positions callers use count only the filled ones.
    QStringList out;
    QString cur;
    bool aspas = false;
    for (QChar c : s) {
        // The quote itself stays in the piece. An unclosed quote makes the rest of the text a
        // single piece.
        if (c == QLatin1Char('"'))
            aspas = !aspas;
        if (!aspas && (c == QLatin1Char('|') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))) {
            if (!cur.isEmpty())
                out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (!cur.isEmpty())
        out << cur;
    return out;
}

// "Rua Tal - lado par - x" -> kind "Rua", street "Tal", complement "lado par".
void separarLogradouro(const QString& parteBruta, TKvCEPEndereco& e)
{
    // Records after a "," start with a blank; the kind is the first word.
    const QString parte = parteBruta.trimmed();
    // In the example above the first blank is at 3, so the kind is "Rua". A text without a blank
    // is taken whole as the kind.
    const int blank = parte.indexOf(QLatin1Char(' '));
    e.Tipo_Logradouro = (blank < 0 ? parte : parte.left(blank)).trimmed();
    // With the example, h1 is 8 and h2 is 19: the text before 8 holds kind and street, and the ten
    // characters after it, trimmed, are "lado par".
    const int h1 = parte.indexOf(QLatin1Char('-'));
    const QString antes = h1 < 0 ? parte : parte.left(h1);
    if (h1 >= 0) {
        const int h2 = parte.indexOf(QLatin1Char('-'), h1 + 1);
        // With no second dash the complement runs to the end. Text after a second dash is dropped.
        e.Complemento = (h2 < 0 ? parte.mid(h1 + 1) : parte.mid(h1 + 1, h2 - h1 - 1)).trimmed();
    }
    // Searched only in the part before the dash, so a blank in the complement cannot be taken for
    // the one after the kind. A single word such as "Centro" leaves the street empty.
    const int b2 = antes.indexOf(QLatin1Char(' '));
    e.Logradouro = (b2 < 0 ? QString() : antes.mid(b2 + 1)).trimmed();
}

// Runs the reading and fires the notice also when reading fails partway.
template <typename F>
void lerSempreAvisando(F ler, const std::function<void()>& avisar)
{
    // The original exception goes on to the caller after the notice, so a listener hears that the
    // search ended and the caller still sees why it failed.
    try {
        ler();
    } catch (...) {
        avisar();
        throw;
    }
    // Kept outside the try: an exception thrown by the listener itself would otherwise be caught
    // and set off a second notice.
    avisar();
}

} // namespace

// --- list ------------------------------------------------------------------

TKvCEPEndereco* TKvCEPEnderecos::New()
{
    // Each address has its own allocation, so a pointer handed out earlier stays valid while the
    // list grows. The list remains the owner, and the pointer dies when the entry is cleared or
    // replaced.
    FItems.push_back(std::make_unique<TKvCEPEndereco>());
    return FItems.back().get();
}

int TKvCEPEnderecos::Add(std::unique_ptr<TKvCEPEndereco> e)
{
    // The list takes ownership; the returned index is that of the new last entry.
    FItems.push_back(std::move(e));
    return Count() - 1;
}

TKvCEPEndereco* TKvCEPEnderecos::GetObject(int i) const
{
    // Checked while still signed: a negative index converted to size_t would turn into a huge one.
    if (i < 0 || i >= Count())
        throw std::out_of_range("Índice da lista fora dos limites");
    return FItems[size_t(i)].get();
}

void TKvCEPEnderecos::SetObject(int i, std::unique_ptr<TKvCEPEndereco> e)
{
    if (i < 0 || i >= Count())
        throw std::out_of_range("Índice da lista fora dos limites");
    // The entry replaced is destroyed here, so pointers obtained for it before must no longer be
    // used.
    FItems[size_t(i)] = std::move(e);
}

// --- adapter base ------------------------------------------------------------

TKvCEPWSClass::TKvCEPWSClass(TKvCEP* AOwner) : FOwner(AOwner) {}

TKvCEPWSClass::~TKvCEPWSClass() = default;

// Asked from the owner on each request, so an address set with SetBaseURL counts at once, without
// rebuilding the adapter.
QString TKvCEPWSClass::URL() const
{
    return FOwner->BaseURL(Servico());
}

// An adapter overrides just the searches its service offers. The others land here or in the method
// below and throw, so the caller learns that the search is not available instead of getting an
// empty list.
void TKvCEPWSClass::BuscarPorCEP(const QString&)
{
    ErrorNaoImplementado(QStringLiteral("BuscarPorCEP"));
}

void TKvCEPWSClass::BuscarPorLogradouro(const QString&, const QString&, const QString&, const QString&,
                                        const QString&)
{
    ErrorNaoImplementado(QStringLiteral("BuscarPorLogradouro"));
}

void TKvCEPWSClass::ErrorNaoImplementado(const QString& AMetodo) const
{
    // The class name in the message comes from the virtual ClassName, so it names the adapter in
    // use.
    throw EKvCEPException(QStringLiteral("WebService %1 não implementa o método: %2").arg(ClassName(), AMetodo));
}

// Called before a request is built, so a missing key is reported here and costs no round trip to
// the service.
void TKvCEPWSClass::TestarChave() const
{
    if (FOwner->ChaveAcesso.isEmpty())
        throw EKvCEPException(QStringLiteral("Chave de Autenticação é obrigatório e deve ser informado!"));
}

// The user is tested first, so with both missing the message is about the user.
void TKvCEPWSClass::TestarUsuario() const
{
    if (FOwner->Usuario.isEmpty())
        throw EKvCEPException(QStringLiteral("Usuario é obrigatório e deve ser informado!"));
    if (FOwner->Senha.isEmpty())
        throw EKvCEPException(QStringLiteral("Senha é obrigatório e deve ser informado!"));
}

void TKvCEPWSClass::BuscaFinalizada()
{
    // The callback is optional. It receives the adapter, and by then the owner's list holds what
    // was read.
    if (FOwner->OnBuscaEfetuada)
        FOwner->OnBuscaEfetuada(this);
}

// --- adapters ------------------------------------------------------------------

namespace {

// Tag names of an XML answer that lists addresses, one record element each.
struct TagsListaXML {
    // The wrapper element around all records; its tags are removed before the reading.
    const char* lista;
    // Its closing tag marks where one record ends and the next line begins.
    const char* registro;
    const char* logradouro;
    const char* municipio;
    const char* ibge; // nullptr: the answer has no city code
};

// Splits the answer into one line per record and reads the tags of each line alone. That way a tag
// missing in one record gives empty text and cannot pick up the value of the next record.
void lerListaXML(TKvCEP* dono, const TagsListaXML& tags)
{
    // Must come before the breaks added below; a record spread over several lines would lose the
    // fields that are not on the line with its cep.
    QString t = semQuebras(dono->RespText());
    t.remove(QStringLiteral("<%1>").arg(QLatin1String(tags.lista)));
    t.remove(QStringLiteral("</%1>").arg(QLatin1String(tags.lista)));
    const QString fim = QStringLiteral("</%1>").arg(QLatin1String(tags.registro));
    // Two records <r>A</r><r>B</r> become two lines, each ending in its own closing tag. An answer
    // without record elements stays one line and can still yield one address.
    t.replace(fim, fim + QLatin1Char('\n'));
    for (const QString& l : kvhttp::SplitLines(t)) {
        // The cep decides whether a line is an address; prologue, leftovers and error answers have
        // none and are skipped.
        const QString cep = TKvCEP::LerTagXML(l, QStringLiteral("cep"));
        if (cep.isEmpty())
            continue;
        TKvCEPEndereco* e = dono->Enderecos().New();
        e->CEP = cep;
        e->Logradouro = TKvCEP::LerTagXML(l, QLatin1String(tags.logradouro));
        e->Complemento = TKvCEP::LerTagXML(l, QStringLiteral("complemento"));
        e->Bairro = TKvCEP::LerTagXML(l, QStringLiteral("bairro"));
        e->Municipio = TKvCEP::LerTagXML(l, QLatin1String(tags.municipio));
        e->UF = TKvCEP::LerTagXML(l, QStringLiteral("uf"));
        if (tags.ibge)
            e->IBGE_Municipio = TKvCEP::LerTagXML(l, QLatin1String(tags.ibge));
    }
}

} // namespace

namespace {

// Adapter for a service that answers with name=value pairs joined by "&", several addresses in a
// row. Both searches need the access key and share Processar.
class TKvWSBuscarCEP : public TKvCEPWSClass {
public:
    using TKvCEPWSClass::TKvCEPWSClass;
    QString ClassName() const override { return QStringLiteral("TKvWSBuscarCEP"); }
    TKvCEPWebService Servico() const override { return wsBuscarCep; }

    void BuscarPorCEP(const QString& ACEP) override
    {
        TestarChave();
        FOwner->HTTPGet(URL() + QStringLiteral("/?cep=") + ACEP + QStringLiteral("&formato=string&chave=")
                        + FOwner->ChaveAcesso);
        Processar();
    }

    void BuscarPorLogradouro(const QString& ACidade, const QString& ATipo, const QString& ALogradouro,
                             const QString& AUF, const QString& ABairro) override
    {
        TestarChave();
        const QString cidade = TKvHTTP::AjustaParam(ACidade);
        const QString tipo = TKvHTTP::AjustaParam(ATipo);
        const QString rua = TKvHTTP::AjustaParam(ALogradouro);
        const QString uf = TKvHTTP::AjustaParam(AUF);
        // Tested after AjustaParam, on the values that really go into the URL.
        if (rua.isEmpty() || cidade.isEmpty() || uf.isEmpty())
            throw EKvCEPException(kLogradouroCidadeUF);
        QString url = URL() + QStringLiteral("/?logradouro=") + rua + QStringLiteral("&cidade=") + cidade
            + QStringLiteral("&uf=") + uf;
        // The kind and the district only narrow the search, so they are left out when empty
        // instead of being sent blank.
        if (!tipo.isEmpty())
            url += QStringLiteral("&tipo_logradouro=") + tipo;
        const QString bairro = TKvHTTP::AjustaParam(ABairro);
        if (!bairro.isEmpty())
            url += QStringLiteral("&bairro=") + bairro;
        url += QStringLiteral("&formato=string&chave=") + FOwner->ChaveAcesso;
        FOwner->HTTPGet(url);
        Processar();
    }

private:
    void Processar()
    {
        QString t = FOwner->RespText();
        // Each address begins with its cep pair, so a break before it gives one line per address:
        // "&cep=A&uf=SP&cep=B&uf=RJ" turns into two filled lines.
        t.replace(QLatin1String("&cep="), QLatin1String("\n&cep="));
        for (const QString& linha : kvhttp::SplitLines(t)) {
            // Anything before the first cep pair on a line is ignored, and a line without one is
            // no address.
            const int p = linha.indexOf(QLatin1String("&cep="));
            if (p < 0)
                continue;
            QHash<QString, QString> v;
            for (const QString& par : linha.mid(p).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
                const int eq = par.indexOf(QLatin1Char('='));
                // Cut at the first "=", so the value may hold more of them. A pair without a name
                // is skipped, and the first of two equal names wins.
                if (eq > 0 && !v.contains(par.left(eq)))
                    v.insert(par.left(eq), par.mid(eq + 1));
            }
            // Just the lines marked with result 1 are listed; a failed search therefore ends with
            // an empty list and still gives the notice.
            if (v.value(QStringLiteral("resultado")) != QLatin1String("1"))
                continue;
            TKvCEPEndereco* e = FOwner->Enderecos().New();
            e->CEP = v.value(QStringLiteral("cep"));
            e->Tipo_Logradouro = v.value(QStringLiteral("tipo_logradouro"));
            e->Logradouro = v.value(QStringLiteral("logradouro"));
            e->Complemento = v.value(QStringLiteral("complemento"));
            e->Bairro = v.value(QStringLiteral("bairro"));
            e->Municipio = v.value(QStringLiteral("cidade"));
            e->UF = v.value(QStringLiteral("uf"));
            e->IBGE_Municipio = v.value(QStringLiteral("ibge_municipio_verificador"));
        }
        BuscaFinalizada();
    }
};

// Adapter for a service that answers in CSV. The key is part of the URL path, so blanks around it
// are trimmed.
class TKvWSCEPLivre : public TKvCEPWSClass {
public:
    using TKvCEPWSClass::TKvCEPWSClass;
    QString ClassName() const override { return QStringLiteral("TKvWSCEPLivre"); }
    TKvCEPWebService Servico() const override { return wsCepLivre; }

    void BuscarPorCEP(const QString& ACEP) override
    {
        TestarChave();
        // The path wants the code with a dash: 01001000 is sent as 01001-000.
        FOwner->HTTPGet(URL() + QStringLiteral("/consultar/cep/") + FOwner->ChaveAcesso.trimmed() + QLatin1Char('/')
                        + ACEP.left(5) + QLatin1Char('-') + ACEP.mid(5, 3) + QStringLiteral("/csv"));
        Processar();
    }

    void BuscarPorLogradouro(const QString& ACidade, const QString&, const QString& ALogradouro, const QString&,
                             const QString&) override
    {
        TestarChave();
        const QString rua = TKvHTTP::AjustaParam(ALogradouro);
        if (ACidade.isEmpty() || rua.isEmpty())
            throw EKvCEPException(QStringLiteral("Cidade e Logradouro devem ser informados"));
        FOwner->HTTPGet(URL() + QStringLiteral("/consultar/logradouro/") + FOwner->ChaveAcesso.trimmed()
                        + QLatin1Char('/') + rua + QStringLiteral("/csv"));
        Processar();
    }

private:
    void Processar()
    {
        QString t = FOwner->RespText();
        // Records that follow each other without a break meet as a closing and an opening quote.
        // The break goes between the two, so each record becomes a line of its own.
        t.replace(QLatin1String("\"\""), QLatin1String("\"\n\""));
        for (const QString& linha : kvhttp::SplitLines(t)) {
            QStringList f = linha.split(QLatin1Char(','));
            for (QString& c : f) {
                // Takes off one quote at each end; quotes inside a field stay.
                if (c.startsWith(QLatin1Char('"')))
                    c.remove(0, 1);
                if (c.endsWith(QLatin1Char('"')))
                    c.chop(1);
            }
            // Field 8 must hold eight digits, which drops captions, messages and short lines. The
            // size is tested first because at(8) needs nine fields.
            if (f.size() <= 8 || kv::soDigitos(f.at(8)).size() != 8)
                continue;
            TKvCEPEndereco* e = FOwner->Enderecos().New();
            e->CEP = f.at(8);
            // Fields are read by position; positions 1 and 6 are not used.
            e->Tipo_Logradouro = f.at(0);
            e->Logradouro = f.at(2);
            e->Bairro = f.at(3);
            e->Municipio = f.at(4);
            e->UF = f.at(5);
            e->IBGE_Municipio = f.at(7);
        }
        BuscaFinalizada();
    }
};

// The "web_cep.php" XML answer shared by two services.
void lerWebCep(TKvCEP* owner, const QString& cep)
{
    // One answer holds at most one address here, so the whole text is searched without splitting.
    const QString t = owner->RespText();
    bool ok = false;
    // A missing tag gives empty text, which does not convert, so a strange answer is treated like
    // "not found": no entry and no exception.
    const int resultado = TKvCEP::LerTagXML(t, QStringLiteral("resultado")).trimmed().toInt(&ok);
    if (ok && resultado > 0) {
        TKvCEPEndereco* e = owner->Enderecos().New();
        // The code is the one searched for, not one read from the answer. The city code is not
        // filled by this reader.
        e->CEP = cep;
        e->Tipo_Logradouro = TKvCEP::LerTagXML(t, QStringLiteral("tipo_logradouro"));
        e->Logradouro = TKvCEP::LerTagXML(t, QStringLiteral("logradouro"));
        e->Complemento = TKvCEP::LerTagXML(t, QStringLiteral("complemento"));
        e->Bairro = TKvCEP::LerTagXML(t, QStringLiteral("bairro"));
        e->Municipio = TKvCEP::LerTagXML(t, QStringLiteral("cidade"));
        e->UF = TKvCEP::LerTagXML(t, QStringLiteral("uf"));
    }
}

// Adapter that needs no key. lerWebCep reads its answer and the notice follows whether or not an
// address was found.
class TKvWSRepublicaVirtual : public TKvCEPWSClass {
public:
    using TKvCEPWSClass::TKvCEPWSClass;
    QString ClassName() const override { return QStringLiteral("TKvWSRepublicaVirtual"); }
    TKvCEPWebService Servico() const override { return wsRepublicaVirtual; }
    void BuscarPorCEP(const QString& ACEP) override
    {
        FCepBusca = ACEP;
        FOwner->HTTPGet(URL() + QStringLiteral("/web_cep.php?cep=") + ACEP + QStringLiteral("&formato=xml"));
        lerWebCep(FOwner, FCepBusca);
        BuscaFinalizada();
    }
};

// Uses the same answer format as TKvWSRepublicaVirtual, with the access key added to the request.
class TKvWSKingHost : public TKvCEPWSClass {
public:
    using TKvCEPWSClass::TKvCEPWSClass;
    QString ClassName() const override { return QStringLiteral("TKvWSKingHost"); }
    TKvCEPWebService Servico() const override { return wsKingHost; }
    void BuscarPorCEP(const QString& ACEP) override
    {
        FCepBusca = ACEP;
        FOwner->HTTPGet(URL() + QStringLiteral("/web_cep.php?auth=") + FOwner->ChaveAcesso.trimmed()
                        + QStringLiteral("&formato=xml&cep=") + ACEP);
        lerWebCep(FOwner, FCepBusca);
        BuscaFinalizada();
    }
};

// Adapter that posts a SOAP envelope and offers only the search by code.
class TKvWSBases4you : public TKvCEPWSClass {
public:
    // The setting belongs to the owner, so choosing the service changes it there, and it stays
    // until another adapter or caller sets it.
    explicit TKvWSBases4you(TKvCEP* o) : TKvCEPWSClass(o) { o->ParseText = true; }
    QString ClassName() const override { return QStringLiteral("TKvWSBases4you"); }
    TKvCEPWebService Servico() const override { return wsBases4you; }
    void BuscarPorCEP(const QString& ACEP) override
    {
        // The key is escaped because a "&" or "<" in it would break the envelope. The code needs
        // none of that: BuscarPorCEP of the component passes digits only.
        const QString xml =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>"
                           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:tns=\"urn:cepwsdl\" "
                           "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" "
                           "xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" "
                           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                           "<SOAP-ENV:Body>"
                           "<mns:ConsultaCEP xmlns:mns=\"urn:cepwsdl\" "
                           "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                           "<userkey xsi:type=\"xsd:string\">%1</userkey>"
                           "<cep xsi:type=\"xsd:string\">%2</cep>"
                           "</mns:ConsultaCEP>"
                           "</SOAP-ENV:Body>"
                           "</SOAP-ENV:Envelope>")
                .arg(FOwner->ChaveAcesso.trimmed().toHtmlEscaped(), ACEP);
        try {
            // The request object is shared with other searches, so it is cleared first; clearing
            // it after the next two lines could wipe what they set.
            FOwner->HTTPSend().Clear();
            FOwner->HTTPSend().Document = kvhttp::StringToAnsi(xml);
            FOwner->HTTPSend().Headers << QStringLiteral("SoapAction: \"urn:cepwsdl#ConsultaCEP\"");
            FOwner->HTTPPost(URL() + QStringLiteral("/wscep.php"));
        } catch (const EKvException& e) {
            // Transport errors are turned into the exception type of this component, keeping their
            // text.
            throw EKvCEPException(e.Message());
        }
        // The answer is not read: nothing to list, no notice.
    }
};

// Adapter that posts all its parameters in the URL with an empty body. Both searches differ only
// in the query part they hand to Enviar.
class TKvWSRNSolucoes : public TKvCEPWSClass {
public:
    explicit TKvWSRNSolucoes(TKvCEP* o) : TKvCEPWSClass(o) { o->ParseText = false; }
    QString ClassName() const override { return QStringLiteral("TKvWSRNSolucoes"); }
    TKvCEPWebService Servico() const override { return wsRNSolucoes; }
    void BuscarPorCEP(const QString& ACEP) override
    {
        Enviar(QStringLiteral("&method=RetornaInfoCEP&orig=KV&cep=") + ACEP);
    }
    void BuscarPorLogradouro(const QString& ACidade, const QString&, const QString& ALogradouro, const QString& AUF,
                             const QString&) override
    {
        // Encoded so that typed text cannot add or break query parameters.
        Enviar(QStringLiteral("&method=RetornaInfoEndereco&orig=KV&uf=") + TKvHTTP::AjustaParam(AUF)
               + QStringLiteral("&cidade=") + TKvHTTP::AjustaParam(ACidade) + QStringLiteral("&endereco=")
               + TKvHTTP::AjustaParam(ALogradouro));
    }

private:
    void Enviar(const QString& resto)
    {
        try {
            FOwner->HTTPPost(URL() + QStringLiteral("/wsRN.php?type=xml&userkey=") + FOwner->ChaveAcesso.trimmed()
                                 + resto,
                             QByteArray());
        } catch (const EKvException& e) {
            // A failed post leaves here, before the reading starts, so no notice is given for it.
            throw EKvCEPException(e.Message());
        }
        // The five names follow the order of TagsListaXML; nullptr says that this answer carries
        // no city code. The street is read from the tag "endereco".
        lerSempreAvisando([this] { lerListaXML(FOwner, {"dados", "dado", "endereco", "cidade", nullptr}); },
                          [this] { BuscaFinalizada(); });
    }
};

// Adapter for a service that answers in plain text cut by bars, with comma-separated records. It
// logs in with user and password instead of a key, and both searches give the notice even if
// reading fails.
class TKvWSByJG : public TKvCEPWSClass {
public:
    using TKvCEPWSClass::TKvCEPWSClass;
    QString ClassName() const override { return QStringLiteral("TKvWSByJG"); }
    TKvCEPWebService Servico() const override { return wsByJG; }

    void BuscarPorCEP(const QString& ACEP) override
    {
        TestarUsuario();
        FCepBusca = ACEP;
        FOwner->HTTPGet(URL() + QStringLiteral("/site/webservice.php/ws/cep?httpmethod=obterlogradouroauth&cep=")
                        + ACEP + Credenciais());
        lerSempreAvisando(
            [this] {
                const QStringList p = cortarBarras(FOwner->RespText());
                // The second piece holds either a message or the record itself; value() gives
                // empty text when the answer is shorter.
                const QString msg = p.value(1);
                // Both messages mean there is no address. The return leaves just the reading
                // function, so the notice still follows.
                if (msg.compare(QStringLiteral("Cep ") + FCepBusca + QStringLiteral(" não encontrado"),
                                Qt::CaseInsensitive) == 0
                    || msg.compare(QStringLiteral("CEP não está no formato 00000-000 ou 00000000"),
                                   Qt::CaseInsensitive) == 0)
                    return;
                QString reg = msg;
                reg.remove(QLatin1Char('\''));
                // A record such as Rua Tal - lado par,Centro,Santos,SP,3548500 gives the street
                // part, district, city, state and city code in that order. Missing trailing fields
                // read as empty text.
                const QStringList f = reg.split(QLatin1Char(','));
                TKvCEPEndereco* e = FOwner->Enderecos().New();
                separarLogradouro(f.value(0), *e);
                e->Bairro = f.value(1).trimmed();
                e->Municipio = f.value(2).trimmed();
                e->UF = f.value(3).trimmed();
                e->IBGE_Municipio = f.value(4).trimmed();
                // The record has no code of its own here, so the one searched for is used.
                e->CEP = FCepBusca.trimmed();
            },
            [this] { BuscaFinalizada(); });
    }

    void BuscarPorLogradouro(const QString& ACidade, const QString& ATipo, const QString& ALogradouro,
                             const QString& AUF, const QString&) override
    {
        TestarUsuario();
        const QString cidade = TKvHTTP::AjustaParam(ACidade);
        // The service takes kind and street as one text: "Rua" and "Tal" are sent together as "Rua
        // Tal", encoded.
        const QString rua = TKvHTTP::AjustaParam(ATipo + QLatin1Char(' ') + ALogradouro);
        const QString uf = TKvHTTP::AjustaParam(AUF);
        if (cidade.isEmpty() || rua.isEmpty() || uf.isEmpty())
            throw EKvCEPException(kLogradouroCidadeUF);
        FOwner->HTTPGet(URL() + QStringLiteral("/site/webservice.php/ws/cep?httpmethod=obterCEPAuth&logradouro=")
                        + rua + QStringLiteral("&localidade=") + cidade + QStringLiteral("&UF=") + uf + Credenciais());
        lerSempreAvisando(
            [this] {
                const QStringList p = cortarBarras(FOwner->RespText());
                // In this search the message comes one piece later, since the second piece is the
                // count.
                if (p.value(2).compare(QStringLiteral("Logradouro não encontrado"), Qt::CaseInsensitive) == 0)
                    return;
                // The count stands in piece 1 and the records start at piece 2: with n = 3 the
                // loop reads pieces 2, 3 and 4. The size test guards against a count larger than
                // the answer, and text that is no number counts as 0.
                const int n = p.value(1).trimmed().toInt();
                for (int i = 2; i < n + 2 && i < p.size(); ++i) {
                    QString reg = p.at(i);
                    reg.remove(QLatin1Char('\''));
                    const QStringList f = reg.split(QLatin1Char(','));
                    const QString cep = f.value(0).trimmed();
                    // A code of zeros ends the list, so nothing after it is read.
                    if (cep == QLatin1String("00000000"))
                        break;
                    TKvCEPEndereco* e = FOwner->Enderecos().New();
                    // Here the record begins with its code, so every other field sits one position
                    // further than in BuscarPorCEP.
                    e->CEP = cep;
                    separarLogradouro(f.value(1), *e);
                    e->Bairro = f.value(2).trimmed();
                    e->Municipio = f.value(3).trimmed();
                    e->UF = f.value(4).trimmed();
                    e->IBGE_Municipio = f.value(5).trimmed();
                }
            },
            [this] { BuscaFinalizada(); });
    }

private:
    // Encoded: a password holding "&" or "#" must not cut the query short.
    QString Credenciais() const
    {
        return QStringLiteral("&usuario=") + TKvHTTP::AjustaParam(FOwner->Usuario) + QStringLiteral("&senha=")
            + TKvHTTP::AjustaParam(FOwner->Senha);
    }
};

// Adapter that asks the Correios SOAP service for a code and then fills the city code through a
// second lookup in TKvIBGE, since the code is not read from the first answer.
class TKvWSCorreiosSIGEP : public TKvCEPWSClass {
public:
    explicit TKvWSCorreiosSIGEP(TKvCEP* o) : TKvCEPWSClass(o), FIBGE(std::make_unique<TKvIBGE>())
    {
        o->ParseText = false;
    }
    QString ClassName() const override { return QStringLiteral("TKvWSCorreiosSIGEP"); }
    TKvCEPWebService Servico() const override { return wsCorreiosSIGEP; }

    void BuscarPorCEP(const QString& ACEP) override
    {
        const QString xml =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>"
                           "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                           "xmlns:cli=\"http://cliente.bean.master.sigep.bsb.correios.com.br/\">"
                           "<soapenv:Header/>"
                           "<soapenv:Body>"
                           "<cli:consultaCEP>"
                           "<cep>%1</cep>"
                           "</cli:consultaCEP>"
                           "</soapenv:Body>"
                           "</soapenv:Envelope>")
                .arg(ACEP);
        try {
            FOwner->HTTPSend().Clear();
            FOwner->HTTPSend().Document = kvhttp::StringToAnsi(xml);
            FOwner->HTTPPost(URL() + QStringLiteral("/SigepMasterJPA/AtendeClienteService/AtendeCliente?wsdl"));
        } catch (const EKvException& e) {
            // An unknown code arrives as an error from the request, not as an empty answer. It is
            // recognised by this text and raised again with a plain message.
            if (e.Message().contains(QLatin1String("CEP NAO ENCONTRADO")))
                throw EKvCEPException(QStringLiteral("CEP Não foi encontrado."));
            throw EKvCEPException(QStringLiteral("Ocorreu o seguinte erro ao consumir o WebService dos correios:")
                                  + QStringLiteral("\r\n  - ") + e.Message());
        }
        // TKvIBGE has its own connection, so proxy and certificate settings are copied to it on
        // each search; a change on the owner is picked up by the next one.
        FIBGE->SetProxyHost(FOwner->ProxyHost());
        FIBGE->SetProxyPort(FOwner->ProxyPort());
        FIBGE->SetProxyUser(FOwner->ProxyUser());
        FIBGE->SetProxyPass(FOwner->ProxyPass());
        // An empty address keeps the one TKvIBGE already has.
        if (!FOwner->URLIBGE.isEmpty())
            FIBGE->URLServico = FOwner->URLIBGE;
        FIBGE->HTTPSend().Options.caFile = FOwner->HTTPSend().Options.caFile;
        lerSempreAvisando(
            [this] {
                const QString t = semQuebras(FOwner->RespText());
                const QString cep = TKvCEP::LerTagXML(t, QStringLiteral("cep"));
                // An answer without a code adds nothing, but the notice is still given.
                if (cep.isEmpty())
                    return;
                TKvCEPEndereco* e = FOwner->Enderecos().New();
                e->CEP = cep;
                e->Logradouro = TKvCEP::LerTagXML(t, QStringLiteral("end"));
                e->Complemento = TKvCEP::LerTagXML(t, QStringLiteral("complemento")).trimmed();
                const QString c2 = TKvCEP::LerTagXML(t, QStringLiteral("complemento2")).trimmed();
                // The second complement is added after a blank, and only when there is one.
                if (!c2.isEmpty())
                    e->Complemento += QLatin1Char(' ') + c2;
                e->Bairro = TKvCEP::LerTagXML(t, QStringLiteral("bairro"));
                e->Municipio = TKvCEP::LerTagXML(t, QStringLiteral("cidade"));
                e->UF = TKvCEP::LerTagXML(t, QStringLiteral("uf"));
                // Runs after the entry is filled, because it searches by that city and state. If
                // it throws, the address is already in the list and the notice goes out before the
                // exception reaches the caller.
                CodigoIBGE();
            },
            [this] { BuscaFinalizada(); });
    }

private:
    void CodigoIBGE()
    {
        // Remembers the last city looked up, so neighbouring entries of the same city share one
        // request.
        QString ultima;
        for (int i = 0; i < FOwner->Enderecos().Count(); ++i) {
            TKvCEPEndereco* e = FOwner->Enderecos()[i];
            // No lookup without a city name or when the owner has the search turned off; the code
            // then stays empty.
            if (e->Municipio.isEmpty() || !FOwner->PesquisarIBGE)
                continue;
            if (e->Municipio != ultima) {
                ultima = e->Municipio;
                FAchou = FIBGE->BuscarPorNome(e->Municipio, e->UF, true) > 0;
            }
            // The result list of the last lookup is still in place for entries of the same city,
            // so its first city can be used again without asking.
            if (FAchou)
                e->IBGE_Municipio = QString::number(FIBGE->Cidades().GetObject(0)->CodMunicipio);
        }
    }

    // A component of its own, so the city request does not overwrite the answer held by the owner.
    std::unique_ptr<TKvIBGE> FIBGE;
    // Outcome of the last city lookup, reused for entries that did not start a new one.
    bool FAchou = false;
};

// Adapter that raises the service's own text as the error when a search has no success.
class TKvWSDevMedia : public TKvCEPWSClass {
public:
    using TKvCEPWSClass::TKvCEPWSClass;
    QString ClassName() const override { return QStringLiteral("TKvWSDevMedia"); }
    TKvCEPWebService Servico() const override { return wsDevMedia; }
    void BuscarPorCEP(const QString& ACEP) override
    {
        TestarChave();
        FCepBusca = ACEP;
        FOwner->HTTPGet(URL() + QStringLiteral("/api/cep/service/?cep=") + ACEP + QStringLiteral("&chave=")
                        + FOwner->ChaveAcesso.trimmed() + QStringLiteral("&formato=xml"));
        const QString t = FOwner->RespText();
        const QString res = TKvCEP::LerTagXML(t, QStringLiteral("resultado_txt"));
        // Anything but "sucesso" throws before an entry is added, and no notice is given. If the
        // tag is missing, the message of the exception is empty.
        if (res != QLatin1String("sucesso"))
            throw EKvCEPException(res);
        TKvCEPEndereco* e = FOwner->Enderecos().New();
        e->CEP = FCepBusca;
        e->Tipo_Logradouro = TKvCEP::LerTagXML(t, QStringLiteral("tipo_logradouro"));
        e->Logradouro = TKvCEP::LerTagXML(t, QStringLiteral("logradouro"));
        e->Complemento = TKvCEP::LerTagXML(t, QStringLiteral("complemento"));
        e->Bairro = TKvCEP::LerTagXML(t, QStringLiteral("bairro"));
        e->Municipio = TKvCEP::LerTagXML(t, QStringLiteral("cidade"));
        e->UF = TKvCEP::LerTagXML(t, QStringLiteral("uf"));
        e->IBGE_Municipio = TKvCEP::LerTagXML(t, QStringLiteral("codigomunicipio"));
        BuscaFinalizada();
    }
};

// Adapter that needs no key. Both searches put their values in the URL path and read the answer
// with the same list reader.
class TKvWSViaCEP : public TKvCEPWSClass {
public:
    explicit TKvWSViaCEP(TKvCEP* o) : TKvCEPWSClass(o) { o->ParseText = true; }
    QString ClassName() const override { return QStringLiteral("TKvWSViaCEP"); }
    TKvCEPWebService Servico() const override { return wsViaCep; }

    void BuscarPorCEP(const QString& ACEP) override
    {
        if (ACEP.isEmpty())
            throw EKvCEPException(kCEPObrigatorio);
        FOwner->HTTPGet(URL() + QStringLiteral("/ws/") + ACEP + QStringLiteral("/xml"));
        Processar();
    }

    void BuscarPorLogradouro(const QString& ACidade, const QString&, const QString& ALogradouro, const QString& AUF,
                             const QString&) override
    {
        // Each value is a part of the path, so an empty one would shift the others; all three are
        // required and each has its own message.
        if (ACidade.isEmpty())
            throw EKvCEPException(QStringLiteral("Município é obrigatório e deve ser informado!"));
        if (ALogradouro.isEmpty())
            throw EKvCEPException(QStringLiteral("Logradouro é obrigatório e deve ser informado!"));
        if (AUF.isEmpty())
            throw EKvCEPException(QStringLiteral("UF é obrigatório e deve ser informado!"));
        // Accents are removed and letters lowered: SP, São Paulo and Sé give /ws/sp/sao
        // paulo/se/xml. What is left to encode, such as the blank, is handled when the whole URL
        // is encoded below.
        const QString url = URL() + QStringLiteral("/ws/") + TKvIBGE::TirarAcentos(AUF).toLower() + QLatin1Char('/')
            + TKvIBGE::TirarAcentos(ACidade).toLower() + QLatin1Char('/') + TKvIBGE::TirarAcentos(ALogradouro).toLower()
            + QStringLiteral("/xml");
        FOwner->HTTPGet(TKvHTTP::EncodeURL(url));
        Processar();
    }

private:
    void Processar()
    {
        // The names again follow TagsListaXML; this answer does carry a city code. An answer for a
        // single code needs no record element, as it is read as one line.
        lerSempreAvisando([this] { lerListaXML(FOwner, {"enderecos", "endereco", "logradouro", "localidade", "ibge"}); },
                          [this] { BuscaFinalizada(); });
    }
};

// Adapter that sends its key in a request header and reads JSON. One answer gives at most one
// address, for both searches.
class TKvWSCEPAberto : public TKvCEPWSClass {
public:
    explicit TKvWSCEPAberto(TKvCEP* o) : TKvCEPWSClass(o) { o->ParseText = false; }
    QString ClassName() const override { return QStringLiteral("TKvWSCEPAberto"); }
    TKvCEPWebService Servico() const override { return wsCepAberto; }

    void BuscarPorCEP(const QString& ACEP) override
    {
        if (ACEP.isEmpty())
            throw EKvCEPException(kCEPObrigatorio);
        TestarChave();
        Enviar(QStringLiteral("/api/v3/cep?cep=") + ACEP);
    }

    void BuscarPorLogradouro(const QString& ACidade, const QString&, const QString& ALogradouro, const QString& AUF,
                             const QString& ABairro) override
    {
        TestarChave();
        if (AUF.isEmpty())
            throw EKvCEPException(QStringLiteral("UF é obrigatório e deve ser informado!"));
        if (ACidade.isEmpty())
            throw EKvCEPException(QStringLiteral("Município é obrigatório e deve ser informado!"));
        // State and city are required; district and street join the query only when filled.
        QString q = QStringLiteral("estado=") + TKvHTTP::AjustaParam(AUF) + QStringLiteral("&cidade=")
            + TKvHTTP::AjustaParam(ACidade);
        const QString bairro = TKvHTTP::AjustaParam(ABairro);
        if (!bairro.isEmpty())
            q += QStringLiteral("&bairro=") + bairro;
        const QString rua = TKvHTTP::AjustaParam(ALogradouro);
        if (!rua.isEmpty())
            q += QStringLiteral("&logradouro=") + rua;
        Enviar(QStringLiteral("/api/v3/address?") + q);
    }

private:
    void Enviar(const QString& caminho)
    {
        // Cleared before the header is added, so headers of an earlier search are not sent again.
        FOwner->HTTPSend().Clear();
        FOwner->HTTPSend().Headers << QStringLiteral("Authorization: Token token=") + FOwner->ChaveAcesso
                + QLatin1Char('"');
        FOwner->HTTPMethod(QStringLiteral("GET"), URL() + caminho);
        // Read outside the guarded part: an answer that is not a JSON object throws without a
        // notice.
        const QJsonObject o = lerObjeto(FOwner->RespText());
        lerSempreAvisando(
            [&] {
                const QString cep = texto(o, QStringLiteral("cep"));
                // An object without a code, such as {}, counts as not found and leaves the list
                // empty.
                if (cep.isEmpty())
                    return;
                TKvCEPEndereco* e = FOwner->Enderecos().New();
                e->CEP = cep;
                e->Bairro = texto(o, QStringLiteral("bairro"));
                e->Logradouro = texto(o, QStringLiteral("logradouro"));
                // City and state are nested objects. When one is missing, objeto gives an empty
                // one and the fields read as empty text.
                const QJsonObject cidade = objeto(o, QStringLiteral("cidade"));
                e->Municipio = texto(cidade, QStringLiteral("nome"));
                e->IBGE_Municipio = texto(cidade, QStringLiteral("ibge"));
                e->UF = texto(objeto(o, QStringLiteral("estado")), QStringLiteral("sigla"));
                e->Latitude = texto(o, QStringLiteral("latitude"));
                e->Longitude = texto(o, QStringLiteral("longitude"));
                e->Altitude = texto(o, QStringLiteral("altitude"));
            },
            [this] { BuscaFinalizada(); });
    }
};

// Adapter that sends the key in the query and reads one address from XML whose root element needs
// renaming first.
class TKvWSWSCEP : public TKvCEPWSClass {
public:
    explicit TKvWSWSCEP(TKvCEP* o) : TKvCEPWSClass(o) { o->ParseText = false; }
    QString ClassName() const override { return QStringLiteral("TKvWSWSCEP"); }
    TKvCEPWebService Servico() const override { return wsWSCep; }

    void BuscarPorCEP(const QString& ACEP) override
    {
        if (ACEP.isEmpty())
            throw EKvCEPException(kCEPObrigatorio);
        TestarChave();
        FOwner->HTTPSend().Clear();
        FOwner->HTTPMethod(QStringLiteral("GET"),
                           URL() + QStringLiteral("/cep?key=") + FOwner->ChaveAcesso + QStringLiteral("&val=") + ACEP);
        QString t = FOwner->RespText();
        // The root element is named like the field we read: rename it first.
        t.replace(QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<cep>"),
                  QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<resposta>"));
        // This pattern and the one above contain CR LF, so both must run before semQuebras removes
        // the breaks. With the root left as it is, reading "cep" would return the whole body.
        t.replace(QLatin1String("</estado>\r\n</cep>"), QLatin1String("</estado>\r\n</resposta>"));
        t = semQuebras(t);
        const QString cep = TKvCEP::LerTagXML(t, QStringLiteral("cep"));
        // No code in the answer means no entry; the notice follows in both cases.
        if (!cep.isEmpty()) {
            TKvCEPEndereco* e = FOwner->Enderecos().New();
            e->CEP = cep;
            e->Logradouro = TKvCEP::LerTagXML(t, QStringLiteral("logradouro"));
            e->Bairro = TKvCEP::LerTagXML(t, QStringLiteral("bairro"));
            e->Municipio = TKvCEP::LerTagXML(t, QStringLiteral("cidade"));
            e->UF = TKvCEP::LerTagXML(t, QStringLiteral("uf"));
            e->IBGE_Municipio = TKvCEP::LerTagXML(t, QStringLiteral("cod_ibge_municipio"));
            e->Altitude = TKvCEP::LerTagXML(t, QStringLiteral("alt"));
            e->Latitude = TKvCEP::LerTagXML(t, QStringLiteral("lat"));
            e->Longitude = TKvCEP::LerTagXML(t, QStringLiteral("lng"));
        }
        BuscaFinalizada();
    }
};

// Adapter that needs no key and reads one JSON object per code.
class TKvWSOpenCEP : public TKvCEPWSClass {
public:
    explicit TKvWSOpenCEP(TKvCEP* o) : TKvCEPWSClass(o) { o->ParseText = true; }
    QString ClassName() const override { return QStringLiteral("TKvWSOpenCEP"); }
    TKvCEPWebService Servico() const override { return wsOpenCep; }
    void BuscarPorCEP(const QString& ACEP) override
    {
        if (ACEP.isEmpty())
            throw EKvCEPException(kCEPObrigatorio);
        FOwner->HTTPGet(URL() + QStringLiteral("/v1/") + ACEP);
        // Parsed before the entry is created, so an unreadable answer throws and leaves no blank
        // address behind.
        const QJsonObject o = lerObjeto(FOwner->RespText());
        TKvCEPEndereco* e = FOwner->Enderecos().New();
        e->CEP = texto(o, QStringLiteral("cep"));
        e->Logradouro = texto(o, QStringLiteral("logradouro"));
        e->Complemento = texto(o, QStringLiteral("complemento"));
        e->Bairro = texto(o, QStringLiteral("bairro"));
        e->Municipio = texto(o, QStringLiteral("localidade"));
        e->UF = texto(o, QStringLiteral("uf"));
        e->IBGE_Municipio = texto(o, QStringLiteral("ibge"));
        BuscaFinalizada();
    }
};

// Adapter that needs no key; its JSON uses English member names and nests the coordinates two
// levels down.
class TKvWSBrasilAPI : public TKvCEPWSClass {
public:
    explicit TKvWSBrasilAPI(TKvCEP* o) : TKvCEPWSClass(o) { o->ParseText = true; }
    QString ClassName() const override { return QStringLiteral("TKvWSBrasilAPI"); }
    TKvCEPWebService Servico() const override { return wsBrasilAPI; }
    void BuscarPorCEP(const QString& ACEP) override
    {
        if (ACEP.isEmpty())
            throw EKvCEPException(kCEPObrigatorio);
        FOwner->HTTPGet(URL() + QStringLiteral("/api/cep/v2/") + ACEP);
        const QJsonObject o = lerObjeto(FOwner->RespText());
        TKvCEPEndereco* e = FOwner->Enderecos().New();
        e->CEP = texto(o, QStringLiteral("cep"));
        e->Logradouro = texto(o, QStringLiteral("street"));
        e->Complemento = texto(o, QStringLiteral("complemento"));
        e->Bairro = texto(o, QStringLiteral("neighborhood"));
        e->Municipio = texto(o, QStringLiteral("city"));
        e->UF = texto(o, QStringLiteral("state"));
        // If either level is missing the chain ends in an empty object, so latitude and longitude
        // are empty and nothing throws.
        const QJsonObject coord = objeto(objeto(o, QStringLiteral("location")), QStringLiteral("coordinates"));
        e->Longitude = texto(coord, QStringLiteral("longitude"));
        e->Latitude = texto(coord, QStringLiteral("latitude"));
        BuscaFinalizada();
    }
};

// The single place where a service value is tied to its adapter; a new service also needs its
// address in BaseURL.
std::unique_ptr<TKvCEPWSClass> criarAdapter(TKvCEPWebService ws, TKvCEP* owner)
{
    switch (ws) {
    case wsBuscarCep: return std::make_unique<TKvWSBuscarCEP>(owner);
    case wsCepLivre: return std::make_unique<TKvWSCEPLivre>(owner);
    case wsRepublicaVirtual: return std::make_unique<TKvWSRepublicaVirtual>(owner);
    case wsBases4you: return std::make_unique<TKvWSBases4you>(owner);
    case wsRNSolucoes: return std::make_unique<TKvWSRNSolucoes>(owner);
    case wsKingHost: return std::make_unique<TKvWSKingHost>(owner);
    case wsByJG: return std::make_unique<TKvWSByJG>(owner);
    // Both values share one adapter, and BaseURL gives them the same default address.
    case wsCorreios:
    case wsCorreiosSIGEP: return std::make_unique<TKvWSCorreiosSIGEP>(owner);
    case wsDevMedia: return std::make_unique<TKvWSDevMedia>(owner);
    case wsViaCep: return std::make_unique<TKvWSViaCEP>(owner);
    case wsCepAberto: return std::make_unique<TKvWSCEPAberto>(owner);
    case wsWSCep: return std::make_unique<TKvWSWSCEP>(owner);
    case wsOpenCep: return std::make_unique<TKvWSOpenCEP>(owner);
    case wsBrasilAPI: return std::make_unique<TKvWSBrasilAPI>(owner);
    case wsNenhum: break;
    }
    // With no service chosen the base class is used: the pointer is never null, and a search
    // throws the "not implemented" error.
    return std::make_unique<TKvCEPWSClass>(owner);
}

} // namespace

// --- component -------------------------------------------------------------------

TKvCEP::TKvCEP(QObject* AOwner) : TKvHTTP(AOwner), FAdapter(std::make_unique<TKvCEPWSClass>(this)) {}

TKvCEP::~TKvCEP() = default;

void TKvCEP::SetWebService(TKvCEPWebService v)
{
    // Choosing the current service again keeps its adapter, so settings of the owner changed since
    // then are not reset by the adapter's constructor.
    if (v == FWebService)
        return;
    // The old adapter goes before the new one is built, so the new constructor has the last word
    // on the owner's settings.
    FAdapter.reset();
    FAdapter = criarAdapter(v, this);
    FWebService = v;
}

QString TKvCEP::URL() const
{
    return FAdapter->URL();
}

QString TKvCEP::BaseURL(TKvCEPWebService ws) const
{
    // An address set by the caller comes before the built-in one, even when it is empty.
    const auto it = FBaseURLs.constFind(int(ws));
    if (it != FBaseURLs.constEnd())
        return *it;
    switch (ws) {
    case wsBuscarCep: return QStringLiteral("https://www.buscarcep.com.br");
    case wsCepLivre: return QStringLiteral("https://ceplivre.com.br");
    case wsRepublicaVirtual: return QStringLiteral("http://cep.republicavirtual.com.br");
    case wsBases4you: return QStringLiteral("https://www.bases4you.com");
    case wsRNSolucoes: return QStringLiteral("https://www.rnsolucoes.com.br");
    case wsKingHost: return QStringLiteral("https://webservice.kinghost.net");
    case wsByJG: return QStringLiteral("https://www.byjg.com.br");
    case wsCorreios:
    case wsCorreiosSIGEP: return QStringLiteral("https://apps.correios.com.br");
    case wsDevMedia: return QStringLiteral("https://www.devmedia.com.br");
    case wsViaCep: return QStringLiteral("http://viacep.com.br");
    case wsCepAberto: return QStringLiteral("https://www.cepaberto.com");
    case wsWSCep: return QStringLiteral("https://ws.apicep.com");
    case wsOpenCep: return QStringLiteral("https://opencep.com");
    case wsBrasilAPI: return QStringLiteral("https://brasilapi.com.br");
    case wsNenhum: break;
    }
    // Reached for wsNenhum, which has no address.
    return {};
}

void TKvCEP::SetBaseURL(TKvCEPWebService ws, const QString& url)
{
    // Setting the same service again replaces the earlier address. It counts from the next request
    // on.
    FBaseURLs.insert(int(ws), url);
}

// Repeated before each search, because the key and the password can be changed between two
// searches.
void TKvCEP::ProtegerSegredos()
{
    SetSecrets({ChaveAcesso, Senha});
}

int TKvCEP::BuscarPorCEP(const QString& ACEP)
{
    // Cleared before the check of the input, so a refused search does not leave the results of the
    // last one in the list.
    FEnderecos.Clear();
    // Masks are accepted: "01001-000" becomes "01001000". Only an empty result is refused here;
    // the length is not checked.
    const QString cep = kv::soDigitos(ACEP).trimmed();
    if (cep.isEmpty())
        throw EKvCEPException(kCEPObrigatorio);
    ProtegerSegredos();
    FAdapter->BuscarPorCEP(cep);
    return FEnderecos.Count();
}

// The values go on as typed. Which of them are required, and how they are encoded, is decided by
// each adapter.
int TKvCEP::BuscarPorLogradouro(const QString& ACidade, const QString& ATipo_Logradouro, const QString& ALogradouro,
                                const QString& AUF, const QString& ABairro)
{
    FEnderecos.Clear();
    ProtegerSegredos();
    FAdapter->BuscarPorLogradouro(ACidade, ATipo_Logradouro, ALogradouro, AUF, ABairro);
    return FEnderecos.Count();
}

// Returns the raw text between the first matching tag and its closing tag, ignoring case. An
// absent, empty or unclosed element gives empty text alike, and entities such as &amp; are not
// decoded.
QString TKvCEP::LerTagXML(const QString& AText, const QString& AName)
{
    // The search runs on a lower-case copy, but the result is cut from the original by the same
    // positions, so the value keeps its capitals.
    const QString lower = AText.toLower();
    const QString name = AName.toLower();
    // Plain element first, then one carrying a namespace prefix.
    auto procurar = [&](const QString& tag) -> int {
        int from = 0;
        while ((from = lower.indexOf(QLatin1Char('<') + tag, from)) >= 0) {
            const int after = from + 1 + int(tag.size());
            // The name must end here: looking for "complemento" passes over <complemento2>, while
            // a tag with attributes still matches because of the blank.
            if (after < lower.size() && (lower.at(after) == QLatin1Char('>') || ehBranco(lower.at(after))))
                return from;
            // Goes on behind the rejected name; starting at the same place again would never end.
            from = after;
        }
        return -1;
    };
    QString tag = name;
    int start = procurar(tag);
    if (start < 0) {
        static const QRegularExpression prefixed(QStringLiteral("<([a-z0-9_.\\-]+):%1[\\s>]"));
        // The name is escaped so that a dot in it is matched as a dot. The static expression only
        // supplies the pattern with its place for the name.
        const QRegularExpression re(prefixed.pattern().arg(QRegularExpression::escape(name)));
        const QRegularExpressionMatch m = re.match(lower);
        if (!m.hasMatch())
            return {};
        // The prefix becomes part of the tag, so <ns2:cep> is closed by </ns2:cep> and not by a
        // plain </cep>.
        tag = m.captured(1) + QLatin1Char(':') + name;
        start = int(m.capturedStart());
    }
    // Skips attributes, as the value starts after the end of the opening tag.
    const int gt = lower.indexOf(QLatin1Char('>'), start);
    if (gt < 0)
        return {};
    const int end = lower.indexOf(QStringLiteral("</") + tag, gt + 1);
    if (end < 0)
        return {};
    // For <cep>01001-000</cep>, gt is 4 and end is 14, so nine characters are taken from position
    // 5.
    return AText.mid(gt + 1, end - gt - 1);
}
