/*
 * Holds the settings of the fiscal component in five groups, moves them to and from an INI file
 * and builds the folders where documents are stored. The root object creates the groups and
 * forwards Assign, GravarIni and LerIni to them in a fixed order, while the groups go back to the
 * root for the session name, the cipher key and the owning component. Setters of the SSL and proxy
 * values also copy them into the component's SSL object. Shared values live in the DFe and Proxy
 * sections; the others live in the section named by SessaoIni and are skipped when that name is
 * empty.
 */
#include "fiscal/dfConfiguracoes.h"

#include "fiscal/KvDFe.h"
#include "fiscal/dfCifra.h"
#include "fiscal/dfExcecoes.h"
#include "fiscal/dfUtil.h"

#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "platform/StationPaths.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

// Declared outside the namespace because Q_INIT_RESOURCE, which its definition uses, cannot be
// expanded inside one.
void kvFiscalIniciarRecursos();

namespace kv {

namespace {

const QString kDFe = QStringLiteral("DFe");
const QString kFormatoAlertaPadrao = QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");

QString pastaPrograma()
{
    return stationFolder() + QLatin1Char('/');
}

// Ends a folder name with a separator and takes either slash as already being one. A blank name
// stays empty, because adding a slash to it would turn it into the root folder.
QString comBarra(const QString& pasta)
{
    QString p = pasta.trimmed();
    if (!p.isEmpty() && !p.endsWith(QLatin1Char('/')) && !p.endsWith(QLatin1Char('\\')))
        p += QLatin1Char('/');
    return p;
}

// Finds the numeric state code by asking CodigoUFToUF for each number from 11 to 53 until one
// gives the same letters; 0 means unknown. The length is checked first, so a blank text never gets
// compared with what the lookup gives for a number that has no state.
int codigoDaUF(const QString& uf)
{
    const QString u = uf.trimmed().toUpper();
    if (u.size() != 2)
        return 0;
    for (int c = 11; c <= 53; ++c) {
        if (CodigoUFToUF(c) == u)
            return c;
    }
    return 0;
}

} // namespace

// The switch has no default, so a compiler with enum warnings on can point out a tag added later.
// opIE gives an empty text, just like a value outside the list.
QString TagOrdenacaoPathToStr(TTagOrdenacaoPath tag)
{
    switch (tag) {
    case TTagOrdenacaoPath::opNenhum: return QStringLiteral("(nenhum)");
    case TTagOrdenacaoPath::opCNPJ: return QStringLiteral("CNPJ");
    case TTagOrdenacaoPath::opModelo: return QStringLiteral("Modelo");
    case TTagOrdenacaoPath::opData: return QStringLiteral("Data");
    case TTagOrdenacaoPath::opLiteral: return QStringLiteral("Literal");
    case TTagOrdenacaoPath::opIE: return {};
    }
    return {};
}

// ---- time zone ----

void TTimeZoneConf::setTimeZoneStr(const QString& texto)
{
    // The sign and two digits on each side are required: "-03:00" passes, "-3:00" and "03:00" do
    // not.
    static const QRegularExpression forma(QStringLiteral("^[+-]\\d{2}:\\d{2}$"));
    const QString t = texto.trimmed();
    // Only manual mode checks the form, so the mode has to be set before the text. In that mode an
    // empty text is refused too.
    if (FModo == TTimeZoneModoDeteccao::tzManual && !forma.match(t).hasMatch())
        throw EKvDFeException(QString::fromUtf8("Fuso horário inválido: \"%1\". Use o formato -03:00").arg(t));
    FTimeZoneStr = t;
}

// Manual mode returns the stored text, tzDF picks a fixed offset by state, with -03:00 for states
// not named here, and the remaining mode asks the system for its offset at the given moment.
// Manual mode without a text also ends in the system branch.
QString TTimeZoneConf::Offset(const QString& uf, const QDateTime& quando) const
{
    if (FModo == TTimeZoneModoDeteccao::tzManual && !FTimeZoneStr.isEmpty())
        return FTimeZoneStr;
    int segundos;
    if (FModo == TTimeZoneModoDeteccao::tzDF) {
        const QString u = uf.trimmed().toUpper();
        if (u == QLatin1String("AC"))
            segundos = -5 * 3600;
        else if (u == QLatin1String("AM") || u == QLatin1String("RO") || u == QLatin1String("RR") ||
                 u == QLatin1String("MT") || u == QLatin1String("MS"))
            segundos = -4 * 3600;
        else
            segundos = -3 * 3600;
    } else {
        QDateTime local = quando.isValid() ? quando : clock().now();
        // setTimeSpec keeps the date and clock reading and only reinterprets them as local time,
        // so the offset found is the one in force at that local reading, daylight saving included.
        local.setTimeSpec(Qt::LocalTime);
        segundos = local.offsetFromUtc();
    }
    // The sign is taken off first so that the zero padding works on positive numbers: -14400
    // seconds give "-" and 240 minutes, then 04 and 00, hence "-04:00".
    const QChar sinal = segundos < 0 ? QLatin1Char('-') : QLatin1Char('+');
    const int abs = std::abs(segundos) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(sinal)
        .arg(abs / 60, 2, 10, QLatin1Char('0'))
        .arg(abs % 60, 2, 10, QLatin1Char('0'));
}

// ---- group base ----

QString TConfGrupo::sessao() const
{
    // Asked of the root at each call rather than kept, because the constructor that takes a
    // session name sets it after the groups already exist.
    return FConfiguracoes->SessaoIni;
}

TKvDFe* TConfGrupo::componente() const
{
    return FConfiguracoes->Owner();
}

// ---- Geral ----

void TGeralConf::setSSLLib(TSSLLib lib)
{
    FSSLLib = lib;
    // Keeps recalcularSSLLib out while the three setters below run. Without it, the first setter
    // could leave a mix that fits no preset, and FSSLLib would pass through libCustom on the way.
    FAjustandoLib = true;
    switch (lib) {
    case TSSLLib::libNone:
        setSSLCryptLib(TSSLCryptLib::cryNone);
        setSSLHttpLib(TSSLHttpLib::httpNone);
        setSSLXmlSignLib(TSSLXmlSignLib::xsNone);
        break;
    case TSSLLib::libOpenSSL:
        setSSLCryptLib(TSSLCryptLib::cryOpenSSL);
        setSSLHttpLib(TSSLHttpLib::httpOpenSSL);
        setSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
        break;
    case TSSLLib::libCapicom:
        setSSLCryptLib(TSSLCryptLib::cryCapicom);
        setSSLHttpLib(TSSLHttpLib::httpWinINet);
        setSSLXmlSignLib(TSSLXmlSignLib::xsMsXmlCapicom);
        break;
    case TSSLLib::libCapicomDelphiSoap:
        setSSLCryptLib(TSSLCryptLib::cryCapicom);
        setSSLHttpLib(TSSLHttpLib::httpIndy);
        setSSLXmlSignLib(TSSLXmlSignLib::xsMsXmlCapicom);
        break;
    case TSSLLib::libWinCrypt:
        setSSLCryptLib(TSSLCryptLib::cryWinCrypt);
        setSSLHttpLib(TSSLHttpLib::httpWinHttp);
        setSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
        break;
    // libCustom stands for no fixed combination, so the three parts stay as they are, and FSSLLib
    // remains libCustom until one of the part setters is called.
    case TSSLLib::libCustom:
        break;
    }
    FAjustandoLib = false;
}

// Like the other two part setters, stores its value, hands all three parts to the SSL object and
// derives the preset again. That is why Assign and the INI methods deal with the parts alone and
// need not carry FSSLLib.
void TGeralConf::setSSLCryptLib(TSSLCryptLib lib)
{
    FSSLCryptLib = lib;
    passarAoSSL();
    recalcularSSLLib();
}

void TGeralConf::setSSLHttpLib(TSSLHttpLib lib)
{
    FSSLHttpLib = lib;
    passarAoSSL();
    recalcularSSLLib();
}

void TGeralConf::setSSLXmlSignLib(TSSLXmlSignLib lib)
{
    FSSLXmlSignLib = lib;
    passarAoSSL();
    recalcularSSLLib();
}

void TGeralConf::passarAoSSL()
{
    if (TKvDFe* c = componente()) {
        c->SSL().SSLCryptLib = FSSLCryptLib;
        c->SSL().SSLHttpLib = FSSLHttpLib;
        c->SSL().SSLXmlSignLib = FSSLXmlSignLib;
    }
}

// The reverse of setSSLLib: looks for the preset whose three parts equal the current ones. The two
// tables must agree, or a preset chosen there would turn into libCustom as soon as a part is set
// again. For instance, cryOpenSSL with httpWinHttp and xsLibXml2 matches no row and gives
// libCustom.
void TGeralConf::recalcularSSLLib()
{
    if (FAjustandoLib)
        return;
    using C = TSSLCryptLib;
    using H = TSSLHttpLib;
    using X = TSSLXmlSignLib;
    const auto e = [this](C c, H h, X x) {
        return FSSLCryptLib == c && FSSLHttpLib == h && FSSLXmlSignLib == x;
    };
    if (e(C::cryNone, H::httpNone, X::xsNone))
        FSSLLib = TSSLLib::libNone;
    else if (e(C::cryOpenSSL, H::httpOpenSSL, X::xsLibXml2))
        FSSLLib = TSSLLib::libOpenSSL;
    else if (e(C::cryCapicom, H::httpWinINet, X::xsMsXmlCapicom))
        FSSLLib = TSSLLib::libCapicom;
    else if (e(C::cryCapicom, H::httpIndy, X::xsMsXmlCapicom))
        FSSLLib = TSSLLib::libCapicomDelphiSoap;
    else if (e(C::cryWinCrypt, H::httpWinHttp, X::xsLibXml2))
        FSSLLib = TSSLLib::libWinCrypt;
    else
        FSSLLib = TSSLLib::libCustom;
}

// A custom format counts only when it holds at least one of the markers. One without any, such as
// "Erro", would produce the same text for each alert, so the standard format takes its place; the
// stored field is not changed.
QString TGeralConf::FormatoAlerta() const
{
    static const char* const marcas[] = {"%TAGNIVEL%", "%TAG%", "%ID%", "%MSG%", "%DESCRICAO%"};
    if (!FFormatoAlerta.isEmpty()) {
        for (const char* m : marcas) {
            if (FFormatoAlerta.contains(QLatin1String(m)))
                return FFormatoAlerta;
        }
    }
    return kFormatoAlertaPadrao;
}

void TGeralConf::Assign(const TGeralConf& o)
{
    IdentarXML = o.IdentarXML;
    // The setters are used instead of plain copies so that this object's own component receives
    // the libraries and FSSLLib is derived from them.
    setSSLCryptLib(o.FSSLCryptLib);
    setSSLHttpLib(o.FSSLHttpLib);
    setSSLXmlSignLib(o.FSSLXmlSignLib);
    FFormaEmissao = o.FFormaEmissao;
    Salvar = o.Salvar;
    ExibirErroSchema = o.ExibirErroSchema;
    FFormatoAlerta = o.FFormatoAlerta;
    RetirarAcentos = o.RetirarAcentos;
    RetirarEspacos = o.RetirarEspacos;
    ValidarDigest = o.ValidarDigest;
}

void TGeralConf::GravarIni(IniFile& ini) const
{
    const QString s = sessao();
    ini.writeInteger(kDFe, QStringLiteral("SSLCryptLib"), int(FSSLCryptLib));
    ini.writeInteger(kDFe, QStringLiteral("SSLHttpLib"), int(FSSLHttpLib));
    ini.writeInteger(kDFe, QStringLiteral("SSLXmlSignLib"), int(FSSLXmlSignLib));
    // The library choices above are shared by all sessions; the values below belong to one session
    // and have no section to go to without its name.
    if (s.isEmpty())
        return;
    ini.writeBool(s, QStringLiteral("IdentarXML"), IdentarXML);
    ini.writeInteger(s, QStringLiteral("FormaEmissao"), int(FFormaEmissao));
    ini.writeBool(s, QStringLiteral("SalvarGer"), Salvar);
    ini.writeBool(s, QStringLiteral("ExibirErroSchema"), ExibirErroSchema);
    // Writes the raw field, not the result of FormatoAlerta(), so the standard format does not get
    // fixed in the file as if the user had chosen it.
    ini.writeString(s, QStringLiteral("FormatoAlerta"), FFormatoAlerta);
    ini.writeBool(s, QStringLiteral("RetirarAcentos"), RetirarAcentos);
    ini.writeBool(s, QStringLiteral("RetirarEspacos"), RetirarEspacos);
    ini.writeBool(s, QStringLiteral("ValidarDigest"), ValidarDigest);
}

void TGeralConf::LerIni(const IniFile& ini)
{
    // Turns a number outside 0..max into 0 before it is cast to an enum: with the limit 3, a
    // stored 7 becomes 0, not 3. Each limit has to follow its enum when that grows, or the new
    // values would be read as 0.
    const auto limitado = [](int v, int max) { return v < 0 || v > max ? 0 : v; };
    setSSLCryptLib(TSSLCryptLib(limitado(ini.readInteger(kDFe, QStringLiteral("SSLCryptLib"), int(FSSLCryptLib)), 3)));
    setSSLHttpLib(TSSLHttpLib(limitado(ini.readInteger(kDFe, QStringLiteral("SSLHttpLib"), int(FSSLHttpLib)), 4)));
    setSSLXmlSignLib(
        TSSLXmlSignLib(limitado(ini.readInteger(kDFe, QStringLiteral("SSLXmlSignLib"), int(FSSLXmlSignLib)), 4)));
    const QString s = sessao();
    if (s.isEmpty())
        return;
    // The current value is passed as the default here and below, so a key absent from the file
    // leaves the setting as it was.
    IdentarXML = ini.readBool(s, QStringLiteral("IdentarXML"), IdentarXML);
    FFormaEmissao =
        TdfTipoEmissao(limitado(ini.readInteger(s, QStringLiteral("FormaEmissao"), int(FFormaEmissao)), 8));
    Salvar = ini.readBool(s, QStringLiteral("SalvarGer"), Salvar);
    ExibirErroSchema = ini.readBool(s, QStringLiteral("ExibirErroSchema"), ExibirErroSchema);
    FFormatoAlerta = ini.readString(s, QStringLiteral("FormatoAlerta"), FFormatoAlerta);
    RetirarAcentos = ini.readBool(s, QStringLiteral("RetirarAcentos"), RetirarAcentos);
    RetirarEspacos = ini.readBool(s, QStringLiteral("RetirarEspacos"), RetirarEspacos);
    ValidarDigest = ini.readBool(s, QStringLiteral("ValidarDigest"), ValidarDigest);
}

// ---- WebServices ----

void TWebServicesConf::setUF(const QString& uf)
{
    const int codigo = codigoDaUF(uf);
    // An unknown state is ignored without an error, and both fields keep their former values.
    // Changing them only together keeps the letters and the numeric code in agreement.
    if (codigo == 0)
        return;
    FUF = uf.trimmed().toUpper();
    FUFCodigo = codigo;
}

// Hands over the whole set of connection values each time, so a setter only has to store its field
// and call this. A field written without its setter reaches the SSL object no sooner than the next
// call.
void TWebServicesConf::passarAoSSL()
{
    if (TKvDFe* c = componente()) {
        TDFeSSL& ssl = c->SSL();
        ssl.SSLType = FSSLType;
        ssl.TimeOut = FTimeOut;
        ssl.TimeOutPorThread = FTimeOutPorThread;
        ssl.ProxyHost = FProxyHost;
        ssl.ProxyPort = FProxyPort;
        ssl.ProxyUser = FProxyUser;
        ssl.ProxyPass = FProxyPass;
    }
}

void TWebServicesConf::setSSLType(TSSLType tipo)
{
    FSSLType = tipo;
    passarAoSSL();
}

void TWebServicesConf::setTimeOut(int ms)
{
    FTimeOut = ms;
    passarAoSSL();
}

void TWebServicesConf::setTimeOutPorThread(bool v)
{
    FTimeOutPorThread = v;
    passarAoSSL();
}

void TWebServicesConf::setProxyHost(const QString& v)
{
    FProxyHost = v;
    passarAoSSL();
}

void TWebServicesConf::setProxyPort(const QString& v)
{
    FProxyPort = v;
    passarAoSSL();
}

void TWebServicesConf::setProxyUser(const QString& v)
{
    FProxyUser = v;
    passarAoSSL();
}

void TWebServicesConf::setProxyPass(const QString& v)
{
    FProxyPass = v;
    passarAoSSL();
}

// No name, a missing file, an unreadable file and an empty file all give an empty text, which
// LerParams takes as the sign to use the built-in table.
QString TWebServicesConf::LerParamsIniServicos() const
{
    const QString nome = FConfiguracoes->Arquivos().IniServicos().trimmed();
    if (nome.isEmpty())
        return {};
    QFile f(nome);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return {};
    // Windows-1252 as written by the station's tools; a file saved as UTF-8
    // (with or without a byte-order mark) by an editor reads right too.
    return decodeUtf8OrCp1252(f.readAll());
}

// Rewrites the built-in semicolon-separated table as INI text, so that Params has the same form
// whichever source it came from.
QString TWebServicesConf::LerParamsResource() const
{
    // The built-in table: the NFC-e addresses the state authorities publish.
    if (ResourceName.compare(QLatin1String("KvNFeServicos"), Qt::CaseInsensitive) != 0)
        throw EKvDFeException(QString::fromUtf8("Recurso não encontrado: ") + ResourceName);
    // Has to come before the file is opened, since a resource linked from a static library cannot
    // be found under ":/" until it is registered.
    kvFiscalIniciarRecursos();
    QFile f(QStringLiteral(":/kvfiscal/nfce-enderecos.csv"));
    if (!f.open(QIODevice::ReadOnly))
        throw EKvDFeException(QString::fromUtf8("Recurso não encontrado: ") + ResourceName);
    const QStringList linhas = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    QString ini = QStringLiteral("; Endereços de QR-Code e de consulta da NFC-e por UF e ambiente\n");
    for (int i = 1; i < linhas.size(); ++i) {
        // A row "a;b;c;d" becomes the section [NFCe_a_b] with c as URL-QRCode and d as
        // URL-ConsultaNFCe. Rows with fewer than four fields are dropped, among them the empty one
        // that a final line break leaves.
        const QStringList c = linhas.at(i).trimmed().split(QLatin1Char(';'));
        if (c.size() < 4)
            continue;
        // The four values go in through a single arg call. With chained calls, a percent sign
        // followed by a digit inside an address could be taken for a place marker and replaced by
        // the next value.
        ini += QStringLiteral("[NFCe_%1_%2]\nURL-QRCode=%3\nURL-ConsultaNFCe=%4\n")
                   .arg(c.at(0).trimmed(), c.at(1).trimmed(), c.at(2).trimmed(), c.at(3).trimmed());
    }
    return ini;
}

void TWebServicesConf::LerParams()
{
    QString texto = LerParamsIniServicos();
    if (texto.isEmpty())
        texto = LerParamsResource();
    Params = texto.split(QLatin1Char('\n'));
    for (QString& l : Params) {
        // Splitting at the line feed leaves the carriage return of Windows line ends on each line,
        // where it would become part of the value.
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    }
}

void TWebServicesConf::Assign(const TWebServicesConf& o)
{
    ResourceName = o.ResourceName;
    setSSLType(o.FSSLType);
    setTimeOut(o.FTimeOut);
    setTimeOutPorThread(o.FTimeOutPorThread);
    TimeZoneConf = o.TimeZoneConf;
    Visualizar = o.Visualizar;
    // Copied directly as a pair, because setUF ignores an empty state and would leave the former
    // one in place.
    FUF = o.FUF;
    FUFCodigo = o.FUFCodigo;
    FAmbiente = o.FAmbiente;
    setProxyHost(o.FProxyHost);
    setProxyPort(o.FProxyPort);
    setProxyUser(o.FProxyUser);
    setProxyPass(o.FProxyPass);
    AguardarConsultaRet = o.AguardarConsultaRet;
    setTentativas(o.FTentativas);
    setIntervaloTentativas(o.FIntervaloTentativas);
    AjustaAguardaConsultaRet = o.AjustaAguardaConsultaRet;
    Salvar = o.Salvar;
    Params = o.Params;
    QuebradeLinha = o.QuebradeLinha;
}

void TWebServicesConf::GravarIni(IniFile& ini) const
{
    const QString s = sessao();
    ini.writeString(kDFe, QStringLiteral("UF"), FUF);
    ini.writeInteger(kDFe, QStringLiteral("TimeZone.Modo"), int(TimeZoneConf.ModoDeteccao()));
    ini.writeString(kDFe, QStringLiteral("TimeZone.Str"), TimeZoneConf.TimeZoneStr());
    ini.writeString(QStringLiteral("Proxy"), QStringLiteral("Servidor"), FProxyHost);
    ini.writeString(QStringLiteral("Proxy"), QStringLiteral("Porta"), FProxyPort);
    ini.writeString(QStringLiteral("Proxy"), QStringLiteral("Usuario"), FProxyUser);
    // When ChaveCryptINI is empty, the proxy host serves as the key, so the password can be read
    // back only together with the host it was written with.
    ini.writeString(QStringLiteral("Proxy"), QStringLiteral("Senha"),
                    CifrarParaIni(FProxyPass, FConfiguracoes->ChaveCifra(FProxyHost)));
    if (s.isEmpty())
        return;
    ini.writeInteger(s, QStringLiteral("SSLType"), int(FSSLType));
    ini.writeInteger(s, QStringLiteral("Timeout"), FTimeOut);
    ini.writeBool(s, QStringLiteral("TimeoutPorThread"), FTimeOutPorThread);
    ini.writeBool(s, QStringLiteral("Visualizar"), Visualizar);
    ini.writeInteger(s, QStringLiteral("Ambiente"), int(FAmbiente));
    ini.writeInteger(s, QStringLiteral("AguardarConsultaRet"), int(AguardarConsultaRet));
    ini.writeInteger(s, QStringLiteral("Tentativas"), FTentativas);
    ini.writeInteger(s, QStringLiteral("IntervaloTentativas"), int(FIntervaloTentativas));
    ini.writeBool(s, QStringLiteral("AjustaAguardaConsultaRet"), AjustaAguardaConsultaRet);
    ini.writeBool(s, QStringLiteral("SalvarWS"), Salvar);
    ini.writeString(s, QStringLiteral("QuebradeLinha"), QuebradeLinha);
}

void TWebServicesConf::LerIni(const IniFile& ini)
{
    const QString s = sessao();
    setUF(ini.readString(kDFe, QStringLiteral("UF"), FUF));
    const int modo = ini.readInteger(kDFe, QStringLiteral("TimeZone.Modo"), int(TimeZoneConf.ModoDeteccao()));
    // An unknown mode becomes tzSistema. The mode is set before the text because setTimeZoneStr
    // validates according to the mode in force. In manual mode a malformed stored text raises from
    // here, and the rest of this group and the groups after it are then left unread.
    TimeZoneConf.setModoDeteccao(modo >= 0 && modo <= 2 ? TTimeZoneModoDeteccao(modo) : TTimeZoneModoDeteccao::tzSistema);
    TimeZoneConf.setTimeZoneStr(ini.readString(kDFe, QStringLiteral("TimeZone.Str"), TimeZoneConf.TimeZoneStr()));
    setProxyHost(ini.readString(QStringLiteral("Proxy"), QStringLiteral("Servidor"), FProxyHost));
    setProxyPort(ini.readString(QStringLiteral("Proxy"), QStringLiteral("Porta"), FProxyPort));
    setProxyUser(ini.readString(QStringLiteral("Proxy"), QStringLiteral("Usuario"), FProxyUser));
    // Comes after the host is read, since the host may be the key. The existence test keeps the
    // current password when the file has none; deciphering the missing value would replace it with
    // an empty one.
    if (ini.valueExists(QStringLiteral("Proxy"), QStringLiteral("Senha")))
        setProxyPass(DecifrarDeIni(ini.readString(QStringLiteral("Proxy"), QStringLiteral("Senha")),
                                   FConfiguracoes->ChaveCifra(FProxyHost)));
    if (s.isEmpty())
        return;
    const int tipo = ini.readInteger(s, QStringLiteral("SSLType"), int(FSSLType));
    // A number outside 0..6 selects TLS 1.2, unlike the enums in TGeralConf, which fall back to 0.
    setSSLType(tipo >= 0 && tipo <= 6 ? TSSLType(tipo) : TSSLType::LT_TLSv1_2);
    setTimeOut(ini.readInteger(s, QStringLiteral("Timeout"), FTimeOut));
    setTimeOutPorThread(ini.readBool(s, QStringLiteral("TimeoutPorThread"), FTimeOutPorThread));
    Visualizar = ini.readBool(s, QStringLiteral("Visualizar"), Visualizar);
    // Only 0 selects production; any other number gives the homologation environment, so an
    // unexpected value in the file cannot switch to production.
    FAmbiente = ini.readInteger(s, QStringLiteral("Ambiente"), int(FAmbiente)) == 0 ? TdfTipoAmbiente::taProducao
                                                                                     : TdfTipoAmbiente::taHomologacao;
    // The lower limit is applied while the number is still signed; converted first, -1 would
    // become 4294967295.
    AguardarConsultaRet = unsigned(std::max(0, ini.readInteger(s, QStringLiteral("AguardarConsultaRet"),
                                                               int(AguardarConsultaRet))));
    setTentativas(ini.readInteger(s, QStringLiteral("Tentativas"), FTentativas));
    setIntervaloTentativas(
        unsigned(std::max(0, ini.readInteger(s, QStringLiteral("IntervaloTentativas"), int(FIntervaloTentativas)))));
    AjustaAguardaConsultaRet = ini.readBool(s, QStringLiteral("AjustaAguardaConsultaRet"), AjustaAguardaConsultaRet);
    Salvar = ini.readBool(s, QStringLiteral("SalvarWS"), Salvar);
    QuebradeLinha = ini.readString(s, QStringLiteral("QuebradeLinha"), QuebradeLinha);
}

// ---- Certificados ----

void TCertificadosConf::setNumeroSerie(const QString& numero)
{
    // Brings the serial number to one form, so that "1a 2b" and "1A2B" are stored alike.
    FNumeroSerie = numero.trimmed().toUpper().remove(QLatin1Char(' '));
    if (TKvDFe* c = componente())
        c->SSL().NumeroSerie = FNumeroSerie;
}

// The password is held enciphered and is deciphered anew for each caller, using the key saved by
// the latest setSenha.
QString TCertificadosConf::Senha() const
{
    return QString::fromUtf8(StrCrypt(FSenhaCifrada, FChaveSenha));
}

void TCertificadosConf::setSenha(const QString& senha)
{
    // The key is the time of day to the millisecond: 14:05:09.027 gives "140509027". Key and
    // cipher text must be replaced together, since a text enciphered in one call can be read only
    // with the key of that call.
    FChaveSenha = clock().now().toString(QStringLiteral("hhmmsszzz")).toLatin1();
    FSenhaCifrada = StrCrypt(senha.toUtf8(), FChaveSenha);
}

void TCertificadosConf::Assign(const TCertificadosConf& o)
{
    DadosPFX = o.DadosPFX;
    ArquivoPFX = o.ArquivoPFX;
    URLPFX = o.URLPFX;
    VerificarValidade = o.VerificarValidade;
    // Passes through the plain text, so the copy is enciphered under a key of its own instead of
    // sharing the source's key.
    setSenha(o.Senha());
    setNumeroSerie(o.FNumeroSerie);
    // These four members are assigned directly and not through a setter, so they have to be handed
    // to the SSL object here and at the end of LerIni.
    if (TKvDFe* c = componente()) {
        c->SSL().DadosPFX = DadosPFX;
        c->SSL().ArquivoPFX = ArquivoPFX;
        c->SSL().URLPFX = URLPFX;
        c->SSL().VerificarValidade = VerificarValidade;
    }
}

void TCertificadosConf::GravarIni(IniFile& ini) const
{
    ini.writeString(kDFe, QStringLiteral("URLPFX"), URLPFX);
    ini.writeString(kDFe, QStringLiteral("ArquivoPFX"), ArquivoPFX);
    ini.writeString(kDFe, QStringLiteral("DadosPFX"), QString::fromLatin1(DadosPFX.toBase64()));
    // Enciphered anew with the INI key, because the key in memory is not written to the file and
    // the password could not be recovered after a restart.
    ini.writeString(kDFe, QStringLiteral("Senha"), CifrarParaIni(Senha(), FConfiguracoes->ChaveCifra()));
    ini.writeString(kDFe, QStringLiteral("NumeroSerie"), FNumeroSerie);
    ini.writeBool(kDFe, QStringLiteral("VerificarValidade"), VerificarValidade);
}

void TCertificadosConf::LerIni(const IniFile& ini)
{
    URLPFX = ini.readString(kDFe, QStringLiteral("URLPFX"), URLPFX);
    ArquivoPFX = ini.readString(kDFe, QStringLiteral("ArquivoPFX"), ArquivoPFX);
    // Read without the current value as the default, unlike the two paths above, so certificate
    // data already loaded is not kept when the file has none. Base64 is needed because the data is
    // binary.
    DadosPFX = QByteArray::fromBase64(ini.readString(kDFe, QStringLiteral("DadosPFX")).toLatin1());
    // Tested first so that a file without a password leaves the current one alone.
    if (ini.valueExists(kDFe, QStringLiteral("Senha")))
        setSenha(DecifrarDeIni(ini.readString(kDFe, QStringLiteral("Senha")), FConfiguracoes->ChaveCifra()));
    setNumeroSerie(ini.readString(kDFe, QStringLiteral("NumeroSerie"), FNumeroSerie));
    VerificarValidade = ini.readBool(kDFe, QStringLiteral("VerificarValidade"), VerificarValidade);
    if (TKvDFe* c = componente()) {
        c->SSL().DadosPFX = DadosPFX;
        c->SSL().ArquivoPFX = ArquivoPFX;
        c->SSL().URLPFX = URLPFX;
        c->SSL().VerificarValidade = VerificarValidade;
    }
}

// ---- Arquivos ----

QString TArquivosConf::PathSalvar() const
{
    // A blank setting means the Docs folder of the station, worked out at each call. The field
    // itself stays blank, so GravarIni does not store the default path.
    return comBarra(FPathSalvar.trimmed().isEmpty() ? pastaPrograma() + QStringLiteral("Docs") : FPathSalvar);
}

QString TArquivosConf::PathSchemas() const
{
    return comBarra(FPathSchemas.trimmed().isEmpty() ? pastaPrograma() + QStringLiteral("Schemas") : FPathSchemas);
}

QString TArquivosConf::IniServicos() const
{
    if (FIniServicosDefinido)
        return FIniServicos;
    return pastaPrograma() + FConfiguracoes->WebServices().ResourceName + QStringLiteral(".ini");
}

// Together with setSepararPorDia keeps one rule: splitting by day implies splitting by month.
// Switching months off therefore switches days off, and switching days on switches months on.
void TArquivosConf::setSepararPorMes(bool v)
{
    FSepararPorMes = v;
    if (!v)
        FSepararPorDia = false;
}

void TArquivosConf::setSepararPorDia(bool v)
{
    FSepararPorDia = v;
    if (v)
        FSepararPorMes = true;
}

// Starts from APath, or from PathSalvar() when that is blank, adds one level for each entry of
// OrdenacaoPath that has a text, creates the whole path and returns it. The entries are taken in
// list order, so that order decides how the folders are nested.
QString TArquivosConf::GetPath(const QString& APath, const QString& ALiteral, const QString& CNPJ,
                               const QString& IE, const QDateTime& Data, const QString& ModeloDescr)
{
    QString dir = APath.trimmed().isEmpty() ? PathSalvar() : APath.trimmed();
    // An empty order is built from the switches and kept in the member, so later calls use the
    // stored list and no longer look at the switches to decide which kinds of level appear. The
    // literal comes last in the built order.
    if (OrdenacaoPath.empty()) {
        if (SepararPorCNPJ)
            OrdenacaoPath.push_back(TTagOrdenacaoPath::opCNPJ);
        if (SepararPorIE)
            OrdenacaoPath.push_back(TTagOrdenacaoPath::opIE);
        if (SepararPorModelo)
            OrdenacaoPath.push_back(TTagOrdenacaoPath::opModelo);
        if (SepararPorAno || FSepararPorMes || FSepararPorDia)
            OrdenacaoPath.push_back(TTagOrdenacaoPath::opData);
        if (AdicionarLiteral)
            OrdenacaoPath.push_back(TTagOrdenacaoPath::opLiteral);
    }
    // Adds one level with a single separator. An empty part adds nothing, so a document without an
    // IE, for example, just has one level fewer.
    const auto juntar = [&dir](const QString& parte) {
        if (parte.isEmpty())
            return;
        if (!dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QLatin1Char('\\')))
            dir += QLatin1Char('/');
        dir += parte;
    };
    TKvDFe* comp = componente();
    for (TTagOrdenacaoPath item : OrdenacaoPath) {
        switch (item) {
        case TTagOrdenacaoPath::opCNPJ:
            juntar(dfDocumentos::ApenasDigitos(CNPJ));
            break;
        case TTagOrdenacaoPath::opIE:
            juntar(dfDocumentos::ApenasDigitos(IE));
            break;
        case TTagOrdenacaoPath::opModelo:
            // The condition groups as (description given or no component) before the question
            // mark, so the component is asked for the model name only when the caller gave none.
            juntar(!ModeloDescr.isEmpty() || !comp ? ModeloDescr : comp->GetNomeModeloDFe());
            break;
        case TTagOrdenacaoPath::opData: {
            // Documents without a valid date are filed under today. With year, month and day on, 7
            // March 2024 gives 2024/03/07; with the year off it gives 202403/07.
            const QDate d = Data.isValid() ? Data.date() : clock().now().date();
            if (SepararPorAno)
                juntar(d.toString(QStringLiteral("yyyy")));
            if (FSepararPorMes) {
                // Without a year level the month carries the year itself, so that March of
                // different years does not share a folder.
                juntar(d.toString(SepararPorAno ? QStringLiteral("MM") : QStringLiteral("yyyyMM")));
                if (FSepararPorDia)
                    juntar(d.toString(QStringLiteral("dd")));
            }
            break;
        }
        case TTagOrdenacaoPath::opLiteral: {
            QString semBarra = dir;
            while (semBarra.endsWith(QLatin1Char('/')) || semBarra.endsWith(QLatin1Char('\\')))
                semBarra.chop(1);
            // The literal is left out when the path already ends with it, whatever the case, so a
            // base folder ".../Down" does not become ".../Down/Down". Trailing slashes are removed
            // from a copy first, as they would hide the match.
            if (!ALiteral.isEmpty() && !semBarra.endsWith(ALiteral, Qt::CaseInsensitive))
                juntar(ALiteral);
            break;
        }
        case TTagOrdenacaoPath::opNenhum:
            break;
        }
    }
    // mkpath creates all missing levels and also succeeds when the folder already exists, so a
    // failure here means that the path cannot be used.
    if (!QDir().mkpath(dir))
        throw EKvDFeException(QString::fromUtf8("Não foi possível criar a pasta: ") + dir);
    return dir;
}

