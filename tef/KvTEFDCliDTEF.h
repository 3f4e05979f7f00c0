#pragma once
// The D-TEF gateway: one library function per kind of transaction, receipt
// files the library writes, and the response built from the library's log
// of the last transaction.
#include "tef/KvTEFD.h"

namespace kv::tef {

// File name of the library inside its folder.
extern const char* const NomeBibliotecaDPOS;

using TKvTEFDCliDTEFExibeMenu =
    std::function<void(const QString& Titulo, const QStringList& Opcoes, int& ItemSelecionado, bool& VoltarMenu)>;
using TKvTEFDCliDTEFObtemInformacao = std::function<void(int& ItemSelecionado)>;

class TKvTEFDRespCliDTEF : public TKvTEFDResp {
public:
    bool TransacaoAprovada() const override { return true; }
    void ConteudoToProperty() override;
    void GravaInformacao(int Identificacao, const QByteArray& Informacao);
};

class TKvTEFDCliDTEF : public TKvTEFDClass {
public:
    explicit TKvTEFDCliDTEF(TKvTEFD* owner);
    ~TKvTEFDCliDTEF() override;

    // Prefix of the receipt files the library writes (a folder ends with
    // its separator).
    QString ArqResp() const { return arqResp_; }
    void setArqResp(const QString& s);
    QString NumeroTerminal;
    // Folder the library is loaded from: a configured absolute path only.
    QString PathDLL;
    TKvTEFDCliDTEFExibeMenu OnExibeMenu;
    TKvTEFDCliDTEFObtemInformacao OnObtemInformacao;
    const QStringList& Respostas() const { return respostas_; }

    void Inicializar() override;
    void DesInicializar() override;
    void AtivarGP() override;
    void VerificaAtivo() override {}

    using TKvTEFDClass::CNC;
    using TKvTEFDClass::CNF;
    using TKvTEFDClass::NCN;
    bool ADM() override;
    bool CRT(double valor, const QString& indiceFPG, const QString& documentoVinculado = {}, int moeda = 0) override;
    bool CHQ(double valor, const QString& indiceFPG, const QString& documentoVinculado = {},
             const QString& cmc7 = {}, QChar tipoPessoa = QLatin1Char('F'), const QString& documentoPessoa = {},
             const QDateTime& dataCheque = {}, const QString& banco = {}, const QString& agencia = {},
             const QString& agenciaDC = {}, const QString& conta = {}, const QString& contaDC = {},
             const QString& cheque = {}, const QString& chequeDC = {}, const QString& compensacao = {}) override;
    void NCN(const QString& rede, const QString& nsu, const QString& finalizacao, double valor = 0,
             const QString& documentoVinculado = {}) override;
    void CNF(const QString& rede, const QString& nsu, const QString& finalizacao,
             const QString& documentoVinculado = {}) override;
    bool CNC(const QString& rede, const QString& nsu, const QDateTime& dataHora, double valor,
             const QString& codigoAutorizacao = {}) override;

    void ConfirmarEReimprimirTransacoesPendentes();
    int ExecutarFuncaoDPOS(int funcao, const QString& header, const QString& documento, double valor);
    void FinalizarFuncaoDPOS(const QString& rede, bool final, const QString& documento, const QString& nsu);
    // The response lines built from the receipt and the library's logs.
    QStringList MontarResposta(const QString& numeroControle, const QStringList& comprovante);

protected:
    bool ProcessarRespostaPagamento(const QString& indiceFPG, double valor) override;

private:
    void ligar();
    void* entrada(int i) const { return entradas_[i]; }
    int finalizaTransacao();
    int confirma(int indice, const QString& texto);
    void ImprimirComprovante(const QStringList& linhas);
    QStringList lerArquivo(const QString& arquivo);

    QString arqResp_;
    QStringList respostas_;
    QString fDocumentosProcessados;
    void* biblioteca_ = nullptr;
    void* entradas_[24] = {};
};

} // namespace kv::tef
