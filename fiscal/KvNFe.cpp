/*
 * Implements the NF-e and NFC-e component: its settings with their ini form, the link to the DANFE
 * printer, the NFC-e consultation and QR-code addresses, the contingency key and the status-code
 * tests. The constructor builds the configuration tree first, through factories that supply the
 * NF-e settings groups, and then the document list. The address methods read the QR version and
 * CSC from those settings and use the base class's services table, which in turn asks this class
 * for schema names. Printing calls are handed to the linked printer, which the component does not
 * own.
 */
#include "fiscal/KvNFe.h"

#include "fiscal/KvDFeDANFeReportBase.h"
#include "fiscal/dfCifra.h"
#include "fiscal/dfNFe.h"
#include "fiscal/dfNotasFiscais.h"
#include "fiscal/dfUtil.h"

#include "platform/IniFile.h"
#include "platform/TextCodec.h"

#include <QDir>

#include <openssl/evp.h>

#include <cmath>

namespace kv {

namespace {

const QString kNameSpaceNFe = QStringLiteral("http://www.portalfiscal.inf.br/nfe");

// Gives 40 upper-case hex digits, the form the QR-code hash takes in the address.
QString sha1Hex(const QByteArray& dados)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    EVP_Digest(dados.constData(), size_t(dados.size()), md, &tamanho, EVP_sha1(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md), int(tamanho)).toHex().toUpper());
}

// Encodes the CP1252 bytes of the text, not its UTF-16 units: "A" becomes "41".
QString hexMaiusculo(const QString& texto)
{
    return QString::fromLatin1(fromUnicode(texto, "CP1252").toHex().toUpper());
}

QString valor2(double v)
{
    return QString::number(v, 'f', 2);
}

} // namespace

// ---- Geral ----

void TGeralConfNFe::setIdCSC(const QString& id)
{
    // Keeps the id in one form, padded to six digits: "1" is stored as "000001". Text that is not
    // a number, or is negative, becomes "000000".
    if (id == FIdCSC)
        return;
    bool ok = false;
    const qlonglong n = id.trimmed().toLongLong(&ok);
    FIdCSC = NumeroComZeros(ok && n >= 0 ? n : 0, 6);
    // Ids above 999999 don't fit six digits and are kept whole.
    if (ok && n > 999999)
        FIdCSC = QString::number(n);
}

void TGeralConfNFe::setCSC(const QString& csc)
{
    if (csc != FCSC)
        FCSC = csc.trimmed();
}

// The base part is copied from any source, the NF-e fields only from another TGeralConfNFe. FIdCSC
// and FCSC are copied directly, since their setters have already normalized them. A new setting
// has to be added here and in both GravarIni and LerIni.
void TGeralConfNFe::Assign(const TGeralConf& origem)
{
    TGeralConf::Assign(origem);
    if (const auto* o = dynamic_cast<const TGeralConfNFe*>(&origem)) {
        AtualizarXMLCancelado = o->AtualizarXMLCancelado;
        CamposFatObrigatorios = o->CamposFatObrigatorios;
        ForcarGerarTagRejeicao938 = o->ForcarGerarTagRejeicao938;
        ForcarGerarTagRejeicao906 = o->ForcarGerarTagRejeicao906;
        VersaoDF = o->VersaoDF;
        VersaoQRCode = o->VersaoQRCode;
        PecaFixaTokenSubstituto = o->PecaFixaTokenSubstituto;
        FModeloDF = o->FModeloDF;
        FIdCSC = o->FIdCSC;
        FCSC = o->FCSC;
    }
}