QString TArquivosConf::GetPathDownload(const QString& xNome, const QString& CNPJ, const QString& IE,
                                       const QDateTime& Data)
{
    // The default is stored in the member, not just used for this call, so it is written by the
    // next GravarIni and stays the same when PathSalvar changes later.
    if (DownloadDFe.PathDownload.isEmpty())
        DownloadDFe.PathDownload = PathSalvar();
    QString dir = DownloadDFe.PathDownload;
    if (DownloadDFe.SepararPorNome && !xNome.isEmpty()) {
        QString nome;
        for (QChar c : xNome) {
            // Only ASCII letters and digits are kept, which leaves out separators and characters
            // that file systems refuse: "Café & Cia 2" becomes "CafCia2". A name with none of them
            // adds no level.
            if (c.unicode() < 128 && c.isLetterOrNumber())
                nome += c;
        }
        if (!nome.isEmpty())
            dir = comBarra(dir) + nome;
    }
    // "Down" becomes a folder only when the order in use contains opLiteral; the levels for CNPJ,
    // IE, model and date follow the same rules as for saved documents.
    return GetPath(dir, QStringLiteral("Down"), CNPJ, IE, Data);
}

// Chooses the base folder as GetPathDownload does, but files under "Evento" and can add one more
// level for the kind of event.
QString TArquivosConf::GetPathDownloadEvento(TdfTpEvento tipo, const QString& xNome, const QString& CNPJ,
                                             const QString& IE, const QDateTime& Data)
{
    if (DownloadDFe.PathDownload.isEmpty())
        DownloadDFe.PathDownload = PathSalvar();
    QString dir = DownloadDFe.PathDownload;
    if (DownloadDFe.SepararPorNome && !xNome.isEmpty()) {
        QString nome;
        for (QChar c : xNome) {
            if (c.unicode() < 128 && c.isLetterOrNumber())
                nome += c;
        }
        if (!nome.isEmpty())
            dir = comBarra(dir) + nome;
    }
    dir = GetPath(dir, QStringLiteral("Evento"), CNPJ, IE, Data);
    // The event's name goes below everything GetPath built, and GetPath has created only the
    // levels above it, so this last one needs its own mkpath.
    if (AdicionarLiteral) {
        dir = comBarra(dir) + TpEventoToNome(tipo);
        if (!QDir().mkpath(dir))
            throw EKvDFeException(QString::fromUtf8("Não foi possível criar a pasta: ") + dir);
    }
    return dir;
}

