#pragma once
// City and state codes of the statistics institute (IBGE), downloaded from
// its localities service and kept in a local cache file ("KvIBGE.txt").
#include "services/KvHTTP.h"

#include <memory>
#include <stdexcept>
#include <vector>

class TKvIBGE;

class EKvIBGEException : public EKvException {
public:
    using EKvException::EKvException;
};

class TKvIBGEUF {
public:
    int CodUF = 0;
    QString UF;
    QString Nome;
    QString CodRegiao;
    QString Regiao;
    double Area = 0;
    int Populacao = 0;
    bool CidadesCarregadas = false;

    QString AsString() const;
    // Raises EKvIBGEException "Linha de UF inválida: %s" for a wrong line.
    void SetAsString(const QString& line);
};

class TKvIBGECidade {
public:
    explicit TKvIBGECidade(const TKvIBGE* owner = nullptr) : FOwner(owner) {}

    int CodMunicipio = 0;
    int CodUF = 0;
    QString UF;
    double Area = 0;
    int Populacao = 0;

    QString Municipio() const { return FMunicipio; }
    void SetMunicipio(const QString& nome);
    // Name used for searching (stripped and lower-cased when the owner
    // ignores case and accents).
    QString MunicipioIdx() const { return FMunicipioIdx; }

    QString AsString() const;
    // Raises EKvIBGEException "Linha de Cidade inválida: %s" for a wrong line.
    void SetAsString(const QString& line);
    // Copies everything but the search name, which is rebuilt.
    void Assign(const TKvIBGECidade& other);

private:
    const TKvIBGE* FOwner;
    QString FMunicipio;
    QString FMunicipioIdx;
};

enum class TKvIBGESortOrder { None, ByCode, ByName };

// An owned list of states or cities; any change forgets the sort order.
template <class T>
class TKvIBGELista {
public:
    int Count() const { return int(FItems.size()); }
    T* GetObject(int i) const
    {
        Checar(i);
        return FItems[size_t(i)].get();
    }
    void SetObject(int i, std::unique_ptr<T> item)
    {
        Checar(i);
        FItems[size_t(i)] = std::move(item);
        FSort = TKvIBGESortOrder::None;
    }
    int Add(std::unique_ptr<T> item)
    {
        FItems.push_back(std::move(item));
        FSort = TKvIBGESortOrder::None;
        return Count() - 1;
    }
    void Clear()
    {
        FItems.clear();
        FSort = TKvIBGESortOrder::None;
    }

protected:
    void Checar(int i) const
    {
        if (i < 0 || i >= Count())
            throw std::out_of_range("Índice da lista fora dos limites");
    }
    std::vector<std::unique_ptr<T>> FItems;
    TKvIBGESortOrder FSort = TKvIBGESortOrder::None;
};

class TKvIBGEUFs : public TKvIBGELista<TKvIBGEUF> {
public:
    explicit TKvIBGEUFs(TKvIBGE* owner) : FOwner(owner) {}
    int Find(int ACodUF);
    int Find(const QString& AUF) const;
    int UFToCodUF(const QString& AUF) const;
    void SortCodUF();
    void SortNome();
    void AddFromJSonStr(const QString& AJSon);
    void ParseJSonStat(const QString& AJSon);

private:
    TKvIBGE* FOwner;
};

class TKvIBGECidades : public TKvIBGELista<TKvIBGECidade> {
public:
    explicit TKvIBGECidades(TKvIBGE* owner) : FOwner(owner) {}
    int Find(const QString& AMunicipio, bool Exact = false);
    int Find(int ACodMunicipio, bool Exact = false);
    int Copy(const TKvIBGECidade& c);
    void SortByCodMunicipio();
    void SortByMunicipio();
    void AddFromJSonStr(const QString& AJSon);
    void ParseJSonStat(const QString& AJSon);

private:
    TKvIBGE* FOwner;
};

using TKvIBGELerGravarCache = std::function<void(QStringList& ConteudoCache, bool& Tratado)>;
using TKvIBGEBuscaEfetuada = std::function<void(QObject* Sender)>;

class TKvIBGE : public TKvHTTP {
    Q_OBJECT
public:
    explicit TKvIBGE(QObject* AOwner = nullptr);
    ~TKvIBGE() override;

    // Read accessor: a bare file name gets the station folder put before it.
    QString CacheArquivo();
    void SetCacheArquivo(const QString& v) { FCacheArquivo = v; }
    int CacheDiasValidade = 0;
    bool IgnorarCaixaEAcentos() const { return FIgnorarCaixaEAcentos; }
    void SetIgnorarCaixaEAcentos(bool v);
    // Scheme and host of the institute's data service.
    QString URLServico = QStringLiteral("https://servicodados.ibge.gov.br");

    TKvIBGEBuscaEfetuada OnBuscaEfetuada;
    TKvIBGELerGravarCache OnLerCache;
    TKvIBGELerGravarCache OnGravarCache;

    TKvIBGEUFs& ListaUFs() { return FListaUFs; }
    TKvIBGECidades& ListaCidades() { return FListaCidades; }
    TKvIBGECidades& Cidades() { return FCidades; }

    int BuscarPorCodigo(int ACodMun);
    int BuscarPorNome(const QString& ACidade, const QString& AUF = QString(), bool Exata = false);
    int BuscarPorcUF(int AcUF);
    int BuscarPorUF(const QString& AUF);
    int UFToCodUF(const QString& AUF);

    void ObterUFs();
    void ObterCidades();
    void ObterCidades(int ACodUF);
    void ObterCidades(const QString& AUF);

    void CarregarCache();
    void SalvarCache();
    void SalvarCidades(QIODevice& AStream);
    void SalvarCidades(QStringList& ALista);
    void SalvarCidades(const QString& AFile, bool Overwrite = false);

    void ObterEstatisticasUF();
    void ObterEstatisticasCidade(int ACodMunicipio);
    void ObterEstatisticasCidadesUF(int ACodUF);
    void ObterEstatisticasCidadesUF(const QString& AUF);
    void ObterEstatisticasCidades(const QString& ListaMunicipios);

    // Search name of a text: accents stripped through the ANSI code page, then
    // lower case (also used by the postal-code street search).
    static QString TirarAcentos(const QString& s);
    QString NomeIdx(const QString& nome) const;

private:
    // GET of a path of the service; the answer body decompressed and decoded.
    QString Pedir(const QString& APath, bool compactado);
    void Disparar();

    QString FCacheArquivo = QStringLiteral("KvIBGE.txt");
    bool FIgnorarCaixaEAcentos = false;
    bool FCacheLido = false;
    TKvIBGEUFs FListaUFs;
    TKvIBGECidades FListaCidades;
    TKvIBGECidades FCidades;
};

namespace kvhttp {
// Undoes gzip, zlib or zip (first entry) when the bytes carry the signature;
// other bytes are returned as they are. Corrupt data raises EKvException.
QByteArray Descompactar(const QByteArray& bytes);
} // namespace kvhttp