void TGeralConfNFe::GravarIni(IniFile& ini) const
{
    TGeralConf::GravarIni(ini);
    const QString s = sessao();
    if (s.isEmpty())
        return;
    // Enumerations are stored as their ordinals, so reordering an enum would change the meaning of
    // files already written.
    ini.writeInteger(s, QStringLiteral("ModeloDF"), int(FModeloDF));
    ini.writeInteger(s, QStringLiteral("VersaoDF"), int(VersaoDF));
    ini.writeBool(s, QStringLiteral("AtualizarXMLCancelado"), AtualizarXMLCancelado);
    ini.writeString(s, QStringLiteral("IdCSC"), FIdCSC);
    // The CSC is a secret and goes to the file ciphered; LerIni needs the same ChaveCifra to get
    // it back.
    ini.writeString(s, QStringLiteral("CSC"), CifrarParaIni(FCSC, FConfiguracoes->ChaveCifra()));
    ini.writeInteger(s, QStringLiteral("VersaoQRCode"), int(VersaoQRCode));
    ini.writeBool(s, QStringLiteral("CamposFatObrigatorios"), CamposFatObrigatorios);
    // This key holds ForcarGerarTagRejeicao938 under a different name; LerIni must read the same
    // one.
    ini.writeInteger(s, QStringLiteral("TagNT2018005"), int(ForcarGerarTagRejeicao938));
    ini.writeInteger(s, QStringLiteral("ForcarGerarTagRejeicao906"), int(ForcarGerarTagRejeicao906));
    ini.writeString(s, QStringLiteral("PecaFixaTokenSubstituto"), PecaFixaTokenSubstituto);
}

// A missing key keeps the value in memory, because each read passes the current value as its
// default.
void TGeralConfNFe::LerIni(const IniFile& ini)
{
    TGeralConf::LerIni(ini);
    const QString s = sessao();
    if (s.isEmpty())
        return;
    // Keeps a bad number in the file from becoming an enum value that doesn't exist: a
    // VersaoQRCode of 7 or -1 falls back to 2, and a ModeloDF of 5 to 0.
    const auto lim = [](int v, int max, int padrao) { return v < 0 || v > max ? padrao : v; };
    FModeloDF = TdfModeloDF(lim(ini.readInteger(s, QStringLiteral("ModeloDF"), int(FModeloDF)), 1, 0));
    VersaoDF = TdfVersaoDF(lim(ini.readInteger(s, QStringLiteral("VersaoDF"), int(VersaoDF)), 3, 3));
    AtualizarXMLCancelado = ini.readBool(s, QStringLiteral("AtualizarXMLCancelado"), AtualizarXMLCancelado);
    setIdCSC(ini.readString(s, QStringLiteral("IdCSC"), FIdCSC));
    // Deciphers only when the key is there, so a file without a CSC doesn't wipe the one in
    // memory.
    if (ini.valueExists(s, QStringLiteral("CSC")))
        setCSC(DecifrarDeIni(ini.readString(s, QStringLiteral("CSC")), FConfiguracoes->ChaveCifra()));
    VersaoQRCode =
        TdfVersaoQrCode(lim(ini.readInteger(s, QStringLiteral("VersaoQRCode"), int(VersaoQRCode)), 2, 2));
    CamposFatObrigatorios = ini.readBool(s, QStringLiteral("CamposFatObrigatorios"), CamposFatObrigatorios);
    ForcarGerarTagRejeicao938 = TForcarGeracaoTag(
        lim(ini.readInteger(s, QStringLiteral("TagNT2018005"), int(ForcarGerarTagRejeicao938)), 3, 0));
    ForcarGerarTagRejeicao906 = TForcarGeracaoTag(
        lim(ini.readInteger(s, QStringLiteral("ForcarGerarTagRejeicao906"), int(ForcarGerarTagRejeicao906)), 3, 0));
    PecaFixaTokenSubstituto = ini.readString(s, QStringLiteral("PecaFixaTokenSubstituto"), PecaFixaTokenSubstituto);
}

// ---- Arquivos ----