void TArquivosConf::Assign(const TArquivosConf& o)
{
    FPathSalvar = o.FPathSalvar;
    FPathSchemas = o.FPathSchemas;
    FIniServicos = o.FIniServicos;
    FIniServicosDefinido = o.FIniServicosDefinido;
    Salvar = o.Salvar;
    AdicionarLiteral = o.AdicionarLiteral;
    SepararPorCNPJ = o.SepararPorCNPJ;
    SepararPorIE = o.SepararPorIE;
    SepararPorModelo = o.SepararPorModelo;
    SepararPorAno = o.SepararPorAno;
    // Month and day are copied without their setters; the source already keeps the rule that ties
    // them, so the pair stays consistent.
    FSepararPorMes = o.FSepararPorMes;
    FSepararPorDia = o.FSepararPorDia;
    OrdenacaoPath = o.OrdenacaoPath;
    DownloadDFe = o.DownloadDFe;
}

void TArquivosConf::GravarIni(IniFile& ini) const
{
    const QString s = sessao();
    if (s.isEmpty())
        return;
    ini.writeString(s, QStringLiteral("PathSalvar"), FPathSalvar);
    ini.writeString(s, QStringLiteral("PathSchemas"), FPathSchemas);
    // Only a name that was set is written. The derived name is stored as empty, and LerIni skips
    // an empty value, so the default goes on following ResourceName.
    ini.writeString(s, QStringLiteral("IniServicos"), FIniServicosDefinido ? FIniServicos : QString());
    ini.writeBool(s, QStringLiteral("SalvarArq"), Salvar);
    ini.writeBool(s, QStringLiteral("AdicionarLiteral"), AdicionarLiteral);
    ini.writeBool(s, QStringLiteral("SepararPorCNPJ"), SepararPorCNPJ);
    ini.writeBool(s, QStringLiteral("SepararPorIE"), SepararPorIE);
    ini.writeBool(s, QStringLiteral("SepararPorModelo"), SepararPorModelo);
    ini.writeBool(s, QStringLiteral("SepararPorAno"), SepararPorAno);
    ini.writeBool(s, QStringLiteral("SepararPorMes"), FSepararPorMes);
    ini.writeBool(s, QStringLiteral("SepararPorDia"), FSepararPorDia);
    ini.writeString(s, QStringLiteral("Download.PathDownload"), DownloadDFe.PathDownload);
    ini.writeBool(s, QStringLiteral("Download.SepararPorNome"), DownloadDFe.SepararPorNome);
}

