#pragma once
// The acquirer networks the PayGo gateways report, joined to the acquirer's
// CNPJ and its SAT/NFC-e code: read once from RedesPayGo.txt in the station
// folder or, without it, from the copy built into the program.
#include <QString>
#include <memory>
#include <vector>

namespace kv::tef {

class TKvTEFPayGoRede {
public:
    int Codigo = 0;
    QString NomeTrad, NomePGWeb;
    int CodSATCFe = 0;
    QString CNPJ;
    void Clear() { *this = TKvTEFPayGoRede(); }
};

class TKvTEFPayGoTabelaRedes {
public:
    explicit TKvTEFPayGoTabelaRedes(const QString& AFileName = {}, const QString& AResourceName = {});

    QString FileName() const { return fileName_; }
    void setFileName(const QString& s);
    QString ResourceName;
    bool Carregada() const { return carregada_; }

    void Load();
    TKvTEFPayGoRede* Find(int codigo);
    TKvTEFPayGoRede* FindPGWeb(const QString& nome);
    int Add(std::unique_ptr<TKvTEFPayGoRede> rede);
    TKvTEFPayGoRede* GetObject(int i) const { return redes_.at(std::size_t(i)).get(); }
    void SetObject(int i, std::unique_ptr<TKvTEFPayGoRede> rede) { redes_.at(std::size_t(i)) = std::move(rede); }
    int Count() const { return int(redes_.size()); }
    void Clear() { redes_.clear(); }

private:
    void lerTexto(const QString& texto);
    QString fileName_;
    bool carregada_ = false;
    std::vector<std::unique_ptr<TKvTEFPayGoRede>> redes_;
};

// The program-wide table.
TKvTEFPayGoTabelaRedes& TabelaRedesPayGo();

} // namespace kv::tef