QString TArquivosConfNFe::GetPathNFe(const QString& CNPJ, const QString& IE, const QDateTime& Data, int modelo)
{
    // Models 55 and 65 have fixed folder names; any other number falls back to the component's
    // configured model, or to an empty name when there is no component.
    QString descr;
    if (modelo == 55)
        descr = QStringLiteral("NFe");
    else if (modelo == 65)
        descr = QStringLiteral("NFCe");
    else if (TKvDFe* c = componente())
        descr = c->GetNomeModeloDFe();
    return GetPath(PathNFe, descr, CNPJ, IE, Data, descr);
}

QString TArquivosConfNFe::GetPathInu(const QString& CNPJ, const QString& IE)
{
    return GetPath(PathInu, QStringLiteral("Inu"), CNPJ, IE);
}

// With AdicionarLiteral on, a subfolder named after the event type is added and created at once,
// so the call touches the disk and can throw. Otherwise the result of GetPath is returned as it
// is.
QString TArquivosConfNFe::GetPathEvento(TdfTpEvento tipo, const QString& CNPJ, const QString& IE,
                                        const QDateTime& Data)
{
    QString dir = GetPath(PathEvento, QStringLiteral("Evento"), CNPJ, IE, Data);
    if (AdicionarLiteral) {
        if (!dir.endsWith(QLatin1Char('/')))
            dir += QLatin1Char('/');
        dir += TpEventoToNome(tipo);
        if (!QDir().mkpath(dir))
            throw EKvDFeException(QString::fromUtf8("Não foi possível criar a pasta: ") + dir);
    }
    return dir;
}

// Works like TGeralConfNFe::Assign: a source of the plain base type changes only the base fields.
void TArquivosConfNFe::Assign(const TArquivosConf& origem)
{
    TArquivosConf::Assign(origem);
    if (const auto* o = dynamic_cast<const TArquivosConfNFe*>(&origem)) {
        EmissaoPathNFe = o->EmissaoPathNFe;
        SalvarEvento = o->SalvarEvento;
        SalvarApenasNFeProcessadas = o->SalvarApenasNFeProcessadas;
        NormatizarMunicipios = o->NormatizarMunicipios;
        PathNFe = o->PathNFe;
        PathInu = o->PathInu;
        PathEvento = o->PathEvento;
        PathArquivoMunicipios = o->PathArquivoMunicipios;
    }
}

void TArquivosConfNFe::GravarIni(IniFile& ini) const
{
    TArquivosConf::GravarIni(ini);
    const QString s = sessao();
    if (s.isEmpty())
        return;
    ini.writeBool(s, QStringLiteral("EmissaoPathNFe"), EmissaoPathNFe);
    ini.writeBool(s, QStringLiteral("SalvarEvento"), SalvarEvento);
    ini.writeBool(s, QStringLiteral("SalvarApenasNFeProcessadas"), SalvarApenasNFeProcessadas);
    ini.writeBool(s, QStringLiteral("NormatizarMunicipios"), NormatizarMunicipios);
    ini.writeString(s, QStringLiteral("PathNFe"), PathNFe);
    ini.writeString(s, QStringLiteral("PathInu"), PathInu);
    ini.writeString(s, QStringLiteral("PathEvento"), PathEvento);
    ini.writeString(s, QStringLiteral("PathArquivoMunicipios"), PathArquivoMunicipios);
}

// Key names must match GravarIni letter for letter in meaning; a path or switch absent from the
// file keeps its current value.
void TArquivosConfNFe::LerIni(const IniFile& ini)
{
    TArquivosConf::LerIni(ini);
    const QString s = sessao();
    if (s.isEmpty())
        return;
    EmissaoPathNFe = ini.readBool(s, QStringLiteral("EmissaoPathNFe"), EmissaoPathNFe);
    SalvarEvento = ini.readBool(s, QStringLiteral("SalvarEvento"), SalvarEvento);
    SalvarApenasNFeProcessadas = ini.readBool(s, QStringLiteral("SalvarApenasNFeProcessadas"), SalvarApenasNFeProcessadas);
    NormatizarMunicipios = ini.readBool(s, QStringLiteral("NormatizarMunicipios"), NormatizarMunicipios);
    PathNFe = ini.readString(s, QStringLiteral("PathNFe"), PathNFe);
    PathInu = ini.readString(s, QStringLiteral("PathInu"), PathInu);
    PathEvento = ini.readString(s, QStringLiteral("PathEvento"), PathEvento);
    PathArquivoMunicipios = ini.readString(s, QStringLiteral("PathArquivoMunicipios"), PathArquivoMunicipios);
}

