/*
 * Specialises the generic fiscal component by overriding its factory methods and narrowing its
 * accessors. TKvNFe is meant to supply its settings object through CreateConfiguracoes, and that
 * object supplies the general and file settings through two further factories. The accessors then
 * cast the base references down without a check, so a factory and its accessor must change
 * together. Event, correction and invalidation data live by value inside the component, while the
 * printer is only pointed to.
 */
#pragma once
// The NF-e/NFC-e component: the loaded documents, the stored event, the link
// to one DANFE printer, the NFC-e QR-code and consultation addresses and the
// contingency key the printers put on paper.
#include "fiscal/KvDFe.h"
#include "fiscal/dfConversaoNFe.h"
#include "fiscal/dfEventoNFe.h"
#include "fiscal/dfInutNFe.h"

#include <QDateTime>

#include <memory>

namespace kv {

class TKvDFeDANFeReportBase;
class TNFe;
class TNotasFiscais;

class TGeralConfNFe : public TGeralConf {
public:
    using TGeralConf::TGeralConf;

    bool AtualizarXMLCancelado = false;
    bool CamposFatObrigatorios = true;
    TForcarGeracaoTag ForcarGerarTagRejeicao938 = TForcarGeracaoTag::fgtNunca;
    TForcarGeracaoTag ForcarGerarTagRejeicao906 = TForcarGeracaoTag::fgtNunca;
    TdfVersaoDF VersaoDF = TdfVersaoDF::ve400;
    TdfVersaoQrCode VersaoQRCode = TdfVersaoQrCode::veqr200;
    // Two characters of the substitute token used when no CSC is set.
    QString PecaFixaTokenSubstituto = QStringLiteral("KV");

    TdfModeloDF ModeloDF() const { return FModeloDF; }
    void setModeloDF(TdfModeloDF modelo) { FModeloDF = modelo; }
    // Only moNFCe gives 65; any other model value falls back to 55, so a new enumerator would be
    // reported as 55 until it is handled here.
    int ModeloDFCodigo() const { return FModeloDF == TdfModeloDF::moNFCe ? 65 : 55; }

    const QString& IdCSC() const { return FIdCSC; }
    // Stored as a whole number padded with zeros to six digits.
    void setIdCSC(const QString& id);
    const QString& CSC() const { return FCSC; }
    void setCSC(const QString& csc);

    void Assign(const TGeralConf& origem) override;
    void GravarIni(IniFile& ini) const override;
    void LerIni(const IniFile& ini) override;

private:
    // Starts as NF-e, so ModeloDFCodigo gives 55 until setModeloDF, Assign or LerIni changes it.
    TdfModeloDF FModeloDF = TdfModeloDF::moNFe;
    QString FIdCSC;
    QString FCSC;
};

class TArquivosConfNFe : public TArquivosConf {
public:
    using TArquivosConf::TArquivosConf;

    bool EmissaoPathNFe = false;
    bool SalvarEvento = false;
    bool SalvarApenasNFeProcessadas = false;
    bool NormatizarMunicipios = false;
    QString PathNFe;
    QString PathInu;
    QString PathEvento;
    QString PathArquivoMunicipios;

    // modelo 0: the component's model; 55 "NFe"; 65 "NFCe".
    QString GetPathNFe(const QString& CNPJ = {}, const QString& IE = {}, const QDateTime& Data = {}, int modelo = 0);
    QString GetPathInu(const QString& CNPJ = {}, const QString& IE = {});
    QString GetPathEvento(TdfTpEvento tipo, const QString& CNPJ = {}, const QString& IE = {},
                          const QDateTime& Data = {});

    void Assign(const TArquivosConf& origem) override;
    void GravarIni(IniFile& ini) const override;
    void LerIni(const IniFile& ini) override;
};

class TConfiguracoesNFe : public TConfiguracoes {
public:
    explicit TConfiguracoesNFe(TKvDFe* owner);

