/*
 * Resolves fiscal web-service addresses and versions, writes XML files and routes errors through a
 * log hook. A lookup parses the services text once into an in-memory ini, starts at the section
 * for model, state and environment, and follows redirections until an address turns up; the schema
 * folder may then lower the version. Versions travel as in/out doubles: the caller passes the
 * highest it accepts and gets back the one found. The configuration tree must exist before any
 * lookup or write.
 */
#include "fiscal/KvDFe.h"

#include "platform/AtomicFile.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kv {

namespace {

// Two decimals with a dot whatever the locale, so 4 becomes "4.00" and matches both the ini keys
// and the schema file names.
QString versaoComPonto(double v)
{
    return QString::number(v, 'f', 2);
}

// Anything other than homologation maps to P.
QString ambienteLetra(TdfTipoAmbiente a)
{
    return a == TdfTipoAmbiente::taHomologacao ? QStringLiteral("H") : QStringLiteral("P");
}

QString aspas(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Looks only at the first 50 characters, enough for a usual declaration (ours has 38), so an
// "encoding" deeper in the body is not mistaken for one.
bool declaraUtf8(const QString& texto)
{
    const QString inicio = texto.left(50).toLower();
    const qsizetype e = inicio.indexOf(QLatin1String("encoding"));
    return e >= 0 && inicio.indexOf(QLatin1String("utf-8"), e) > e;
}

} // namespace

// Leaves the configuration pointer null. A virtual call made here would not reach the derived
// CreateConfiguracoes, so the derived constructor has to call CriarConfiguracoes before anything
// uses Configuracoes().
TKvDFe::TKvDFe(SemConfiguracoes) {}

TKvDFe::TKvDFe()
{
    CriarConfiguracoes();
}

TKvDFe::~TKvDFe() = default;

// Clearing the loaded flag makes the next lookup parse the services text of the new tree instead
// of keeping the old one's.
void TKvDFe::CriarConfiguracoes()
{
    FPConfiguracoes = CreateConfiguracoes();
    FPIniParams.setNome(FPConfiguracoes->Arquivos().IniServicos());
    FPIniParamsCarregado = false;
}

std::unique_ptr<TConfiguracoes> TKvDFe::CreateConfiguracoes()
{
    return std::make_unique<TConfiguracoes>(this);
}

// Params already holding text win: LerParams is called only when the list is empty or has nothing
// but blank lines. A forced call therefore parses the current Params again, which is how edits to
// them take effect.
void TKvDFe::LerParamsIni(bool apenasSeNaoCarregado)
{
    if (apenasSeNaoCarregado && FPIniParamsCarregado)
        return;
    TWebServicesConf& ws = Configuracoes().WebServices();
    const bool vazio = std::all_of(ws.Params.cbegin(), ws.Params.cend(),
                                   [](const QString& l) { return l.trimmed().isEmpty(); });
    if (vazio)
        ws.LerParams();
    FPIniParams.setTexto(ws.Params.join(QLatin1Char('\n')));
    FPIniParamsCarregado = true;
}

// Tries the exact version, then the highest versioned key below it, then the bare key. With Versao
// 4.00 and keys X_2.00, X_3.10 and X_5.00 it reads X_3.10 and sets Versao to 3.10. A missing
// section gives an empty text and leaves Versao alone.
QString TKvDFe::LerServicoChaveDeParams(const QString& NomeSessao, const QString& NomeServico, double& Versao)
{
    LerParamsIni(true);
    if (!FPIniParams.SectionExists(NomeSessao))
        return {};
    const QString prefixo = NomeServico.toUpper() + QLatin1Char('_');
    if (Versao > 0) {
        const QString valor = FPIniParams.ReadString(NomeSessao, prefixo + versaoComPonto(Versao));
        if (!valor.isEmpty())
            return valor;
    }
    double melhor = 0;
    QString chaveMelhor;
    const QStringList chaves = FPIniParams.ReadSection(NomeSessao);
    for (const QString& chave : chaves) {
        if (!chave.toUpper().startsWith(prefixo))
            continue;
        bool ok = false;
        // A suffix that is not a number counts as version 0, which can't beat the starting 0, so
        // longer service names sharing the prefix are passed over.
        double v = chave.mid(prefixo.size()).toDouble(&ok);
        if (!ok)
            v = 0;
        if (v > melhor && v <= Versao) {
            melhor = v;
            chaveMelhor = chave;
        }
    }
    // Becomes 0 when only the bare key is left; LerServicoDeParams reads that as no version found.
    Versao = melhor;
    if (melhor > 0)
        return FPIniParams.ReadString(NomeSessao, chaveMelhor);
    return FPIniParams.ReadString(NomeSessao, NomeServico);
}

QString TKvDFe::LerDeParams(const QString& NomeSessao, const QString& NomeServico, double& Versao)
{
    return LerServicoChaveDeParams(NomeSessao, NomeServico, Versao);
}

// The first section is built as in NFCe_SP_P. The address, service and SOAP action come from the
// same final section, and Versao changes only at the end, so a lookup that throws leaves the
// caller's version as it was.
void TKvDFe::LerServicoDeParams(const QString& ModeloDFe, const QString& UF, TdfTipoAmbiente TipoAmbiente,
                                const QString& NomeServico, double& Versao, QString& URL, QString& Servico,
                                QString& SoapAction)
{
    if (ModeloDFe.isEmpty())
        throw EKvDFeException(QString::fromUtf8("ModeloDFe não pode ser vazio"));
    if (UF.isEmpty())
        throw EKvDFeException(QString::fromUtf8("UF não pode ser vazia"));
    LerParamsIni(true);
    const QString recurso = Configuracoes().WebServices().ResourceName;

    QString sessao = ModeloDFe + QLatin1Char('_') + UF + QLatin1Char('_') + ambienteLetra(TipoAmbiente);
    double versaoTemp = Versao;
    // Each search starts again from the caller's Versao, because LerServicoChaveDeParams
    // overwrites the one it gets. The WSDL and SoapAction entries hold the names of other
    // sections, where the same service is looked up; the versions found there are dropped.
    const auto procurar = [&] {
        versaoTemp = Versao;
        URL = LerServicoChaveDeParams(sessao, NomeServico, versaoTemp);
        double v = Versao;
        Servico = LerDeParams(FPIniParams.ReadString(sessao, QStringLiteral("WSDL")), NomeServico, v);
        v = Versao;
        SoapAction = LerDeParams(FPIniParams.ReadString(sessao, QStringLiteral("SoapAction")), NomeServico, v);
    };
    procurar();
    // Sections visited on the way, matched without regard to letter case.
    QStringList visitadas;
    // Each turn either records a section not seen before or throws, so a ring such as A to B to A
    // stops at the second A instead of looping forever.
    while (URL.isEmpty()) {
        if (visitadas.contains(sessao, Qt::CaseInsensitive))
            throw EKvDFeException(QStringLiteral("Redirecionamento circular detectado: Sessão %1 no arquivo %2")
                                      .arg(aspas(sessao), aspas(recurso)));
        visitadas << sessao;
        if (!FPIniParams.SectionExists(sessao))
            throw EKvDFeException(QString::fromUtf8("Sessão %1, não encontrada no arquivo %2")
                                      .arg(aspas(sessao), aspas(recurso)));
        const QString usar = FPIniParams.ReadString(sessao, QStringLiteral("Usar"));
        if (usar.isEmpty())
            throw EKvDFeException(QString::fromUtf8("URL para o serviço %1 não encontrada na sessão %2 no arquivo %3")
                                      .arg(aspas(NomeServico), aspas(sessao), aspas(recurso)));
        sessao = usar;
        procurar();
    }

    // The request can't use a layout newer than the schema on disk: an address found for 4.00 with
    // schemas only up to 3.10 yields 3.10. For a service with a schema name, a folder without .xsd
    // files makes the whole lookup throw.
    const QString schema = NomeServicoToNomeSchema(NomeServico);
    if (!schema.isEmpty()) {
        double versaoSchema = versaoTemp;
        if (!LocalizarArquivoSchema(schema, versaoSchema).isEmpty() && versaoSchema > 0)
            versaoTemp = versaoSchema;
    }
    // With a bare key and no schema version there is nothing to report, so the caller's version
    // stands.
    if (versaoTemp > 0)
        Versao = versaoTemp;
}

void TKvDFe::LerServicoDeParams(const QString& ModeloDFe, const QString& UF, TdfTipoAmbiente TipoAmbiente,
                                const QString& NomeServico, double& Versao, QString& URL)
{
    QString servico, soap;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, Versao, URL, servico, soap);
}