// ---- configuration root ----

TConfiguracoesNFe::TConfiguracoesNFe(TKvDFe* owner) : TConfiguracoes(owner, SemGrupos{})
{
    // Called from this body and not the base constructor, because only now do virtual calls reach
    // the CreateGeralConf and CreateArquivosConf of this class.
    CriarGrupos();
    SessaoIni = QStringLiteral("NFe");
    // Also the file name that LerServicoDeParams quotes in its error messages.
    WebServices().ResourceName = QStringLiteral("KvNFeServicos");
}

std::unique_ptr<TGeralConf> TConfiguracoesNFe::CreateGeralConf()
{
    return std::make_unique<TGeralConfNFe>(this);
}

std::unique_ptr<TArquivosConf> TConfiguracoesNFe::CreateArquivosConf()
{
    return std::make_unique<TArquivosConfNFe>(this);
}

// ---- component ----

TKvNFe::TKvNFe() : TKvDFe(SemConfiguracoes{})
{
    // The base was built without a tree, so this call, now able to reach the override of
    // CreateConfiguracoes, must come before anything that reads the settings.
    CriarConfiguracoes();
    FNotasFiscais = std::make_unique<TNotasFiscais>(this);
}

// Unlinks the printer so that it isn't left pointing at a destroyed component; the printer itself
// is not deleted.
TKvNFe::~TKvNFe()
{
    setDANFE(nullptr);
}

std::unique_ptr<TConfiguracoes> TKvNFe::CreateConfiguracoes()
{
    return std::make_unique<TConfiguracoesNFe>(this);
}

// The field changes before the hook runs, so a hook that reads the status sees the new value.
// Setting the same status again doesn't fire it.
void TKvNFe::setStatus(TStatusKvNFe status)
{
    if (status == FStatus)
        return;
    FStatus = status;
    if (OnStatusChange)
        OnStatusChange();
}

// Mirror of setKvNFe on the printer. FDANFE is set first, so when the old printer unlinks itself
// it finds that it is no longer the current one and stops, and the new printer's call back ends at
// the equality test.
void TKvNFe::setDANFE(TKvDFeDANFeReportBase* danfe)
{
    if (danfe == FDANFE)
        return;
    TKvDFeDANFeReportBase* antigo = FDANFE;
    FDANFE = danfe;
    if (antigo && antigo->KvNFe() == this)
        antigo->setKvNFe(nullptr);
    if (danfe && danfe->KvNFe() != this)
        danfe->setKvNFe(this);
}

// The else is needed: GerarException returns when the log hook handles the error, and the null
// printer would then be used. The null document asks the printer to use the documents of this
// component. The three methods below work the same way.
void TKvNFe::ImprimirEvento()
{
    if (!FDANFE)
        GerarException(QString::fromUtf8("Componente DANFE não associado."));
    else
        FDANFE->ImprimirEVENTO(nullptr);
}

void TKvNFe::ImprimirEventoPDF()
{
    if (!FDANFE)
        GerarException(QString::fromUtf8("Componente DANFE não associado."));
    else
        FDANFE->ImprimirEVENTOPDF(nullptr);
}

void TKvNFe::ImprimirInutilizacao()
{
    if (!FDANFE)
        GerarException(QString::fromUtf8("Componente DANFE não associado."));
    else
        FDANFE->ImprimirINUTILIZACAO(nullptr);
}