    // The static_cast has no runtime check: it is valid only while CreateGeralConf returns a
    // TGeralConfNFe. Any other type would make each access undefined behaviour.
    TGeralConfNFe& Geral() const { return static_cast<TGeralConfNFe&>(TConfiguracoes::Geral()); }
    TArquivosConfNFe& Arquivos() const { return static_cast<TArquivosConfNFe&>(TConfiguracoes::Arquivos()); }

protected:
    std::unique_ptr<TGeralConf> CreateGeralConf() override;
    std::unique_ptr<TArquivosConf> CreateArquivosConf() override;
};

class TCartaCorrecao {
public:
    // A separate event object from the one EventoNFe() returns, so filling one leaves the other as
    // it was.
    TEventoNFe CCe;
};

class TKvNFe : public TKvDFe {
public:
    TKvNFe();
    // Must be defined where TNotasFiscais is a complete type, because the unique_ptr member
    // deletes it and this header only forward-declares the class. An inline default here would not
    // compile.
    ~TKvNFe() override;

    // Relies on CreateConfiguracoes having produced a TConfiguracoesNFe. The method is const yet
    // hands out a modifiable reference, so a const component does not mean frozen settings.
    TConfiguracoesNFe& Configuracoes() const { return static_cast<TConfiguracoesNFe&>(TKvDFe::Configuracoes()); }
    // Dereferences the pointer without a test, so FNotasFiscais has to be filled before the first
    // call.
    TNotasFiscais& NotasFiscais() const { return *FNotasFiscais; }
    TEventoNFe& EventoNFe() { return FEventoNFe; }
    TCartaCorrecao& CartaCorrecao() { return FCartaCorrecao; }
    TInutNFe& InutNFe() { return FInutNFe; }
    TStatusKvNFe Status() const { return FStatus; }

    TKvDFeDANFeReportBase* DANFE() const { return FDANFE; }
    // Two-way link: the old printer loses its back link, the new one gets it.
    void setDANFE(TKvDFeDANFeReportBase* danfe);

    void ImprimirEvento();
    void ImprimirEventoPDF();
    void ImprimirInutilizacao();
    void ImprimirInutilizacaoPDF();

    TdfVersaoQrCode AjustarVersaoQRCode(TdfVersaoQrCode AVersaoQRCode, TdfVersaoDF AVersaoXML) const;
    QString GetURLConsultaNFCe(int CUF, TdfTipoAmbiente TipoAmbiente, double Versao);
    QString GetURLQRCode(int CUF, TdfTipoAmbiente TipoAmbiente, const QString& AChaveNFe,
                         const QString& Destinatario, const QDateTime& DataHoraEmissao, double ValorTotalNF,
                         double ValorTotalICMS, const QString& DigestValue, double Versao);
    // 36 digits of the printed contingency data.
    QString GerarChaveContingencia(const TNFe& FNFe) const;

    // The three status tests are static and take just the numeric code, so they can be used
    // without a component instance.
    static bool CstatConfirmada(int AValue);
    static bool CstatProcessado(int AValue);
    static bool CstatCancelada(int AValue);

    QString NomeServicoToNomeSchema(const QString& NomeServico) const override;
    QString GetNomeModeloDFe() const override;
    QString GetNameSpaceURI() const override;

protected:
    std::unique_ptr<TConfiguracoes> CreateConfiguracoes() override;
    // Protected, so outside callers can read the status through Status() but cannot change it.
    void setStatus(TStatusKvNFe status);

private:
    // A plain pointer: destroying the member frees nothing, and it is null until setDANFE supplies
    // a printer, so users of DANFE() have to allow for null.
    TKvDFeDANFeReportBase* FDANFE = nullptr;
    std::unique_ptr<TNotasFiscais> FNotasFiscais;
    TCartaCorrecao FCartaCorrecao;
    TEventoNFe FEventoNFe;
    TInutNFe FInutNFe;
    TStatusKvNFe FStatus = TStatusKvNFe::stIdle;
};

} // namespace kv
