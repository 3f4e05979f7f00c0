/*
 * Models an answer as raw lines plus decoded fields, with a class chain that refines the decoding.
 * The base class holds the fields and the file reading, TKvTEFDResp adds the gateway kind and
 * payment data, and the classes below it override ConteudoToProperty to fill the fields from the
 * lines. The lists own their answers through unique_ptr and derive payment totals from them.
 * Fields are public and can be set freely, but the values behind setters must go through them,
 * since some of these also update the raw lines.
 */
#pragma once
// One card operation as a TEF gateway reported it, and the lists of them.
#include "tef/KvTEFComum.h"

#include <QDateTime>
#include <QStringList>
#include <memory>
#include <vector>

namespace kv::tef {

// CriarResposta maps five of these kinds to answer classes of their own and the rest to
// TKvTEFDRespTXT; a new kind falls into the second group until a branch is added there.
enum class TKvTEFDTipo {
    gpNenhum, gpTefDial, gpTefDisc, gpHiperTef, gpCliSiTef, gpTefGpu, gpVeSPague, gpBanese,
    gpTefAuttar, gpGoodCard, gpFoxWin, gpCliDTEF, gpPetrocard, gpCrediShop, gpTicketCar,
    gpConvCard, gpCappta, gpPayGo, gpPayGoWeb, gpCliSiTefModular, gpTefDirecao, gpTefDialScopeGetcard
};

enum class TKvTEFRespParceladoPor { parcNenhum, parcADM, parcLoja };
enum class TKvTEFRespTipoOperacao { opOutras, opAvista, opParcelado, opPreDatado };

// Instalment counts are two digits on the card libraries' wires: a larger
// value is not a count, and an answer carrying one gets no instalments
// (rather than a plan of hundreds of thousands built in memory).
constexpr int kMaxParcelasTEF = 99;

struct TKvTEFRespParcela {
    QDateTime Vencimento;
    double Valor = 0;
    QString NSUParcela;
};

struct TKvTEFRespCB {
    double Acrescimo = 0;
    QDateTime DataPagamento, DataVencimento;
    double Desconto = 0;
    QString Documento, NSUCancelamento, NSUTransacaoCB;
    int TipoDocumento = 0;
    double ValorOriginal = 0, ValorPago = 0;
};

// The totals are plain fields that do not follow the vector: code that adds or removes titles must
// update them itself.
struct TKvTEFRespListaCB : std::vector<TKvTEFRespCB> {
    double TotalTitulos = 0;
    double TotalTitulosNaoPago = 0;
};

struct TKvTEFRespNFCeSAT {
    QString CodCredenciadora, Autorizacao, Bandeira, CNPJCredenciadora, DonoCartao, DataExpiracao,
        UltimosQuatroDigitos;
};

class TKvTEFResp {
public:
    // The qualified name makes plain that the version of this class runs; a derived override
    // cannot be reached while the base is being built.
    TKvTEFResp() { TKvTEFResp::Clear(); }
    virtual ~TKvTEFResp() = default;

    // The raw lines of the answer. The decoded fields below are a second copy, and changing one of
    // them directly does not change its line.
    TKvTEFArquivo Conteudo;
    QString Header;
    int ID = 0;
    QString DocumentoVinculado;
    double ValorTotal = 0, ValorOriginal = 0, Saque = 0, Desconto = 0, TaxaServico = 0;
    int Moeda = 0;
    QString CMC7;
    // A blank means that no kind of person is set.
    QChar TipoPessoa = QLatin1Char(' ');
    QString DocumentoPessoa;
    QDateTime DataCheque;
    QString Rede, NSU, Finalizacao, StatusTransacao;
    int TipoTransacao = 0;
    QString CodigoAutorizacaoTransacao;
    qint64 NumeroLoteTransacao = 0;
    QDateTime DataHoraTransacaoHost, DataHoraTransacaoLocal, DataHoraTransacaoComprovante,
        DataHoraTransacaoCancelada;
    QString NSUTransacaoCancelada;
    int TipoParcelamento = 0, QtdParcelas = 0;
    QDateTime DataPreDatado;
    int QtdLinhasComprovante = 0;
    QString TextoEspecialOperador, TextoEspecialCliente, Autenticacao;
    QString Banco, Agencia, AgenciaDC, Conta, ContaDC, Cheque, ChequeDC;
    QString NomeAdministradora, Trailer, BIN, CodigoBandeiraPadrao;
    TKvTEFRespListaCB CorrespBancarios;
    QString CodigoOperadoraCelular, NomeOperadoraCelular, NumeroRecargaCelular;
    double ValorRecargaCelular = 0;
    std::vector<TKvTEFRespParcela> Parcelas;
    QStringList ImagemComprovante1aVia, ImagemComprovante2aVia;
    QString ArqRespPendente;
    bool Confirmar = false;
    bool ViaClienteReduzida = false;
    QDateTime DataVencimento;
    QString Instituicao;
    QString ModalidadePagto, ModalidadePagtoDescrita, ModalidadePagtoExtenso, CodigoRedeAutorizada;
    bool Debito = false, Credito = false, Voucher = false, Digitado = false;
    TKvTEFRespParceladoPor ParceladoPor = TKvTEFRespParceladoPor::parcNenhum;
    double ValorEntradaCDC = 0;
    QDateTime DataEntradaCDC;
    TKvTEFRespTipoOperacao TipoOperacao = TKvTEFRespTipoOperacao::opOutras;
    TKvTEFRespNFCeSAT NFCeSAT;
    int IdPagamento = 0, IdRespostaFiscal = 0;
    QString SerialPOS, Estabelecimento, QRCode, IdCarteiraDigital, NomeCarteiraDigital, CodigoPSP, NSU_TEF;
    bool Sucesso = false;