void TKvNFe::ImprimirInutilizacaoPDF()
{
    if (!FDANFE)
        GerarException(QString::fromUtf8("Componente DANFE não associado."));
    else
        FDANFE->ImprimirINUTILIZACAOPDF(nullptr);
}

// Layouts up to 3.10 force veqr000 whatever is configured. Later ones never use it: a configured
// veqr000 is raised to veqr100, and other values pass through.
TdfVersaoQrCode TKvNFe::AjustarVersaoQRCode(TdfVersaoQrCode AVersaoQRCode, TdfVersaoDF AVersaoXML) const
{
    if (AVersaoXML <= TdfVersaoDF::ve310)
        return TdfVersaoQrCode::veqr000;
    return AVersaoQRCode == TdfVersaoQrCode::veqr000 ? TdfVersaoQrCode::veqr100 : AVersaoQRCode;
}

// The table is searched by QR-code version, not by document layout; Versao serves only to adjust
// that version. The base class then falls back to lower versions and the bare key.
QString TKvNFe::GetURLConsultaNFCe(int CUF, TdfTipoAmbiente TipoAmbiente, double Versao)
{
    bool ok = false;
    const TdfVersaoDF layout = DblToVersaoDF(ok, Versao);
    const TdfVersaoQrCode v = AjustarVersaoQRCode(Configuracoes().Geral().VersaoQRCode, layout);
    return LerURLDeParams(QStringLiteral("NFCe"), CodigoUFToUF(CUF), TipoAmbiente, QStringLiteral("URL-ConsultaNFCe"),
                          VersaoQrCodeToDbl(v));
}