void TArquivosConf::LerIni(const IniFile& ini)
{
    const QString s = sessao();
    if (s.isEmpty())
        return;
    FPathSalvar = ini.readString(s, QStringLiteral("PathSalvar"), FPathSalvar);
    FPathSchemas = ini.readString(s, QStringLiteral("PathSchemas"), FPathSchemas);
    const QString servicos = ini.readString(s, QStringLiteral("IniServicos"));
    if (!servicos.isEmpty())
        setIniServicos(servicos);
    Salvar = ini.readBool(s, QStringLiteral("SalvarArq"), Salvar);
    AdicionarLiteral = ini.readBool(s, QStringLiteral("AdicionarLiteral"), AdicionarLiteral);
    SepararPorCNPJ = ini.readBool(s, QStringLiteral("SepararPorCNPJ"), SepararPorCNPJ);
    SepararPorIE = ini.readBool(s, QStringLiteral("SepararPorIE"), SepararPorIE);
    SepararPorModelo = ini.readBool(s, QStringLiteral("SepararPorModelo"), SepararPorModelo);
    SepararPorAno = ini.readBool(s, QStringLiteral("SepararPorAno"), SepararPorAno);
    // Month goes before day on purpose. With month off and day on in the file, this order ends
    // with both on, as setSepararPorDia demands; the reverse order would end with both off.
    setSepararPorMes(ini.readBool(s, QStringLiteral("SepararPorMes"), FSepararPorMes));
    setSepararPorDia(ini.readBool(s, QStringLiteral("SepararPorDia"), FSepararPorDia));
    DownloadDFe.PathDownload = ini.readString(s, QStringLiteral("Download.PathDownload"), DownloadDFe.PathDownload);
    DownloadDFe.SepararPorNome = ini.readBool(s, QStringLiteral("Download.SepararPorNome"), DownloadDFe.SepararPorNome);
}