    QString ArqBackup() const { return arqBackup_; }
    void setArqBackup(const QString& s) { arqBackup_ = s.trimmed(); }
    bool CNFEnviado() const { return cnfEnviado_; }
    void setCNFEnviado(bool b);

    // The base answer relies on the Sucesso flag alone; a class whose lines tell the outcome
    // overrides this.
    virtual bool TransacaoAprovada() const { return Sucesso; }
    virtual void Assign(const TKvTEFResp& src);
    // Decoding hook, run after LeArquivo and at the end of Assign. It does nothing here, so a
    // plain TKvTEFResp gets its lines but no decoded fields from a file.
    virtual void ConteudoToProperty() {}
    virtual void ProcessarTipoInterno(TKvTEFLinha& linha);
    virtual void Clear();

    void LeArquivo(const QString& nomeArquivo);
    // Hands out a reference, not a copy, so changes made through it reach the object that Conteudo
    // returned.
    TKvInformacao& LeInformacao(int identificacao, int sequencia = 0)
    {
        return Conteudo.LeInformacao(identificacao, sequencia);
    }

private:
    QString arqBackup_;
    // Private so that setCNFEnviado keeps it in step with its line in Conteudo.
    bool cnfEnviado_ = false;
};

// A gateway's answer: adds the gateway kind and the sale's payment data.
class TKvTEFDResp : public TKvTEFResp {
public:
    TKvTEFDResp() { TKvTEFDResp::Clear(); }
    // Survives Clear and so LeArquivo; Assign replaces it when the source has one.
    TKvTEFDTipo TipoGP = TKvTEFDTipo::gpNenhum;
    QString IndiceFPG_ECF() const { return indice_; }
    void setIndiceFPG_ECF(const QString& s);
    int OrdemPagamento() const { return ordem_; }
    void setOrdemPagamento(int o);

    void ProcessarTipoInterno(TKvTEFLinha& linha) override;
    void Clear() override;
    void Assign(const TKvTEFResp& src) override;

private:
    QString indice_;
    // 0 marks an answer that SaldoRestante still counts against the balance.
    int ordem_ = 0;
};

// The common answer fields of the file-exchange protocol.
class TKvTEFDRespTXT : public TKvTEFDResp {
public:
    // Tests only that a trailer was decoded, not what it contains.
    bool TrailerOk() const { return !Trailer.isEmpty(); }
    bool TransacaoAprovada() const override;
    void ConteudoToProperty() override;
};

// Changes the decoding only; the approval test is the one inherited from TKvTEFDRespTXT.
class TKvTEFDRespPayGo : public TKvTEFDRespTXT {
public:
    void ConteudoToProperty() override;
    void ProcessarTipoInterno(TKvTEFLinha& linha) override;
};

// Owns its answers: a pointer from Objects stays valid while others are added, and dies when its
// answer is deleted or the list is cleared.
class TKvTEFRespostas {
public:
    virtual ~TKvTEFRespostas() = default;
    // A bad index throws std::out_of_range, a negative one too, since it turns into a huge
    // unsigned value.
    TKvTEFResp* Objects(int i) const { return itens_.at(std::size_t(i)).get(); }
    int Add(std::unique_ptr<TKvTEFResp> r)
    {
        itens_.push_back(std::move(r));
        return int(itens_.size()) - 1;
    }
    // The index is not checked: it must lie between 0 and Count(), where Count() appends.
    void Insert(int i, std::unique_ptr<TKvTEFResp> r) { itens_.insert(itens_.begin() + i, std::move(r)); }
    int Count() const { return int(itens_.size()); }
    void Clear() { itens_.clear(); }
    // Needs an index from 0 to Count() - 1, also unchecked; later answers move down by one, so a
    // deleting loop should run backwards.
    void Delete(int i) { itens_.erase(itens_.begin() + i); }

protected:
    std::vector<std::unique_ptr<TKvTEFResp>> itens_;
};

// The totals dereference each entry, so a null answer must not be added.
class TKvTEFRespostasPendentes : public TKvTEFRespostas {
public:
    double TotalPago() const;
    double TotalDesconto() const;
};

class TKvTEFDRespostasPendentes : public TKvTEFRespostasPendentes {
public:
    // Set by the caller; the list only subtracts from it in SaldoRestante.
    double SaldoAPagar = 0;
    double SaldoRestante() const;
    // The cast is unchecked, while Add accepts any TKvTEFResp: use it only when the entry really
    // is a TKvTEFDResp, as those from CriarResposta are.
    TKvTEFDResp* Item(int i) const { return static_cast<TKvTEFDResp*>(Objects(i)); }
};

std::unique_ptr<TKvTEFDResp> CriarResposta(TKvTEFDTipo tipo);

} // namespace kv::tef