// Builds the address in three steps: the state's base address, the parameters in the format of the
// QR version, and a SHA-1 hash over parameters, token id and CSC. The CSC enters only the hash,
// never the returned text. Recipient and ICMS total are used only before version 2.
QString TKvNFe::GetURLQRCode(int CUF, TdfTipoAmbiente TipoAmbiente, const QString& AChaveNFe,
                             const QString& Destinatario, const QDateTime& DataHoraEmissao, double ValorTotalNF,
                             double ValorTotalICMS, const QString& DigestValue, double Versao)
{
    bool ok = false;
    const TdfVersaoDF layout = DblToVersaoDF(ok, Versao);
    const TGeralConfNFe& geral = Configuracoes().Geral();
    const TdfVersaoQrCode v = AjustarVersaoQRCode(geral.VersaoQRCode, layout);
    const double versaoQR = VersaoQrCodeToDbl(v);
    const QString uf = CodigoUFToUF(CUF);
    const QString base = LerURLDeParams(QStringLiteral("NFCe"), uf, TipoAmbiente, QStringLiteral("URL-QRCode"), versaoQR);

    const QString chave = dfDocumentos::ApenasDigitos(AChaveNFe);
    const QString dest = Destinatario.trimmed();
    const QString dhEmi = DataHoraEmissao.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
                          Configuracoes().WebServices().TimeZoneConf.Offset(uf, DataHoraEmissao);
    QString dhEmiHex = hexMaiusculo(dhEmi);
    QString digHex = hexMaiusculo(DigestValue);
    // These state codes get lower-case hex. It has to be settled before the hash is taken, since
    // the hash covers these same letters.
    if (CUF == 35 || CUF == 41 || CUF == 50) {
        dhEmiHex = dhEmiHex.toLower();
        digHex = digHex.toLower();
    }

    const bool versao2 = versaoQR >= 2;
    QString token = geral.CSC();
    bool okId = false;
    qlonglong id = geral.IdCSC().trimmed().toLongLong(&okId);
    if (!okId)
        id = 0;
    // Version 2 carries the id without leading zeros, so "000001" becomes "1"; earlier versions
    // send all six digits.
    const QString idToken = versao2 ? QString::number(id) : NumeroComZeros(id, 6);
    if (token.isEmpty())
        token = chave.mid(6, 8) + geral.PecaFixaTokenSubstituto + chave.mid(2, 2) + idToken.mid(2, 4);

    const QString amb = TipoAmbiente == TdfTipoAmbiente::taProducao ? QStringLiteral("1") : QStringLiteral("2");
    const QString vNF = valor2(ValorTotalNF);
    const QString vICMS = valor2(ValorTotalICMS);

    QString params;
    // The named form ends with an open "&cIdToken=", so the id can follow directly both in the
    // hashed text and in the address. A blank recipient is left out altogether.
    if (!versao2) {
        params = QStringLiteral("chNFe=") + chave + QStringLiteral("&nVersao=100&tpAmb=") + amb;
        if (!dest.isEmpty())
            params += QStringLiteral("&cDest=") + dest;
        params += QStringLiteral("&dhEmi=") + dhEmiHex + QStringLiteral("&vNF=") + vNF + QStringLiteral("&vICMS=") +
                  vICMS + QStringLiteral("&digVal=") + digHex + QStringLiteral("&cIdToken=");
    } else {
        params = chave + QStringLiteral("|2|") + amb + QLatin1Char('|');
        // Only keys with emission type 9 carry the day, total and digest. Issued on the 5th for
        // 10.00, the text after the key is |2|1|05|10.00|digest| in production; other keys stop
        // after the environment.
        if (TipoEmissaoDaChave(chave) == 9)
            params += QStringLiteral("%1").arg(DataHoraEmissao.date().day(), 2, 10, QLatin1Char('0')) +
                      QLatin1Char('|') + vNF + QLatin1Char('|') + digHex + QLatin1Char('|');
    }
    // Field order and bytes must equal what the address shows, with the token last, or whoever
    // recomputes the hash gets a different one.
    const QString hash = sha1Hex(fromUnicode(params + idToken + token, "CP1252"));

    if (!versao2)
        return base + (base.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?")) + params +
               idToken + QStringLiteral("&cHashQRCode=") + hash;
    // The table may hold the address with or without "?p=", so it is added only when absent.
    return base + (base.contains(QLatin1String("?p=")) ? QString() : QStringLiteral("?p=")) + params + idToken +
           QLatin1Char('|') + hash;
}

// Composes 35 digits and a check digit: state 2, emission type 1, recipient document 14, total in
// cents 14, ICMS flag 1, ST flag 1, day 2. A fixed width for each part is what keeps the later
// ones in place.
QString TKvNFe::GerarChaveContingencia(const TNFe& FNFe) const
{
    const bool exterior = FNFe.Dest.EnderDest.UF.trimmed().toUpper() == QLatin1String("EX");
    QString corpo;
    if (exterior)
        corpo = QStringLiteral("99");
    else {
        // An outgoing document takes the state from the recipient's city, an incoming one from the
        // issuer's: city 3550308 gives "35". Foreign recipients use 99 and skip the city test.
        const bool saida = FNFe.Ide.tpNF == TdfTipoNFe::tnSaida;
        const int cMun = saida ? FNFe.Dest.EnderDest.cMun : FNFe.Emit.EnderEmit.cMun;
        // The key starts with the state digits of the city code: without them
        // it comes out a digit short and no reader accepts it.
        if (cMun < 10)
            throw EKvDFeException(QStringLiteral("Código do município do %1 não informado: não é possível gerar a "
                                                 "chave de contingência")
                                      .arg(saida ? QStringLiteral("destinatário") : QStringLiteral("emitente")));
        corpo = QString::number(cMun).left(2);
    }
    switch (FNFe.Ide.tpEmis) {
    case TdfTipoEmissao::teContingencia:
    case TdfTipoEmissao::teFSDA:
    case TdfTipoEmissao::teSVCAN:
    case TdfTipoEmissao::teSVCRS:
        // For these four types the digit is the enum ordinal plus one, so the enum's order
        // matters.
        corpo += QString::number(int(FNFe.Ide.tpEmis) + 1);
        break;
    default:
        corpo += QLatin1Char('0');
    }
    // An 11-digit CPF gets three leading zeros, and longer text is cut to 14 characters. A foreign
    // recipient's document is not used at all.
    if (exterior)
        corpo += QStringLiteral("00000000000000");
    else
        corpo += FNFe.Dest.CNPJCPF.trimmed().rightJustified(14, QLatin1Char('0'), true);

    // Cents, a half cent going to the even cent.
    const qint64 dezMilesimos = std::llround(FNFe.Total.ICMSTot.vNF * 10000.0);
    // Rounding to ten-thousandths first removes binary noise, so half cents are seen exactly:
    // 10.125 gives 101250, rest 50, and stays at 1012 cents, while 10.135 gives 1013 with rest 50
    // and goes up to 1014.
    qint64 centavos = dezMilesimos / 100;
    const qint64 resto = dezMilesimos % 100;
    if (resto > 50 || (resto == 50 && centavos % 2 != 0))
        ++centavos;
    corpo += NumeroComZeros(centavos, 14);
    // Each flag is 1 when the tax total is not zero and 2 when it is.
    corpo += FNFe.Total.ICMSTot.vICMS != 0 ? QLatin1Char('1') : QLatin1Char('2');
    corpo += FNFe.Total.ICMSTot.vST != 0 ? QLatin1Char('1') : QLatin1Char('2');
    corpo += QStringLiteral("%1").arg(FNFe.Ide.dEmi.date().day(), 2, 10, QLatin1Char('0'));

    const QString digitos = dfDocumentos::ApenasDigitos(corpo);
    int dv = 0;
    // Modulo 11 from the last digit to the first, with weights 2 to 9 repeating. A sum of 104
    // leaves 5 and gives 6; remainders 0 and 1 give 0, as 11 and 10 would not fit one digit. The
    // size test keeps index 34 within the text.
    if (digitos.size() >= 35) {
        int soma = 0;
        int peso = 2;
        for (int i = 34; i >= 0; --i) {
            soma += digitos.at(i).digitValue() * peso;
            peso = peso == 9 ? 2 : peso + 1;
        }
        const int r = soma % 11;
        dv = r <= 1 ? 0 : 11 - r;
    }
    return corpo + QString::number(dv);
}

bool TKvNFe::CstatConfirmada(int AValue)
{
    switch (AValue) {
    case 100: case 110: case 150: case 301: case 302: case 303:
        return true;
    default:
        return false;
    }
}

// Shares the list of CstatConfirmada, so a code added there changes both answers.
bool TKvNFe::CstatProcessado(int AValue)
{
    return CstatConfirmada(AValue);
}

bool TKvNFe::CstatCancelada(int AValue)
{
    switch (AValue) {
    case 101: case 135: case 151: case 155:
        return true;
    default:
        return false;
    }
}

// Turns a service name into the file-name stem that LocalizarArquivoSchema looks for, dropping the
// "sch" prefix of the enum text. An unknown service, or one whose schema is "schErro", gives an
// empty name, and the address lookup then skips the schema step.
QString TKvNFe::NomeServicoToNomeSchema(const QString& NomeServico) const
{
    bool ok = false;
    const TLayOut layout = StrToLayOut(ok, NomeServico);
    if (!ok)
        return {};
    QString nome = SchemaNFeToStr(LayOutToSchema(layout));
    if (nome.startsWith(QLatin1String("sch")))
        nome = nome.mid(3);
    return nome == QLatin1String("Erro") ? QString() : nome;
}

// Follows the configured model, so changing ModeloDF also changes the folder name GetPathNFe uses
// for models other than 55 and 65.
QString TKvNFe::GetNomeModeloDFe() const
{
    return ModeloDFToPrefixo(Configuracoes().Geral().ModeloDF());
}

QString TKvNFe::GetNameSpaceURI() const
{
    return kNameSpaceNFe;
}

} // namespace kv
