#pragma once
// Configuration tree of the fiscal-document components: a root with the
// groups Geral, WebServices, Certificados, Arquivos and RespTec. The NF-e
// component replaces the root and two groups by their NF-e forms
// (KvNFeConfiguracoes.h). The tree can read itself from and write itself to
// an INI file; the key names are that file's contract.
#include "fiscal/dfConversao.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kv {

class IniFile;
class TKvDFe;
class TConfiguracoes;

enum class TSSLLib : uint8_t { libNone, libOpenSSL, libCapicom, libCapicomDelphiSoap, libWinCrypt, libCustom };
enum class TSSLCryptLib : uint8_t { cryNone, cryOpenSSL, cryCapicom, cryWinCrypt };
enum class TSSLHttpLib : uint8_t { httpNone, httpWinINet, httpWinHttp, httpOpenSSL, httpIndy };
enum class TSSLXmlSignLib : uint8_t { xsNone, xsXmlSec, xsMsXml, xsMsXmlCapicom, xsLibXml2 };
enum class TSSLType : uint8_t { LT_all, LT_SSLv2, LT_SSLv3, LT_TLSv1, LT_TLSv1_1, LT_TLSv1_2, LT_SSHv2 };
enum class TTimeZoneModoDeteccao : uint8_t { tzSistema, tzDF, tzManual };
enum class TTagOrdenacaoPath : uint8_t { opNenhum, opCNPJ, opModelo, opData, opLiteral, opIE };

QString TagOrdenacaoPathToStr(TTagOrdenacaoPath tag);

// Time zone of the emission times: the computer's, the state's, or a fixed
// "-03:00" text.
class TTimeZoneConf {
public:
    TTimeZoneModoDeteccao ModoDeteccao() const { return FModo; }
    void setModoDeteccao(TTimeZoneModoDeteccao modo) { FModo = modo; }
    const QString& TimeZoneStr() const { return FTimeZoneStr; }
    // Manual mode needs sign, two-digit hours, colon, two-digit minutes;
    // throws EKvDFeException otherwise.
    void setTimeZoneStr(const QString& texto);
    // UTC offset ("-03:00") for a time in the state 'uf'.
    QString Offset(const QString& uf, const QDateTime& quando) const;

private:
    TTimeZoneModoDeteccao FModo = TTimeZoneModoDeteccao::tzSistema;
    QString FTimeZoneStr;
};

// Group base: knows its root.
class TConfGrupo {
public:
    explicit TConfGrupo(TConfiguracoes* raiz) : FConfiguracoes(raiz) {}
    virtual ~TConfGrupo() = default;
    TConfGrupo(const TConfGrupo&) = delete;
    TConfGrupo& operator=(const TConfGrupo&) = delete;

    TConfiguracoes* Configuracoes() const { return FConfiguracoes; }
    virtual void GravarIni(IniFile& ini) const = 0;
    virtual void LerIni(const IniFile& ini) = 0;

protected:
    QString sessao() const;
    TKvDFe* componente() const;

    TConfiguracoes* FConfiguracoes;
};

class TGeralConf : public TConfGrupo {
public:
    using TConfGrupo::TConfGrupo;

    bool IdentarXML = false;
    bool Salvar = true;
    bool ExibirErroSchema = true;
    bool RetirarAcentos = true;
    bool RetirarEspacos = true;
    bool ValidarDigest = true;

    TSSLLib SSLLib() const { return FSSLLib; }
    void setSSLLib(TSSLLib lib);
    TSSLCryptLib SSLCryptLib() const { return FSSLCryptLib; }
    void setSSLCryptLib(TSSLCryptLib lib);
    TSSLHttpLib SSLHttpLib() const { return FSSLHttpLib; }
    void setSSLHttpLib(TSSLHttpLib lib);
    TSSLXmlSignLib SSLXmlSignLib() const { return FSSLXmlSignLib; }
    void setSSLXmlSignLib(TSSLXmlSignLib lib);

    TdfTipoEmissao FormaEmissao() const { return FFormaEmissao; }
    void setFormaEmissao(TdfTipoEmissao forma) { FFormaEmissao = forma; }
    int FormaEmissaoCodigo() const { return int(FFormaEmissao) + 1; }

    // The stored text when it holds at least one placeholder, else the default.
    QString FormatoAlerta() const;
    void setFormatoAlerta(const QString& formato) { FFormatoAlerta = formato; }

    virtual void Assign(const TGeralConf& origem);
    void GravarIni(IniFile& ini) const override;
    void LerIni(const IniFile& ini) override;

private:
    void recalcularSSLLib();
    void passarAoSSL();

