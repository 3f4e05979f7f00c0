#pragma once
// Postal-code (CEP) lookup through one of the selectable web services; each
// service is an adapter that builds its request and reads its answer format.
#include "services/KvHTTP.h"

#include <QHash>
#include <memory>
#include <vector>

class TKvCEP;
class TKvIBGE;

class EKvCEPException : public EKvException {
public:
    using EKvException::EKvException;
};

enum TKvCEPWebService {
    wsNenhum,
    wsBuscarCep,
    wsCepLivre,
    wsRepublicaVirtual,
    wsBases4you,
    wsRNSolucoes,
    wsKingHost,
    wsByJG,
    wsCorreios,
    wsDevMedia,
    wsViaCep,
    wsCorreiosSIGEP,
    wsCepAberto,
    wsWSCep,
    wsOpenCep,
    wsBrasilAPI
};

class TKvCEPEndereco {
public:
    QString CEP;
    QString Tipo_Logradouro;
    QString Logradouro;
    QString Complemento;
    QString Bairro;
    QString Municipio;
    QString UF;
    QString IBGE_Municipio;
    QString Altitude;
    QString Latitude;
    QString Longitude;
    QString IBGE_UF() const { return IBGE_Municipio.left(2); }
};

class TKvCEPEnderecos {
public:
    TKvCEPEndereco* New();
    int Add(std::unique_ptr<TKvCEPEndereco> e);
    int Count() const { return int(FItems.size()); }
    // Out of range raises std::out_of_range.
    TKvCEPEndereco* GetObject(int i) const;
    void SetObject(int i, std::unique_ptr<TKvCEPEndereco> e);
    TKvCEPEndereco* operator[](int i) const { return GetObject(i); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TKvCEPEndereco>> FItems;
};

// Adapter base: every lookup is refused until a service overrides it.
class TKvCEPWSClass {
public:
    explicit TKvCEPWSClass(TKvCEP* AOwner);
    virtual ~TKvCEPWSClass();
    virtual QString ClassName() const { return QStringLiteral("TKvCEPWSClass"); }
    // The value whose base address this adapter uses.
    virtual TKvCEPWebService Servico() const { return wsNenhum; }
    virtual void BuscarPorCEP(const QString& ACEP);
    virtual void BuscarPorLogradouro(const QString& ACidade, const QString& ATipo_Logradouro,
                                     const QString& ALogradouro, const QString& AUF, const QString& ABairro);
    QString URL() const;

protected:
    [[noreturn]] void ErrorNaoImplementado(const QString& AMetodo) const;
    void TestarChave() const;
    void TestarUsuario() const;
    void BuscaFinalizada();

    TKvCEP* FOwner;
    QString FCepBusca;
};

using TKvCEPNotifyEvent = std::function<void(void* Sender)>;

class TKvCEP : public TKvHTTP {
    Q_OBJECT
public:
    explicit TKvCEP(QObject* AOwner = nullptr);
    ~TKvCEP() override;

    TKvCEPWebService WebService() const { return FWebService; }
    void SetWebService(TKvCEPWebService v);
    // The current adapter's base address (scheme and host).
    QString URL() const;
    QString ChaveAcesso;
    QString Usuario;
    QString Senha;
    bool PesquisarIBGE = true;
    TKvCEPNotifyEvent OnBuscaEfetuada;
    TKvCEPEnderecos& Enderecos() { return FEnderecos; }

    // Scheme and host of each service; the services that take a key use
    // HTTPS by default.
    QString BaseURL(TKvCEPWebService ws) const;
    void SetBaseURL(TKvCEPWebService ws, const QString& url);
    // Scheme and host of the localities service used by the postal service's
    // adapter for city codes.
    QString URLIBGE;

    int BuscarPorCEP(const QString& ACEP);
    int BuscarPorLogradouro(const QString& ACidade, const QString& ATipo_Logradouro, const QString& ALogradouro,
                            const QString& AUF, const QString& ABairro);

    TKvCEPWSClass* Adapter() const { return FAdapter.get(); }

    // The content of the first element of that name (see the adapters).
    static QString LerTagXML(const QString& AText, const QString& AName);

private:
    void ProtegerSegredos();

    TKvCEPWebService FWebService = wsNenhum;
    std::unique_ptr<TKvCEPWSClass> FAdapter;
    TKvCEPEnderecos FEnderecos;
    QHash<int, QString> FBaseURLs;
};