// VersaoBase is a copy, so the version found is lost here; LerVersaoDeParams runs the same lookup
// and returns it.
QString TKvDFe::LerURLDeParams(const QString& ModeloDFe, const QString& UF, TdfTipoAmbiente TipoAmbiente,
                               const QString& NomeServico, double VersaoBase)
{
    QString url;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, VersaoBase, url);
    return url;
}

double TKvDFe::LerVersaoDeParams(const QString& ModeloDFe, const QString& UF, TdfTipoAmbiente TipoAmbiente,
                                 const QString& NomeServico, double VersaoBase)
{
    QString url;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, VersaoBase, url);
    return VersaoBase;
}

// Returns false only when the log hook marked the error as handled; otherwise GerarException
// throws out of the catch block.
bool TKvDFe::Gravar(const QString& NomeArquivo, QString ConteudoXML, const QString& aPath, bool)
{
    try {
        const QFileInfo info(NomeArquivo);
        if (info.fileName().trimmed().isEmpty())
            throw EKvDFeException(QStringLiteral("Nome de arquivo não informado"));
        // A folder inside NomeArquivo beats aPath, and aPath beats the configured PathSalvar. Only
        // the bare file name is joined to the result later, so the folder is not repeated.
        QString pasta;
        if (NomeArquivo.contains(QLatin1Char('/')) || NomeArquivo.contains(QLatin1Char('\\')))
            pasta = info.path();
        else if (!aPath.trimmed().isEmpty())
            pasta = aPath.trimmed();
        else
            pasta = Configuracoes().Arquivos().PathSalvar();
        if (!pasta.endsWith(QLatin1Char('/')))
            pasta += QLatin1Char('/');

        ConteudoXML.remove(QStringLiteral("<-><->"));
        static const QString declaracao = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        // The file is always written as UTF-8, so a declaration of another
        // encoding gives way to ours instead of standing behind it.
        if (!declaraUtf8(ConteudoXML)) {
            // The + 2 takes the closing "?>" along, leaving the root element right behind the new
            // declaration. A declaration that names no encoding is replaced too.
            if (ConteudoXML.startsWith(QLatin1String("<?xml"))) {
                const qsizetype fim = ConteudoXML.indexOf(QLatin1String("?>"));
                if (fim > 0)
                    ConteudoXML.remove(0, fim + 2);
            }
            ConteudoXML = declaracao + ConteudoXML;
        }

        if (!QDir().mkpath(pasta))
            throw EKvDFeException(QString::fromUtf8("Não foi possível criar a pasta: ") + pasta);
        QString erro;
        if (!kv::writeFileAtomic(pasta + info.fileName(), ConteudoXML.toUtf8(), &erro))
            throw EKvDFeException(erro);
        return true;
    } catch (const std::exception& e) {
        GerarException(QStringLiteral("Erro ao salvar."), &e);
        return false;
    }
}