    TSSLLib FSSLLib = TSSLLib::libNone;
    TSSLCryptLib FSSLCryptLib = TSSLCryptLib::cryNone;
    TSSLHttpLib FSSLHttpLib = TSSLHttpLib::httpNone;
    TSSLXmlSignLib FSSLXmlSignLib = TSSLXmlSignLib::xsNone;
    bool FAjustandoLib = false;
    TdfTipoEmissao FFormaEmissao = TdfTipoEmissao::teNormal;
    QString FFormatoAlerta;
};

class TWebServicesConf : public TConfGrupo {
public:
    using TConfGrupo::TConfGrupo;

    QString ResourceName = QStringLiteral("KvServicos");
    TTimeZoneConf TimeZoneConf;
    bool Visualizar = false;
    unsigned AguardarConsultaRet = 0;
    bool AjustaAguardaConsultaRet = false;
    bool Salvar = false;
    QStringList Params;  // the services INI text, one line each
    QString QuebradeLinha = QStringLiteral("|");

    const QString& UF() const { return FUF; }
    // Only one of the 27 state abbreviations is taken; anything else is ignored.
    void setUF(const QString& uf);
    int UFCodigo() const { return FUFCodigo; }

    TdfTipoAmbiente Ambiente() const { return FAmbiente; }
    void setAmbiente(TdfTipoAmbiente ambiente) { FAmbiente = ambiente; }
    int AmbienteCodigo() const { return FAmbiente == TdfTipoAmbiente::taProducao ? 1 : 2; }

    TSSLType SSLType() const { return FSSLType; }
    void setSSLType(TSSLType tipo);
    int TimeOut() const { return FTimeOut; }
    void setTimeOut(int ms);
    bool TimeOutPorThread() const { return FTimeOutPorThread; }
    void setTimeOutPorThread(bool v);
    int Tentativas() const { return FTentativas; }
    void setTentativas(int n) { FTentativas = n < 1 ? 5 : n; }
    unsigned IntervaloTentativas() const { return FIntervaloTentativas; }
    void setIntervaloTentativas(unsigned ms) { FIntervaloTentativas = ms <= 1000 ? 1000 : ms; }

    const QString& ProxyHost() const { return FProxyHost; }
    const QString& ProxyPort() const { return FProxyPort; }
    const QString& ProxyUser() const { return FProxyUser; }
    const QString& ProxyPass() const { return FProxyPass; }
    void setProxyHost(const QString& v);
    void setProxyPort(const QString& v);
    void setProxyUser(const QString& v);
    void setProxyPass(const QString& v);

    // The services text of the file named by Arquivos.IniServicos when it
    // exists, else the built-in resource ResourceName; it replaces Params.
    virtual void LerParams();
    virtual QString LerParamsIniServicos() const;
    virtual QString LerParamsResource() const;

    virtual void Assign(const TWebServicesConf& origem);
    void GravarIni(IniFile& ini) const override;
    void LerIni(const IniFile& ini) override;

private:
    void passarAoSSL();

    QString FUF = QStringLiteral("SP");
    int FUFCodigo = 35;
    TdfTipoAmbiente FAmbiente = TdfTipoAmbiente::taHomologacao;
    TSSLType FSSLType = TSSLType::LT_TLSv1_2;
    int FTimeOut = 5000;
    bool FTimeOutPorThread = false;
    int FTentativas = 5;
    unsigned FIntervaloTentativas = 1000;
    QString FProxyHost, FProxyPort, FProxyUser, FProxyPass;
};

class TCertificadosConf : public TConfGrupo {
public:
    using TConfGrupo::TConfGrupo;

    QByteArray DadosPFX;
    QString ArquivoPFX;
    QString URLPFX;
    bool VerificarValidade = true;

    const QString& NumeroSerie() const { return FNumeroSerie; }
    void setNumeroSerie(const QString& numero);
    // Kept scrambled in memory under a key drawn from the time of each change.
    QString Senha() const;
    void setSenha(const QString& senha);

    virtual void Assign(const TCertificadosConf& origem);
    void GravarIni(IniFile& ini) const override;
    void LerIni(const IniFile& ini) override;

private:
    QString FNumeroSerie;
    QByteArray FSenhaCifrada;
    QByteArray FChaveSenha;
};

struct TDownloadConf {
    QString PathDownload;
    bool SepararPorNome = false;
};

class TArquivosConf : public TConfGrupo {
public:
    using TConfGrupo::TConfGrupo;