// ---- RespTec ----

void TRespTecConf::Assign(const TRespTecConf& o)
{
    IdCSRT = o.IdCSRT;
    CSRT = o.CSRT;
}

void TRespTecConf::GravarIni(IniFile& ini) const
{
    const QString s = sessao();
    if (s.isEmpty())
        return;
    ini.writeInteger(s, QStringLiteral("IdCSRT"), IdCSRT);
    ini.writeString(s, QStringLiteral("CSRT"), CSRT);
}

// Both values live only in the session's section, so without a session name the ones in memory
// stay as they are.
void TRespTecConf::LerIni(const IniFile& ini)
{
    const QString s = sessao();
    if (s.isEmpty())
        return;
    IdCSRT = ini.readInteger(s, QStringLiteral("IdCSRT"), IdCSRT);
    CSRT = ini.readString(s, QStringLiteral("CSRT"), CSRT);
}

// ---- root ----

TConfiguracoes::TConfiguracoes(TKvDFe* owner, SemGrupos) : FOwner(owner)
{
    // Checked here because the other constructors delegate to this one, so no group is created for
    // an object without an owner.
    if (!owner)
        throw EKvDFeException(QStringLiteral("Owner de TConfiguracoes deve ser do tipo TKvDFe"));
}

TConfiguracoes::TConfiguracoes(TKvDFe* owner) : TConfiguracoes(owner, SemGrupos{})
{
    // Called from this constructor, CriarGrupos uses the Create methods of this class even when
    // the object is of a derived one. A derived class with groups of its own has to start from the
    // SemGrupos form and call CriarGrupos itself, before any group is used.
    CriarGrupos();
}

