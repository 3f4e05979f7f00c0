#pragma once
// Base of the fiscal-document components: the configuration tree, the
// services table (tax-authority addresses per model, state and environment,
// with the NFC-e QR-code and consultation addresses), a log hook through
// which every error passes, a file writer and the schema-file lookups.
#include "fiscal/dfConfiguracoes.h"
#include "fiscal/dfExcecoes.h"
#include "fiscal/dfIniMemoria.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kv {

// Log hook: the message and an out flag; setting Tratado keeps
// GerarException from raising.
using TKvGravarLog = std::function<void(const QString& Msg, bool& Tratado)>;

// Cryptography, HTTP and signing facade. No back end is wired in this
// system: it only keeps the settings the configuration passes on.
class TDFeSSL {
public:
    TSSLCryptLib SSLCryptLib = TSSLCryptLib::cryNone;
    TSSLHttpLib SSLHttpLib = TSSLHttpLib::httpNone;
    TSSLXmlSignLib SSLXmlSignLib = TSSLXmlSignLib::xsNone;
    TSSLType SSLType = TSSLType::LT_TLSv1_2;
    int TimeOut = 5000;
    bool TimeOutPorThread = false;
    QString ProxyHost, ProxyPort, ProxyUser, ProxyPass;
    QByteArray DadosPFX;
    QString ArquivoPFX, URLPFX, NumeroSerie;
    bool VerificarValidade = true;
    std::function<void(QString& xml, const QString& docElement)> OnAntesDeAssinar;
};

class TKvDFe {
public:
    TKvDFe();
    virtual ~TKvDFe();
    TKvDFe(const TKvDFe&) = delete;
    TKvDFe& operator=(const TKvDFe&) = delete;

    TConfiguracoes& Configuracoes() const { return *FPConfiguracoes; }
    TDFeSSL& SSL() { return FSSL; }

    TKvGravarLog OnGerarLog;
    std::function<void()> OnStatusChange;

    // Services text: loaded on the first lookup and kept; with
    // apenasSeNaoCarregado false it is read again.
    virtual void LerParamsIni(bool apenasSeNaoCarregado = true);
    const TIniMemoria& IniParams() const { return FPIniParams; }

    // Address of NomeServico in one section, by versioned key ("X_4.00") at
    // or below Versao, else the bare key; Versao becomes the version found.
    QString LerServicoChaveDeParams(const QString& NomeSessao, const QString& NomeServico, double& Versao);
    QString LerDeParams(const QString& NomeSessao, const QString& NomeServico, double& Versao);
    // Full lookup in section Modelo_UF_(P|H), following "Usar".
    void LerServicoDeParams(const QString& ModeloDFe, const QString& UF, TdfTipoAmbiente TipoAmbiente,
                            const QString& NomeServico, double& Versao, QString& URL, QString& Servico,
                            QString& SoapAction);
    void LerServicoDeParams(const QString& ModeloDFe, const QString& UF, TdfTipoAmbiente TipoAmbiente,
                            const QString& NomeServico, double& Versao, QString& URL);
    virtual QString LerURLDeParams(const QString& ModeloDFe, const QString& UF, TdfTipoAmbiente TipoAmbiente,
                                   const QString& NomeServico, double VersaoBase);
    virtual double LerVersaoDeParams(const QString& ModeloDFe, const QString& UF, TdfTipoAmbiente TipoAmbiente,
                                     const QString& NomeServico, double VersaoBase);

    // Writes an XML text as UTF-8 behind a UTF-8 declaration; failures go
    // through GerarException. ConteudoEhUTF8 is kept for callers: the text
    // is Unicode here, so it changes nothing.
    bool Gravar(const QString& NomeArquivo, QString ConteudoXML, const QString& aPath = {},
                bool ConteudoEhUTF8 = true);

    void FazerLog(const QString& Msg, bool& Tratado);
    // Logs "ERRO: " + text and raises EKvDFeException unless the hook handled it.
    void GerarException(const QString& Msg, const std::exception* E = nullptr);

    virtual QString NomeServicoToNomeSchema(const QString& NomeServico) const;
    virtual QString ExtrairVersaoSchema(const QString& NomeArqSchema) const;
    virtual QString VersaoSchemaToStr(double Versao) const;
    virtual double StrToVersaoSchema(const QString& Versao) const;
    // Newest schema file named NomeSchema not above Versao (which becomes
    // the version found); empty when there is none.
    virtual QString LocalizarArquivoSchema(const QString& NomeSchema, double& Versao);
    virtual QString GetNomeModeloDFe() const { return {}; }
    virtual QString GetNameSpaceURI() const { return {}; }

protected:
    struct SemConfiguracoes {};
    explicit TKvDFe(SemConfiguracoes);
    // Builds the tree through CreateConfiguracoes; the derived constructor calls it.
    void CriarConfiguracoes();
    virtual std::unique_ptr<TConfiguracoes> CreateConfiguracoes();

private:
    std::unique_ptr<TConfiguracoes> FPConfiguracoes;
    TDFeSSL FSSL;
    TIniMemoria FPIniParams;
    bool FPIniParamsCarregado = false;
    QString FPSeparadorVersaoSchema = QStringLiteral("_v");
    QStringList FListaDeSchemas;
    QString FPathSchemas;
};

} // namespace kv