    bool Salvar = true;
    bool AdicionarLiteral = false;
    bool SepararPorCNPJ = false;
    bool SepararPorIE = false;
    bool SepararPorModelo = false;
    bool SepararPorAno = false;
    std::vector<TTagOrdenacaoPath> OrdenacaoPath;
    TDownloadConf DownloadDFe;

    // Program folder + "Docs" / "Schemas", with a trailing separator.
    QString PathSalvar() const;
    void setPathSalvar(const QString& p) { FPathSalvar = p; }
    QString PathSchemas() const;
    void setPathSchemas(const QString& p) { FPathSchemas = p; }
    // Program folder + ResourceName + ".ini" unless set.
    QString IniServicos() const;
    void setIniServicos(const QString& p) { FIniServicos = p; FIniServicosDefinido = true; }

    bool SepararPorMes() const { return FSepararPorMes; }
    void setSepararPorMes(bool v);
    bool SepararPorDia() const { return FSepararPorDia; }
    void setSepararPorDia(bool v);

    // Folder for a document: APath (or PathSalvar) with the sub-folders that
    // OrdenacaoPath names; created when missing.
    virtual QString GetPath(const QString& APath, const QString& ALiteral, const QString& CNPJ = {},
                            const QString& IE = {}, const QDateTime& Data = {}, const QString& ModeloDescr = {});
    QString GetPathDownload(const QString& xNome = {}, const QString& CNPJ = {}, const QString& IE = {},
                            const QDateTime& Data = {});
    QString GetPathDownloadEvento(TdfTpEvento tipo, const QString& xNome = {}, const QString& CNPJ = {},
                                  const QString& IE = {}, const QDateTime& Data = {});

    virtual void Assign(const TArquivosConf& origem);
    void GravarIni(IniFile& ini) const override;
    void LerIni(const IniFile& ini) override;

private:
    QString FPathSalvar;
    QString FPathSchemas;
    QString FIniServicos;
    bool FIniServicosDefinido = false;
    bool FSepararPorMes = false;
    bool FSepararPorDia = false;
};

class TRespTecConf : public TConfGrupo {
public:
    using TConfGrupo::TConfGrupo;

    int IdCSRT = 0;
    QString CSRT;

    virtual void Assign(const TRespTecConf& origem);
    void GravarIni(IniFile& ini) const override;
    void LerIni(const IniFile& ini) override;
};

class TConfiguracoes {
public:
    // Throws EKvDFeException when there is no owning component.
    explicit TConfiguracoes(TKvDFe* owner);
    TConfiguracoes(TKvDFe* owner, const QString& aSessaoIni);
    virtual ~TConfiguracoes();
    TConfiguracoes(const TConfiguracoes&) = delete;
    TConfiguracoes& operator=(const TConfiguracoes&) = delete;

    TKvDFe* Owner() const { return FOwner; }
    TGeralConf& Geral() const { return *FGeral; }
    TWebServicesConf& WebServices() const { return *FWebServices; }
    TCertificadosConf& Certificados() const { return *FCertificados; }
    TArquivosConf& Arquivos() const { return *FArquivos; }
    TRespTecConf& RespTec() const { return *FRespTec; }

    QString SessaoIni;
    QByteArray ChaveCryptINI;

    virtual void Assign(const TConfiguracoes& origem);
    virtual void GravarIni(IniFile& ini) const;
    virtual void LerIni(const IniFile& ini);
    // Loads a services file into WebServices.Params.
    void LerParams(const QString& NomeArqParams);

    // Key of the enciphered INI values: ChaveCryptINI, or 'alternativa'
    // when that is empty.
    QByteArray ChaveCifra(const QString& alternativa = {}) const;

protected:
    struct SemGrupos {};
    TConfiguracoes(TKvDFe* owner, SemGrupos);
    // Creates the five groups through the factories, in order.
    void CriarGrupos();

    virtual std::unique_ptr<TGeralConf> CreateGeralConf();
    virtual std::unique_ptr<TWebServicesConf> CreateWebServicesConf();
    virtual std::unique_ptr<TCertificadosConf> CreateCertificadosConf();
    virtual std::unique_ptr<TArquivosConf> CreateArquivosConf();
    virtual std::unique_ptr<TRespTecConf> CreateRespTecConf();

private:
    TKvDFe* FOwner;
    std::unique_ptr<TGeralConf> FGeral;
    std::unique_ptr<TWebServicesConf> FWebServices;
    std::unique_ptr<TCertificadosConf> FCertificados;
    std::unique_ptr<TArquivosConf> FArquivos;
    std::unique_ptr<TRespTecConf> FRespTec;
};

} // namespace kv