TConfiguracoes::TConfiguracoes(TKvDFe* owner, const QString& aSessaoIni) : TConfiguracoes(owner)
{
    SessaoIni = aSessaoIni;
}

TConfiguracoes::~TConfiguracoes() = default;

void TConfiguracoes::CriarGrupos()
{
    FGeral = CreateGeralConf();
    FWebServices = CreateWebServicesConf();
    FCertificados = CreateCertificadosConf();
    FArquivos = CreateArquivosConf();
    FRespTec = CreateRespTecConf();
}

std::unique_ptr<TGeralConf> TConfiguracoes::CreateGeralConf()
{
    // The group receives this object's address and goes through it for the session, key and
    // component, so the object must outlive its groups and stay where it is.
    return std::make_unique<TGeralConf>(this);
}

std::unique_ptr<TWebServicesConf> TConfiguracoes::CreateWebServicesConf()
{
    return std::make_unique<TWebServicesConf>(this);
}

std::unique_ptr<TCertificadosConf> TConfiguracoes::CreateCertificadosConf()
{
    return std::make_unique<TCertificadosConf>(this);
}

std::unique_ptr<TArquivosConf> TConfiguracoes::CreateArquivosConf()
{
    return std::make_unique<TArquivosConf>(this);
}

std::unique_ptr<TRespTecConf> TConfiguracoes::CreateRespTecConf()
{
    return std::make_unique<TRespTecConf>(this);
}