// Tratado is reset first, so an empty message or an absent hook counts as not handled and the
// error is still raised.
void TKvDFe::FazerLog(const QString& Msg, bool& Tratado)
{
    Tratado = false;
    if (!Msg.isEmpty() && OnGerarLog)
        OnGerarLog(Msg, Tratado);
}

// Can return normally when the hook handles the error, so callers must not go on as if the failed
// step had worked. The cause goes on a second line, and the "ERRO: " prefix goes to the log only.
void TKvDFe::GerarException(const QString& Msg, const std::exception* E)
{
    QString texto = Msg;
    if (E)
        texto += QLatin1Char('\n') + QString::fromUtf8(E->what());
    bool tratado = false;
    FazerLog(QStringLiteral("ERRO: ") + texto, tratado);
    if (!tratado)
        throw EKvDFeException(texto);
}

// An empty name makes LerServicoDeParams skip the schema step; derived components override this.
QString TKvDFe::NomeServicoToNomeSchema(const QString&) const
{
    return {};
}

// Takes what lies between the first "_v" and the last ".xsd": in nfe_v4.00.xsd these are at 3 and
// 9, so four characters from 5 give "4.00". A name lacking either part gives an empty text.
QString TKvDFe::ExtrairVersaoSchema(const QString& NomeArqSchema) const
{
    const QString nome = QFileInfo(NomeArqSchema).fileName();
    const qsizetype i = nome.indexOf(FPSeparadorVersaoSchema);
    const qsizetype f = nome.lastIndexOf(QLatin1String(".xsd"), -1, Qt::CaseInsensitive);
    if (i < 0 || f < i)
        return {};
    return nome.mid(i + FPSeparadorVersaoSchema.size(), f - i - FPSeparadorVersaoSchema.size());
}

QString TKvDFe::VersaoSchemaToStr(double Versao) const
{
    return Versao > 0 ? versaoComPonto(Versao) : QString();
}

// Accepts a decimal comma, and returns 0 for text that is not a number, which the schema search
// ignores.
double TKvDFe::StrToVersaoSchema(const QString& Versao) const
{
    QString t = Versao.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? v : 0;
}

// The listing is kept while the folder setting stays the same, so files added later go unseen; an
// empty listing is read again on the next call. File names are joined straight to PathSchemas,
// which therefore has to end in a separator.
QString TKvDFe::LocalizarArquivoSchema(const QString& NomeSchema, double& Versao)
{
    const QString pasta = Configuracoes().Arquivos().PathSchemas();
    if (FPathSchemas != pasta || FListaDeSchemas.isEmpty()) {
        FListaDeSchemas = QDir(pasta).entryList({QStringLiteral("*.xsd")}, QDir::Files, QDir::Name);
        FPathSchemas = pasta;
        if (FListaDeSchemas.isEmpty())
            throw EKvDFeException(QStringLiteral("Nenhum arquivo de Schema encontrado na pasta: \n") + pasta);
    }
    const QString prefixo = NomeSchema + FPSeparadorVersaoSchema;
    QString exato = prefixo + VersaoSchemaToStr(Versao) + QStringLiteral(".xsd");
    // An exact match needs no change to Versao.
    if (FListaDeSchemas.contains(exato, Qt::CaseInsensitive))
        return pasta + exato;
    double melhor = 0;
    QString achado;
    for (const QString& arq : FListaDeSchemas) {
        if (!arq.startsWith(prefixo, Qt::CaseInsensitive))
            continue;
        const double v = StrToVersaoSchema(ExtrairVersaoSchema(arq));
        if (v > melhor && v <= Versao) {
            melhor = v;
            achado = arq;
        }
    }
    if (achado.isEmpty())
        return {};
    Versao = melhor;
    return pasta + achado;
}

} // namespace kv