// Copies values into the existing groups instead of replacing them, so references to the groups
// stay valid and the SSL values go to this object's own component. The owner, SessaoIni and
// ChaveCryptINI are not copied.
void TConfiguracoes::Assign(const TConfiguracoes& o)
{
    FGeral->Assign(*o.FGeral);
    FWebServices->Assign(*o.FWebServices);
    FCertificados->Assign(*o.FCertificados);
    FArquivos->Assign(*o.FArquivos);
    FRespTec->Assign(*o.FRespTec);
}

void TConfiguracoes::GravarIni(IniFile& ini) const
{
    FGeral->GravarIni(ini);
    FWebServices->GravarIni(ini);
    FCertificados->GravarIni(ini);
    FArquivos->GravarIni(ini);
    FRespTec->GravarIni(ini);
}

// SessaoIni and ChaveCryptINI do not come from the file and must be set before this call: one
// chooses the section to read, the other deciphers the passwords.
void TConfiguracoes::LerIni(const IniFile& ini)
{
    FGeral->LerIni(ini);
    FWebServices->LerIni(ini);
    FCertificados->LerIni(ini);
    FArquivos->LerIni(ini);
    FRespTec->LerIni(ini);
}

// Replaces Params with the lines of a named file. Unlike TWebServicesConf::LerParams it has no
// built-in table to fall back on, so a file that cannot be opened raises an exception, and the
// former Params remain.
void TConfiguracoes::LerParams(const QString& NomeArqParams)
{
    QFile f(NomeArqParams);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        throw EKvDFeException(QString::fromUtf8("Arquivo de Parâmetro não encontrado: ") + NomeArqParams);
    QStringList linhas = toUnicode(f.readAll(), "CP1252").split(QLatin1Char('\n'));
    for (QString& l : linhas) {
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    }
    FWebServices->Params = linhas;
}

// The configured key wins, and the caller's text is the key only without one. After the key
// changes, passwords already in the file no longer decipher, so they have to be read under the old
// key and written again under the new one.
QByteArray TConfiguracoes::ChaveCifra(const QString& alternativa) const
{
    return ChaveCryptINI.isEmpty() ? alternativa.toUtf8() : ChaveCryptINI;
}

} // namespace kv

// Static libraries drop unreferenced resource objects; this keeps ours.
void kvFiscalIniciarRecursos()
{
    // The initializer of a local static runs once, even when several threads arrive together, so
    // repeated calls register the resource a single time.
    static const bool feito = [] {
        Q_INIT_RESOURCE(kvfiscal);
        return true;
    }();
    (void)feito;
}
